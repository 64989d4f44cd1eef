// The media readers' fuzzing steps.
#include "media_fuzz.h"

#include <jpeglib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "assets/data_files.h"
#include "core/controller_settings.h"
#include "engine_steps.h"
#include "game_key_bindings.h"
#include "memory_opener.h"
#include "ui/gfx_text_drawer.h"
#include "ui/translator.h"
#include "video/movie_subtitles.h"
#include "base/png_codec.h"
#include "snd/bank_format.h"
#include "uikit/codecs.h"
#include "shim/online/client.h"
#include "voice.h"

namespace media_fuzz {
namespace {

// The largest picture the texture reader's step reads the pixels of (the header alone is read of
// larger ones): the game reads bigger, but a fuzzer's input must stay quick.
constexpr uint64_t kMaxReadPixels = uint64_t{1024} * 1024;
// The longest sound decoded: a minute at the sound kit's rate.
constexpr uint32_t kMaxVorbisFrames = 48000 * 60;

// A refusal must give a reason of one line.
Outcome Refused(const std::string& why, const char* reader) {
    Outcome outcome;
    if (why.empty() || why.find('\n') != std::string::npos)
        outcome.broken = std::string(reader) + " refused without a one-line reason: \"" + why + "\"";
    return outcome;
}

// A decoded picture must hold its sides' worth of pixels, within the kit's limits.
Outcome Decoded(const uikit::DecodedImage& image, int bytesPerPixel, const char* reader) {
    Outcome outcome{.loaded = true, .broken = {}};
    if (image.w < 1 || image.h < 1 || image.w > uikit::kMaxImageSide || image.h > uikit::kMaxImageSide)
        outcome.broken = std::string(reader) + " answered sides out of range";
    else if (image.pixels.size() != size_t(image.w) * size_t(image.h) * size_t(bytesPerPixel))
        outcome.broken = std::string(reader) + " answered pixels that do not fill its sides";
    return outcome;
}

int BytesPerPixel(uikit::ImageFormat format) { return format == uikit::ImageFormat::rgba32 ? 4 : 3; }

using application::ControllerSettings;

// The frame event the bindings' store steps on, and the frames a load (with its save) may take.
constexpr uint32_t kFrameEnd = 5;
constexpr int kBindingFrames = 10;
// The pad the bindings' steps connect beside the keyboard.
constexpr char16_t kPadName[] = u"fuzz pad";

// The account the bindings' files lie in, started once a process and removed at its end.
shim::online::Client& BindingsAccount() {
    static const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("gravnor-bindings-fuzz-" + std::to_string(::getpid()));
    static shim::online::Client* client = [] {
        std::filesystem::remove_all(root);
        auto* made = new shim::online::Client;
        if (!made->start({root, "player"}).ok) std::abort();
        shim::online::set_default_client(*made);
        std::atexit([] { std::filesystem::remove_all(root); });
        return made;
    }();
    return *client;
}

// A store with the keyboard and the pad connected, loaded from the account's file; false when its
// load did not come to rest.
bool LoadBindings(ControllerSettings& settings) {
    settings.SetDefaultKeys();
    settings.OnDeviceConnected(u"keyboard", application::kInputDeviceKeyboard, 0);
    settings.OnDeviceConnected(kPadName, application::kInputDeviceControllerPad, 0);
    if (!settings.RequestLoad()) return false;
    for (int frame = 0; frame < kBindingFrames && settings.Busy(); ++frame) settings.OnRendererEvent(kFrameEnd);
    return !settings.Busy();
}

// The tables of every slot.
std::vector<application::KeyCodeTable> Tables(const ControllerSettings& settings) {
    std::vector<application::KeyCodeTable> tables;
    for (int slot = 0; slot < ControllerSettings::kSlotCount; ++slot)
        tables.push_back(settings.SlotAt(static_cast<ControllerSettings::Slot>(slot)).codes);
    return tables;
}

// The subtitles' world: the chunks behind the file cache, a text drawer that counts the captions
// queued and a translator with a text for every path, installed once a process.
class CountingDrawer final : public application::GFX_TextDrawer::Entity {
public:
    void DrawTextWithFontFace(std::string_view, std::string_view, float, float, float, uint32_t,
                              const uikit::TextEffect&, int) override {
        ++captions;
    }
    size_t captions = 0;
};
class EveryTextTranslator final : public application::Translator {
public:
    bool IsReady() const override { return true; }
    std::optional<std::string> TranslatedTextFromPath(std::string_view path) override { return std::string(path); }
};
struct SubtitleWorld {
    SubtitleWorld() {
        application::FileContentsCache::Instance().SetFileOpener(files);
        application::GFX_TextDrawer::Entity::Install(&drawer);
        application::Translator::Install(&translator);
    }
    uikit::Ref<gravnor_test::MemoryOpener> files = uikit::make_ref<gravnor_test::MemoryOpener>();
    CountingDrawer drawer;
    EveryTextTranslator translator;
    uint64_t chunks = 0;  // a fresh path for every chunk: the cache keeps a path's contents
};
SubtitleWorld& Subtitles() {
    static SubtitleWorld* world = new SubtitleWorld;
    return *world;
}
// The play positions the captions are drawn at (seconds).
constexpr float kCaptionTimes[] = {0.5f, 2.0f, 10.0f, 60.0f};

// The file the game writes for its default bindings, unscrambled.
std::string DefaultBindingsFile() {
    shim::online::Client& account = BindingsAccount();
    account.delete_file(ControllerSettings::kFileName);
    ControllerSettings settings;
    const gravnor_test::GameKeyBindingFiles files(settings);
    if (!LoadBindings(settings)) return {};
    std::vector<std::byte> buffer(ControllerSettings::kMaxFileBytes);
    const int32_t size = account.read_file(ControllerSettings::kFileName, buffer);
    account.delete_file(ControllerSettings::kFileName);
    if (size <= 0) return {};
    std::vector<uint8_t> image(reinterpret_cast<const uint8_t*>(buffer.data()),
                               reinterpret_cast<const uint8_t*>(buffer.data()) + size);
    ControllerSettings::ScrambleImage(image);
    return std::string(image.begin(), image.end());
}

}  // namespace

Outcome PngImage(std::span<const uint8_t> bytes) {
    uikit::DecodedImage image;
    std::string error;
    Outcome kit = uikit::make_png_decoder()->decode(bytes.data(), bytes.size(), image, error)
                      ? Decoded(image, BytesPerPixel(image.format), "the kit's PNG decoder")
                      : Refused(error, "the kit's PNG decoder");
    if (!kit.broken.empty()) return kit;

    vorlin::VrPngReader reader;
    if (!reader.OpenMemory(bytes)) return Refused(reader.Error(), "the texture PNG reader");
    const vorlin::PngHeader& header = reader.Header();
    if (uint64_t{header.width} * header.height > kMaxReadPixels) return kit;
    std::vector<uint8_t> pixels(size_t{header.width} * header.height * 4);
    if (!reader.ReadPixels(vorlin::PngPixelFormat::kRgba, pixels.data()))
        return Refused(reader.Error(), "the texture PNG reader");
    return {.loaded = true, .broken = {}};
}

Outcome JpegImage(std::span<const uint8_t> bytes) {
    uikit::DecodedImage image;
    std::string error;
    if (!uikit::make_jpeg_decoder()->decode(bytes.data(), bytes.size(), image, error))
        return Refused(error, "the kit's JPEG decoder");
    return Decoded(image, 3, "the kit's JPEG decoder");
}

Outcome OggVorbis(std::span<const uint8_t> bytes) {
    snd::bank::DecodedMedia media;
    std::string why;
    if (!snd::bank::decode_vorbis(bytes, kMaxVorbisFrames, media, why)) return Refused(why, "the Vorbis decoder");
    Outcome outcome{.loaded = true, .broken = {}};
    if (media.channels == 0 || media.frames > kMaxVorbisFrames ||
        media.samples.size() != size_t{media.frames} * media.channels)
        outcome.broken = "the Vorbis decoder answered samples that do not match its frames";
    return outcome;
}

// The reader takes a path: the bytes go to a file of this process's own first.
Outcome VoiceWav(std::span<const uint8_t> bytes) {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("gravnor-voice-fuzz-" + std::to_string(::getpid()) + ".wav");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::vector<int16_t> samples;
    std::string why;
    const bool read = shim::online::read_voice_file(path, &samples, &why);
    std::filesystem::remove(path);
    if (!read) return Refused(why, "the voice reader");
    Outcome outcome{.loaded = true, .broken = {}};
    if (samples.size() * sizeof(int16_t) > bytes.size()) outcome.broken = "the voice reader made up samples";
    return outcome;
}

Outcome KeyBindings(std::span<const uint8_t> bytes) {
    shim::online::Client& account = BindingsAccount();
    const std::string setAside = shim::online::damaged_copy_name(ControllerSettings::kFileName, 1);
    std::vector<uint8_t> image(bytes.begin(), bytes.end());
    ControllerSettings::ScrambleImage(image);
    if (!account.write_file(ControllerSettings::kFileName, std::as_bytes(std::span(image))))
        return {.loaded = false, .broken = "the bindings' file could not be written to the account"};

    Outcome outcome;
    ControllerSettings first;
    gravnor_test::GameKeyBindingFiles firstFiles(first);
    if (!LoadBindings(first)) outcome.broken = "the bindings' load did not come to rest";
    const bool keptAside = firstFiles.Files().FileSize(setAside) != application::SavedFilePolicy::kNoFile;
    outcome.loaded = !keptAside && !first.FileUnreadable();
    ControllerSettings second;
    const gravnor_test::GameKeyBindingFiles secondFiles(second);
    if (outcome.broken.empty() && !LoadBindings(second)) outcome.broken = "the second load did not come to rest";
    if (outcome.broken.empty() && Tables(second) != Tables(first))
        outcome.broken = "a second load of the file the first left gave other bindings";
    account.delete_file(ControllerSettings::kFileName);
    account.delete_file(setAside);
    return outcome;
}

Outcome Subtitles(std::span<const uint8_t> bytes) {
    SubtitleWorld& world = Subtitles();
    const std::string path = "video/fuzz" + std::to_string(world.chunks++) + "_en.lua";
    world.files->Put(path, std::string(bytes.begin(), bytes.end()));
    application::MovieSubtitles subtitles(
        "fuzz", path, application::RequestFileLoad(std::make_unique<application::FileData::Loader>(), path));
    gravnor_test::RunQueuedJobs();
    if (subtitles.FileStatus() != application::kLoadReady)
        return {.loaded = false, .broken = "the subtitle file did not load from memory"};
    subtitles.MarkReady();
    subtitles.Build();
    world.files->Put(path, {});
    Outcome outcome{.loaded = subtitles.HasCaptions(), .broken = {}};
    for (float t : kCaptionTimes) subtitles.Draw(t);
    return outcome;
}

namespace {

// A well-formed JPEG picture of a few blocks.
std::string MadeJpeg() {
    constexpr int kSide = 24;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = kSide;
    info.image_height = kSide;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(kSide * 3);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide * 3; ++x) row[size_t(x)] = static_cast<uint8_t>(x * 7 + y * 13);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

// A well-formed voice source: 10 ms of 16-bit mono PCM at the voice's rate.
std::string MadeVoiceWav() {
    constexpr uint32_t kSamples = 441;
    std::string bytes;
    const auto word = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    };
    const auto id = [&](const char* text) { bytes.append(text, 4); };
    id("RIFF");
    word(36 + kSamples * 2, 4);
    id("WAVE");
    id("fmt ");
    word(16, 4);
    word(1, 2);  // PCM
    word(1, 2);  // mono
    word(shim::online::kVoiceSampleRate, 4);
    word(shim::online::kVoiceSampleRate * 2, 4);
    word(2, 2);
    word(16, 2);
    id("data");
    word(kSamples * 2, 4);
    for (uint32_t i = 0; i < kSamples; ++i) word(static_cast<uint16_t>(static_cast<int16_t>((i % 50) * 600 - 15000)), 2);
    return bytes;
}

// The built data folder's files with that extension under the folder, their masks removed, named
// for a corpus folder.
std::vector<reader_fuzz::Seed> DataFiles(const char* extension, std::string_view under = "") {
    std::vector<reader_fuzz::Seed> seeds = DemoFiles(under, extension);
    for (reader_fuzz::Seed& seed : seeds) std::replace(seed.name.begin(), seed.name.end(), '/', '_');
    return seeds;
}

}  // namespace

std::vector<reader_fuzz::Seed> DemoFiles(std::string_view under, const char* extension) {
    namespace fs = std::filesystem;
    std::vector<reader_fuzz::Seed> files;
    for (const auto& entry : fs::recursive_directory_iterator(GRAVNOR_DATA_DIR)) {
        if (!entry.is_regular_file() || (extension && entry.path().extension() != extension)) continue;
        const std::string name = fs::relative(entry.path(), GRAVNOR_DATA_DIR).generic_string();
        if (!name.starts_with(under)) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        application::UnmaskDataFile(name, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        files.push_back({name, std::move(bytes)});
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return files;
}

std::vector<reader_fuzz::Seed> MediaSeeds(std::string_view step) {
    if (step == "png_image") return DataFiles(".png");
    if (step == "ogg_vorbis") return DataFiles(".ogg");
    if (step == "jpeg_image") return {{"made.jpg", MadeJpeg()}};
    if (step == "voice_wav") return {{"made.wav", MadeVoiceWav()}};
    if (step == "subtitles") return DataFiles(".lua", "video/");
    if (step == "gfx_runtime") return DataFiles(".gfx", "ui/");
    if (step == "key_bindings") return {{"defaults.config", DefaultBindingsFile()}};
    if (std::vector<reader_fuzz::Seed> seeds = PlaybackSeeds(step); !seeds.empty()) return seeds;
    return ServiceSeeds(step);
}

}  // namespace media_fuzz
