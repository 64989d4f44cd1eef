// The video generator, which makes the demo's videos: its files are the same bytes on every run,
// a bad line is named by file and line, and the opening's pattern plays through the player with
// the stripes on top and the black caption band below.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "vid/test.h"
#include "vid/vid.h"
#include "videogen/videogen.h"
#include "wait_until.h"

namespace videogen_test {

using application::videogen::Generate;
using application::videogen::OutputFile;
using application::videogen::Source;

constexpr const char* kClip = "# a comment\nvideo clip size=160x90 fps=10 seconds=0.5 pattern=stripes audio=tone:440\n";
// Slack in 8-bit sample levels, so a decoded pixel may miss its nominal value by up to 6 either
// way.
constexpr int kTolerance = 6;

// Runs the generator on one in-memory source named src.video. Generate's own result is not looked
// at, so callers judge a run by the number of files and by the error text, which is cleared first
// so that a reused string carries nothing over.
std::vector<OutputFile> Make(const std::string& text, std::string& error) {
    const Source source{"src.video", text};
    std::vector<OutputFile> files;
    error.clear();
    Generate({&source, 1}, files, error);
    return files;
}

TEST(Videogen, SameBytesEveryRun) {
    std::string error;
    const std::vector<OutputFile> first = Make(kClip, error), second = Make(kClip, error);
    ASSERT_EQ(first.size(), 1u) << error;
    EXPECT_EQ(first[0].path, "video/clip.wmv");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].bytes, second[0].bytes);
}

TEST(Videogen, BadLinesNameFileAndLine) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"clip size=64x48", "unknown declaration 'clip'"},
        {"video a size=64x48 fps=10 seconds=1 pattern=plaid audio=none", "unknown pattern 'plaid'"},
        {"video a size=64 fps=10 seconds=1 pattern=bars audio=none", "size must be <w>x<h>"},
        {"video a size=1x48 fps=10 seconds=1 pattern=bars audio=none", "width must be"},
        {"video a size=64x48 seconds=1 pattern=bars audio=none", "missing fps="},
        {"video a size=64x48 fps=10 seconds=1 pattern=bars audio=hum:3", "audio: "},
        {"video a size=64x48 fps=10 seconds=1 pattern=bars audio=none loud=1", "unknown option 'loud'"},
        {"video clip size=64x48 fps=10 seconds=1 pattern=bars audio=none", "video 'clip' declared twice"},
    };
    for (const auto& c : cases) {
        std::string error;
        Make(std::string(kClip) + c.line + "\n", error);
        // rfind from position 0 can match only at the start, so the message must begin with the
        // file and line, not merely contain them. An empty error fails too.
        EXPECT_EQ(error.rfind(std::string("src.video:3: ") + c.message, 0), 0u) << c.line << " gave: " << error;
    }
}

// The caption band is black, the stripes above it are coloured.
TEST(Videogen, StripesPlayWithACaptionBand) {
    std::string error;
    const std::vector<OutputFile> files = Make(kClip, error);
    ASSERT_EQ(files.size(), 1u) << error;
    // The process id keeps test processes running side by side from writing the same file.
    const std::string path = ::testing::TempDir() + "videogen_clip_" + std::to_string(getpid()) + ".wmv";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the player opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(files[0].bytes.data()),
               static_cast<std::streamsize>(files[0].bytes.size()));
    vid::Player* player = nullptr;
    ASSERT_EQ(vid::open(path.c_str(), {false, vid::Clock::manual}, &player), vid::Result::ok);
    vid::State state;
    // The wait ends on any result but pending, a failure included; the copy below is what proves
    // that a frame is there.
    gravnor_test::WaitUntil("the player's state", [&] { return player->state(&state) != vid::Result::pending; });
    std::vector<uint8_t> planes(player->frame_bytes());
    ASSERT_EQ(player->copy_frame(planes.data(), planes.size()), vid::Result::ok);
    player->close();
    std::filesystem::remove(path);

    // These must match the size in kClip, since the plane offsets below are computed from them.
    constexpr uint32_t w = 160, h = 90;
    const auto luma = [&](uint32_t x, uint32_t y) { return planes[y * w + x]; };
    // The V plane follows the luma plane directly, at half the width and height: (110, 50) is byte
    // 14400 + 25 * 80 + 55 = 16455.
    const auto v = [&](uint32_t x, uint32_t y) { return planes[w * h + (y / 2) * (w / 2) + x / 2]; };
    EXPECT_NEAR(luma(80, 80), 16, kTolerance) << "the band below is black";
    // Neutral chroma is 128; luma alone would not tell black from a dark tint.
    EXPECT_NEAR(v(80, 80), 128, kTolerance);
    EXPECT_NEAR(luma(10, 50), 235, kTolerance) << "the first stripe is white";
    // Red has V at the top of its 16 to 240 range but U far lower, so swapped chroma planes would
    // fail here.
    EXPECT_NEAR(v(110, 50), 240, kTolerance) << "the sixth stripe is red";
}

}  // namespace videogen_test
