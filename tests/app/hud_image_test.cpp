// The demo battle's heads-up display in the game booted in-process on OpenGL offscreen: in a frame
// of a seeded computer match, side 0's health gauge is as wide as the side's share of its health,
// after a hit it narrows to the side's lower health while the lost part shows draining and then
// drains away, and the round timer's digits count down (read from the picture's pixels, not from
// the movie).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "device_fixtures.h"
#include "fighter/player_port.h"
#include "gfx/image.h"
#include "in_process_game.h"
#include "test_folder.h"

namespace {

namespace run = application::battle_run;

// The screen: the game's 1280 x 720 picture is drawn scaled to it.
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr double kScale = kWidth / 1280.0;
// Side 0's health gauge in the HUD movie's 1280 x 720 stage: its row through the middle, its
// span, and its colours (full and low health).
constexpr double kGaugeRow = 42;
constexpr double kGaugeLeft = 40;
constexpr double kGaugeRight = 560;
constexpr uint32_t kGaugeColours[] = {0xF0C030, 0xE04030};
// The lost part draining.
constexpr uint32_t kDrainColours[] = {0xF08080};
constexpr int kColourTolerance = 24;
// The round timer's box in the stage, and the brightness of its digits.
constexpr double kTimerLeft = 600, kTimerTop = 18, kTimerRight = 680, kTimerBottom = 74;
constexpr int kDigitBrightness = 160;
// What a gauge's width on the screen may differ from the share of its span, in pixels (edge
// rounding).
constexpr int kWidthTolerance = 2;
// The health one hit takes in the test.
constexpr int32_t kHitDamage = 400;

// A match of long rounds, so that no round ends around the frames looked at.
run::MatchOptions TestMatch() {
    run::MatchOptions options;
    options.teams = {{{0, 1, 2}, {2, 0, 1}}};
    options.seed = 5;
    options.roundTime = 60;
    return options;
}

template <size_t N>
bool IsColourOf(uint32_t pixel, const uint32_t (&colours)[N]) {
    for (uint32_t colour : colours) {
        bool near = true;
        for (int shift = 0; shift < 24; shift += 8)
            near = near && std::abs(static_cast<int>(pixel >> shift & 255) - static_cast<int>(colour >> shift & 255)) <=
                               kColourTolerance;
        if (near) return true;
    }
    return false;
}

// Pixels of the colours on the gauge's row of the picture.
template <size_t N>
int GaugeWidth(const gfx::Image& picture, const uint32_t (&colours)[N]) {
    const int row = static_cast<int>(kGaugeRow * kScale);
    int width = 0;
    for (int x = static_cast<int>(kGaugeLeft * kScale) - 4; x < static_cast<int>(kGaugeRight * kScale) + 4; ++x)
        width += IsColourOf(picture.At(x, row), colours) ? 1 : 0;
    return width;
}

// Pixels of the full or low health colours on the gauge's row.
int GaugeWidth(const gfx::Image& picture) { return GaugeWidth(picture, kGaugeColours); }

// The round timer's digits as the bright pixels of its box, one character a pixel.
std::string TimerDigits(const gfx::Image& picture) {
    std::string bright;
    for (int y = static_cast<int>(kTimerTop * kScale); y < static_cast<int>(kTimerBottom * kScale); ++y)
        for (int x = static_cast<int>(kTimerLeft * kScale); x < static_cast<int>(kTimerRight * kScale); ++x)
            bright += (picture.At(x, y) & 255) >= kDigitBrightness ? '#' : '.';
    return bright;
}

// The width side 0's health share gives the gauge on the screen.
int ExpectedWidth() {
    const application::HealthGauge& health = application::PlayerPort::Instance().Controller(0).health;
    const double share =
        health.maximum > 0 ? std::clamp(static_cast<double>(health.current) / health.maximum, 0.0, 1.0) : 0.0;
    return static_cast<int>(share * (kGaugeRight - kGaugeLeft) * kScale + 0.5);
}

// Saves the picture into the test's folder, made afresh on the first save; answers where.
std::string SavePicture(const gfx::Image& picture, const std::string& when) {
    static const std::filesystem::path folder = gravnor_test::FreshTestFolder("hud_image");
    const auto saved = folder / (when + ".png");
    gfx::WritePngFile(picture, saved.string());
    return saved.string();
}

// Side 0's gauge in the picture against its health; the picture is saved when they differ.
// Answers the gauge's width.
int CheckGauge(const gfx::Image& picture, const std::string& when) {
    const int width = GaugeWidth(picture);
    const int expected = ExpectedWidth();
    if (std::abs(width - expected) > kWidthTolerance)
        ADD_FAILURE() << when << ": side 0's health gauge is " << width << " pixels wide, its health gives " << expected
                      << "; the frame drawn is in " << SavePicture(picture, when);
    return width;
}

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(HudImageTest, SideZerosHealthGaugeFollowsItsHealthAfterAHit) {
    auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    ASSERT_NE(front->Platform(), nullptr);
    gravnor_test::InProcessMatch game(std::move(front), TestMatch());
    game.StartRenderResources();
    game.Boot();

    // The fight of the first round is on from about frame 100 of the match.
    constexpr int kFightFrame = 150;
    constexpr int kFrameLimit = 1000;
    run::MatchProbe& probe = game.Probe();
    for (int frame = 0; frame < kFrameLimit && !(probe.IsInstalled() && probe.Result().frames >= kFightFrame); ++frame)
        ASSERT_TRUE(game.Step()) << "the match ended before its fight";
    ASSERT_GE(probe.Result().frames, kFightFrame);

    // Side 0 at full health: no hit of the fight so far is left draining.
    application::HealthGauge& health = application::PlayerPort::Instance().Controller(0).health;
    health.current = health.maximum;
    ASSERT_TRUE(game.Step());
    auto picture = [&game] { return gravnor_test::ReadBackBuffer(*game.GameRenderer().GetDevice()); };
    const gfx::Image first = picture();
    const int before = CheckGauge(first, "before the hit");
    EXPECT_EQ(GaugeWidth(first, kDrainColours), 0) << "nothing drains before the hit";

    health.Damage(kHitDamage);
    ASSERT_TRUE(game.Step());
    const gfx::Image hit = picture();
    const int after = CheckGauge(hit, "after the hit");
    EXPECT_LT(after, before);
    const int drain = GaugeWidth(hit, kDrainColours);
    EXPECT_NEAR(drain, before - after, kWidthTolerance)
        << "the part just lost shows draining; the frame drawn is in " << SavePicture(hit, "drain");

    // Two seconds on, the drain has fallen (to the health, unless new hits came) and the timer
    // shows another count.
    constexpr int kDrainFrames = 120;
    for (int frame = 0; frame < kDrainFrames; ++frame) ASSERT_TRUE(game.Step());
    const gfx::Image later = picture();
    EXPECT_LT(GaugeWidth(later, kDrainColours), drain) << "the frame drawn is in " << SavePicture(later, "drained");
    EXPECT_NE(TimerDigits(later), TimerDigits(first))
        << "the timer stood still; the frames are in " << SavePicture(first, "timer_first") << " and "
        << SavePicture(later, "timer_later");
}

}  // namespace
