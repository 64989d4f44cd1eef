// The demo's team match of recorded and played-back matches (Match.PlayTeamMatch) on the real
// "Battle" library and battle profile, with player sides whose health each case steers and a
// stand-in "Replay" table that logs its steps: one round a pairing, the loser (both after a draw)
// leaving, the round number running on, the replay steps at their points of every round, and a
// playback that follows the replay's losers and ends with its last round.
#include <gtest/gtest.h>

#include <lauxlib.h>

#include <array>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "battle/battle_libraries.h"
#include "battle/battle_profile.h"
#include "core/input_tree.h"
#include "main_state_fixture.h"
#include "save/owner_setting.h"
#include "save/save_libraries.h"

namespace {

using application::BattleProfile;
using application::BattleSides;

constexpr int32_t kFullHealth = 1000;
constexpr int kFrameLimit = 200000;

// Player sides that keep each fighter's health and the fighters loaded.
class TeamSides final : public BattleSides {
public:
    void LoadFighter(int side, int32_t fighterId, int32_t, bool) override {
        loads[static_cast<size_t>(side)].push_back(fighterId);
    }
    void StartFighter(int side, bool afresh) override {
        if (afresh) health[static_cast<size_t>(side)] = kFullHealth;
    }
    void SetControlsLocked(bool on) override { locked = on; }
    bool AreControlsLocked() const override { return locked; }
    Health FighterHealth(int side) const override { return {health[static_cast<size_t>(side & 1)], kFullHealth}; }
    void RestoreHealth(int side) override { health[static_cast<size_t>(side & 1)] = kFullHealth; }

    std::array<int32_t, 2> health{kFullHealth, kFullHealth};
    bool locked = true;
    std::array<std::vector<int32_t>, 2> loads;
};

// What a case does to the fighters on each frame of a fight, by the round number.
using FightStep = std::function<void(TeamSides&, int round)>;

// Knocks the side out in every round.
FightStep KnockOut(int side) {
    return [side](TeamSides& s, int) { s.health[static_cast<size_t>(side)] = -1; };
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

class TeamMatchScriptTest : public script_test::MainStateTest {
protected:
    void SetUp() override {
        MainStateTest::SetUp();
        BattleProfile::InstallSides(&sides_);
        state_->RegisterLibrary("Battle", application::kBattleLibraryEntries);
        state_->RegisterLibrary("OwnerSetting", application::kOwnerSettingLibraryEntries);
        lua_settop(L, 0);
        RunDataFile("script/game_params.lua");
        RunDataFile("script/match.lua");
        BattleProfile::Instance().ReadCountdownFrames(L);
        ASSERT_EQ(Run(R"(
            FakeScene = { running = false }
            function FakeScene:Start() self.running = true end
            function FakeScene:IsRunning() return self.running end
            function FakeScene:IsReady() return self.running end
            function FakeScene:Dispose() self.running = false end
            KZR = { playback = false }
            function KZR.UIEvent() end)"),
                  0);
        ASSERT_EQ(Run(kReplayStandIn), 0) << TakeLog();
    }
    void TearDown() override {
        BattleProfile::InstallSides(nullptr);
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

    // Plays the team match (a recording of the demo teams, or a playback of Replay.recorded),
    // the step applied on every frame the fighters may move; answers the winner (none for a draw).
    std::optional<int> PlayTeamMatch(bool playback, const FightStep& step) {
        EXPECT_EQ(Run(playback ? "KZR.playback = true" : "KZR.playback = false"), 0);
        lua_State* match = lua_newthread(L);
        const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
        const std::string chunk = playback ? "return Match.PlayTeamMatch{playback = true, scene = FakeScene}"
                                           : "return Match.PlayTeamMatch{teams = Match.demo_teams, scene = FakeScene}";
        EXPECT_EQ(luaL_loadstring(match, chunk.c_str()), 0);
        std::optional<int> winner;
        int frames = 0;
        for (; frames < kFrameLimit; ++frames) {
            const int status = lua_resume(match, 0);
            if (status == 0) {
                EXPECT_FALSE(lua_gettop(match) >= 2 && lua_isstring(match, -1)) << lua_tostring(match, -1);
                if (lua_isnumber(match, 1)) winner = static_cast<int>(lua_tointeger(match, 1));
                break;
            }
            if (status != LUA_YIELD) {
                ADD_FAILURE() << lua_tostring(match, -1);
                break;
            }
            if (!sides_.locked) step(sides_, BattleProfile::Instance().round);
            BattleProfile::Instance().OnInput(application::InputRoot::Instance());
        }
        EXPECT_LT(frames, kFrameLimit) << "the match did not end";
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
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

    TeamSides sides_;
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
        {"equal health at every time over: both leave", [](TeamSides&, int) {}, std::nullopt, {0, 1, 2}, {2, 0, 1}},
        {"the sides lose in turn",
         [](TeamSides& s, int round) { s.health[static_cast<size_t>(round % 2)] = -1; },
         0,
         {0, 0, 1, 1, 2},
         {2, 0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sides_ = TeamSides();
        ASSERT_EQ(Run("Replay.log = {}"), 0);
        EXPECT_EQ(PlayTeamMatch(false, c.step), c.winner);
        EXPECT_EQ(sides_.loads[0], c.side0);
        EXPECT_EQ(sides_.loads[1], c.side1);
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
    EXPECT_EQ(sides_.loads[0], (std::vector<int32_t>{0, 1, 1}));
    EXPECT_EQ(sides_.loads[1], (std::vector<int32_t>{2, 2, 0}));
    std::vector<std::string> expected = {"Avatar()@1"};
    for (int round = 1; round <= 3; ++round) {
        const std::vector<std::string> steps = PlayedRound(round);
        expected.insert(expected.end(), steps.begin(), steps.end());
    }
    EXPECT_EQ(ReplayLog(), expected) << "the playback ends with the replay's last round, members left or not";
}

}  // namespace
