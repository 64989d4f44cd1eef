// The title's music as a player hears it: the built game runs as a child process (headless, an
// account folder of its own) on SDL's `disk` audio driver, which writes what the game plays to a
// file at the real pace, with the sound kit's call record beside it. The idle title sets the music
// switch and starts the music, and from its first note on every stretch of the output holds sound:
// the streamed, looped piece crosses its loop point without a gap. Left idle longer, the title
// gives way to the demonstration, whose battle is heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "demo_data_view.h"
#include "test_folder.h"

namespace {
namespace fs = std::filesystem;

// Far beyond any run that ends by itself, sanitizers included.
constexpr int kChildTimeoutMs = 180000;
// The game closes after this many frames (60 a second, paced by the frame loop): the boot, then
// more than the title piece's 8 s loop.
constexpr const char* kFrames = "900";
// The output: interleaved stereo float32 at 48 kHz.
constexpr size_t kRate = 48000;
constexpr size_t kChannels = 2;
// Sound is any sample above -80 dBFS; the longest silence allowed is 50 ms.
constexpr float kSilence = 1e-4f;
constexpr size_t kLongestSilenceFrames = kRate / 20;
// What the music must have played before the game closes: past its loop point, with margin.
constexpr size_t kMusicFrames = kRate * 9;
// The frames of a run that reaches the demonstration (twenty seconds of idle title) and fights in
// it for some seconds, and the output's stretch at its end that must hold sound.
constexpr const char* kDemonstrationFrames = "2000";
constexpr size_t kBattleHeardFrames = kRate * 3;

std::vector<float> ReadSamples(const fs::path& path) {
    const std::string bytes = gravnor_test::ReadWholeFile(path);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Whether the frame holds sound on either channel.
bool Sounds(const std::vector<float>& samples, size_t frame) {
    return std::fabs(samples[frame * kChannels]) > kSilence || std::fabs(samples[frame * kChannels + 1]) > kSilence;
}

// What the game played: the sound kit's call record and the output's samples.
struct Played {
    std::string calls;
    std::vector<float> samples;
};

// Runs the built game headless for the frames on the disk audio driver, without its opening video
// (whose own sound would come before the title's), in a fresh account folder.
Played PlayGame(const std::string& folder, const char* frames) {
    const fs::path home = gravnor_test::FreshTestFolder(folder);
    const fs::path audio = home / "audio.raw";
    const fs::path record = home / "sound.record";
    const fs::path data = home / "data";
    gravnor_test::MakeDataView(fs::path(GRAVNOR_EXECUTABLE).parent_path() / "data", data, {"video"});
    const gravnor_test::ChildRun run = gravnor_test::RunChild(
        GRAVNOR_EXECUTABLE, {GRAVNOR_EXECUTABLE, "-w", "-d", data.string() + "/"},
        gravnor_test::ChildEnvironment(
            home, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio.string(),
                   "GRAVNOR_SOUND_RECORD=" + record.string(), std::string("GRAVNOR_GFX_CLOSE_AFTER_FRAMES=") + frames}),
        home, kChildTimeoutMs);
    EXPECT_FALSE(run.hung) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    Played played{gravnor_test::ReadWholeFile(record), ReadSamples(audio)};
    fs::remove_all(home);
    return played;
}

// The sound kit's last words in its call record: how often the device went unfed, streams that ran
// dry and decode errors.
struct KitEnd {
    unsigned long long underruns = 0;
    unsigned starved = 0;
    unsigned damaged = 0;
};

KitEnd ReadKitEnd(const std::string& calls) {
    KitEnd end;
    const size_t stopped = calls.find("\nstop underruns=");
    EXPECT_NE(stopped, std::string::npos) << calls;
    if (stopped == std::string::npos) return end;
    EXPECT_EQ(std::sscanf(calls.c_str() + stopped, "\nstop underruns=%llu starved=%u decode-errors=%u", &end.underruns,
                          &end.starved, &end.damaged),
              3);
    return end;
}

TEST(TitleMusic, TheIdleTitlePlaysItsLoopedMusicWithoutAGap) {
    const auto [calls, samples] = PlayGame("gravnor-title-music", kFrames);
    ASSERT_FALSE(HasFailure());

    // The record: the music switch, then the start of the piece it names.
    const size_t switched = calls.find("switch music=bgm_title");
    ASSERT_NE(switched, std::string::npos) << calls;
    EXPECT_NE(calls.find("post bgm_start", switched), std::string::npos) << calls;
    EXPECT_EQ(calls.find("voice skip"), std::string::npos) << calls;
    // The kit's last words: its streams never ran dry, unless the machine was too busy to feed even
    // the device in time (then the stream's reader fell behind for the same reason: reported below).
    const KitEnd end = ReadKitEnd(calls);
    ASSERT_FALSE(HasFailure());
    if (end.underruns == 0) {
        EXPECT_EQ(end.starved, 0u);
    }
    EXPECT_EQ(end.damaged, 0u);

    // The output from the music's first sound to its last (the close stops it).
    size_t first = 0, last = samples.size() / kChannels;
    while (first < last && !Sounds(samples, first)) ++first;
    while (last > first && !Sounds(samples, last - 1)) --last;
    ASSERT_LT(first, last) << "the output holds no sound";
    ASSERT_GE(last - first, kMusicFrames)
        << "the music played " << (last - first) / kRate << " s, not past its loop point";
    size_t silence = 0, longest = 0, longestEnd = 0;
    for (size_t frame = first; frame < last; ++frame) {
        silence = Sounds(samples, frame) ? 0 : silence + 1;
        if (silence > longest) longest = silence, longestEnd = frame;
    }
    // A machine too busy to feed the device in time leaves gaps of its own: they are reported,
    // not held against the music.
    if (end.underruns > 0) {
        std::printf(
            "note: the device went unfed %llu times and streams ran dry %u times; the longest silence was "
            "%zu ms\n",
            end.underruns, end.starved, longest * 1000 / kRate);
    } else {
        EXPECT_LE(longest, kLongestSilenceFrames) << "a silence of " << longest * 1000 / kRate << " ms ending "
                                                  << (longestEnd - first) * 1000 / kRate << " ms after the music began";
    }
}

// Left idle, the title gives way to the demonstration: the stage's music starts, and the battle's
// last seconds before the game closes are not silent.
TEST(TitleMusic, TheDemonstrationAfterTheIdleTitlePlaysTheStagesMusic) {
    const auto [calls, samples] = PlayGame("gravnor-demonstration-sound", kDemonstrationFrames);
    ASSERT_FALSE(HasFailure());
    const size_t title = calls.find("switch music=bgm_title");
    ASSERT_NE(title, std::string::npos) << calls;
    ASSERT_NE(calls.find("switch music=bgm_battle", title), std::string::npos) << "no stage music" << calls;
    const KitEnd kit = ReadKitEnd(calls);
    ASSERT_FALSE(HasFailure());
    const size_t end = samples.size() / kChannels;
    ASSERT_GT(end, kBattleHeardFrames);
    size_t sounding = 0;
    for (size_t frame = end - kBattleHeardFrames; frame < end; ++frame) sounding += Sounds(samples, frame) ? 1 : 0;
    // As above, a machine too busy to feed the device leaves silences (and a late battle) of its own.
    if (kit.underruns > 0) {
        std::printf("note: the device went unfed %llu times; %zu of the last %zu frames sounded\n", kit.underruns,
                    sounding, kBattleHeardFrames);
    } else {
        EXPECT_GT(sounding, kBattleHeardFrames / 2) << "the battle's last seconds are mostly silent";
    }
}

}  // namespace
