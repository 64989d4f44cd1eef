// The demo's match script on the real "Battle" library and battle profile, with player sides whose
// health each case steers: who wins rounds by knock-out and time over, which members step in, how
// often the battle scene starts, and how the match ends; and the team match of recorded and
// played-back matches (Match.PlayTeamMatch) with a stand-in "Replay" table that logs its steps: one
// round a pairing, the loser (both after a draw) leaving, the round number running on, the replay
// steps at their points of every round, and a playback that follows the replay's losers and ends
// with its last round.
#include <gtest/gtest.h>

#include <lauxlib.h>

#include <array>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "battle/match/battle_libraries.h"
#include "battle/match/battle_profile.h"
#include "core/input_root.h"
#include "main_state_fixture.h"
#include "save/owner_setting.h"
#include "save/save_libraries.h"

namespace {

using application::BattleProfile;
using application::BattleSides;

constexpr int32_t kFullHealth = 1000;
constexpr int kFrameLimit = 200000;

// Player sides that keep each fighter's health and record the round set-ups.
class MatchSides final : public BattleSides {
public:
    struct Load {
        int side;
        int32_t fighter;
    };

    void LoadFighter(int side, int32_t fighterId, int32_t, bool) override { loads.push_back({side, fighterId}); }
    void StartFighter(int side, bool afresh) override {
        if (afresh) health[static_cast<size_t>(side)] = kFullHealth;
        afreshStarts.push_back(afresh);
    }
    void SetControlsLocked(bool on) override { locked = on; }
    bool AreControlsLocked() const override { return locked; }
    Health FighterHealth(int side) const override { return {health[static_cast<size_t>(side & 1)], kFullHealth}; }
    void RestoreHealth(int side) override { health[static_cast<size_t>(side & 1)] = kFullHealth; }

    // The fighters side loaded, in order.
    std::vector<int32_t> LoadsOf(int side) const {
        std::vector<int32_t> fighters;
        for (const Load& load : loads) {
            if (load.side == side) fighters.push_back(load.fighter);
        }
        return fighters;
    }

    std::array<int32_t, 2> health{kFullHealth, kFullHealth};
    bool locked = true;
    std::vector<Load> loads;
    std::vector<bool> afreshStarts;
};

// What a case does to the fighters on each frame of a fight.
using FightStep = std::function<void(MatchSides&)>;

class MatchScriptTest : public script_test::MainStateTest {
protected:
    void SetUp() override {
        MainStateTest::SetUp();
        BattleProfile::InstallSides(&sides_);
        application::OwnerSetting::Instance().SetRound(application::OwnerSetting::kDefaultRound);
        state_->RegisterLibrary("Battle", application::kBattleLibraryEntries);
        state_->RegisterLibrary("OwnerSetting", application::kOwnerSettingLibraryEntries);
        state_->RegisterLibrary("BookKeeping", application::kBookKeepingLibraryEntries);
        lua_settop(L, 0);
        RunDataFile("script/game_params.lua");
        RunDataFile("script/match.lua");
        BattleProfile::Instance().ReadCountdownFrames(L);
        ASSERT_EQ(Run(R"(
            FakeScene = { starts = 0, running = false, broken = false }
            function FakeScene:Start() self.starts = self.starts + 1; self.running = true end
            function FakeScene:IsRunning() return self.running end
            function FakeScene:IsReady() return self.running and not self.broken end
            function FakeScene:Dispose() self.running = false end
            -- The UI events the match sends, one line each: the name and the values.
            KZR = { events = {} }
            function KZR.UIEvent(...) KZR.events[#KZR.events + 1] = table.concat({...}, " ") end)"),
                  0);
    }
    void TearDown() override {
        BattleProfile::InstallSides(nullptr);
        application::OwnerSetting::Instance().SetRound(application::OwnerSetting::kDefaultRound);
        MainStateTest::TearDown();
    }

    void RunDataFile(const std::string& path) {
        std::ifstream file(std::string(GRAVNOR_DATA_DIR) + "/" + path);
        ASSERT_TRUE(file) << path;
        std::ostringstream text;
        text << file.rdbuf();
        const std::string code = text.str();
        ASSERT_EQ(state_->RunChunk(code.data(), code.size(), path.c_str()), 0) << TakeLog();
    }

    // Plays the demo teams' match of computer-driven sides with rounds of the seconds, the step
    // applied on every frame the fighters may move; answers the winner (none for a draw).
    std::optional<int> PlayMatch(int roundSeconds, const FightStep& step) {
        std::string error;
        std::optional<int> winner = PlayMatch(roundSeconds, step, error);
        EXPECT_EQ(error, "");
        return winner;
    }
    // The same, with the script's error left in `error` instead of failing the test.
    std::optional<int> PlayMatch(int roundSeconds, const FightStep& step, std::string& error) {
        return ResumeMatch("return Match.Play{teams = Match.demo_teams, computer = 2, round_time = " +
                               std::to_string(roundSeconds) + ", scene = FakeScene}",
                           step, error);
    }

    // Runs the chunk as the match's coroutine, one resume a frame, the step applied on every frame
    // the fighters may move, until it answers the winner (none for a draw), or nil and the reason
    // the match stopped (left in `error`).
    std::optional<int> ResumeMatch(const std::string& chunk, const FightStep& step, std::string& error) {
        lua_State* match = lua_newthread(L);
        const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
        EXPECT_EQ(luaL_loadstring(match, chunk.c_str()), 0);
        std::optional<int> winner;
        for (frames_ = 0; frames_ < kFrameLimit; ++frames_) {
            const int status = lua_resume(match, 0);
            if (status == 0) {
                if (lua_gettop(match) >= 2 && lua_isstring(match, -1)) error = lua_tostring(match, -1);
                if (lua_isnumber(match, 1)) winner = static_cast<int>(lua_tointeger(match, 1));
                break;
            }
            if (status != LUA_YIELD) {
                error = lua_tostring(match, -1);
                break;
            }
            if (!sides_.locked) step(sides_);
            BattleProfile::Instance().OnInput(application::InputRoot::Instance());
        }
        EXPECT_LT(frames_, kFrameLimit) << "the match did not end";
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        return winner;
    }

    // The first `count` UI events the match sent.
    std::vector<std::string> FirstUIEvents(int count) {
        std::vector<std::string> events;
        lua_getglobal(L, "KZR");
        lua_getfield(L, -1, "events");
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isstring(L, -1)) events.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
        return events;
    }

    int SceneStarts() {
        lua_getglobal(L, "FakeScene");
        lua_getfield(L, -1, "starts");
        const int starts = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 2);
        return starts;
    }

    MatchSides sides_;
    int frames_ = 0;
};

// Knock-outs and time overs decide rounds; the loser of each bout makes way for its next member.
TEST_F(MatchScriptTest, RoundsAndBoutsDecideTheMatchAsTheFightsEnd) {
    struct Case {
        const char* name;
        FightStep step;
        std::optional<int> winner;
        std::vector<int32_t> side0Fighters;  // one entry a round
        std::vector<int32_t> side1Fighters;
    };
    const Case cases[] = {
        {"side 1 knocked out in every round",
         [](MatchSides& s) { s.health[1] = -1; },
         0,
         {0, 0, 0, 0, 0, 0},
         {2, 2, 0, 0, 1, 1}},
        {"side 0 behind on health at every time over",
         [](MatchSides& s) { s.health[0] = 500; },
         1,
         {0, 0, 1, 1, 2, 2},
         {2, 2, 2, 2, 2, 2}},
        {"equal health at every time over: each bout a draw",
         [](MatchSides&) {},
         std::nullopt,
         {0, 0, 1, 1, 2, 2},
         {2, 2, 0, 0, 1, 1}},
        {"double knock-outs: each bout a draw",
         [](MatchSides& s) {
             s.health = {-1, -1};
         },
         std::nullopt,
         {0, 0, 1, 1, 2, 2},
         {2, 2, 0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sides_ = MatchSides();
        ASSERT_EQ(Run("FakeScene.starts = 0"), 0);
        EXPECT_EQ(PlayMatch(3, c.step), c.winner);
        EXPECT_EQ(sides_.LoadsOf(0), c.side0Fighters);
        EXPECT_EQ(sides_.LoadsOf(1), c.side1Fighters);
        EXPECT_EQ(SceneStarts(), static_cast<int>(c.side0Fighters.size()))
            << "the scene builds both fighters afresh for every round";
        EXPECT_TRUE(sides_.locked) << "the controls stay locked after the match";
    }
}

// Each round tells the heads-up display its calls in order: the round with its number, the fight,
// then how the round ended.
TEST_F(MatchScriptTest, EachRoundSendsItsCallsToTheDisplayInOrder) {
    const struct {
        const char* name;
        FightStep step;
        const char* ending;
    } cases[] = {
        {"knock-out", [](MatchSides& s) { s.health[1] = -1; }, "RoundEnd ko"},
        {"double knock-out",
         [](MatchSides& s) {
             s.health = {-1, -1};
         },
         "RoundEnd double_ko"},
        {"time over", [](MatchSides&) {}, "RoundEnd time_over"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sides_ = MatchSides();
        ASSERT_EQ(Run("KZR.events = {}"), 0);
        PlayMatch(3, c.step);
        EXPECT_EQ(FirstUIEvents(6), (std::vector<std::string>{"RoundCall 1", "FightCall", c.ending, "RoundCall 2",
                                                              "FightCall", c.ending}));
    }
}

// A bout lasts until a fighter has won the owner setting "Round" of rounds: the value set, which
// keeps until the profile is next saved or loaded (the options page sets 1 to 3).
TEST_F(MatchScriptTest, TheOwnerSettingRoundDecidesTheWinsABoutTakes) {
    const struct {
        int rounds;
        std::vector<int32_t> side1Fighters;  // one entry a round
    } cases[] = {
        {1, {2, 0, 1}},
        {3, {2, 2, 2, 0, 0, 0, 1, 1, 1}},
        {7, {2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rounds);
        sides_ = MatchSides();
        ASSERT_EQ(Run(("OwnerSetting.SetRound(" + std::to_string(c.rounds) + ")").c_str()), 0);
        EXPECT_EQ(PlayMatch(3, [](MatchSides& s) { s.health[1] = -1; }), 0);
        EXPECT_EQ(sides_.LoadsOf(1), c.side1Fighters);
    }
}

// The first round of a bout starts both fighters afresh; the second only resets them, with their
// health restored by the script.
TEST_F(MatchScriptTest, OnlyABoutsFirstRoundStartsTheFightersAfresh) {
    PlayMatch(3, [](MatchSides& s) { s.health[1] = -1; });
    const std::vector<bool> expected = {true, true, false, false, true, true, false, false, true, true, false, false};
    EXPECT_EQ(sides_.afreshStarts, expected);
}

// A time over comes from the round timer: a round of 3 seconds fights for 3 x the countdown
// frames, after the round call.
TEST_F(MatchScriptTest, ATimeOverComesWhenTheRoundTimerRunsOut) {
    int fightFrames = 0;
    PlayMatch(3, [&](MatchSides&) { ++fightFrames; });
    lua_getglobal(L, "GameParams");
    lua_getfield(L, -1, "Player");
    lua_getfield(L, -1, "battle_countdown_frame");
    const int secondFrames = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 3);
    const int rounds = 6;
    EXPECT_NEAR(fightFrames, rounds * 3 * secondFrames, rounds * 2);
}

// A battle scene that cannot get ready stops the match with a clear reason instead of waiting for
// ever: at once when a file of it failed (the scene says which and why), after the frame limit
// when it only never gets ready.
TEST_F(MatchScriptTest, ABattleSceneThatNeverGetsReadyStopsTheMatchWithAnError) {
    const struct {
        const char* scene;
        const char* reason;
        int frames;
    } cases[] = {
        {"FakeScene.broken = true", "the battle scene did not get ready in 1800 frames", 1800},
        {"function FakeScene:IsReady() return false, 'fighter/02.pcs: no such file' end",
         "the battle scene cannot get ready: fighter/02.pcs: no such file", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        ASSERT_EQ(Run(c.scene), 0);
        std::string error;
        PlayMatch(
            3, [](MatchSides&) {}, error);
        EXPECT_EQ(error, c.reason);
        EXPECT_EQ(frames_, c.frames);
    }
}

// ---- The team match of recorded and played-back matches ----

// Knocks the side out in every round.
FightStep KnockOut(int side) {
    return [side](MatchSides& s) { s.health[static_cast<size_t>(side)] = -1; };
}

// The stand-in "Replay" table: each step logs "Name(arguments)@round"; the round time is short;
// a playback's teams, losers by round number and last round come from Replay.recorded.
constexpr const char* kReplayStandIn = R"(
    Replay = { log = {}, recorded = { teams = { {0, 1, 2}, {2, 0, 1} }, losers = {}, last = 3 } }
    local function Log(name, ...)
        Replay.log[#Replay.log + 1] = name .. "(" .. table.concat({...}, ",") .. ")@" .. Battle.Round()
    end
    function Replay.GetReplayRoundTime() return 3 end
    function Replay.InitReplayRecordGame(stage) Log("Game", stage) end
    function Replay.InitReplayRecordAvatar()
        Log("Avatar")
        if not KZR.playback then return end
        for side = 0, 1 do
            Battle.TeamDisband(side)
            for _, fighter in ipairs(Replay.recorded.teams[side + 1]) do
                Battle.TeamAppendMember(side, fighter, side)
            end
            Battle.TeamRestoreRetiredMember(side)
        end
    end
    function Replay.InitReplayRecordRound(phase) Log("Round", phase) end
    function Replay.StartReplayRecord() Log("Start") return 0, 0 end
    function Replay.StopReplayRecord() Log("Stop") return 0, 0 end
    function Replay.GetRoundResult()
        Log("Result")
        local loser = Replay.recorded.losers[Battle.Round()]
        if loser then return 1 - loser, loser end
        return nil, nil
    end
    function Replay.IsReplayRecordFinalRound() Log("Final") return Battle.Round() == Replay.recorded.last end
)";

// The match script with the stand-in "Replay" table.
class TeamMatchScriptTest : public MatchScriptTest {
protected:
    void SetUp() override {
        MatchScriptTest::SetUp();
        ASSERT_EQ(Run(kReplayStandIn), 0) << TakeLog();
    }

    // Plays the team match (a recording of the demo teams, or a playback of Replay.recorded),
    // the step applied on every frame the fighters may move; answers the winner (none for a draw).
    std::optional<int> PlayTeamMatch(bool playback, const FightStep& step) {
        EXPECT_EQ(Run(playback ? "KZR.playback = true" : "KZR.playback = false"), 0);
        std::string error;
        const std::optional<int> winner =
            ResumeMatch(playback ? "return Match.PlayTeamMatch{playback = true, scene = FakeScene}"
                                 : "return Match.PlayTeamMatch{teams = Match.demo_teams, scene = FakeScene}",
                        step, error);
        EXPECT_EQ(error, "");
        return winner;
    }

    // The steps the match took, in order.
    std::vector<std::string> ReplayLog() {
        std::vector<std::string> log;
        lua_getglobal(L, "Replay");
        lua_getfield(L, -1, "log");
        for (int i = 1; lua_rawgeti(L, -1, i), lua_isstring(L, -1); ++i) {
            log.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 3);
        return log;
    }
};

// The steps of a recorded round and of a played-back one, with the round number they run in.
std::vector<std::string> RecordedRound(int round) {
    const std::string at = "@" + std::to_string(round);
    return {"Round(1)" + at, "Start()" + at, "Stop()" + at};
}
std::vector<std::string> PlayedRound(int round) {
    const std::string at = "@" + std::to_string(round);
    return {"Round(0)" + at, "Round(1)" + at, "Start()" + at, "Stop()" + at, "Result()" + at, "Final()" + at};
}

// A recording plays one round a pairing until a team has nobody left: the loser leaves, both after
// a draw, so two teams of three take three to five rounds; the header and teams are written once,
// then each round's state, start and end, the round number running on from 1.
TEST_F(TeamMatchScriptTest, ARecordingPlaysOneRoundAPairingWithItsStepsInEveryRound) {
    const struct {
        const char* name;
        FightStep step;
        std::optional<int> winner;
        std::vector<int32_t> side0;  // one fighter a round
        std::vector<int32_t> side1;
    } cases[] = {
        {"side 1 knocked out in every round", KnockOut(1), 0, {0, 0, 0}, {2, 0, 1}},
        {"equal health at every time over: both leave", [](MatchSides&) {}, std::nullopt, {0, 1, 2}, {2, 0, 1}},
        {"the sides lose in turn",
         [](MatchSides& s) { s.health[static_cast<size_t>(BattleProfile::Instance().round % 2)] = -1; },
         0,
         {0, 0, 1, 1, 2},
         {2, 0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sides_ = MatchSides();
        ASSERT_EQ(Run("Replay.log = {}"), 0);
        EXPECT_EQ(PlayTeamMatch(false, c.step), c.winner);
        EXPECT_EQ(sides_.LoadsOf(0), c.side0);
        EXPECT_EQ(sides_.LoadsOf(1), c.side1);
        std::vector<std::string> expected = {"Game(bg00)@1", "Avatar()@1"};
        for (int round = 1; round <= static_cast<int>(c.side0.size()); ++round) {
            const std::vector<std::string> steps = RecordedRound(round);
            expected.insert(expected.end(), steps.begin(), steps.end());
        }
        EXPECT_EQ(ReplayLog(), expected);
        EXPECT_TRUE(sides_.locked) << "the controls stay locked after the match";
    }
}

// A playback rebuilds the teams from the replay, takes the loser of each round from it (where the
// replay knows none, the round as fought again decides) and ends with the replay's last round.
TEST_F(TeamMatchScriptTest, APlaybackFollowsTheReplaysLosersAndEndsWithItsLastRound) {
    // The fight knocks side 1 out every round; the replay says side 0 lost round 1.
    ASSERT_EQ(Run("Replay.recorded.losers = { [1] = 0 }; Replay.recorded.last = 3"), 0);
    EXPECT_EQ(PlayTeamMatch(true, KnockOut(1)), std::nullopt) << "members are left on both sides";
    EXPECT_EQ(sides_.LoadsOf(0), (std::vector<int32_t>{0, 1, 1}));
    EXPECT_EQ(sides_.LoadsOf(1), (std::vector<int32_t>{2, 2, 0}));
    std::vector<std::string> expected = {"Avatar()@1"};
    for (int round = 1; round <= 3; ++round) {
        const std::vector<std::string> steps = PlayedRound(round);
        expected.insert(expected.end(), steps.begin(), steps.end());
    }
    EXPECT_EQ(ReplayLog(), expected) << "the playback ends with the replay's last round, members left or not";
}

}  // namespace
