// A custom colour edited, saved, chosen on the character select and fought in, in the game booted
// in-process on OpenGL offscreen on an account of the test's own (auto-save on, as a program
// starts), played with the first player's keys: the colour edit's second custom colour of Siv's
// gets a magenta top and bottom; leaving the edit saves the profile, which a load brings back after
// the colours in hand were changed; on the select the fourth colour down is that custom colour;
// Siv fights the match's first bout in it. Checked in the pictures: Siv's render on the select and
// the battle show the magenta that the demo's standard colours and its stage do not have.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "battle/status/coin_indicator.h"
#include "fighter/player_port.h"
#include "keyed_game.h"
#include "test_account.h"
#include "test_folder.h"

namespace {

using gravnor_test::kAnswerFrames;
using gravnor_test::KeyedGame;
using gravnor_test::kSelectShown;
using enum gravnor_test::DefaultKey;

// The screen: the game's 1280 x 720 picture drawn at half size.
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kScale = 2;

// Siv, its second custom colour (the select's colour 11), and the parts edited: top and bottom,
// each given the colour edit's choice of magenta (the hue at 300 degrees, ten steps left of the
// first colour).
constexpr int kSiv = 2;
constexpr int kCustomColour = 11;
constexpr int kSlot = 1;
constexpr int kTopPart = 2;
constexpr int kBottomPart = 3;
constexpr int kMagentaChoice = 21;
constexpr int kStepsLeftToMagenta = 10;
// The select's colours down from the first to the custom colour (15 colours, wrapping).
constexpr int kStepsDownToCustomColour = 4;

// Frames the select's renders take to slide in and settle; frames the match may take to its first
// fight.
constexpr int kSlideFrames = 40;
constexpr int kMatchStartFrames = 3000;

constexpr const char* kEditRunning =
    "rawget(SceneConfig, 'customize_scene') and SceneConfig.customize_scene:IsRunning()";
const std::string kEditLeft = kSelectShown + std::string(" and not SceneConfig.customize_scene:IsExist()");

// Side 0's render box of the select, in the game's 1280 x 720 picture.
struct Box {
    int left, top, right, bottom;
};
constexpr Box kSelectRenderBox{40, 160, 420, 560};
constexpr Box kScreen{0, 0, kWidth* kScale, kHeight* kScale};

// Magenta cloth, however the fighter's light shades it: red and blue well above green.
bool Magenta(uint32_t pixel) {
    const int r = pixel >> 16 & 255, g = pixel >> 8 & 255, b = pixel & 255;
    return r >= 120 && b >= 120 && r - g >= 70 && b - g >= 70;
}

// Pixels of the box in the picture that are magenta.
int MagentaPixels(const gfx::Image& picture, const Box& box) {
    int count = 0;
    for (int y = box.top / kScale; y < box.bottom / kScale; ++y)
        for (int x = box.left / kScale; x < box.right / kScale; ++x) count += Magenta(picture.At(x, y)) ? 1 : 0;
    return count;
}

// Enough magenta pixels to be a fighter's top and bottom, and few enough to be stray ones.
constexpr int kShown = 150;
constexpr int kStray = 20;

// Saves the picture into a fresh test folder when a check of it failed.
void KeepWhenFailed(const gfx::Image& picture, const std::string& name) {
    gravnor_test::KeepPictureWhenFailed(picture, "custom_colour_image", name);
}

// Whether Siv's custom colour holds the choice in both parts edited.
std::string SlotHolds(int choice) {
    const std::string set = "OwnerSetting.CustomizeColorData(" + std::to_string(kSiv) + ", " + std::to_string(kSlot);
    return set + ", " + std::to_string(kTopPart) + ") == " + std::to_string(choice) + " and " + set + ", " +
           std::to_string(kBottomPart) + ") == " + std::to_string(choice);
}

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(CustomColourImage, AnEditedCustomColourIsSavedChosenOnTheSelectAndFoughtIn) {
    gravnor_test::TestAccount account("custom_colour_account");
    ASSERT_TRUE(account.Started());
    KeyedGame game(gravnor_test::MakeOffscreenFront(kWidth, kHeight));
    application::CoinIndicator::Instance().SetAutoSave(true);
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(game.SkipToTitle()) << "no title; " << game.EndLine();
    ASSERT_TRUE(game.ChooseOnMenu(gravnor_test::kVersusComputer)) << "no main menu; " << game.EndLine();
    ASSERT_TRUE(game.StepUntil(kSelectShown)) << "no character select; " << game.EndLine();

    // Siv under the cursor in its first standard colour: no magenta.
    game.Press(kRight);
    game.Press(kRight);
    game.Frames(kSlideFrames);
    const gfx::Image standard = game.Picture();
    EXPECT_LT(MagentaPixels(standard, kSelectRenderBox), kStray) << "Siv in colour 0";
    KeepWhenFailed(standard, "select_standard");

    // The edit: light punch to the second custom colour, down to the top and the bottom, each
    // stepped left to magenta; heavy punch leaves and saves.
    game.Press(kBackspace);
    ASSERT_TRUE(game.StepUntil(kEditRunning)) << "no colour edit; " << game.EndLine();
    game.Frames(kAnswerFrames);
    game.Press(kLightPunch);
    int part = 0;
    for (const int edited : {kTopPart, kBottomPart}) {
        for (; part < edited; ++part) game.Press(kDown);
        for (int step = 0; step < kStepsLeftToMagenta; ++step) game.Press(kLeft);
    }
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil(kEditLeft)) << "the edit does not go back; " << game.EndLine();
    EXPECT_TRUE(KeyedGame::Holds(SlotHolds(kMagentaChoice))) << "the edit's colours are not in the slot";

    // Saved: the colours in hand changed, the profile loaded brings them back.
    ASSERT_TRUE(game.StepUntil("KZR.GameProgressIsReady() and KZR.OwnerSettingIsReady()")) << game.EndLine();
    const std::string slot = std::to_string(kSiv) + ", " + std::to_string(kSlot) + ", ";
    EXPECT_EQ(gravnor_test::MainLuaError("OwnerSetting.CustomizeColorData(" + slot + std::to_string(kTopPart) +
                                         ", 0) "
                                         "OwnerSetting.CustomizeColorData(" +
                                         slot + std::to_string(kBottomPart) +
                                         ", 0) "
                                         "KZR.OwnerSettingLoad()"),
              "");
    EXPECT_TRUE(game.StepUntil("KZR.OwnerSettingIsReady() and " + SlotHolds(kMagentaChoice)))
        << "the profile does not hold the edit's colours; " << game.EndLine();

    // The select offers the custom colour after the standard ones, and Siv's render shows it.
    for (int step = 0; step < kStepsDownToCustomColour; ++step) game.Press(kDown);
    EXPECT_TRUE(KeyedGame::Holds("Battle.UICurrentColorVariation(0) == " + std::to_string(kCustomColour)));
    const gfx::Image chosen = game.Picture();
    EXPECT_GT(MagentaPixels(chosen, kSelectRenderBox), kShown) << "Siv in its custom colour on the select";
    KeepWhenFailed(chosen, "select_custom");

    // Siv first, then Brakka and Aro: the match's first bout is Siv's, in its custom colour.
    for (int key : {kLightPunch, kLeft, kLightPunch, kLeft, kLightPunch}) game.Press(key);
    ASSERT_TRUE(game.StepUntil("Battle.RoundTimeCountDown()", kMatchStartFrames)) << "no fight; " << game.EndLine();
    const application::PlayerController& fighter = application::PlayerPort::Instance().Controller(0);
    EXPECT_EQ(fighter.FighterId(), kSiv);
    EXPECT_EQ(fighter.ColourSlot(), kCustomColour);
    const gfx::Image battle = game.Picture();
    EXPECT_GT(MagentaPixels(battle, kScreen), kShown) << "Siv fights in its custom colour";
    KeepWhenFailed(battle, "battle");
}

}  // namespace
