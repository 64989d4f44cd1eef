// The playback readers' fuzzing steps: a font file opened as the UI kit opens a face and its
// glyphs drawn, a video file played for some frames, and a `.gfx` movie played: its timeline
// advanced and its script run for some frames, each frame displayed.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "media_fuzz.h"
#include "test_folder.h"
#include "text_local.h"
#include "uikit/loader.h"
#include "uikit/testing/memory_file_opener.h"
#include "uikit/testing/recording_renderer.h"
#include "vid/test.h"
#include "vid/vid.h"
#include "videogen/videogen.h"

// fontconfig keeps its configuration for the process, which the program cannot free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace media_fuzz {
namespace {

// The file a step hands to a reader that takes a path, in memory-backed storage where the system
// has it; one per process and step, removed when the process ends.
struct StepFile {
    explicit StepFile(const char* step)
        : path((std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                    : std::filesystem::temp_directory_path()) /
               ("gravnor-" + std::string(step) + "-fuzz-" + std::to_string(::getpid()))) {}
    ~StepFile() { std::filesystem::remove(path); }
    const std::filesystem::path path;
};
void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- Fonts ----

// The characters and sizes a font step draws: Latin, accented, kana, and one no font has.
constexpr char32_t kFontCharacters[] = {U'A', U'g', U'W', U'é', U'0', U'あ', U'\U0010FFFD'};
constexpr float kFontSizes[] = {12.0f, 48.0f};

// ---- Videos ----

// The play a video step gives an opened file: advances of the manual clock, a frame copied after
// each.
constexpr int kVideoSteps = 8;
constexpr double kVideoStepSeconds = 0.2;
// The videos made as seeds: small pictures with and without sound, in every pattern.
constexpr const char* kSeedVideos =
    "video tiny_bars size=32x24 fps=10 seconds=1 pattern=bars audio=none\n"
    "video tiny_counter size=48x32 fps=15 seconds=1 pattern=counter audio=melody:C4,E4@240\n"
    "video tiny_stripes size=64x36 fps=30 seconds=1 pattern=stripes audio=none\n";

// Video diagnostics are expected of damaged files: kept off the fuzzer's output.
void QuietVideoLog(int, const char*) {}

// ---- Movies ----

// The frames a movie step plays, each a sixtieth of a second, and the stage it is shown on.
constexpr int kMovieFrames = 30;
constexpr float kFrameSeconds = 1.0f / 60.0f;
constexpr int kStageWidth = 1280;
constexpr int kStageHeight = 720;
// Where the step's movie lies among the demo's: beside them, so that its imports resolve.
constexpr const char* kMoviePath = "ui/fuzz.gfx";

// Script errors and load refusals are expected of damaged movies: kept off the fuzzer's output.
class QuietLog final : public uikit::Log {
public:
    void message(uint32_t, const char*, va_list) override {}
};

// The loader with the demo's UI files behind it, made once a process.
struct MovieWorld {
    MovieWorld() : opener(uikit::make_ref<uikit::testing::MemoryFileOpener>()), loader(opener) {
        for (reader_fuzz::Seed& file : DemoFiles("ui/")) opener->put(file.name, std::move(file.bytes));
        loader.set_slot(uikit::Slot::log, uikit::make_ref<QuietLog>());
        loader.set_slot(uikit::Slot::render, uikit::make_ref<uikit::RenderSlot>(renderer));
    }
    uikit::Ref<uikit::testing::MemoryFileOpener> opener;
    uikit::Loader loader;
    uikit::Ref<uikit::testing::RecordingRenderer> renderer = uikit::make_ref<uikit::testing::RecordingRenderer>();
};
MovieWorld& Movies() {
    static MovieWorld* world = new MovieWorld;
    return *world;
}

}  // namespace

Outcome FontFile(std::span<const uint8_t> bytes) {
    static const StepFile file("font");
    WriteFile(file.path, bytes);
    const std::shared_ptr<uikit::text_detail::FontFace> face =
        uikit::text_detail::FontFace::open(file.path.string(), 0);
    if (!face) return {};
    uint32_t previous = 0;
    for (const float px : kFontSizes) {
        for (const char32_t c : kFontCharacters) {
            const uint32_t glyph = face->glyph_index(c);
            face->advance(glyph, px);
            face->kerning(previous, glyph, px);
            std::vector<uint8_t> pixels;
            int w = 0, h = 0, left = 0, top = 0;
            if (face->render(glyph, px, pixels, w, h, left, top) && pixels.size() != size_t(w) * size_t(h))
                return {.loaded = true, .broken = "a glyph's coverage does not fill its sides"};
            previous = glyph;
        }
    }
    return {.loaded = true, .broken = {}};
}

Outcome VideoFile(std::span<const uint8_t> bytes) {
    static const StepFile file("video");
    vid::set_log(QuietVideoLog);
    WriteFile(file.path, bytes);
    vid::Player* player = nullptr;
    const vid::Result opened = vid::open(file.path.c_str(), {.audio = false, .clock = vid::Clock::manual}, &player);
    if (opened != vid::Result::ok) {
        if (player) return {.loaded = false, .broken = "a refused open handed out a player"};
        return {};
    }
    Outcome outcome{.loaded = true, .broken = {}};
    const vid::Info info = player->info();
    if (info.width < vid::min_side || info.height < vid::min_side || info.width > vid::max_side ||
        info.height > vid::max_side || info.width % 2 || info.height % 2)
        outcome.broken = "an opened video has sides out of range";
    player->run();
    std::vector<uint8_t> frame;
    for (int step = 0; step < kVideoSteps && outcome.broken.empty(); ++step) {
        vid::test::advance(player, kVideoStepSeconds);
        const size_t size = player->frame_bytes();
        if (size != 0 && size != size_t{info.width} * info.height * 3 / 2)
            outcome.broken = "a frame's size does not match the video's sides";
        frame.resize(size);
        if (size) player->copy_frame(frame.data(), frame.size());
        vid::Event event;
        while (player->next_event(&event) == vid::Result::ok) {
        }
    }
    player->close();
    return outcome;
}

Outcome GfxRuntime(std::span<const uint8_t> bytes) {
    MovieWorld& world = Movies();
    world.opener->put(kMoviePath, std::string(bytes.begin(), bytes.end()));
    uikit::Ref<uikit::MovieDef> def = world.loader.create_movie(kMoviePath, 0);
    if (!def) return {};
    uikit::Ref<uikit::Movie> movie = def->create_instance(true);
    if (!movie) return {.loaded = true, .broken = {}};
    movie->set_viewport({.buf_w = kStageWidth,
                         .buf_h = kStageHeight,
                         .left = 0,
                         .top = 0,
                         .width = kStageWidth,
                         .height = kStageHeight});
    for (int frame = 0; frame < kMovieFrames; ++frame) {
        movie->advance(kFrameSeconds, 0);
        movie->display();
        world.renderer->take_record();
    }
    return {.loaded = true, .broken = {}};
}

std::vector<reader_fuzz::Seed> PlaybackSeeds(std::string_view step) {
    if (step == "font_file") {
        std::vector<reader_fuzz::Seed> seeds;
        for (const uint32_t style : {0u, 1u}) {
            std::string file;
            int index = 0;
            if (uikit::text_detail::find_font_file("sans-serif", style, false, file, index))
                seeds.push_back({"sans-serif-" + std::to_string(style), gravnor_test::ReadWholeFile(file)});
        }
        return seeds;
    }
    if (step != "video_file") return {};
    std::vector<application::videogen::OutputFile> videos;
    std::string error;
    if (!application::videogen::Generate(std::vector<application::videogen::Source>{{"seeds.video", kSeedVideos}},
                                         videos, error))
        return {};
    std::vector<reader_fuzz::Seed> seeds;
    for (const auto& video : videos)
        seeds.push_back({std::filesystem::path(video.path).filename().string(),
                         std::string(video.bytes.begin(), video.bytes.end())});
    return seeds;
}

}  // namespace media_fuzz
