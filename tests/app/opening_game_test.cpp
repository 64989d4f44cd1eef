// The opening as a player sees and hears it: the built game as a child process (headless, an
// account folder of its own) on SDL's `disk` audio driver, closed while the opening plays (its
// caption is up from 0.5 s to 5.5 s): the frame the graphics stand-in saves at the close shows the
// colour stripes over the top two thirds and the caption's light text in the black band below, and
// the output holds the video's melody.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "gfx/image.h"
#include "test_folder.h"

namespace {
namespace fs = std::filesystem;

constexpr int kChildTimeoutMs = 180000;
// 4.5 s at 60 frames a second: the boot (under a second on a quiet machine, about three when the
// machine is busy) and then the opening well inside its caption's time, which runs in real time.
constexpr const char* kFrames = "270";
// The screen, and the rows of the picture's stripes and of the band below them.
constexpr int kScreenWidth = 1280;
constexpr int kStripeRow = 240;
constexpr int kBandTop = 480;
// The caption's box (data/video/opening_*.lua places it at 160, 580 in 36-point text).
constexpr int kCaptionLeft = 160, kCaptionTop = 580, kCaptionRight = 1000, kCaptionBottom = 640;

std::array<int, 3> Rgb(uint32_t pixel) {
    return {static_cast<int>(pixel >> 16 & 255), static_cast<int>(pixel >> 8 & 255), static_cast<int>(pixel & 255)};
}

TEST(Opening, ShowsItsStripesAndCaptionWithItsMelody) {
    const fs::path home = gravnor_test::FreshTestFolder("gravnor-opening");
    const fs::path audio = home / "audio.raw";
    const fs::path shot = home / "opening.png";
    const fs::path data = fs::path(GRAVNOR_EXECUTABLE).parent_path() / "data";
    const gravnor_test::ChildRun run = gravnor_test::RunChild(
        GRAVNOR_EXECUTABLE, {GRAVNOR_EXECUTABLE, "-w", "-d", data.string() + "/"},
        gravnor_test::ChildEnvironment(home, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio.string(),
                                              std::string("GRAVNOR_GFX_CLOSE_AFTER_FRAMES=") + kFrames,
                                              "GRAVNOR_GFX_SCREENSHOT=" + shot.string()}),
        home, kChildTimeoutMs);
    ASSERT_FALSE(run.hung) << run.output;
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::string png = gravnor_test::ReadWholeFile(shot);
    gfx::DecodedImage decoded;
    std::string error;
    ASSERT_TRUE(gfx::DecodePng(std::vector<uint8_t>(png.begin(), png.end()), &decoded, &error)) << error;
    const gfx::Image& picture = decoded.image;
    ASSERT_EQ(picture.width, kScreenWidth);

    // The stripes: several fully saturated colours along one row.
    std::set<int> colours;
    for (int x = 0; x < kScreenWidth; x += 20) {
        const std::array<int, 3> c = Rgb(picture.At(x, kStripeRow));
        if (std::max({c[0], c[1], c[2]}) > 200) colours.insert((c[0] > 128) << 2 | (c[1] > 128) << 1 | (c[2] > 128));
    }
    EXPECT_GE(colours.size(), 5u) << "the colour stripes";

    // The band: black, but for the caption's light text.
    int light = 0;
    for (int y = kCaptionTop; y < kCaptionBottom; ++y)
        for (int x = kCaptionLeft; x < kCaptionRight; ++x) {
            const std::array<int, 3> c = Rgb(picture.At(x, y));
            light += std::min({c[0], c[1], c[2]}) > 180;
        }
    EXPECT_GT(light, 500) << "the caption's text";
    for (int x = 0; x < kScreenWidth; x += 40) {
        const std::array<int, 3> c = Rgb(picture.At(x, kBandTop + 20));
        EXPECT_LT(std::max({c[0], c[1], c[2]}), 24) << "the band is black at " << x;
    }

    // The melody reached the output.
    const std::string bytes = gravnor_test::ReadWholeFile(audio);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    float loudest = 0.0f;
    for (float sample : samples) loudest = std::max(loudest, std::fabs(sample));
    EXPECT_GT(loudest, 0.05f) << "the opening's melody";
    fs::remove_all(home);
}

}  // namespace
