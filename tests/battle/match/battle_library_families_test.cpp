// The "Battle" library's families as scripts call them, against recording player sides and rules:
// argument errors, the controls-lock gating of fighter functions, scores, bonuses and ranks, the
// winner side, the trophy hand-over, training gauge modes, key records, mission difficulty, the
// registered teams and the online avatar points.
#include <gtest/gtest.h>
#include <lauxlib.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "battle/match/battle_libraries.h"
#include "battle/match/battle_profile.h"
#include "battle/match/scene_mode.h"
#include "battle/view/battle_camera.h"
#include "core/input_node.h"
#include "script/lua_state.h"
#include "ui/gfx_dispatcher.h"

namespace {

using application::BattleProfile;
using application::BattleRules;
using application::BattleSides;

// Player sides that keep health, the lock and a log of what was asked of them.
class RecordingSides final : public BattleSides {
public:
    bool AreControlsLocked() const override { return locked; }
    void SetControlsLocked(bool on) override { locked = on; }
    Health FighterHealth(int side) const override { return health[side]; }
    // Only logs the request and leaves the stored health alone, so a test sees the value the
    // library passed after its own range check.
    void SetFighterHealth(int side, int32_t current) override { Log("health", side, current); }
    void RestoreHealth(int side) override { Log("restore", side); }
    void RecoverHealthAfterBattle(int side) override { Log("recover", side); }
    void InitializeGauges(int side) override { Log("gauges", side); }
    void PostFighterEvent(int side, int32_t id) override { Log("event", side, id); }
    int32_t CurrentAttackKind(int side) const override { return attackKind[side]; }
    uint32_t ComboAgainst(int side) const override { return combo[side]; }
    bool IsPrimaryUserSide(int side) const override { return side == primary; }
    void SetFullHealth(int side) override { Log("full", side); }
    void SetQuarterHealth(int side) override { Log("quarter", side); }
    // The gauge's number becomes part of the logged name: gauge 2 on side 1 with mode -1 reads
    // "gauge2 1 -1".
    void SetTrainingGauge(int side, TrainingGauge gauge, int32_t mode) override {
        Log("gauge" + std::to_string(static_cast<int>(gauge)), side, mode);
    }
    KeyRecords KeyRecordsOf(int side) const override { return keys[side]; }
    // Both counts drop to zero but the limit is kept, since the check for a full recording still
    // needs it.
    void ClearKeyRecords(int side) override { keys[side] = {0, 0, keys[side].limit}; }
    // Queues everything recorded again. A replay counts as finished once nothing is queued.
    void RestartKeyReplay(int side) override { keys[side].queued = keys[side].recorded; }
    void SetTrainingKeyRecord(std::string_view mode) override {
        // Any name other than the three listed selects 0, which is also the starting value.
        keyMode = mode == "key_record" ? 1 : mode == "key_replay" ? 2 : mode == "key_replay_loop" ? 3 : 0;
    }
    int32_t TrainingKeyRecordMode() const override { return keyMode; }
    void SetMissionAIDifficulty(float value) override { difficulty = value; }
    // Steps 0 to 63 are accepted. The refusal of any other step is what the script sees as "step
    // index out of range".
    bool AddTrialEntry(int32_t, bool, int32_t step, bool) override { return step >= 0 && step < 64; }

    // Writes "what side value". Calls without a value log 0, which is why a plain recovery of side
    // 1 appears as "recover 1 0".
    void Log(const std::string& what, int side, int32_t value = 0) {
        calls.push_back(what + " " + std::to_string(side) + " " + std::to_string(value));
    }

    bool locked = false;
    Health health[2] = {{1000, 1000}, {1000, 1000}};
    int32_t attackKind[2] = {0, 0};
    uint32_t combo[2] = {0, 0};
    int primary = 0;
    // The counts start above zero so that clearing them can be seen; 600 is the limit in frames.
    KeyRecords keys[2] = {{5, 5, 600}, {7, 7, 600}};
    int32_t keyMode = 0;
    // Empty until a difficulty is set, which tells "never called" apart from a difficulty of 0.
    std::optional<float> difficulty;
    std::vector<std::string> calls;
};

// Rules with settable settings, teams and a record of the trophy hand-over.
class RecordingRules final : public BattleRules {
public:
    int32_t VersusLimit() const override { return versusLimit; }
    // The index goes straight into a three-element array, so the library has to bring it into 0..2
    // before it asks.
    TeamEntry OnlineTeamMember(int32_t index) const override { return ownTeam[index]; }
    TeamEntry PeerTeamMember(int32_t index) const override { return peerTeam[index]; }
    void AccumulateTrophyParams(std::span<const int32_t> values) override {
        // The span does not own its numbers, so they are copied for the comparison after the call.
        trophies.assign(values.begin(), values.end());
    }

    int32_t versusLimit = 0;
    // The last slot is an empty one, shown by fighter id -1.
    TeamEntry ownTeam[3] = {{4, 2, true}, {9, 1, false}, {-1, 0, false}};
    // The first entry has a fighter id out of range and the second a colour out of range; only the
    // third is usable.
    TeamEntry peerTeam[3] = {{99, 2, false}, {5, 77, false}, {6, 3, true}};
    std::vector<int32_t> trophies;
};

// Records the UI events the selection functions broadcast, with their side argument.
class EventRecorder final : public application::GFX_dispatcherHook {
public:
    // Joins the event broadcast on construction, so a test must create the recorder before it runs
    // the script whose events it wants.
    EventRecorder() { JoinUIEvents(); }
    void Dispatch(const char* name, const application::GFX_Value* values, int count) override {
        // Keeps the event name and its first argument, for example "NodeEventCharaSelFixTeamMember
        // 1".
        events.push_back(std::string(name) + " " +
                         std::to_string(static_cast<int>(application::UIValueNumber(values, count, 0))));
    }
    std::vector<std::string> events;
};

// Puts the recording sides and rules behind the process-wide profile and gives each test a new Lua
// state with the "Battle" library. Tests then call the library through Lua text and check the
// profile, the fakes' logs or the returned values.
class BattleLibraryFamiliesTest : public testing::Test {
protected:
    void SetUp() override {
        Reset();
        BattleProfile::InstallSides(&sides);
        BattleProfile::InstallRules(&rules);
        state_ = application::LuaState::Create();
        ASSERT_TRUE(state_);
        L = state_->MainState();
        state_->RegisterLibrary("Battle", application::kBattleLibraryEntries);
        // Clears whatever registration left on the stack, so each helper starts from an empty one.
        lua_settop(L, 0);
    }
    void TearDown() override {
        // The fakes are members of the fixture and die with it, so the profile must let go of them
        // here.
        BattleProfile::InstallSides(nullptr);
        BattleProfile::InstallRules(nullptr);
        application::SetSceneModeByName("");
        Reset();
    }
    // Clears the sides, the trophy counters and the arcade rank. Other shared state, such as the
    // camera zoom, has to be reset by the test that changes it.
    static void Reset() {
        BattleProfile& profile = BattleProfile::Instance();
        profile.Side(0) = profile.Side(1) = {};
        profile.trophyCounters.fill(0);
        profile.arcadeRank = 0;
    }

    // Runs the code protected and answers its error message, or "" on success.
    std::string Run(const std::string& code) {
        std::string error;
        // Compiling and running both leave their message on top of the stack, so one read serves
        // either failure. It is copied into the string before the stack is cleared.
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, 0);
        return error;
    }
    // The results of the expression list, joined by blanks through tostring; "(none)" for none.
    std::string Eval(const std::string& expression) {
        // Packing with select('#') keeps the number of results even when some are nil, so two nils
        // give "nil nil" and no result gives "(none)". Each result goes through tostring because
        // table.concat refuses nil and booleans.
        const std::string program =
            "local function pack(...) return {n = select('#', ...), ...} end "
            "local r = pack(" +
            expression +
            ") local t = {} "
            "for i = 1, r.n do t[i] = tostring(r[i]) end "
            "return r.n == 0 and '(none)' or table.concat(t, ' ')";
        EXPECT_EQ(luaL_loadstring(L, program.c_str()), 0) << program;
        // Reports the failure and goes on, so the text returned in that case is the error message.
        if (lua_pcall(L, 0, 1, 0) != 0) ADD_FAILURE() << expression << ": " << lua_tostring(L, -1);
        std::string value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        return value;
    }

    RecordingSides sides;
    RecordingRules rules;
    vorlin::VrRefCountablePtr<application::LuaState> state_;
    lua_State* L = nullptr;
    BattleProfile& profile = BattleProfile::Instance();
};

TEST_F(BattleLibraryFamiliesTest, ArgumentErrorsUseTheStandardTexts) {
    const struct {
        const char* code;
        const char* text;
    } cases[] = {
        {"Battle.TeamMember(0, {})", "bad argument #2 to 'TeamMember' (number expected, got table)"},
        {"Battle.AIGameScoreUp('many')", "bad argument #1 to 'AIGameScoreUp' (number expected, got string)"},
        {"Battle.NotifyAudienceEvent('boo_call')",
         "bad argument #1 to 'NotifyAudienceEvent' (invalid option 'boo_call')"},
        {"Battle.FighterVictoryPause(2)", "bad argument #1 to 'FighterVictoryPause' (side must be 0 or 1)"},
        {"Battle.WinHealthBonusValue(-1, 5)", "bad argument #1 to 'WinHealthBonusValue' (side must be 0 or 1)"},
        {"Battle.TeamMemberSelectedNo(0, 3)", "bad argument #2 to 'TeamMemberSelectedNo' (slot must be 0 to 2)"},
        {"Battle.IsColorUndecided(0, -1)", "bad argument #2 to 'IsColorUndecided' (slot must be 0 to 2)"},
        {"Battle.AddTrialList(5, true, 100000000)", "bad argument #3 to 'AddTrialList' (step index out of range)"},
    };
    for (const auto& row : cases) {
        // Lua may put the position in the chunk before the message, so the expected text is
        // searched for inside it.
        const std::string error = Run(row.code);
        EXPECT_NE(error.find(row.text), std::string::npos) << row.code << " -> " << error;
    }
    // The rejected score call above must fail before it adds anything.
    EXPECT_EQ(profile.Side(0).totalScore, 0u);
}

TEST_F(BattleLibraryFamiliesTest, FighterFunctionsActOnlyWhileTheControlsAreLocked) {
    // The two SetFighterHealth rows also show the range: with a maximum of 1000, 5000 arrives as
    // 1000 and -20 as 0.
    const struct {
        const char* code;
        const char* call;
    } cases[] = {
        {"Battle.FighterRecoverHealth(1)", "recover 1 0"},     {"Battle.FighterFullRecoverHealth(0)", "restore 0 0"},
        {"Battle.SetFighterHealth(1, 5000)", "health 1 1000"}, {"Battle.SetFighterHealth(0, -20)", "health 0 0"},
        {"Battle.FighterInitializeGauge(1)", "gauges 1 0"},    {"Battle.FighterLosePause(0)", "event 0 -1"},
    };
    for (bool locked : {false, true}) {
        for (const auto& row : cases) {
            sides.calls.clear();
            sides.locked = locked;
            // A call made without the lock is ignored silently: it raises no error and logs
            // nothing.
            EXPECT_EQ(Run(row.code), "") << row.code;
            const std::vector<std::string> expected =
                locked ? std::vector<std::string>{row.call} : std::vector<std::string>{};
            EXPECT_EQ(sides.calls, expected) << row.code << " locked " << locked;
        }
    }
    // Events posted by id go through whatever the lock.
    sides.calls.clear();
    sides.locked = false;
    // Side 3 arrives as side 1 here, whereas FighterVictoryPause rejects a side outside 0 and 1.
    Run("Battle.PostEventForFighter(3, 42)");
    EXPECT_EQ(sides.calls, std::vector<std::string>{"event 1 42"});
}

TEST_F(BattleLibraryFamiliesTest, OperationLockAnswersNothingWhenOffAndHealthComparesBothSides) {
    EXPECT_EQ(Eval("Battle.FighterOperationLock(false)"), "(none)");
    EXPECT_FALSE(sides.locked);
    EXPECT_EQ(Eval("Battle.FighterOperationLock(1)"), "true");
    sides.health[0].current = 300;
    sides.health[1].current = 700;
    // The side with more health comes first: 700 on side 1 against 300 on side 0 gives "1 0".
    // Equal health gives two nils.
    EXPECT_EQ(Eval("Battle.FighterCompareHealth()"), "1 0");
    sides.health[0].current = 700;
    EXPECT_EQ(Eval("Battle.FighterCompareHealth()"), "nil nil");
    EXPECT_EQ(Eval("Battle.FighterIsDead()"), "false");
    sides.health[1].current = -1;
    // Only side 1 has dropped below zero, so the call without a side cannot be looking at side 0
    // alone.
    EXPECT_EQ(Eval("Battle.FighterIsDead()"), "true");
    EXPECT_EQ(Eval("Battle.FighterIsDead(2)"), "false");
    EXPECT_EQ(Eval("Battle.FighterIsPerfect(1)"), "false");
}

TEST_F(BattleLibraryFamiliesTest, ScoresStopAtTheLimit) {
    // The score call below names no side; side 0, set to playing here, receives the points.
    profile.Side(0).gameState = BattleProfile::kPlaying;
    profile.Side(0).totalScore = 99'999'998;
    Run("Battle.AIGameScoreUp(5)");
    // 99,999,998 + 5 would be 100,000,003, so the total stops at the limit, while the stage score
    // keeps its own full 5.
    EXPECT_EQ(profile.Side(0).totalScore, BattleProfile::kScoreLimit);
    EXPECT_EQ(profile.Side(0).stageScore, 5u);
    // Two steps of 2,000,000,000 make 4,000,000,000, more than a signed 32-bit number holds. The
    // score must stop at the limit instead of wrapping.
    Run("Battle.BattleGameScoreUp(2000000000, 1) Battle.BattleGameScoreUp(2000000000, 1)");
    EXPECT_EQ(profile.Side(1).battleScore, BattleProfile::kScoreLimit);
}

TEST_F(BattleLibraryFamiliesTest, ClearRankThresholdsAndBonusesComputeWithoutOverflow) {
    // The three parts are added before ranking, and a sum exactly on a threshold keeps the lower
    // rank: 400,000 gives 4 and 400,001 gives 5, while 100,000 gives 1 and one point of combo
    // score lifts it to 2.
    const struct {
        int32_t health;
        int32_t time;
        uint32_t bestCombo;
        int rank;
    } cases[] = {
        {400'000, 0, 0, 4}, {400'000, 1, 0, 5},
        {100'000, 0, 0, 1}, {100'000, 0, 1, 2},
        {300'001, 0, 0, 4}, {INT32_MAX, INT32_MAX, UINT32_MAX, 5},  // a sum past 32 bits still ranks 5
    };
    for (const auto& row : cases) {
        profile.Side(1).healthBonus = row.health;
        profile.Side(1).timeBonus = row.time;
        profile.Side(1).bestComboScore = row.bestCombo;
        EXPECT_EQ(Eval("Battle.AIGameArcadeClearRank(1)"), std::to_string(row.rank)) << row.health << "+" << row.time;
    }
    sides.health[0] = {733, 1000};
    EXPECT_EQ(Eval("Battle.WinHealthBonusValue(0, 5)"), "3000");
    EXPECT_EQ(Eval("Battle.WinHealthBonusValue(0)"), "3000");
    // Health x rate beyond 32 bits is capped, never wrapped.
    Run("Battle.WinHealthBonusValue(0, 2000000000)");
    // The capped value is also stored in the side's record, where the clear rank reads it.
    EXPECT_EQ(profile.Side(0).healthBonus, INT32_MAX);
    // The perfect bonus needs full health: 733 of 1000 earns nothing, 1000 of 1000 earns the whole
    // 700.
    EXPECT_EQ(Eval("Battle.WinPerfectBonusValue(0, 700)"), "0");
    sides.health[0] = {1000, 1000};
    EXPECT_EQ(Eval("Battle.WinPerfectBonusValue(0, 700)"), "700");
}

TEST_F(BattleLibraryFamiliesTest, WinnerSideCases) {
    // Sets only the member count and the front index. A team is used up once the two are equal, so
    // team(2, 2) has nobody left and team(2, 1) has one member.
    const auto team = [](uint32_t count, uint32_t front) {
        application::TeamRecord record;
        record.count = count;
        record.frontIndex = front;
        return record;
    };
    // The last two rows leave members on both sides, so the single battle wins decide: 2 against 2
    // goes to side 1, 3 against 2 to side 0.
    const struct {
        application::TeamRecord team0, team1;
        int32_t state0, wins0, wins1;
        int winner;
    } cases[] = {
        {team(2, 2), team(3, 3), BattleProfile::kPlaying, 0, 0, 1},  // both used up, side 0 human
        {team(2, 2), team(3, 3), BattleProfile::kReady, 0, 0, 0},
        {team(2, 1), team(3, 3), BattleProfile::kPlaying, 0, 0, 0},  // side 1 used up
        {team(2, 2), team(3, 1), BattleProfile::kPlaying, 0, 0, 1},
        {team(2, 1), team(3, 1), BattleProfile::kPlaying, 2, 2, 1},  // single battles, a tie goes to 1
        {team(2, 1), team(3, 1), BattleProfile::kPlaying, 3, 2, 0},
    };
    for (const auto& row : cases) {
        profile.Side(0).team = row.team0;
        profile.Side(1).team = row.team1;
        profile.Side(0).gameState = row.state0;
        profile.Side(0).singleBattleWins = row.wins0;
        profile.Side(1).singleBattleWins = row.wins1;
        EXPECT_EQ(profile.WinnerSide(), row.winner);
    }
}

TEST_F(BattleLibraryFamiliesTest, TrophyCountersGoToTheirAccumulators) {
    // Counter i holds 100 + i, so each number in the result names the counter it came from.
    for (int32_t i = 0; i < BattleProfile::kTrophyCounterCount; ++i) profile.trophyCounters[i] = 100 + i;
    Run("Battle.SaveTrophyParamForBattle()");
    // The hand-over order differs from the counter order: counters 0 to 4, then 9 to 12, a fixed
    // 0, and last 5 to 8.
    const std::vector<int32_t> expected = {100, 101, 102, 103, 104, 109, 110, 111, 112, 0, 105, 106, 107, 108};
    EXPECT_EQ(rules.trophies, expected);
    Run("Battle.ClearTrophyParamForBattle() Battle.SaveTrophyParamForBattle()");
    // Cleared counters are still handed over as a full list of 14 zeros, not as an empty one.
    EXPECT_EQ(rules.trophies, std::vector<int32_t>(14, 0));
}

TEST_F(BattleLibraryFamiliesTest, TrainingGaugeModesParseTheirArgument) {
    // Mode -1 stands for a pinned full gauge. Fractions are cut, so 50.9 becomes 50, and the
    // string '4' counts as a number. The upper end depends on the gauge: 101 is too much for the
    // guard gauge, while the stun gauge accepts 120 and refuses 121.
    const struct {
        const char* code;
        const char* call;
    } cases[] = {
        {"Battle.SetTrainingPowerGuageMode(1, 7)", "gauge0 1 -1"},       // out of range pins full
        {"Battle.SetTrainingPowerGuageMode(1, 'lots')", "gauge0 1 -1"},  // not a number pins full
        {"Battle.SetTrainingPowerGuageMode(0)", "gauge0 0 0"},           // missing empties
        {"Battle.SetTrainingPowerGuageMode(0, {})", "gauge0 0 0"},
        {"Battle.SetTrainingPowerGuageMode(3, '4')", "gauge0 1 4"},
        {"Battle.SetTrainingHDGuageMode(0, 50.9)", "gauge1 0 50"},
        {"Battle.SetTrainingHDGuageMode(0, -1)", "gauge1 0 -1"},
        {"Battle.SetTrainingGuardGuageMode(1, 101)", "gauge2 1 -1"},
        {"Battle.SetTrainingStunMode(0, 120)", "gauge3 0 120"},
        {"Battle.SetTrainingStunMode(0, 121)", "gauge3 0 -1"},
    };
    for (const auto& row : cases) {
        sides.calls.clear();
        EXPECT_EQ(Run(row.code), "") << row.code;
        EXPECT_EQ(sides.calls, std::vector<std::string>{row.call}) << row.code;
    }
}

TEST_F(BattleLibraryFamiliesTest, LifeModeSparesAFighterUnderACombo) {
    sides.combo[1] = 2;
    Run("Battle.SetTrainingLifeMode(0, 0)");
    // The whole log is compared, so any further call, for instance one for side 1 with its combo
    // count of 2, would fail the test.
    EXPECT_EQ(sides.calls, std::vector<std::string>{"full 0 0"});
    sides.calls.clear();
    Run("Battle.SetTrainingLifeMode(1, 1)");
    EXPECT_EQ(sides.calls, std::vector<std::string>{"quarter 1 0"});
}

TEST_F(BattleLibraryFamiliesTest, KeyRecordEmptiesBothRecordingsAndReplayRestartsThem) {
    Run("Battle.SetTrainingKeyRecord('key_record')");
    // The counts began at 5 and 7, so a sum of zero shows that both sides were emptied, not just
    // one.
    EXPECT_EQ(sides.keys[0].recorded + sides.keys[0].queued + sides.keys[1].recorded + sides.keys[1].queued, 0u);
    EXPECT_EQ(Eval("Battle.IsTrainingKeyRecord('key_record')"), "true");
    EXPECT_EQ(Eval("Battle.IsTrainingKeyReplayFinish(1)"), "true");
    // Equal to the limit of 600 already counts as over.
    sides.keys[1].recorded = 600;
    EXPECT_EQ(Eval("Battle.IsTrainingKeyRecordFrameOver(1)"), "true");
    Run("Battle.SetTrainingKeyRecord('key_replay')");
    // Starting the replay queues the 600 recorded frames again, so the replay that counted as
    // finished above is now unfinished.
    EXPECT_EQ(sides.keys[1].queued, 600u);
    EXPECT_EQ(Eval("Battle.IsTrainingKeyReplayFinish(1)"), "false");
}

TEST_F(BattleLibraryFamiliesTest, KeyRecordSecondsLeftNeverGoesBelowZero) {
    // Time is counted down from 600 frames at 60 a second, and a second goes only when it is
    // complete: 59 queued frames still leave 10, 60 leave 9 and 599 leave 1. 6000 frames would
    // give -90 and are held at 0.
    const struct {
        size_t queued;
        int32_t seconds;
    } cases[] = {{0, 10}, {59, 10}, {60, 9}, {599, 1}, {600, 0}, {6000, 0}};
    for (const auto& row : cases) {
        sides.keys[0].queued = row.queued;
        EXPECT_EQ(profile.KeyRecordSecondsLeft(0), row.seconds) << row.queued;
    }
}

TEST_F(BattleLibraryFamiliesTest, MissionDifficultyMapsLevelsAndIgnoresOthers) {
    // Levels 0 to 4 map to level / 4 and level -1 passes through as -1. These fractions are exact
    // in a float, so comparing for equality is sound.
    const struct {
        int level;
        float difficulty;
    } cases[] = {{-1, -1.0f}, {0, 0.0f}, {1, 0.25f}, {2, 0.5f}, {3, 0.75f}, {4, 1.0f}};
    for (const auto& row : cases) {
        Run("Battle.SetMissionAiDifficulty(" + std::to_string(row.level) + ")");
        EXPECT_EQ(sides.difficulty, row.difficulty) << row.level;
    }
    for (const char* level : {"7", "-2"}) {
        // Emptied before each call, so a value left by the levels above cannot hide whether this
        // call set one.
        sides.difficulty.reset();
        Run(std::string("Battle.SetMissionAiDifficulty(") + level + ")");
        EXPECT_FALSE(sides.difficulty.has_value()) << level;
    }
}

TEST_F(BattleLibraryFamiliesTest, RegisteredTeamsComeFromTheSettingsOrTheCheckedPeerData) {
    // A side without a user reads the owner settings' team; the index runs modulo 3.
    EXPECT_EQ(Eval("Battle.GetRegisteredTeamMember(0, 4)"), "9 1 false");
    // The index 4 above became 4 modulo 3 = 1, the second entry. Index -1 gives the same answer as
    // the empty third slot and must not read outside the array.
    EXPECT_EQ(Eval("Battle.GetRegisteredTeamMember(0, -1)"), "-1 0 false");
    EXPECT_EQ(Eval("Battle.IsExistRegisteredTeam(0)"), "true");
    // The online peer's entries are range-checked: fighter 99 and colour 77 are no entries.
    application::InputUserRef peer(new application::InputUser(nullptr, 0, 0), vorlin::kAdoptRef);
    // With this device index the side's user counts as the online peer, so the side reads the
    // peer's team instead of the owner's settings.
    peer->deviceIndex = -3;
    profile.Side(1).operation.SetUser(peer.Get());
    EXPECT_EQ(Eval("Battle.GetRegisteredTeamMember(1, 0)"), "-1 0 false");
    EXPECT_EQ(Eval("Battle.GetRegisteredTeamMember(1, 1)"), "-1 0 false");
    EXPECT_EQ(Eval("Battle.GetRegisteredTeamMember(1, 2)"), "6 3 true");
    // The answer is false even though the peer's third entry passed the check.
    EXPECT_EQ(Eval("Battle.IsExistRegisteredTeam(1)"), "false");
    profile.Side(1).operation.SetUser(nullptr);
}

TEST_F(BattleLibraryFamiliesTest, TeamRestoreAtAnIndexBeyondTheRetiredRestoresTheFirst) {
    application::TeamRecord& team = profile.Side(0).team;
    team.Append(3, 0, false);
    team.Append(7, 0, false);
    team.Append(11, 0, false);
    // Members before the front index are retired: fighters 3 and 7 are out, and 11 stands in
    // front.
    team.frontIndex = 2;
    Run("Battle.TeamRestoreRetiredMember(0, 5)");
    // One member has come back, so the front index steps from 2 to 1. The available member is then
    // fighter 3, the first one retired, not 7.
    EXPECT_EQ(team.frontIndex, 1u);
    EXPECT_EQ(Eval("Battle.TeamAvailableMember(0)"), "3 0");
    // An index outside the team answers the empty member, "-1 0", instead of raising an error.
    EXPECT_EQ(Eval("Battle.TeamMember(0, -1)"), "-1 0");
    EXPECT_EQ(Eval("Battle.GetUnlockCharaIDToBaseCharaID('x', 35)"), "3");
}

TEST_F(BattleLibraryFamiliesTest, SelectionFunctionsAnnounceTheirSide) {
    EventRecorder recorder;
    Run("Battle.UICurrentAvatar(1, -1)");  // a negative id is kept without an event
    EXPECT_TRUE(recorder.events.empty());
    // The first append names no fighter and takes 5 from the cursor set just before; the second
    // brings its own fighter 9 in colour 2.
    Run("Battle.UICurrentAvatar(1, 5) Battle.TeamAppendMember(1) Battle.TeamAppendMember(1, 9, 2)");
    ASSERT_EQ(profile.Side(1).team.count, 2u);
    EXPECT_EQ(Eval("Battle.TeamMember(1, 0)"), "5 0");  // the cursor's fighter in the cursor's colour
    recorder.events.clear();
    Run("Battle.TeamAppendMemberColor(1, 1, 3)");
    // Two of the three slots are filled at this point, and choosing a colour does not announce the
    // team as fixed. The announcement is expected as the last event once the third member has its
    // colour.
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "NodeEventCharaSelFixTeamMember 1"), 0);
    Run("Battle.TeamAppendMember(1, 12, 0) Battle.TeamAppendMemberColor(1, 2, 3)");
    EXPECT_EQ(recorder.events.back(), "NodeEventCharaSelFixTeamMember 1");
    recorder.events.clear();
    Run("Battle.TeamRandomAppendMember(0)");
    const std::vector<std::string> random = {"NodeEventCharaSelCurrentAvatarRandom 0",
                                             "NodeEventCharaSelFixTeamMember 0"};
    // The lists are compared in order: the random cursor has to be announced before the member is
    // fixed.
    EXPECT_EQ(recorder.events, random);
    EXPECT_EQ(Eval("Battle.IsTeamRandomSelected(0)"), "true");
}

TEST_F(BattleLibraryFamiliesTest, PerfectKnockOutCountsEveryKindOnce) {
    application::TeamRecord& team = profile.Side(0).team;
    team.Append(12, 0, false);
    team.frontIndex = 0;
    // Side 1 is knocked out while side 0 still has its full 1000, which makes the win a perfect
    // one.
    sides.health[1].current = -1;
    sides.attackKind[1] = 4;  // a rank of KO class 1
    profile.UpdateOnlineFightCount(0, true);
    // This reference is read again after the commands below, so they have to land in the same
    // record of fighter 12.
    const application::OnlinePlayAvatarPoint& record = profile.Side(0).avatarPoints.at(12);
    const std::array<uint32_t, 10> kinds = {0, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(record.actionCounts, kinds);
    EXPECT_EQ(record.points, 2000u);
    for (size_t counter : {9u, 10u, 11u}) EXPECT_EQ(profile.trophyCounters[counter], 1) << counter;
    EXPECT_EQ(profile.trophyCounters[12], 0);
    // A side without a front member collects into the record of id -1.
    profile.UpdateOnlineFightCount(1, false);
    EXPECT_EQ(profile.Side(1).avatarPoints.at(-1).actionCounts[1], 1u);
    // Commands by rank.
    for (int32_t rank : {2, 7, 3, 5, 10, 4}) profile.AddFrontAvatarActionByKind(0, rank);
    // Six commands were sent and these three kinds hold 2 + 1 + 2 = 5 of them, so one of the ranks
    // belongs to none of the three.
    EXPECT_EQ(record.actionCounts[6], 2u);
    EXPECT_EQ(record.actionCounts[7], 1u);
    EXPECT_EQ(record.actionCounts[8], 2u);
}

TEST_F(BattleLibraryFamiliesTest, OnlyRecordedModesUpdateFightCounts) {
    const struct {
        const char* mode;
        bool counts;
    } cases[] = {{"arcade", true},        {"versus", true},  {"online", true},    {"invited_room", true},
                 {"online_arcade", true}, {"replay", false}, {"practice", false}, {"", false}};
    for (const auto& row : cases) {
        // Records left by an earlier mode would make the check below true for a mode that counts
        // nothing.
        Reset();
        application::SetSceneModeByName(row.mode);
        Run("Battle.UpdateOnlineAvatarFightCount()");
        // The existence of a record is the sign: a mode that counts creates one even for a side
        // without a team.
        const bool counted = !profile.Side(0).avatarPoints.empty();
        EXPECT_EQ(counted, row.counts) << row.mode;
    }
}

TEST_F(BattleLibraryFamiliesTest, AResultBonusGoesToTheSideWithMoreHealth) {
    application::SetSceneModeByName("versus");
    sides.health[0] = {400, 1000};
    sides.health[1] = {600, 1000};
    Run("Battle.UpdateOnlineAvatarFightCount(3, 1)");
    EXPECT_EQ(profile.Side(1).avatarPoints.at(-1).points, 1500u);
    // The side with less health must have a record as well, only without points: at() throws if
    // there is none.
    EXPECT_EQ(profile.Side(0).avatarPoints.at(-1).points, 0u);
    EXPECT_EQ(profile.trophyCounters[10], 1);
}

TEST_F(BattleLibraryFamiliesTest, VersusLimitCountsTheFirstPlayingSideWithMembersLeft) {
    profile.Side(1).gameState = BattleProfile::kPlaying;
    profile.Side(1).team.Append(1, 0, false);
    // Front index 0 with one member means that somebody is left. Side 0 is not playing, so side 1
    // is the first side that qualifies.
    profile.Side(1).team.frontIndex = 0;
    profile.Side(1).winCount = 3;
    EXPECT_EQ(Eval("Battle.IsVersusLimit()"), "false");  // no limit set
    rules.versusLimit = 3;
    // Three wins against a limit of 3 reach it; a limit of 4 is still open, and 0 means that there
    // is no limit.
    EXPECT_EQ(Eval("Battle.IsVersusLimit()"), "true");
    rules.versusLimit = 4;
    EXPECT_EQ(Eval("Battle.IsVersusLimit()"), "false");
}

TEST_F(BattleLibraryFamiliesTest, VictoryZoomReachesItsScaleAfterItsRamp) {
    application::BattleCamera& camera = application::BattleCamera::Instance();
    camera.ResetZoom();
    Run("Battle.VictoryCameraZoom(1)");
    // The zoom grows by one step in each camera update, and 16 updates are enough to reach the
    // final scale.
    for (int frame = 0; frame < 16; ++frame) camera.Update(false);
    EXPECT_FLOAT_EQ(camera.ZoomScale(), 0.875f);
    // The camera is shared by the whole process, so a zoom left here would carry over into later
    // tests.
    camera.ResetZoom();
}

TEST_F(BattleLibraryFamiliesTest, ArcadeStagesExtendAndPassTheFinal) {
    EXPECT_EQ(Eval("Battle.AIGameStageReset(0)"), "1");
    EXPECT_EQ(Eval("Battle.AIgameStageExtendFinal(8)"), "0");  // no final stage set
    EXPECT_EQ(Eval("Battle.AIGameStageReset(2)"), "1");
    // The final stage moves from 2 to 3, and a numeric string is accepted. With no final set, the
    // call above had nothing to extend and answered 0.
    EXPECT_EQ(Eval("Battle.AIgameStageExtendFinal('3')"), "3");
    EXPECT_EQ(Eval("Battle.AIGameStageIncrement()"), "2");
    EXPECT_EQ(Eval("Battle.AIGameStageIncrement()"), "3");
    EXPECT_EQ(Eval("Battle.AIGameStageIsFinal()"), "true");
    // Stepping past the final stage leaves the number at 3 and marks the run as over instead of
    // counting on to 4.
    EXPECT_EQ(Eval("Battle.AIGameStageIncrement()"), "3");
    EXPECT_EQ(Eval("Battle.AIGameStageIsOver()"), "true");
}

}  // namespace
