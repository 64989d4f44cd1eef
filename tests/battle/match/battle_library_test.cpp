// The "Battle" script library as scripts call it: its registration order, the argument
// conventions and errors, and the match and round functions reaching the battle profile.
#include "battle/match/battle_libraries.h"

#include <gtest/gtest.h>
#include <lauxlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "battle/match/battle_audience_dispatcher.h"
#include "battle/match/battle_profile.h"
#include "script/lua_state.h"

namespace {

using application::BattleProfile;

// Gives each test a fresh Lua state with the Battle table registered in it. The battle profile, by
// contrast, is one object shared by the whole process, so the fixture clears it before and after
// every test. Tests run script text through ErrorOf or Eval, then compare either the text that
// comes back or the profile fields behind it.
class BattleLibraryTest : public testing::Test {
protected:
    void SetUp() override {
        // Clears what an earlier test in the same process may have left in the shared profile,
        // since a new Lua state does not touch it.
        Reset();
        state_ = application::LuaState::Create();
        // A fatal failure here leaves SetUp at once and googletest skips the test body, so no test
        // runs with a null L. TearDown still runs, which works because Reset uses only the
        // profile.
        ASSERT_TRUE(state_);
        L = state_->MainState();
        state_->RegisterLibrary("Battle", application::kBattleLibraryEntries);
        // Drops anything left on the stack by registration, so both helpers start from an empty
        // stack and index -1 is always their own value.
        lua_settop(L, 0);
    }
    void TearDown() override { Reset(); }
    // Covers the profile fields these tests change directly or through scripts. A test that alters
    // another profile field needs it added here, or the value carries over into later tests.
    // Installed sides are not covered, so a test that installs them has to remove them itself.
    static void Reset() {
        BattleProfile& profile = BattleProfile::Instance();
        // Runs right to left: side 1 takes a default-built value and side 0 is then assigned from
        // side 1, so both begin alike.
        profile.Side(0) = profile.Side(1) = {};
        // The count starts at 1, not 0, which is why the first RoundIncrement in the tests below
        // answers 2.
        profile.round = 1;
        profile.countDownOn = false;
        profile.battleBgName.clear();
    }

    // Runs the code protected and answers its error message, or "" on success.
    std::string ErrorOf(const char* code) {
        // Stays empty when the code loads and runs. That makes "" the success answer, which tests
        // can compare against directly.
        std::string error;
        // The short circuit matters: lua_pcall runs only when loading left a chunk to call.
        // Whether the code fails to compile or fails while running, the message is on top of the
        // stack, so one read serves both cases.
        if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        // Clears the stack only after the message has been copied into the std::string, because
        // Lua may free its own string once it is popped.
        lua_settop(L, 0);
        return error;
    }
    // The value of the expression as a string (Lua's tostring).
    std::string Eval(const std::string& expression) {
        // Wrapping in tostring lets numbers, booleans and nil all be compared as text, such as "2"
        // or "false". The expression has to yield at least one value, because tostring raises an
        // error when it gets none. Calls made only for their effect go through ErrorOf instead.
        std::string code = "return tostring(" + expression + ")";
        EXPECT_EQ(luaL_loadstring(L, code.c_str()), 0);
        // A failure is recorded without leaving the function, since googletest's fatal assertions
        // need a void return type. The error message then takes the place of the result on the
        // stack, so the caller's comparison shows it as well.
        if (lua_pcall(L, 0, 1, 0) != 0) ADD_FAILURE() << lua_tostring(L, -1);
        std::string value = lua_tostring(L, -1);
        lua_settop(L, 0);
        return value;
    }

    // Holds a reference to the Lua state for as long as the fixture lives. L is a plain pointer
    // obtained from it and is never closed here.
    vorlin::VrRefCountablePtr<application::LuaState> state_;
    lua_State* L = nullptr;
    // The same object that Reset clears and the library functions reach, so a test can prepare
    // state before a script call and inspect it afterwards.
    BattleProfile& profile = BattleProfile::Instance();
};

TEST_F(BattleLibraryTest, EntriesFollowTheRegistrationOrderAndAreAllReachable) {
    // The names are compared exactly, including case and unusual spellings such as
    // "AIgameStageExtendFinal" and "SetTrainingPowerGuageMode". Scripts look functions up by these
    // strings, so tidying a spelling would break their calls. A new entry has to be added here at
    // the same position as in the library table.
    const std::vector<std::string> order = {"InstallRandomSelectAvatarSet",
                                            "InitializeArcadeGame",
                                            "InitializeStage",
                                            "InitializeRound",
                                            "Round",
                                            "RoundTimeCountDown",
                                            "RoundTimeIsOver",
                                            "RoundIncrement",
                                            "AIGameStage",
                                            "AIGameStageReset",
                                            "AIgameStageExtendFinal",
                                            "AIGameStageIsOver",
                                            "AIGameStageIsFinal",
                                            "AIGameStageIncrement",
                                            "AIGameScoreUp",
                                            "AIGameContinueScoreUp",
                                            "AIGameTotalScore",
                                            "BattleGameScoreUp",
                                            "AIGameMissionPowerUp",
                                            "HumanPlayerCount",
                                            "Operation",
                                            "UICurrentAvatar",
                                            "UICurrentColorVariation",
                                            "GameState",
                                            "IsHuman",
                                            "TeamMemberCount",
                                            "TeamRetiredMemberCount",
                                            "TeamAvailableMemberCount",
                                            "TeamIsContains",
                                            "TeamMember",
                                            "TeamAvailableMember",
                                            "TeamAppendMember",
                                            "TeamRestoreRetiredMember",
                                            "TeamRetireFrontMember",
                                            "TeamRetireAllMember",
                                            "TeamDisband",
                                            "TeamRemoveRetiredMember",
                                            "TeamMemberSelectedNo",
                                            "FighterIsDead",
                                            "FighterOperationLock",
                                            "FighterCompareHealth",
                                            "TeamAppendMemberColor",
                                            "TeamRandomAppendMember",
                                            "TeamCharacterSelectedSort",
                                            "IsTeamRandomSelected",
                                            "IsRandomSelected",
                                            "SetRandomSelected",
                                            "FighterIsPerfect",
                                            "FighterVictoryPause",
                                            "FighterLosePause",
                                            "FighterRecoverHealth",
                                            "BGFXLastTeamMemberKO",
                                            "BGFXOrvaneFinish",
                                            "GetTotalScore",
                                            "GetBattleScore",
                                            "GetAvatarSelectUILimitTime",
                                            "GetBattleOrderUILimitTime",
                                            "IsIntrude",
                                            "IncrementWinCount",
                                            "WinHealthBonusValue",
                                            "WinTimeBonusValue",
                                            "WinPerfectBonusValue",
                                            "ChainBonusValue",
                                            "VictoryCameraZoom",
                                            "KOCommandRank",
                                            "BonusScoreClear",
                                            "IsVersusLimit",
                                            "FighterInvincible",
                                            "ChallengerSide",
                                            "CoinOpButtonMap",
                                            "NotifyAudienceEvent",
                                            "IsColorUndecided",
                                            "SetLoseEnemyInfo",
                                            "GetCongratulationType",
                                            "StageScoreClear",
                                            "RoundTimeCount",
                                            "IsTrainingMode",
                                            "GetPlayerGameStartInfo",
                                            "IsAlterColor",
                                            "FighterFullRecoverHealth",
                                            "SetFighterHealth",
                                            "SetPlayerInputOperation",
                                            "FighterInitializeGauge",
                                            "GetBattleTime",
                                            "SetTimeAttackBaseTime",
                                            "GetPlayerUserID",
                                            "ResetArcadeSpecialIntrudeParam",
                                            "SetArcadeSpecialIntrudeParam",
                                            "ArcadeSpecialIntrudeID",
                                            "IncrementCompleteTargetAction",
                                            "TotalTargetAction",
                                            "AIGameArcadeRank",
                                            "AIGameArcadeSpecialKO",
                                            "AIGameArcadeClearRank",
                                            "MemoryBattleBgName",
                                            "GetAvatarIDForExtraA",
                                            "GetAvatarIDForExtraB",
                                            "GetUnlockCharaIDToBaseCharaID",
                                            "ClearTrophyParamForBattle",
                                            "SaveTrophyParamForBattle",
                                            "SetTrophyParamForSurvival",
                                            "SetTrainingLifeMode",
                                            "SetTrainingPowerGuageMode",
                                            "SetTrainingHDGuageMode",
                                            "SetTrainingAIOption",
                                            "GetTrainingModePlayTime",
                                            "RememberHumanBattleAvatar",
                                            "SetTrainingStunMode",
                                            "SetTrainingPlayTime",
                                            "SetTrainingGuardGuageMode",
                                            "ResetTrainingGuage",
                                            "SetTrainingKeyRecord",
                                            "IsTrainingKeyRecord",
                                            "IsTrainingKeyRecordFrameOver",
                                            "IsTrainingKeyReplayFinish",
                                            "SetTrainingSelectAction",
                                            "IsTrainingActionStand",
                                            "ClearTrialList",
                                            "AddTrialList",
                                            "IsFinishedTrialList",
                                            "ResetTrialList",
                                            "IsPlayerNeutralAction",
                                            "PostEventForFighter",
                                            "IsHitStopFighter",
                                            "SetTrialDemoPlay",
                                            "IsTrialDemoPlay",
                                            "SetFighterPosition",
                                            "SetTrialAIActionID",
                                            "SetTrialLeverGrabFlg",
                                            "InitializeSingleBattleMode",
                                            "IncrementSingleBattleWinCount",
                                            "SingleBattleWinCount",
                                            "SetVersusHandicapLevel",
                                            "TutorialModePlay",
                                            "IsFinishedTutorialMission",
                                            "ClearTutorialData",
                                            "SetTutorialFlgData",
                                            "SetTutorialCommandData",
                                            "IsCurrentState",
                                            "SetTutorialAIActionID",
                                            "SetMissionAiDifficulty",
                                            "UpdateOnlineAvatarFightCount",
                                            "IsAvatarUnlocked",
                                            "IsExistRegisteredTeam",
                                            "GetRegisteredTeamMember"};
    std::vector<std::string> names;
    // The table carries no length; an entry with a null name ends it, and without that entry the
    // loop would run past the array.
    for (const application::LuaLibEntry* entry = application::kBattleLibraryEntries; entry->name; ++entry) {
        names.push_back(entry->name);
        // Looks the name up from inside Lua, so an entry that is in the table but did not reach
        // Battle shows as "nil" instead of "function".
        EXPECT_EQ(Eval("type(Battle." + names.back() + ")"), "function");
    }
    // Reports a plain number when an entry is added or lost, which is easier to read than the
    // mismatch of two long lists. The list comparison still runs afterwards and catches swapped,
    // renamed or repeated names.
    EXPECT_EQ(names.size(), 145u);
    EXPECT_EQ(names, order);
}

// Pins the message texts, including the spelling "unkonwn", so changing the wording in the library
// fails here. The side checks matter too: CoinOpButtonMap and SetPlayerInputOperation reject 2 and
// -1, while GameState accepts any number as a side.
TEST_F(BattleLibraryTest, ArgumentErrorsUseTheStandardTexts) {
    const struct {
        const char* code;
        // Only a part of the expected message, because Lua's standard argument errors put the
        // chunk name and line in front of it.
        const char* text;
    } cases[] = {
        {"Battle.InitializeArcadeGame('offline')", "InitializeArcadeGame(), unkonwn option"},
        {"Battle.GameState(0, 'sleeping')", "bad argument #2 to 'GameState' (invalid option 'sleeping')"},
        {"Battle.GetBattleTime({})", "bad argument #1 to 'GetBattleTime' (number expected, got table)"},
        {"Battle.CoinOpButtonMap(2)", "bad argument #1 to 'CoinOpButtonMap' (side must be 0 or 1)"},
        {"Battle.SetPlayerInputOperation(-1, 0)", "bad argument #1 to 'SetPlayerInputOperation' (side must be 0 or 1)"},
    };
    for (const auto& row : cases) {
        std::string error = ErrorOf(row.code);
        // Searches for the fragment anywhere in the message. If the call wrongly succeeds, the
        // error is "" and the search fails, so a missing error is caught as well.
        EXPECT_NE(error.find(row.text), std::string::npos) << row.code << " -> " << error;
    }
    // The rejected 'sleeping' call was aimed at side 0. Its state is still the one Reset gave it,
    // so the option is checked before anything is written.
    EXPECT_EQ(profile.Side(0).gameState, BattleProfile::kReady);
}

TEST_F(BattleLibraryTest, GameStateAnswersTheStateAfterTheChangeAndUsesTheSidesLowBit) {
    profile.Side(0).gameState = BattleProfile::kGameOver;
    // A side in game over does not move to playing. The call raises no error, and the refusal
    // shows only in the answer, which is the state the side really has.
    EXPECT_EQ(Eval("Battle.GameState(0, 'playing')"), "game_over");
    // 3 is binary 11 and its low bit is 1, so this addresses side 1. That side is still in its
    // reset state, and from there the change to playing is accepted.
    EXPECT_EQ(Eval("Battle.GameState(3, 'playing')"), "playing");
    EXPECT_EQ(profile.Side(1).gameState, BattleProfile::kPlaying);
    // Side 0 is in game over and side 1 is playing, so only side 1 counts.
    EXPECT_EQ(Eval("Battle.HumanPlayerCount()"), "1");
    EXPECT_EQ(Eval("Battle.IsHuman(0)"), "false");
    // With no argument the call does not fall back to side 0, which has just answered false; side
    // 1 playing is enough for true.
    EXPECT_EQ(Eval("Battle.IsHuman()"), "true");
    EXPECT_EQ(Eval("Battle.IsIntrude()"), "false");
}

TEST_F(BattleLibraryTest, RoundsCountDownSwitchAndBackgroundName) {
    EXPECT_EQ(Eval("Battle.RoundIncrement()"), "2");
    EXPECT_EQ(Eval("Battle.Round()"), "2");
    // Without an argument the call only reads the switch, which Reset turned off.
    EXPECT_EQ(Eval("Battle.RoundTimeCountDown()"), "false");
    EXPECT_EQ(Eval("Battle.RoundTimeCountDown(0)"), "true");  // 0 is true in Lua
    // An explicit nil counts as a given value and switches the count-down off. Were it treated as
    // a missing argument, the answer would still be the true set by the call before.
    EXPECT_EQ(Eval("Battle.RoundTimeCountDown(nil)"), "false");
    // With no name the function stores "bg00". ErrorOf is used just to run the call; its message
    // is not looked at, and the profile check that follows is what proves the effect.
    ErrorOf("Battle.MemoryBattleBgName()");
    EXPECT_EQ(profile.battleBgName, "bg00");
    ErrorOf("Battle.MemoryBattleBgName('bg07')");
    EXPECT_EQ(profile.battleBgName, "bg07");
}

// Hears the audience codes.
class AudienceEar final : public application::BattleAudienceDispatcher::Listener {
public:
    // Linking happens in the constructor body, when codes is already built, so a notification can
    // be stored from then on. An ear must exist before the script call it is meant to hear.
    AudienceEar() { LinkAudience(); }
    void Notify(int32_t code) override { codes.push_back(code); }
    std::vector<int32_t> codes;
};

// The first round as the scripts give it: truncated toward zero, taken as an unsigned number and
// stored as its 32 bits when above 1, else 1; any first round but 0 calls the audience.
TEST_F(BattleLibraryTest, InitializeStageSetsTheFirstRoundAndCallsTheAudience) {
    struct Case {
        const char* code;
        // Kept as text because Eval answers through tostring.
        const char* round;
        bool called;
    } cases[] = {
        {"Battle.InitializeStage()", "1", true},         {"Battle.InitializeStage(1, 0)", "1", false},
        {"Battle.InitializeStage(nil, 3.9)", "3", true}, {"Battle.InitializeStage(nil, -1)", "-1", true},
        {"Battle.InitializeStage(2, 1)", "1", true},
    };
    for (const Case& c : cases) {
        // Built anew for every case, so codes holds only what this call sent and nothing from the
        // cases before.
        AudienceEar ear;
        EXPECT_EQ(ErrorOf(c.code), "") << c.code;
        EXPECT_EQ(Eval("Battle.Round()"), c.round) << c.code;
        // Expects exactly one notification with code 0, or none; a second call or another code
        // would fail.
        EXPECT_EQ(ear.codes, c.called ? std::vector<int32_t>{0} : std::vector<int32_t>{}) << c.code;
    }
    // The last case left the round at 1, so this step gives 2.
    EXPECT_EQ(Eval("Battle.RoundIncrement()"), "2");
    // Set directly to begin from the negative round that InitializeStage can store. The increment
    // is plain addition, -1 + 1 = 0, without the lower limit of 1 that InitializeStage applies.
    profile.round = -1;
    EXPECT_EQ(Eval("Battle.RoundIncrement()"), "0");
}

// Records the controls lock the profile asks of the sides.
class LockRecorder final : public application::BattleSides {
public:
    void SetControlsLocked(bool locked) override { locked_ = locked; }
    // Starts false, so a true value afterwards can only come from a SetControlsLocked call.
    bool locked_ = false;
};

TEST_F(BattleLibraryTest, InitializeRoundLocksTheControlsAndStopsTheCountDown) {
    LockRecorder sides;
    // The profile is handed the address of a local object, so it must be uninstalled before this
    // test returns.
    BattleProfile::InstallSides(&sides);
    EXPECT_EQ(ErrorOf("Battle.InitializeRound(45)"), "");
    // Removes the recorder before the checks, so no way out of the test leaves the shared profile
    // pointing at a destroyed object. Reset would not do this.
    BattleProfile::InstallSides(nullptr);
    EXPECT_TRUE(sides.locked_);
    EXPECT_FALSE(profile.countDownOn);
}

TEST_F(BattleLibraryTest, CoinOpButtonMapStoresAGivenValueForThatSideOnly) {
    // Giving a second argument stores it, and the answer is the value after the change.
    EXPECT_EQ(Eval("Battle.CoinOpButtonMap(1, 5)"), "5");
    // Reading without a value must leave the stored 5 in place.
    EXPECT_EQ(Eval("Battle.CoinOpButtonMap(1)"), "5");
    // With no side the answer is 0 and not the 5 just stored, so the value given for side 1 stayed
    // with side 1.
    EXPECT_EQ(Eval("Battle.CoinOpButtonMap()"), "0");
}

}  // namespace
