// The video stand-in on files made here with the media generator: a 10-frame 10 fps video whose
// frame k is flat Y = 16 + 20k, U = 64, V = 192, with or without a 440 Hz tone. The clock is the
// manual one; the sound checks mix through the sound kit's manual output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "mediagen/mediagen.h"
#include "snd/snd.h"
#include "snd/test.h"
#include "test_folder.h"
#include "vid/test.h"
#include "vid/vid.h"
#include "wait_until.h"

namespace vid_test {

namespace fs = std::filesystem;
namespace mg = application::mediagen;
using vid::Result;

constexpr uint32_t kFrames = 10;
constexpr uint32_t kFps = 10;
constexpr uint8_t kU = 64;
constexpr uint8_t kV = 192;
// wmv2 is lossy: plane values compare within this.
constexpr int kTolerance = 4;
constexpr uint32_t kMixFrames = 4800;

int LumaOf(uint32_t frame) { return 16 + 20 * static_cast<int>(frame); }

// The fixture video's bytes at a size, with the tone or without.
std::vector<uint8_t> Steps(uint32_t width, uint32_t height, bool tone) {
    mg::WmvVideo video{width, height, kFps, kFrames, [](uint32_t k, mg::Picture& p) {
                           std::fill(p.y.begin(), p.y.end(), static_cast<uint8_t>(LumaOf(k)));
                           std::fill(p.u.begin(), p.u.end(), kU);
                           std::fill(p.v.begin(), p.v.end(), kV);
                       }};
    mg::Recipe recipe;
    std::string why;
    EXPECT_TRUE(mg::ParseRecipe("tone:440", recipe, why)) << why;
    const mg::Pcm pcm = mg::Synthesize(recipe, 1.0, mg::kWmvAudioRate, mg::kWmvAudioChannels, 1);
    std::vector<uint8_t> file;
    EXPECT_TRUE(mg::EncodeWmv(&video, tone ? &pcm : nullptr, file, why)) << why;
    return file;
}

// The fixture's bytes as a file of the test's own folder.
class Files {
public:
    Files() : dir_(gravnor_test::FreshTestFolder("vid_test")) {}
    ~Files() { fs::remove_all(dir_); }

    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes, size_t keep = SIZE_MAX) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(std::min(keep, bytes.size())));
        return path;
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

private:
    fs::path dir_;
};

// The plane values at the first pixel of each plane of the current frame.
struct Sample {
    int y = -1, v = -1, u = -1;
};

class Player : public ::testing::Test {
protected:
    void SetUp() override { vid::test::set_faults(""); }
    void TearDown() override {
        if (player_) player_->close();
        if (snd::started()) snd::stop();
        snd::memory_stop();
    }

    // Opens with the manual clock and waits for the preroll.
    void Open(const std::string& path, bool audio) {
        vid::OpenOptions options;
        options.audio = audio;
        options.clock = vid::Clock::manual;
        ASSERT_EQ(vid::open(path.c_str(), options, &player_), Result::ok);
        WaitPrerolled();
    }

    // Waits for the decode thread's preroll.
    void WaitPrerolled() {
        vid::State state;
        gravnor_test::WaitUntil("the preroll", [&] { return player_->state(&state) != Result::pending; });
        ASSERT_EQ(player_->state(&state), Result::ok);
    }

    Sample Current() {
        const vid::Info info = player_->info();
        std::vector<uint8_t> planes(player_->frame_bytes());
        if (player_->copy_frame(planes.data(), planes.size()) != Result::ok) return {};
        const size_t luma = size_t{info.width} * info.height;
        return {planes[0], planes[luma], planes[luma + luma / 4]};
    }

    void ExpectFrame(uint32_t k) {
        const Sample s = Current();
        EXPECT_NEAR(s.y, LumaOf(k), kTolerance) << "frame " << k;
        EXPECT_NEAR(s.v, kV, kTolerance) << "V comes before U";
        EXPECT_NEAR(s.u, kU, kTolerance);
    }

    // The sound kit in manual mode.
    static void StartSound() {
        ASSERT_EQ(snd::memory_start(4), snd::Result::ok);
        snd::EngineSettings settings = snd::default_engine_settings();
        settings.output = snd::Output::manual;
        ASSERT_EQ(snd::start(settings, snd::default_platform_settings()), snd::Result::ok);
    }

    static std::vector<float> Mix() {
        std::vector<float> out(2 * kMixFrames);
        EXPECT_EQ(snd::test::mix(out.data(), kMixFrames), snd::Result::ok);
        return out;
    }

    static double Rms(const std::vector<float>& samples) {
        double sum = 0.0;
        for (float s : samples) sum += double{s} * s;
        return std::sqrt(sum / static_cast<double>(samples.size()));
    }

    // The events given out until empty.
    std::vector<vid::Event> Events() {
        std::vector<vid::Event> events;
        vid::Event event;
        while (player_->next_event(&event) == Result::ok) events.push_back(event);
        return events;
    }

    Files files_;
    vid::Player* player_ = nullptr;
};

// Each file an open refuses, with its answer; and a file with odd sides, cropped.
TEST_F(Player, OpenAnswersByFile) {
    std::ofstream(files_.Path("text.wmv")) << "not a video at all\n";
    mg::Recipe recipe;
    std::string why;
    ASSERT_TRUE(mg::ParseRecipe("tone:440", recipe, why));
    const mg::Pcm pcm = mg::Synthesize(recipe, 0.5, mg::kWmvAudioRate, mg::kWmvAudioChannels, 1);
    std::vector<uint8_t> sound_only;
    ASSERT_TRUE(mg::EncodeWmv(nullptr, &pcm, sound_only, why)) << why;
    files_.Put("sound.wmv", sound_only);
    const std::string good = files_.Put("steps.wmv", Steps(64, 48, false));

    const struct {
        std::string path;
        const char* faults;
        Result expected;
    } cases[] = {
        {files_.Path("missing.wmv"), "", Result::not_found},
        {files_.Path("text.wmv"), "", Result::bad_file},
        {files_.Path("sound.wmv"), "", Result::unsupported},
        {good, "open", Result::bad_file},
    };
    for (const auto& c : cases) {
        vid::test::set_faults(c.faults);
        vid::Player* player = reinterpret_cast<vid::Player*>(1);
        EXPECT_EQ(vid::open(c.path.c_str(), {}, &player), c.expected) << c.path << " " << c.faults;
        EXPECT_EQ(player, nullptr);
    }
    vid::test::set_faults("");

    Open(files_.Put("odd.wmv", Steps(65, 49, false)), false);
    const vid::Info info = player_->info();
    EXPECT_EQ(info.width, 64u);
    EXPECT_EQ(info.height, 48u);
    EXPECT_DOUBLE_EQ(info.frame_rate, 10.0);
    EXPECT_FALSE(info.has_audio);
    EXPECT_EQ(player_->frame_bytes(), 4608u);
    std::vector<uint8_t> planes(4608);
    EXPECT_EQ(player_->copy_frame(planes.data(), planes.size() - 1), Result::too_small);
    ExpectFrame(0);
}

// The manual clock picks the newest frame at or before the position, holds while paused, and a
// seek lands on the frame at the target once its preroll is done; with and without a sound track.
TEST_F(Player, ClockPicksFrames) {
    for (const bool tone : {false, true}) {
        SCOPED_TRACE(tone ? "with sound" : "without sound");
        Open(files_.Put(tone ? "tone.wmv" : "steps.wmv", Steps(64, 48, tone)), false);
        EXPECT_EQ(player_->info().has_audio, tone);
        EXPECT_EQ(player_->run(), Result::ok);
        ExpectFrame(0);
        vid::test::advance(player_, 0.35);
        ExpectFrame(3);
        vid::test::advance(player_, 0.64);
        ExpectFrame(9);

        ASSERT_EQ(player_->set_position(0.2), Result::ok);
        vid::State state;
        // The seek is pending until the decode thread has prerolled, which on a small file may
        // already have happened by the time the test looks.
        const Result seeking = player_->state(&state);
        EXPECT_TRUE(seeking == Result::pending || seeking == Result::ok) << vid::result_name(seeking);
        WaitPrerolled();
        ExpectFrame(2);
        EXPECT_EQ(player_->pause(), Result::ok);
        vid::test::advance(player_, 0.5);
        EXPECT_DOUBLE_EQ(player_->position(), 0.2);
        ExpectFrame(2);
        ASSERT_EQ(player_->state(&state), Result::ok);
        EXPECT_EQ(state, vid::State::paused);

        ASSERT_EQ(player_->set_position(0.5), Result::ok);
        WaitPrerolled();
        ExpectFrame(5);
        EXPECT_DOUBLE_EQ(player_->position(), 0.5);
        EXPECT_EQ(player_->set_position(-1.0), Result::bad_param);
        EXPECT_EQ(player_->set_position(NAN), Result::bad_param);
        player_->close();
        player_ = nullptr;
    }
}

// complete comes once, only after the last frame was shown.
TEST_F(Player, CompletesOnce) {
    Open(files_.Put("steps.wmv", Steps(64, 48, false)), false);
    player_->run();
    vid::test::advance(player_, 0.95);
    ExpectFrame(9);
    EXPECT_TRUE(Events().empty());
    vid::test::advance(player_, 0.1);
    const std::vector<vid::Event> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, vid::EventType::complete);
    EXPECT_NEAR(player_->position(), 1.0, 1e-3) << "the position stops at the end";
    vid::test::advance(player_, 1.0);
    EXPECT_TRUE(Events().empty());
}

// A single bad video packet (seeded) is skipped: playback goes on to complete without an error.
TEST_F(Player, SkipsABadPacket) {
    vid::test::set_faults("decode=3");
    Open(files_.Put("steps.wmv", Steps(64, 48, false)), false);
    player_->run();
    vid::test::advance(player_, 1.1);
    const std::vector<vid::Event> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, vid::EventType::complete);
}

// The file's sound plays through a stream voice into the mix; the lowest volume silences it, and
// the video completes once the sound has drained.
TEST_F(Player, SoundReachesTheMix) {
    StartSound();
    Open(files_.Put("tone.wmv", Steps(64, 48, true)), true);
    EXPECT_EQ(player_->set_volume(5), Result::ok);
    EXPECT_EQ(player_->volume(), 0);
    player_->run();
    // The decode thread fills the voice on its own time: mix until the tone is there.
    double level = 0.0;
    EXPECT_TRUE(gravnor_test::WaitUntil(
        "the tone in the mix", [&] { return (level = Rms(Mix())) > 0.1; }, gravnor_test::PauseALook,
        [&] { return "a level of " + std::to_string(level); }));
    EXPECT_EQ(player_->set_volume(-20000), Result::ok);
    EXPECT_EQ(player_->volume(), vid::volume_min);
    Mix();
    EXPECT_LT(Rms(Mix()), 1e-4);

    bool complete = false;
    EXPECT_TRUE(gravnor_test::WaitUntil("the completion", [&] { return complete; }, [&] {
        Mix();
        vid::test::advance(player_, 0.1);
        for (const vid::Event& e : Events()) complete = complete || e.type == vid::EventType::complete;
        if (!complete) gravnor_test::PauseALook();
    }));
}

// A file cut short (the fixture with its sound: without it, the tiny flat pictures all sit in the
// file's first 60%) gives an error, then complete once what was decoded has played; it never
// hangs.
TEST_F(Player, CutFileErrsThenCompletes) {
    const std::vector<uint8_t> whole = Steps(64, 48, true);
    Open(files_.Put("cut.wmv", whole, whole.size() * 6 / 10), false);
    player_->run();
    std::vector<vid::Event> events;
    for (int step = 0; step < 30; ++step) {
        vid::test::advance(player_, 0.1);
        for (const vid::Event& e : Events()) events.push_back(e);
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, vid::EventType::error);
    EXPECT_EQ(events[0].p1, vid::cause_read);
    EXPECT_EQ(events[1].type, vid::EventType::complete);
    EXPECT_LT(player_->position(), 0.9) << "the position stops where the pictures end";
    EXPECT_EQ(player_->run(), Result::closed);
}

}  // namespace vid_test
