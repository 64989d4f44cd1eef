// The demo's result screen in the game booted in-process on OpenGL offscreen, played with the first
// player's keys: a match against the computer won by side 0 (the computer's fighters knocked out
// by setting their health) brings the result screen with the winner's bust-up, the bonuses the
// side earned tallied with their total and rank, over the result music; start during the tally
// shows everything at once, start afterwards leaves with the decide sound for the victory scene
// and the title. A winner whose bust-up movie is missing still gets the rest of the screen with the
// failed file named, and a draw game shows "DRAW GAME" alone; both leave by themselves. The team
// turned to put each of its members at the front shows a bust-up of a shape of its own for each
// (figure_masks.h). Checked where a fault would show: probed pixels of the screen's regions, the
// bonuses in the battle state, the UI events the movie is sent and the sound kit's record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "battle/match/battle_profile.h"
#include "fighter/player_port.h"
#include "figure_masks.h"
#include "gfx/image.h"
#include "keyed_game.h"
#include "memory_opener.h"
#include "snd/test.h"
#include "test_folder.h"
#include "ui/gfx_dispatcher.h"
#include "ui/gfx_loader.h"

namespace {

using gravnor_test::kAnswerFrames;
using gravnor_test::KeyedGame;
using gravnor_test::kResultShown;
using enum gravnor_test::DefaultKey;

// Half the game's screen each way: the movie's 1280 x 720 stage is drawn scaled to it.
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr double kScale = kWidth / 1280.0;

constexpr const char* kTallied = "SceneConfig.result_control.tallied == true";
constexpr const char* kVictoryShown =
    "rawget(SceneConfig, 'congratulations_scene') and SceneConfig.congratulations_scene:IsRunning()";
// Frames of a fade (GameConfig.title_fade_frames), and the frames the result stays up once it
// shows everything (the match result's line).
constexpr int kFadeFrames = 30;
constexpr int kShownFrames = 180;
// Frames a match may take with the computer knocked out at each fight's start.
constexpr int kMatchFrames = 6000;

// Regions of the result movie's stage, {left, top, right, bottom}, and the colours looked for.
struct Region {
    double left, top, right, bottom;
};
constexpr Region kBustUp = {100, 150, 500, 590};
constexpr Region kHeadline = {0, 24, 1280, 108};
constexpr Region kTallyValues = {980, 150, 1200, 520};
constexpr Region kRank = {900, 530, 1200, 630};
constexpr Region kDrawLine = {320, 320, 960, 416};
// The bust-up's panel inside its frame line, in the screen's pixels.
constexpr gravnor_test::PixelBox kPanelInside = {40, 65, 260, 305};
// Aro's colour 0: the suit's top, its skin.
constexpr uint32_t kFighterColours[] = {0xC8302A, 0xE8B48C};
constexpr uint32_t kSideZeroColour = 0xE03030;
constexpr uint32_t kPointsColour = 0xF0C030;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int kColourTolerance = 24;
// Fewest pixels of a colour that show a text or a picture there; a region without them has none.
constexpr int kShownPixels = 40;

// Pixels of the region near any of the colours.
template <size_t N>
int PixelsOf(const gfx::Image& picture, const Region& region, const uint32_t (&colours)[N]) {
    int count = 0;
    for (int y = static_cast<int>(region.top * kScale); y < static_cast<int>(region.bottom * kScale); ++y)
        for (int x = static_cast<int>(region.left * kScale); x < static_cast<int>(region.right * kScale); ++x) {
            const uint32_t pixel = picture.At(x, y);
            for (uint32_t colour : colours) {
                bool near = true;
                for (int shift = 0; shift < 24; shift += 8)
                    near = near && std::abs(static_cast<int>(pixel >> shift & 255) -
                                            static_cast<int>(colour >> shift & 255)) <= kColourTolerance;
                if (near) {
                    ++count;
                    break;
                }
            }
        }
    return count;
}
int PixelsOf(const gfx::Image& picture, const Region& region, uint32_t colour) {
    const uint32_t colours[] = {colour};
    return PixelsOf(picture, region, colours);
}

// Saves the picture into the test's folder; answers where, for a failure's message.
std::string Saved(const gfx::Image& picture, const std::string& name) {
    static const std::filesystem::path folder = gravnor_test::FreshTestFolder("result_screen");
    const auto path = folder / (name + ".png");
    gfx::WritePngFile(picture, path.string());
    return " (the frame is in " + path.string() + ")";
}

// What the result movie is sent to show: draw game and tally of each "eventResultShow".
class ShowEar final : public application::GFX_dispatcherHook {
public:
    ShowEar() { JoinUIEvents(); }
    void Dispatch(const char* name, const application::GFX_Value* values, int count) override {
        if (std::string(name) != "eventResultShow") return;
        shows.push_back({application::UIValueBoolean(values, count, 0), application::UIValueBoolean(values, count, 1)});
    }
    struct Show {
        bool draw, tally;
    };
    std::vector<Show> shows;
};

// The music switches and the decide sounds the sound kit was asked for, in order.
std::vector<std::string> HeardSwitchesAndDecides() {
    std::vector<std::string> heard;
    for (const std::string& line : snd::test::take_record()) {
        if (line.starts_with("switch music=")) heard.push_back(line.substr(0, line.find(" obj=")));
        if (line.starts_with("post se_decide ")) heard.push_back("se_decide");
    }
    return heard;
}

// The Lua expression that has the main menu's next start show the results the calls show, once,
// instead of the menu.
std::string MenuShowsInstead(const std::string& calls) {
    return "(function() local menu = Menu.Main; function Menu.Main(match) Menu.Main = menu; " + calls +
           " return false end; return true end)()";
}

// Frames the result screen stays up from now on, up to the limit.
int FramesShown(KeyedGame& game, int limit) {
    int frames = 0;
    for (; frames < limit && game.Holds("SceneConfig.result_scene:IsRunning()"); ++frames) game.Frames(1);
    return frames;
}

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(ResultScreen, AWonMatchTalliesItsBonusesAndStartLeavesForTheVictorySceneAndTheTitle) {
    auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    ASSERT_NE(front->Platform(), nullptr);
    KeyedGame game(std::move(front));
    ASSERT_TRUE(game.Started());
    ShowEar ear;

    // Versus computer with Aro, Brakka and Siv; every computer fighter knocked out as its fight
    // starts.
    ASSERT_TRUE(game.SkipToTitle()) << "no title" << game.EndLine();
    ASSERT_TRUE(game.ChooseOnMenu(gravnor_test::kVersusComputer)) << "no main menu" << game.EndLine();
    ASSERT_TRUE(game.StepUntil("SceneConfig.chara_select_scene:IsRunning()")) << "no select" << game.EndLine();
    game.Frames(kAnswerFrames);
    for (int key : {kLightPunch, kRight, kLightPunch, kRight, kLightPunch}) game.Press(key);
    ASSERT_TRUE(game.StepUntil("Battle.RoundTimeCountDown()")) << "no fight" << game.EndLine();
    snd::test::take_record();
    snd::test::record(true);
    application::PlayerPort& port = application::PlayerPort::Instance();
    for (int frame = 0; frame < kMatchFrames && !game.Holds(kResultShown); ++frame) {
        if (game.Holds("Battle.RoundTimeCountDown()")) port.Controller(1).health.current = -1;
        game.Frames(1);
    }
    ASSERT_TRUE(game.Holds(kResultShown)) << "no result screen after the match" << game.EndLine();
    game.Frames(kAnswerFrames);
    ASSERT_EQ(ear.shows.size(), 1u);
    EXPECT_FALSE(ear.shows[0].draw);
    EXPECT_TRUE(ear.shows[0].tally) << "the person's side won";

    // The bonuses of a match won with full health: life and perfect, one successive victory a
    // bout, time by the seconds left; the best combo is none.
    const application::BattleProfile::SideRecord& winner = application::BattleProfile::Instance().Side(0);
    EXPECT_EQ(winner.healthBonus, 100000);
    EXPECT_EQ(winner.perfectBonus, 50000);
    EXPECT_EQ(winner.chainBonus, 30000);
    EXPECT_GT(winner.timeBonus, 0);
    EXPECT_EQ(winner.timeBonus % 1000, 0);

    // Start during the tally shows everything at once, and the screen stays.
    game.Frames(kFadeFrames - kAnswerFrames);
    EXPECT_FALSE(game.Holds(kTallied)) << "the tally takes its time";
    const gfx::Image tallying = game.Picture();
    EXPECT_LT(PixelsOf(tallying, kRank, kPointsColour), kShownPixels) << "no rank before the tally ends";
    game.Press(kPlayer1Start);
    EXPECT_TRUE(game.Holds(kTallied)) << "start shows the whole result";
    EXPECT_TRUE(game.Holds("SceneConfig.result_scene:IsRunning()")) << "start during the tally does not leave";

    // The winner's bust-up on its panel, "1P WINS" in side 0's colour, the points and the rank.
    const gfx::Image shown = game.Picture();
    EXPECT_GE(PixelsOf(shown, kBustUp, kFighterColours), 10 * kShownPixels) << "no bust-up" << Saved(shown, "won");
    EXPECT_GE(PixelsOf(shown, kHeadline, kSideZeroColour), kShownPixels) << "no headline" << Saved(shown, "won");
    EXPECT_GE(PixelsOf(shown, kTallyValues, kPointsColour), 3 * kShownPixels) << "no points" << Saved(shown, "won");
    EXPECT_GE(PixelsOf(shown, kRank, kPointsColour), kShownPixels) << "no rank" << Saved(shown, "won");

    // Start leaves with the decide sound: the victory scene, then the title. The result played its
    // music after the battle's.
    game.Press(kPlayer1Start);
    EXPECT_LE(FramesShown(game, 2 * kFadeFrames), kFadeFrames + kAnswerFrames);
    ASSERT_TRUE(game.StepUntil(kVictoryShown)) << "no victory scene after the result" << game.EndLine();
    ASSERT_TRUE(game.StepUntil(gravnor_test::kTitleShown)) << "no title after the victory scene" << game.EndLine();
    game.Frames(kAnswerFrames);  // the title starts its music once its scenes are ready
    std::vector<std::string> heard = HeardSwitchesAndDecides();
    const std::vector<std::string> afterBattle = {"switch music=bgm_result", "se_decide", "switch music=bgm_title"};
    ASSERT_GT(heard.size(), afterBattle.size());
    EXPECT_EQ(std::vector<std::string>(heard.end() - 3, heard.end()), afterBattle);
    EXPECT_EQ(heard[heard.size() - 4], "switch music=bgm_battle");

    // The winning team turned so that each member in turn stands at its front, as if chosen first:
    // the result shown again from the menu (nobody plays now, so nothing tallies) has a bust-up of
    // a shape of its own for each.
    application::TeamRecord& team = application::BattleProfile::Instance().Side(0).team;
    std::vector<gravnor_test::NamedMask> bustUps;
    for (const char* name : gravnor_test::kDemoFighterNames) {
        ASSERT_TRUE(game.Holds(MenuShowsInstead("Result.Show(0)")));
        game.Press(kPlayer1Start);
        ASSERT_TRUE(game.StepUntil(kResultShown)) << "no result screen of " << name << game.EndLine();
        game.Frames(kFadeFrames);
        const gfx::Image picture = game.Picture();
        bustUps.emplace_back(name, gravnor_test::MaskOf(picture, kPanelInside));
        ASSERT_TRUE(game.StepUntil(gravnor_test::kTitleShown)) << "no title after " << name << "'s result";
        std::rotate(team.members.begin(), team.members.begin() + 1, team.members.end());
    }
    gravnor_test::ExpectShapesApart(bustUps);

    // A winner whose bust-up movie cannot be opened, then a draw game: the menu is replaced for
    // one start by the two results (nobody plays now, so neither tallies bonuses).
    auto* opener = dynamic_cast<gravnor_test::MemoryOpener*>(
        application::GetGFxLoader().loader.get_slot(uikit::Slot::file_opener).get());
    ASSERT_NE(opener, nullptr);
    opener->Put("ui/img_win_char00.gfx", "", gravnor_test::FileFault::kInvalid);
    ASSERT_TRUE(game.Holds(MenuShowsInstead("Result.Show(0); Result.Show(nil)")));
    testing::internal::CaptureStderr();
    game.Press(kPlayer1Start);
    ASSERT_TRUE(game.StepUntil(kResultShown)) << "no result screen without the bust-up" << game.EndLine();
    game.Frames(kFadeFrames);
    const gfx::Image missing = game.Picture();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("ui/img_win_char00.gfx"), std::string::npos) << log;
    EXPECT_NE(log.find("import 'battle_result_bustup.gfx' failed"), std::string::npos) << log;
    EXPECT_LT(PixelsOf(missing, kBustUp, kFighterColours), kShownPixels) << Saved(missing, "missing");
    EXPECT_GE(PixelsOf(missing, kHeadline, kSideZeroColour), kShownPixels) << Saved(missing, "missing");
    EXPECT_TRUE(game.Holds(kTallied)) << "the computer's result has nothing to tally";
    EXPECT_NEAR(FramesShown(game, 2 * kShownFrames), kShownFrames, kAnswerFrames) << "the result leaves by itself";

    ASSERT_TRUE(game.StepUntil(kResultShown)) << "no draw game's result" << game.EndLine();
    game.Frames(kFadeFrames);
    const gfx::Image draw = game.Picture();
    EXPECT_GE(PixelsOf(draw, kDrawLine, kWhite), kShownPixels) << "no \"DRAW GAME\"" << Saved(draw, "draw");
    EXPECT_LT(PixelsOf(draw, kBustUp, kFighterColours), kShownPixels) << Saved(draw, "draw");
    EXPECT_LT(PixelsOf(draw, kHeadline, kSideZeroColour), kShownPixels) << Saved(draw, "draw");
    ASSERT_EQ(ear.shows.size(), 3u + std::size(gravnor_test::kDemoFighterNames));
    EXPECT_TRUE(ear.shows.back().draw);
    ASSERT_TRUE(game.StepUntil(gravnor_test::kTitleShown)) << "no title after the draw game" << game.EndLine();
    EXPECT_EQ(game.EndLine(), "");
}

}  // namespace
