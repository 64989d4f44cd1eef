// The round timer: how long rounds last by scene, mode and room, the frame-by-frame count-down
// with its events and sounds, the displayed count, time over and the guarded bad settings.
#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lualib.h>

#include <string>
#include <vector>

#include "battle/match/battle_profile.h"
#include "battle/match/scene_mode.h"
#include "fake_lockstep.h"
#include "ui/gfx_dispatcher.h"

namespace {

using application::BattleProfile;

constexpr int32_t kOne = BattleProfile::kTimeOne;

// Settings, scene roots and sounds the timer asks about, as each test sets them.
class RoundRules final : public application::BattleRules {
public:
    int32_t BattleRoundTime() const override { return roundTimeSetting; }
    int32_t TrainingLimit() const override { return trainingLimit; }
    int32_t OnlineRoundTimeOption() const override { return roomOption; }
    bool HasSceneRoot(std::string_view name) const override {
        return (training && name == "training_scene") || (tutorial && name == "tutorial_infomation_scene");
    }
    void PostSoundEvent(const char* event) override { sounds.emplace_back(event); }

    int32_t roundTimeSetting = 60;
    int32_t trainingLimit = 7;
    int32_t roomOption = 1;
    bool training = false;
    bool tutorial = false;
    std::vector<std::string> sounds;
};

// Counts "eventAdvanceTime".
class AdvanceListener final : public application::GFX_dispatcherHook {
public:
    void Dispatch(const char* name, const application::GFX_Value*, int) override {
        if (std::string(name) == "eventAdvanceTime") ++advances;
    }
    int advances = 0;
};

class RoundTimerTest : public testing::Test {
protected:
    void SetUp() override {
        BattleProfile::InstallRules(&rules);
        profile.Side(0) = profile.Side(1) = {};
        profile.roundTime = 0;
        profile.SetCountdownFrames(60);
        listener.JoinUIEvents();
    }
    void TearDown() override {
        BattleProfile::InstallRules(nullptr);
        application::SetSceneModeByName("");
        profile.countDownOn = false;
        profile.remainingTime = 0;
        profile.timerFrozen = false;
    }
    // The time set up and started.
    void Start(int32_t seconds) {
        profile.SetupRoundTime(seconds);
        profile.countDownOn = true;
    }
    BattleProfile& profile = BattleProfile::Instance();
    RoundRules rules;
    gravnor_test::FakeLockstep lockstep;
    AdvanceListener listener;
};

TEST_F(RoundTimerTest, SixtySecondsCountDownInFramesWithEventsAndTheSoundFromNine) {
    EXPECT_EQ(1092, profile.timeStep);
    Start(60);
    ASSERT_FALSE(profile.timerFrozen);
    // The frames between one displayed second and the next, from the start.
    std::vector<int> gaps;
    int frames = 0;
    int lastChange = 0;
    while (!profile.IsRoundTimeOver() && frames < 5000) {
        const int before = listener.advances;
        profile.CountDown();
        ++frames;
        if (listener.advances == before) continue;
        gaps.push_back(frames - lastChange);
        lastChange = frames;
    }
    ASSERT_EQ(60u, gaps.size());
    EXPECT_EQ(1, gaps[0]);  // 60 becomes 59 on the first frame
    // then each whole second takes 60 or 61 frames
    for (size_t i = 1; i < gaps.size(); ++i) EXPECT_TRUE(gaps[i] == 60 || gaps[i] == 61) << i;
    EXPECT_EQ(3601, frames);
    EXPECT_EQ(60, listener.advances);
    EXPECT_EQ(10u, rules.sounds.size());  // 9 down to 0, not 10
    profile.CountDown();
    EXPECT_EQ(0, profile.remainingTime);
    EXPECT_EQ(60, listener.advances);
}

// Each row: the scene mode, the scene, whether an online game runs, the owner round time, the
// requested seconds, the round time and the human's wins before; the seconds set up, the round
// time after and whether the timer is frozen.
struct SetupCase {
    const char* mode;
    bool training;
    bool tutorial;
    bool online;
    int32_t roomOption;
    int32_t setting;
    int32_t requested;
    int32_t roundTimeBefore;
    int32_t wins;
    int32_t seconds;
    int32_t roundTimeAfter;
    bool frozen;
};

TEST_F(RoundTimerTest, RoundTimeFollowsSceneModeRoomAndSettings) {
    const SetupCase table[] = {
        {"arcade", false, false, false, 1, 60, -1, 0, 0, 60, 0, false},  // the owner setting
        {"arcade", false, false, false, 1, 60, 45, 0, 0, 45, 0, false},  // the script's time
        {"arcade", false, false, false, 1, 0, 30, 0, 0, 30, 0, true},    // untimed rounds freeze
        {"versus", false, false, false, 1, 0, -1, 0, 0, 0, 0, true},
        {"timeattack", false, false, false, 1, 0, 30, 0, 0, 30, 0, false},  // these modes always count
        {"survival", false, false, false, 1, 0, 30, 0, 0, 30, 0, false},
        {"replay", false, false, false, 1, 0, 30, 0, 0, 30, 0, false},
        {"online", false, false, true, 0, 0, 30, 0, 0, 45, 0, false},  // the room's option wins
        {"online", false, false, true, 1, 0, 30, 0, 0, 60, 0, false},
        {"online", false, false, true, 2, 0, 30, 0, 0, 75, 0, false},
        {"online", false, false, true, 3, 0, 30, 0, 0, 99, 0, false},
        {"online", false, false, true, 9, 0, 30, 0, 0, 60, 0, false},
        {"arcade", true, false, false, 1, 60, 30, 0, 0, 420, 420, true},    // the training limit
        {"arcade", false, true, false, 1, 60, 30, 0, 0, 420, 420, true},    // the tutorial likewise
        {"arcade", true, false, false, 1, 60, 30, 100, 1, 180, 180, true},  // after a win: at least 180
        {"arcade", true, false, false, 1, 60, 30, 300, 1, 300, 300, true},
        {"arcade", false, false, false, 1, 60, -5, 0, 0, -5, 0, false},  // never counts
    };
    for (const SetupCase& row : table) {
        const std::string what = std::string(row.mode) + " requested " + std::to_string(row.requested);
        application::SetSceneModeByName(row.mode);
        rules.training = row.training;
        rules.tutorial = row.tutorial;
        rules.roomOption = row.roomOption;
        rules.roundTimeSetting = row.setting;
        lockstep.hasPeer = lockstep.peerGameOn = row.online;
        profile.roundTime = row.roundTimeBefore;
        profile.Side(0).gameState = BattleProfile::kPlaying;
        profile.Side(0).winCount = row.wins;
        profile.countDownOn = true;
        profile.SetupRoundTime(row.requested);
        EXPECT_EQ(row.seconds * kOne, profile.remainingTime) << what;
        EXPECT_EQ(row.roundTimeAfter, profile.roundTime) << what;
        EXPECT_EQ(row.frozen, profile.timerFrozen) << what;
        EXPECT_FALSE(profile.countDownOn) << what;
    }
}

// Each row: the training scene, the round time and the seconds left; the displayed count.
struct DisplayCase {
    bool training;
    int32_t roundTime;
    int32_t left;
    int32_t shown;
};

TEST_F(RoundTimerTest, TrainingDisplayScalesTheTimeLeftToNinetyNine) {
    const DisplayCase table[] = {
        {true, 420, 420, 99}, {true, 420, 4, 0}, {true, 420, 210, 49}, {true, 0, 30, 0},  // a play time of 0 shows 0
        {false, 420, 30, 30}, {false, 0, -3, 0},
    };
    for (const DisplayCase& row : table) {
        rules.training = row.training;
        profile.roundTime = row.roundTime;
        profile.remainingTime = row.left * kOne;
        EXPECT_EQ(row.shown, profile.GetRoundTimeCount()) << row.roundTime << " " << row.left;
    }
}

TEST_F(RoundTimerTest, ABadCountdownFrameStopsTheCountInsteadOfDividingByZero) {
    for (int64_t frames : {int64_t{0}, int64_t{-4}}) {
        profile.SetCountdownFrames(frames);
        EXPECT_EQ(0, profile.timeStep);
        Start(5);
        for (int frame = 0; frame < 100; ++frame) profile.CountDown();
        EXPECT_EQ(5 * kOne, profile.remainingTime);
        EXPECT_EQ(0, listener.advances);
    }
    profile.SetCountdownFrames(1);
    EXPECT_EQ(kOne, profile.timeStep);
}

// Each row: the script that sets up GameParams and the step it gives.
struct FramesCase {
    const char* script;
    int32_t step;
};

TEST_F(RoundTimerTest, TheStepComesFromGameParamsAsANumberOrNumericText) {
    const FramesCase table[] = {
        {"GameParams = {Player = {battle_countdown_frame = 60}}", 1092},
        {"GameParams = {Player = {battle_countdown_frame = 30.9}}", 2184},
        {"GameParams = {Player = {battle_countdown_frame = '120'}}", 546},
        {"GameParams = {Player = {battle_countdown_frame = 'sixty'}}", 0},
        {"GameParams = {Player = {}}", 0},
        {"GameParams = {Player = 5}", 0},
        {"GameParams = nil", 0},
    };
    for (const FramesCase& row : table) {
        lua_State* state = luaL_newstate();
        ASSERT_EQ(0, luaL_dostring(state, row.script)) << row.script;
        lua_pushinteger(state, 7);
        profile.ReadCountdownFrames(state);
        EXPECT_EQ(row.step, profile.timeStep) << row.script;
        EXPECT_EQ(1, lua_gettop(state)) << row.script;
        lua_close(state);
    }
}

TEST_F(RoundTimerTest, TimeOverNeedsACountingUnfrozenTimerAndWaitsForTheLockstep) {
    Start(0);
    EXPECT_TRUE(profile.IsRoundTimeOver());
    lockstep.Run(true);
    EXPECT_FALSE(profile.IsRoundTimeOver());  // the peer's input is still due
    lockstep.Stop();
    profile.timerFrozen = true;
    EXPECT_FALSE(profile.IsRoundTimeOver());
    profile.timerFrozen = false;
    profile.countDownOn = false;
    EXPECT_FALSE(profile.IsRoundTimeOver());
}

TEST_F(RoundTimerTest, ExpiringTellsTheUIEvenWhenTheTimeIsAlreadyOut) {
    Start(0);
    profile.ExpireRoundTime();
    profile.ExpireRoundTime();
    EXPECT_EQ(2, listener.advances);
    EXPECT_EQ(0, profile.remainingTime);
}

TEST_F(RoundTimerTest, BattleTimeAndTrainingPlayTime) {
    rules.trainingLimit = 300;
    profile.remainingTime = 120 * kOne + kOne / 2;
    EXPECT_EQ(179500, profile.GetBattleTime(0));
    EXPECT_EQ(59500, profile.GetBattleTime(180));
    profile.SetTrainingPlayTime();
    EXPECT_EQ(120, profile.roundTime);
    EXPECT_EQ(2u, profile.GetTrainingModePlayTime());
}

}  // namespace
