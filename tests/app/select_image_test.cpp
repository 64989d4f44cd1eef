// The character select's picture in the game booted in-process on OpenGL offscreen at the game's
// own size, two players selecting (the main menu's Versus, joined by player 2's start): each side's
// render shows its fighter in its palette colours with a glowing edge, red for side 0 and blue for
// side 1 (probed pixels of the picture, where the edge colour at its alpha lies over the render
// box's dark fill); a colour change shows at once, the cursor's fighters each show a figure of a
// shape of its own whatever their colours (figure_masks.h), and a complete team's edge turns
// green. Side 1 then leaves with heavy punch, back to the main menu.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device_fixtures.h"
#include "figure_masks.h"
#include "keyed_game.h"
#include "test_folder.h"

namespace {

using gravnor_test::kDemoFighterNames;
using gravnor_test::KeyedGame;
using gravnor_test::kPressFrames;
using gravnor_test::kSelectShown;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

using enum gravnor_test::DefaultKey;

// The renders' boxes in the select movie's 1280 x 720 stage.
struct Box {
    int left, top, right, bottom;
};
constexpr Box kRenderBoxes[] = {{40, 160, 420, 560}, {860, 160, 1240, 560}};

// Frames the renders take to slide in (300 px at 12 a frame) and settle.
constexpr int kSlideFrames = 40;

struct Rgb {
    int r, g, b;
};
Rgb Split(uint32_t pixel) {
    return {static_cast<int>(pixel >> 16 & 255), static_cast<int>(pixel >> 8 & 255), static_cast<int>(pixel & 255)};
}

// Pixel kinds of a render box: the edge colour at its alpha (a quarter, a fifth when decided) over
// the box's dark fill is a dim pure hue; the demo fighters' red and blue cloth are bright.
bool DimHue(int hue, int other1, int other2) { return hue >= 45 && hue <= 110 && other1 <= 30 && other2 <= 30; }
bool DimRed(const Rgb& c) { return DimHue(c.r, c.g, c.b); }
bool DimGreen(const Rgb& c) { return DimHue(c.g, c.r, c.b); }
bool DimBlue(const Rgb& c) { return DimHue(c.b, c.r, c.g); }
bool BrightRed(const Rgb& c) { return c.r >= 150 && c.g <= 90 && c.b <= 90; }
bool BrightBlue(const Rgb& c) { return c.b >= 140 && c.r <= 90 && c.g <= 130; }

// Pixels of the side's render box that are of the kind.
template <class Kind>
int Count(const gfx::Image& picture, int side, Kind kind) {
    const Box& box = kRenderBoxes[side];
    int count = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) count += kind(Split(picture.At(x, y))) ? 1 : 0;
    return count;
}

// Enough pixels of a kind to be an edge round a fighter or a fighter's cloth, and few enough to be
// stray ones.
constexpr int kShown = 150;
constexpr int kStray = 20;

// Saves the picture into a fresh test folder when a check of it failed.
void KeepWhenFailed(const gfx::Image& picture, const std::string& name) {
    gravnor_test::KeepPictureWhenFailed(picture, "select_image", name);
}

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(SelectImage, RendersGlowRedAndBlueInTheirColoursTurnGreenWhenDecidedAndFollowTheColourAtOnce) {
    auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    ASSERT_NE(front->Platform(), nullptr);
    KeyedGame game(std::move(front));
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(game.SkipToTitle()) << "no title" << game.EndLine();
    ASSERT_TRUE(game.ChooseOnMenu(gravnor_test::kVersusPlayers)) << "no main menu" << game.EndLine();
    game.Press(kPlayer2Start);
    ASSERT_TRUE(game.StepUntil(kSelectShown)) << "no character select after player 2's start" << game.EndLine();
    game.Frames(kSlideFrames);

    // Side 0's Aro in colour 0 (red cloth) with a red edge; side 1's Siv with a blue edge.
    const gfx::Image first = game.Picture();
    EXPECT_GT(Count(first, 0, DimRed), kShown) << "side 0's red edge";
    EXPECT_LT(Count(first, 0, DimBlue), kStray);
    EXPECT_GT(Count(first, 1, DimBlue), kShown) << "side 1's blue edge";
    EXPECT_LT(Count(first, 1, DimRed), kStray);
    EXPECT_GT(Count(first, 0, BrightRed), kShown) << "Aro's cloth in colour 0";
    KeepWhenFailed(first, "first");

    // Up: colour 1 (blue cloth) in the frames the key is held.
    game.Hold(kUp);
    game.Frames(kPressFrames);
    game.Release(kUp);
    const gfx::Image recoloured = game.Picture();
    EXPECT_GT(Count(recoloured, 0, BrightBlue), kShown) << "Aro's cloth in colour 1";
    EXPECT_LT(Count(recoloured, 0, BrightRed), kStray);
    EXPECT_GT(Count(recoloured, 0, DimRed), kShown) << "the edge stays red";
    KeepWhenFailed(recoloured, "recoloured");

    // Right moves the cursor over the other fighters: each has a shape of its own, whatever its
    // colours; Aro's stays in colour 1. Left back to Aro.
    const gravnor_test::PixelBox figureBox{kRenderBoxes[0].left, kRenderBoxes[0].top, kRenderBoxes[0].right,
                                           kRenderBoxes[0].bottom};
    std::vector<gfx::Image> shown{first};
    for (size_t fighter = 1; fighter < std::size(kDemoFighterNames); ++fighter) {
        game.Press(kRight);
        game.Frames(kSlideFrames);
        shown.push_back(game.Picture());
    }
    std::vector<gravnor_test::NamedMask> figures;
    for (size_t fighter = 0; fighter < shown.size(); ++fighter)
        figures.emplace_back(kDemoFighterNames[fighter], gravnor_test::MaskOf(shown[fighter], figureBox));
    gravnor_test::ExpectSameShape(figures[0].second, gravnor_test::MaskOf(recoloured, figureBox), "Aro in colour 1");
    gravnor_test::ExpectShapesApart(figures);
    for (size_t fighter = 1; fighter < shown.size(); ++fighter)
        KeepWhenFailed(shown[fighter], kDemoFighterNames[fighter]);
    for (size_t fighter = 1; fighter < shown.size(); ++fighter) game.Press(kLeft);

    // Side 0's team complete: its edge green, side 1's still blue.
    for (int key : {kLightPunch, kRight, kLightPunch, kRight, kLightPunch}) game.Press(key);
    game.Frames(kPressFrames);
    const gfx::Image decided = game.Picture();
    EXPECT_GT(Count(decided, 0, DimGreen), kShown) << "side 0's green edge";
    EXPECT_LT(Count(decided, 0, DimRed), kStray);
    EXPECT_GT(Count(decided, 1, DimBlue), kShown) << "side 1's blue edge";
    KeepWhenFailed(decided, "decided");

    // Side 1 has decided nobody: its heavy punch goes back to the main menu.
    game.Press(kPlayer2HeavyPunch);
    EXPECT_TRUE(game.StepUntil(gravnor_test::kMenuShown)) << "player 2's heavy punch does not leave";
}

}  // namespace
