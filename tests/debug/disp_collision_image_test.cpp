// The collision display in a seeded computer match of the demo game booted in-process on OpenGL
// offscreen: with the collision switch on, the fighters' boxes show in their kinds' colours over
// each fighter; with it off, none of those colours is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>

#include "debug/cheat_flags.h"
#include "device_fixtures.h"
#include "gfx/image.h"
#include "in_process_game.h"
#include "test_folder.h"

namespace {

namespace run = application::battle_run;

// Half the game's screen: the thinnest outlines stay wider than a pixel.
constexpr int kWidth = 640;
constexpr int kHeight = 360;
// A battle frame with both fighters in.
constexpr int64_t kBattleFrame = 150;

run::MatchOptions TestMatch() {
    run::MatchOptions options;
    options.teams = {{{0, 1, 2}, {2, 0, 1}}};
    options.seed = 11;
    return options;
}

// The colours of the push boxes and the body boxes (0xRRGGBB), and of the other kinds, as the
// picture holds them.
constexpr uint32_t kPushColour = 0x0000FF;
constexpr uint32_t kBodyColour = 0xFF0000;
constexpr uint32_t kKindColours[] = {kPushColour, 0xFFFF00, 0x00FF00, kBodyColour, 0xFF00FF};

// How many pixels of the picture have each kind colour.
std::map<uint32_t, int> CountKindPixels(const gfx::Image& picture) {
    std::map<uint32_t, int> count;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t rgb = picture.At(x, y) & 0xFFFFFF;
            if (std::find(std::begin(kKindColours), std::end(kKindColours), rgb) != std::end(kKindColours))
                ++count[rgb];
        }
    }
    return count;
}

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(DispCollisionImageTest, ADemoBattleWithTheCollisionSwitchShowsTheFightersBoxesInTheirKindsColours) {
    auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    ASSERT_NE(front->Platform(), nullptr);
    gravnor_test::InProcessMatch game(std::move(front), TestMatch());
    game.StartRenderResources();
    game.Boot();

    run::MatchProbe& probe = game.Probe();
    constexpr int kFrameLimit = 1000;
    for (int frame = 0; frame < kFrameLimit && game.Step(); ++frame) {
        if (probe.IsInstalled() && probe.Result().frames >= kBattleFrame) break;
    }
    ASSERT_TRUE(probe.IsInstalled() && probe.Result().frames >= kBattleFrame) << "the battle did not start";
    vorlin::VrDevice& device = *game.GameRenderer().GetDevice();
    const std::map<uint32_t, int> without = CountKindPixels(gravnor_test::ReadBackBuffer(device));

    application::CheatFlags& flags = application::CheatFlags::Instance();
    flags.Set(0, 3, true);
    ASSERT_TRUE(game.Step());
    const gfx::Image seen = gravnor_test::ReadBackBuffer(device);
    flags.Set(0, 3, false);
    std::map<uint32_t, int> with = CountKindPixels(seen);

    EXPECT_TRUE(without.empty()) << "no box colour without the switch";
    // A box outline round each fighter is some hundreds of pixels at this size.
    constexpr int kLeastOutlinePixels = 200;
    EXPECT_GT(with[kPushColour], kLeastOutlinePixels) << "the push boxes";
    EXPECT_GT(with[kBodyColour], kLeastOutlinePixels) << "the body boxes";

    // The safe-area frame: a band outside the centred 85 % of the screen, here 48 pixels in from the
    // left and right edges and 27 from the top and bottom, 16 pixels wide.
    flags.Set(1, 7, true);
    ASSERT_TRUE(game.Step());
    const gfx::Image framed = gravnor_test::ReadBackBuffer(device);
    flags.Set(1, 7, false);
    constexpr uint32_t kSafeAreaColour = 0x4000FF;
    struct Spot {
        int x, y;
        bool inBand;
    };
    const Spot spots[] = {{40, 180, true},  {600, 180, true}, {320, 19, true}, {320, 341, true},
                          {52, 180, false}, {28, 180, false}, {320, 31, false}};
    for (const Spot& spot : spots) {
        EXPECT_EQ((framed.At(spot.x, spot.y) & 0xFFFFFF) == kSafeAreaColour, spot.inBand)
            << "(" << spot.x << ", " << spot.y << ")";
    }
    if (HasFailure() || std::getenv("GRAVNOR_KEEP_PICTURES")) {
        const auto saved = gravnor_test::FreshTestFolder("disp_collision_image") / "battle.png";
        gfx::WritePngFile(seen, saved.string());
        std::printf("the frame drawn is in %s\n", saved.c_str());
    }
}

}  // namespace
