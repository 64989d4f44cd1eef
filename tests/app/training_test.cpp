// The demo's training in the game booted in-process on OpenGL offscreen, played with the first
// player's keys frame by frame: the main menu's Training reaches the training (its scene root
// runs, so the engine counts training as active), with the dummy's settings in force from the
// start; the page opened with start changes a setting through the opponents' settings; the dummy
// takes the player's light punches with its guard off and guards them with "ALL_GUARD"; the
// restart puts both fighters back at their places with full health; the player's keys steer the
// dummy alone while it records, the player's fighter standing, and the playback repeats the walk
// and the kick recorded, the fight saying so until a playback played once ends; heavy punch on the page goes back to the main menu with its entries, and
// training is no longer active. Checked where a fault would show: the opponents' settings and the
// option table the opponent scripts read, the fighters' actions, places and health, the UI events
// the page movie is sent, probed pixels of the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "fighter/ai/ai_factory.h"
#include "fighter/objects/anim_delegate.h"
#include "fighter/player_port.h"
#include "keyed_game.h"
#include "pixel_colour.h"
#include "script/script_host.h"
#include "ui/gfx_dispatcher.h"
#include "ui_event_ear.h"

namespace {

using gravnor_test::kAnswerFrames;
using gravnor_test::KeyedGame;
using gravnor_test::kPressFrames;
using enum gravnor_test::DefaultKey;

// The screen: the game's 1280 x 720 picture drawn at half size; points below are the game's.
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kScale = 2;
// Frames of a fade (GameConfig.title_fade_frames) and a few more.
constexpr int kFadeFrames = 36;

constexpr const char* kTrainingShown =
    "KZR.IsSceneMode('practice') and SceneConfig.training_scene:IsReady() and SceneConfig.battle_scene:IsReady() and "
    "KZR.FadeIsEnd()";
// The page's lines, from the first: the dummy's action, guard, counter hits, recovery, record; the
// moves shown; restart; the menu.
enum PageLine : int { kActionLine, kGuardLine, kCounterHitLine, kRecoveryLine, kRecordLine, kMovesLine, kRestartLine,
                      kMenuLine };

// The option the opponents' scripts read for the category (their table TrainingModeOption).
std::string ScriptOption(const char* category) {
    const application::AIFactory& opponents = application::AIFactory::Instance();
    lua_State* L = opponents.State()->MainState();
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, opponents.EnvironmentRef());
    lua_getfield(L, -1, "TrainingModeOption");
    std::string value = "(none)";
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, category);
        if (lua_isstring(L, -1)) value = lua_tostring(L, -1);
    }
    lua_settop(L, top);
    return value;
}

application::PlayerController& Side(int side) { return application::PlayerPort::Instance().Controller(side); }
float X(int side) { return Side(side).Delegate() ? Side(side).Delegate()->Position().x : 0.0f; }
// The name of the category of the side's action ("guard", "stun", ...).
std::string Category(int side) {
    return application::ActionCategoryName(Side(side).Delegate() ? Side(side).Delegate()->ActionCategory() : -1);
}

// The menu cursor's red and the page's dark panel.
using gravnor_test::Rgb;
Rgb At(const gfx::Image& picture, int x, int y) { return gravnor_test::RgbOf(picture.At(x / kScale, y / kScale)); }
bool CursorRed(const Rgb& c) { return c[0] > 180 && c[1] < 90 && c[2] < 90; }
// The page's cursor behind line n (from 0), left of its label.
constexpr int kCursorProbeX = 68;
int LineY(int line) { return 200 + line * 44; }

// What the dummy did while the player walked up and threw light punches: whether it was seen
// guarding, seen stunned, and its lowest health.
struct Exchange {
    bool guarded = false;
    bool stunned = false;
    int32_t lowestHealth = application::HealthGauge::kFull;
};

// The player walks up to the dummy (right: side 0 starts on the left), then throws crouching light
// punches (a lever let go cuts a standing attack short, so the lever stays down).
Exchange WalkUpAndPunch(KeyedGame& game) {
    constexpr float kReach = 60.0f;
    constexpr int kWalkFrames = 300;
    constexpr int kPunches = 4;
    constexpr int kPunchFrames = 24;
    Exchange seen;
    auto watch = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            game.Frames(1);
            seen.guarded = seen.guarded || Category(1) == "guard";
            seen.stunned = seen.stunned || Category(1) == "stun";
            seen.lowestHealth = std::min(seen.lowestHealth, Side(1).health.current);
        }
    };
    game.Hold(kRight);
    for (int frame = 0; frame < kWalkFrames && std::abs(X(1) - X(0)) > kReach; ++frame) game.Frames(1);
    game.Release(kRight);
    EXPECT_LE(std::abs(X(1) - X(0)), kReach) << "the player did not reach the dummy";
    game.Hold(kDown);
    for (int punch = 0; punch < kPunches; ++punch) {
        game.Hold(kLightPunch);
        watch(kPressFrames);
        game.Release(kLightPunch);
        watch(kPunchFrames);
    }
    game.Release(kDown);
    return seen;
}

// Watches the frames: which sides were seen attacking.
std::array<bool, 2> AttacksOver(KeyedGame& game, int frames) {
    std::array<bool, 2> seen{};
    for (int frame = 0; frame < frames; ++frame) {
        game.Frames(1);
        for (int side = 0; side < 2; ++side) seen[side] = seen[side] || Category(side) == "attack";
    }
    return seen;
}

// Opens the page, moves the cursor down to the line and the value by the steps (right when
// positive), and closes the page again.
void SetOnPage(KeyedGame& game, int line, int steps) {
    game.Press(kPlayer1Start);
    for (int i = 0; i < line; ++i) game.Press(kDown);
    for (int i = 0; i < std::abs(steps); ++i) game.Press(steps > 0 ? kRight : kLeft);
    game.Press(kPlayer1Start);
}

// Opens the page, steps the record's value right by the steps and restarts, which closes the page
// with the record in force and both fighters at their places.
void RestartWithRecord(KeyedGame& game, int steps) {
    game.Press(kPlayer1Start);
    for (int i = 0; i < kRecordLine; ++i) game.Press(kDown);
    for (int i = 0; i < steps; ++i) game.Press(kRight);
    for (int i = kRecordLine; i < kRestartLine; ++i) game.Press(kDown);
    game.Press(kLightPunch);
}

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(Training, MenuReachesItThePageSetsTheDummyAllGuardGuardsRestartAndMenuComeBack) {
    auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    ASSERT_NE(front->Platform(), nullptr);
    KeyedGame game(std::move(front));
    ASSERT_TRUE(game.Started());
    gravnor_test::UIEventEar ear({"eventTraining", "eventMenuEntry"});
    const application::AIFactory& opponents = application::AIFactory::Instance();

    // Training from the main menu: its root runs, training is active for the engine, the dummy's
    // settings are in force from the start (standing, no guard).
    ASSERT_TRUE(game.SkipToTitle()) << "no title" << game.EndLine();
    ASSERT_TRUE(game.ChooseOnMenu(gravnor_test::kTraining)) << "no main menu" << game.EndLine();
    ASSERT_TRUE(game.StepUntil(kTrainingShown)) << "no training after the menu's Training" << game.EndLine();
    game.Frames(kAnswerFrames);
    EXPECT_TRUE(opponents.IsTrainingModeActive());
    EXPECT_FALSE(KeyedGame::Holds("SceneConfig.main_menu_scene:IsRunning()")) << "the menu stays under the training";
    EXPECT_TRUE(KeyedGame::Holds("Battle.IsTrainingActionStand()"));
    EXPECT_EQ(ScriptOption("ACTION"), "STAND");
    EXPECT_EQ(ScriptOption("GUARD"), "NONE");
    EXPECT_EQ(ScriptOption("COUNTER_HIT"), "NONE");
    EXPECT_EQ(ScriptOption("PASSIVE_MOVE"), "OFF");
    EXPECT_TRUE(Side(1).IsComputerDriven());
    EXPECT_FALSE(Side(0).IsComputerDriven());
    const float startX0 = X(0), startX1 = X(1);

    // A standing light punch tapped with the lever let go plays to its end: the fighter is still
    // attacking frames after the button's release.
    game.Hold(kLightPunch);
    game.Frames(gravnor_test::kPressFrames);
    game.Release(kLightPunch);
    constexpr int kStillAttackingFrames = 4;
    game.Frames(kStillAttackingFrames);
    EXPECT_EQ(Category(0), "attack") << "a tapped standing punch was cut short";
    game.Frames(kAnswerFrames * 10);

    // With its guard off, the dummy takes the punches.
    const Exchange open = WalkUpAndPunch(game);
    EXPECT_TRUE(open.stunned) << "the punches did not land";
    EXPECT_LT(open.lowestHealth, application::HealthGauge::kFull);
    EXPECT_FALSE(open.guarded);

    // The page: start opens it with its lines and the cursor on the first; three steps right on the
    // guard line reach "ALL_GUARD", in force at once for the engine and the scripts.
    game.Press(kPlayer1Start);
    EXPECT_EQ(ear.Last("eventTrainingPage"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(ear.Last("eventTrainingLine", "2"), (std::vector<std::string>{"2", "@UI_GUARD", "@UI_NONE"}));
    EXPECT_EQ(ear.Last("eventTrainingLine", "8"), (std::vector<std::string>{"8", "@UI_MENU", ""}));
    EXPECT_EQ(ear.Last("eventTrainingCursor"), (std::vector<std::string>{"1"}));
    game.Press(kDown);
    for (int i = 0; i < 3; ++i) game.Press(kRight);
    EXPECT_EQ(ScriptOption("GUARD"), "ALL_GUARD");
    EXPECT_TRUE(opponents.Training().guardOneHitOrAll && opponents.Training().guardOn);
    EXPECT_EQ(ear.Last("eventTrainingLine", "2"), (std::vector<std::string>{"2", "@UI_GUARD", "@UI_ALL_GUARD"}));
    const gfx::Image page = game.Picture();
    EXPECT_TRUE(CursorRed(At(page, kCursorProbeX, LineY(kGuardLine)))) << "the page's cursor on the guard line";
    EXPECT_FALSE(CursorRed(At(page, kCursorProbeX, LineY(kActionLine))));
    game.Press(kPlayer1Start);
    EXPECT_EQ(ear.Last("eventTrainingPage"), (std::vector<std::string>{"0"}));
    EXPECT_FALSE(CursorRed(At(game.Picture(), kCursorProbeX, LineY(kGuardLine)))) << "the page stays after start";

    // With "ALL_GUARD" the dummy guards the same punches: it loses less health than without.
    const Exchange guarded = WalkUpAndPunch(game);
    EXPECT_TRUE(guarded.guarded) << "the dummy did not guard";
    EXPECT_GT(guarded.lowestHealth, open.lowestHealth);

    // The restart: both fighters back at their places (the exchanges pushed them hundreds of
    // points along the stage), full health.
    constexpr float kPlaceTolerance = 30.0f;
    Side(1).health.Damage(300);
    game.Press(kPlayer1Start);
    for (int i = 0; i < kRestartLine; ++i) game.Press(kDown);
    game.Press(kLightPunch);
    EXPECT_EQ(ear.Last("eventTrainingPage"), (std::vector<std::string>{"0"})) << "the restart closes the page";
    EXPECT_NEAR(X(0), startX0, kPlaceTolerance);
    EXPECT_NEAR(X(1), startX1, kPlaceTolerance);
    EXPECT_EQ(Side(1).health.current, application::HealthGauge::kFull);
    EXPECT_EQ(ScriptOption("GUARD"), "ALL_GUARD") << "the settings stay over a restart";

    // A setting wraps round its words: one step left from the first action is the last, "CPU".
    SetOnPage(game, kActionLine, -1);
    EXPECT_EQ(ScriptOption("ACTION"), "CPU");
    EXPECT_FALSE(opponents.Training().actionSet);

    // The dummy's record: recording from the restart's places, the player's lever walks the dummy
    // for a while and a heavy kick makes it kick, while the player's own fighter stands where it
    // is; played back once from the same places, the dummy walks as recorded, as far, and kicks,
    // then stands, while the player's lever walks the player's fighter again. The fight says the
    // dummy plays the record until the playback has run out, then no more; played in a loop, the
    // record starts over and the fight keeps saying so.
    constexpr int kRecordedFrames = 20;
    constexpr float kRecordedWalk = 20.0f;
    constexpr float kWalkTolerance = 16.0f;
    constexpr float kStandTolerance = 1.0f;
    constexpr int kKickFrames = 30;
    RestartWithRecord(game, 1);
    EXPECT_TRUE(opponents.IsTrainingKeyRecord("key_record"));
    EXPECT_EQ(ear.Last("eventTrainingRecordState"), (std::vector<std::string>{"@UI_DUMMY_RECORDING"}));
    game.Frames(kFadeFrames);  // the restart settles; the record holds these frames standing
    const float recordStart = X(1);
    const float playerStands = X(0);
    game.Hold(kLeft);
    game.Frames(kRecordedFrames);
    game.Release(kLeft);
    game.Frames(kAnswerFrames);
    const float recorded = X(1) - recordStart;
    ASSERT_GT(std::abs(recorded), kRecordedWalk) << "the player's lever did not walk the dummy while recording";
    game.Hold(kHeavyKick);
    const std::array<bool, 2> recordedKick = AttacksOver(game, kKickFrames);
    game.Release(kHeavyKick);
    EXPECT_TRUE(recordedKick[1]) << "the player's heavy kick did not make the dummy kick while recording";
    EXPECT_FALSE(recordedKick[0]) << "the player's fighter kicked while the dummy recorded";
    EXPECT_NEAR(X(0), playerStands, kStandTolerance) << "the player's fighter walked while the dummy recorded";
    RestartWithRecord(game, 1);
    EXPECT_TRUE(opponents.IsTrainingKeyRecord("key_replay"));
    EXPECT_EQ(ear.Last("eventTrainingRecordState"), (std::vector<std::string>{"@UI_DUMMY_PLAYING"}));
    const float playStart = X(1);
    game.Frames(kFadeFrames + kRecordedFrames);
    EXPECT_EQ(ear.Last("eventTrainingRecordState"), (std::vector<std::string>{"@UI_DUMMY_PLAYING"}))
        << "the note went while the dummy still plays the record";
    const std::array<bool, 2> playedKick = AttacksOver(game, kAnswerFrames + kKickFrames);
    EXPECT_NEAR(X(1) - playStart, recorded, kWalkTolerance) << "the playback did not walk the dummy as recorded";
    EXPECT_TRUE(playedKick[1]) << "the playback did not kick";
    const float played = X(1);
    const float playerWalks = X(0);
    game.Hold(kRight);
    game.Frames(kRecordedFrames * 2);
    game.Release(kRight);
    EXPECT_LT(std::abs(X(1) - played), std::abs(recorded) / 2) << "played once, the dummy walks on after the record's end";
    EXPECT_GT(X(0) - playerWalks, kRecordedWalk)
        << "the player's lever does not walk the player's fighter after recording";
    const std::vector<std::string> noNote = {""};
    const int recordLength = static_cast<int>(Side(1).recordedKeys.size());
    for (int frame = 0; frame < recordLength && ear.Last("eventTrainingRecordState") != noNote; ++frame)
        game.Frames(1);
    EXPECT_EQ(ear.Last("eventTrainingRecordState"), noNote) << "the note stays after the playback's end";
    EXPECT_TRUE(KeyedGame::Holds("Battle.IsTrainingKeyReplayFinish(1)"));
    SetOnPage(game, kRecordLine, 1);
    EXPECT_TRUE(opponents.IsTrainingKeyRecord("key_replay_loop"));
    game.Frames(recordLength * 2);
    EXPECT_EQ(ear.Last("eventTrainingRecordState"), (std::vector<std::string>{"@UI_DUMMY_PLAYING_LOOP"}));
    SetOnPage(game, kRecordLine, 1);
    EXPECT_TRUE(opponents.IsTrainingKeyRecord(""));

    // Heavy punch on the page: the main menu again, its entries sent afresh, training over.
    ear.events.clear();
    game.Press(kPlayer1Start);
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil(gravnor_test::kMenuShown))
        << "heavy punch on the page does not go back" << game.EndLine();
    game.Frames(kAnswerFrames);
    EXPECT_FALSE(KeyedGame::Holds("SceneConfig.training_scene:IsRunning() or SceneConfig.battle_scene:IsRunning()"));
    EXPECT_FALSE(opponents.IsTrainingModeActive());
    EXPECT_EQ(ear.Count("eventMenuEntry"), 9);
    EXPECT_EQ(ear.Last("eventMenuEntry", "3"), (std::vector<std::string>{"3", "@UI_TRAINING"}));
    game.Frames(kFadeFrames);
    EXPECT_TRUE(CursorRed(At(game.Picture(), 436, 162 + gravnor_test::kTraining * 52)))
        << "the menu's cursor on Training";

    // Training again: the settings chosen before are put in force again.
    game.Press(kLightPunch);
    ASSERT_TRUE(game.StepUntil(kTrainingShown)) << "no training the second time" << game.EndLine();
    EXPECT_EQ(ScriptOption("ACTION"), "CPU");
    EXPECT_EQ(ScriptOption("GUARD"), "ALL_GUARD");
}

}  // namespace
