// The demo's character select in the game booted in-process on OpenGL offscreen, played with the
// players' keys frame by frame: from the main menu's Versus computer, heavy punch with no member
// decided goes back to the menu; keys move the cursor, change the colour, decide and take back
// members, and the match fields the team in the order and colours decided against a computer team
// of three drawn at random, after the screen has held two seconds. Checked where a fault would show: the
// teams the match fields, the cursors the movie is sent, the menu sounds the sound kit is asked
// for, and the frames the screen holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "battle/match/battle_profile.h"
#include "device_fixtures.h"
#include "fighter/player_port.h"
#include "keyed_game.h"
#include "snd/test.h"
#include "ui/gfx_dispatcher.h"

namespace {

using gravnor_test::kAnswerFrames;
using gravnor_test::kPressFrames;
using gravnor_test::kScreenFrames;
using gravnor_test::KeyedGame;

// A quarter of the game's screen: this test reads no picture.
constexpr int kWidth = 320;
constexpr int kHeight = 180;

using enum gravnor_test::DefaultKey;
// Frames the select holds with both teams complete, and the frames of its fade out
// (GameConfig.title_fade_frames).
constexpr int kHoldFrames = 120;
constexpr int kFadeFrames = 30;

// The select's scene runs: the renders' scene, or the movie's alone in a game without them.
constexpr const char* kSelectShown =
    "(rawget(SceneConfig, 'chara_select_scene') or rawget(SceneConfig, 'chara_select_movie_scene') or "
    "{IsRunning = function() return false end}):IsRunning()";
constexpr const char* kBattleReady = "KZR.IsSceneMode('versus') and SceneConfig.battle_scene:IsReady()";

// The cursors the movie is sent: side, cell and colour of each "eventCharaSelCursor".
class CursorEar final : public application::GFX_dispatcherHook {
public:
    CursorEar() { JoinUIEvents(); }
    void Dispatch(const char* name, const application::GFX_Value* values, int count) override {
        if (std::string(name) != "eventCharaSelCursor") return;
        std::array<int, 3> cursor{};
        for (int i = 0; i < 3; ++i) cursor[i] = static_cast<int>(application::UIValueNumber(values, count, i));
        cursors.push_back(cursor);
    }
    std::vector<std::array<int, 3>> Take() { return std::exchange(cursors, {}); }

    std::vector<std::array<int, 3>> cursors;
};

// The menu sounds the sound kit was asked to post, in order.
std::vector<std::string> PostedMenuSounds() {
    std::vector<std::string> posted;
    for (const std::string& line : snd::test::take_record())
        for (const char* sound : {"se_cursor", "se_colour", "se_decide", "se_cancel"})
            if (line.rfind(std::string("post ") + sound + " ", 0) == 0) posted.push_back(sound);
    return posted;
}

// A side's team as the battle state holds it: fighter ids and colours in fighting order.
struct Team {
    std::vector<int32_t> fighters;
    std::vector<int32_t> colours;
};

Team TeamOf(int side) {
    const application::TeamRecord& record = application::BattleProfile::Instance().Side(side).team;
    Team team;
    for (uint32_t i = 0; i < std::min(record.count, application::TeamRecord::kMaxMembers); ++i) {
        team.fighters.push_back(record.members[i].fighterId);
        team.colours.push_back(static_cast<int32_t>(record.members[i].colour));
    }
    return team;
}

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(SelectScreen, KeysPickTheTeamTheMatchFieldsAndHeavyPunchWithNoMemberLeaves) {
    auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    ASSERT_NE(front->Platform(), nullptr);
    KeyedGame game(std::move(front));
    ASSERT_TRUE(game.Started());
    CursorEar ear;

    // The start skips the opening video (it runs in real time); the menu's Versus computer leaves
    // for the select; heavy punch with nobody decided goes back to the menu.
    ASSERT_TRUE(game.SkipToTitle()) << "no title" << game.EndLine();
    ASSERT_TRUE(game.ChooseOnMenu(gravnor_test::kVersusComputer)) << "no main menu" << game.EndLine();
    ASSERT_TRUE(game.StepUntil(kSelectShown)) << "no character select after Versus computer";
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil(gravnor_test::kMenuShown)) << "heavy punch with no member decided does not leave";
    EXPECT_FALSE(game.Holds(kSelectShown));

    // Again: both cursors are shown from the start, the computer's on the last fighter (cell 3)
    // in its own colour.
    ASSERT_TRUE(game.ChooseEntry(gravnor_test::kVersusComputer)) << "no main menu" << game.EndLine();
    ASSERT_TRUE(game.StepUntil(kSelectShown));
    game.Frames(kAnswerFrames);
    std::vector<std::array<int, 3>> cursors = ear.Take();
    ASSERT_GE(cursors.size(), 2u);
    EXPECT_EQ(cursors[cursors.size() - 2], (std::array<int, 3>{0, 1, 0}));
    EXPECT_EQ(cursors.back(), (std::array<int, 3>{1, 3, 1}));
    EXPECT_TRUE(TeamOf(0).fighters.empty()) << "the select starts with empty teams";
    snd::test::take_record();
    snd::test::record(true);

    // Aro in colour 1 (twice: a fighter joins once), Brakka in colour 14 (down from 1 wraps past
    // 0 to the last custom colour) taken back, Siv in colour 14, then Brakka in colour 13 on the
    // cursor's way back.
    const std::vector<int> keys = {kUp, kLightPunch, kLightPunch, kRight, kDown, kDown, kLightPunch, kHeavyPunch,
                                   kRight, kLightPunch, kLeft, kDown};
    for (int key : keys) game.Press(key);
    EXPECT_EQ(TeamOf(0).fighters, (std::vector<int32_t>{0, 2})) << "after the cancel";
    EXPECT_EQ(TeamOf(1).fighters.size(), 0u) << "the computer waits for the player's team";
    game.Hold(kLightPunch);
    game.Frames(kPressFrames);
    game.Release(kLightPunch);

    // Both teams are complete: the computer's is three different fighters of the grid.
    EXPECT_EQ(TeamOf(0).fighters, (std::vector<int32_t>{0, 2, 1}));
    const std::vector<int32_t> computer = TeamOf(1).fighters;
    EXPECT_EQ(std::set<int32_t>(computer.begin(), computer.end()), (std::set<int32_t>{0, 1, 2}));
    const std::vector<std::string> sounds = {"se_colour", "se_decide", "se_cursor", "se_colour", "se_colour",
                                             "se_decide", "se_cancel", "se_cursor", "se_decide", "se_cursor",
                                             "se_colour", "se_decide", "se_decide"};
    EXPECT_EQ(PostedMenuSounds(), sounds);

    // The screen holds two seconds with both teams complete, then fades out into the match, which
    // fields them.
    int shownFrames = kPressFrames;
    for (; shownFrames < kScreenFrames && game.Holds(kSelectShown); ++shownFrames) game.Frames(1);
    EXPECT_GE(shownFrames, kHoldFrames + kFadeFrames);
    EXPECT_LE(shownFrames, kHoldFrames + kFadeFrames + kAnswerFrames);
    ASSERT_TRUE(game.StepUntil(kBattleReady)) << "no match after the select";
    const Team player = TeamOf(0);
    EXPECT_EQ(player.fighters, (std::vector<int32_t>{0, 2, 1}));
    EXPECT_EQ(player.colours, (std::vector<int32_t>{1, 14, 13}));
    // The computer's side in its own colour, unless that is the player's fighter's in that colour.
    const Team opponent = TeamOf(1);
    EXPECT_EQ(opponent.fighters, computer);
    for (size_t i = 0; i < opponent.fighters.size(); ++i) {
        const auto mine = std::find(player.fighters.begin(), player.fighters.end(), opponent.fighters[i]);
        const int32_t clash = player.colours[static_cast<size_t>(mine - player.fighters.begin())];
        if (clash != 1) {
            EXPECT_EQ(opponent.colours[i], 1) << "member " << i;
        }
        EXPECT_NE(opponent.colours[i], clash) << "member " << i << " wears the player's colour";
    }
    const application::PlayerController& front0 = application::PlayerPort::Instance().Controller(0);
    EXPECT_EQ(front0.FighterId(), 0);
    EXPECT_EQ(front0.ColourSlot(), 1);
    EXPECT_EQ(application::PlayerPort::Instance().Controller(1).FighterId(), computer[0]);
    snd::test::record(false);
}

}  // namespace
