// The movies' "game" table: its fallback for names it lacks, one table per movie state, the
// argument conventions, and the battle, result, team and selection functions against the battle
// state, the player controllers and the owner settings.
#include <gtest/gtest.h>

#include <lauxlib.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "battle/battle_profile.h"
#include "fighter/player_port.h"
#include "game/game_table.h"
#include "main_state_fixture.h"
#include "save/owner_setting.h"
#include "ui/external_interface_handler.h"
#include "ui/gfx_dispatcher.h"

namespace game_table_test {
namespace {

using application::BattleProfile;
using application::GFX_Value;
using application::OwnerSetting;
using application::PlayerController;
using application::PlayerPort;

// Answers as the cases spell them: script numbers are 32-bit floats.
std::string Num(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(static_cast<float>(value)));
    return text;
}
std::string Str(const char* text) { return std::string("\"") + text + "\""; }
const std::string kTrue = "true";
const std::string kFalse = "false";

BattleProfile& Profile() { return BattleProfile::Instance(); }
PlayerController& Controller(int side) { return PlayerPort::Instance().Controller(side); }

// The side's team of the fighter ids, the members before the front index retired.
void SetTeam(int side, std::initializer_list<int16_t> ids, uint32_t frontIndex) {
    application::TeamRecord& team = Profile().Side(side).team;
    team = {};
    for (int16_t id : ids) team.members[team.count++].fighterId = id;
    team.frontIndex = frontIndex;
}

// The winner side 1 (more won rounds, both teams with members left) with ids 10, 11, 12.
void SetWinnerTeam(uint32_t frontIndex) {
    SetTeam(0, {20, 21}, 0);
    SetTeam(1, {10, 11, 12}, frontIndex);
    Profile().Side(0).singleBattleWins = 1;
    Profile().Side(1).singleBattleWins = 2;
}

// The winner side 1's bonus values; the others stay 0.
void SetWinnerBonuses(int32_t health, int32_t time, uint32_t bestCombo) {
    SetWinnerTeam(0);
    BattleProfile::SideRecord& winner = Profile().Side(1);
    winner.healthBonus = health;
    winner.timeBonus = time;
    winner.bestComboScore = bestCombo;
}

// Records every UI event it hears.
class EventLog final : public application::GFX_dispatcherHook {
public:
    EventLog() { JoinUIEvents(); }
    void Dispatch(const char* name, const GFX_Value* values, int count) override {
        names.push_back(name);
        arguments.emplace_back(values, values + count);
    }
    std::vector<std::string> names;
    std::vector<std::vector<GFX_Value>> arguments;
};

// One call of a "game" function after the setup, and its answer.
struct Case {
    const char* call;
    std::function<void()> setup;
    std::string answer;
};

// The main state (which holds GameConfig) with "game" registered; the battle state, both player
// controllers and the owner settings back at their start around every case.
class GameTableTest : public script_test::MainStateTest {
protected:
    void SetUp() override {
        MainStateTest::SetUp();
        ResetWorld();
        ASSERT_TRUE(application::RegisterGameTable(*state_));
    }
    void TearDown() override {
        ResetWorld();
        MainStateTest::TearDown();
    }

    static void ResetWorld() {
        BattleProfile& profile = Profile();
        profile.Side(0) = profile.Side(1) = {};
        profile.round = 0;
        profile.remainingTime = 0;
        profile.timerFrozen = false;
        for (int side = 0; side < 2; ++side) {
            PlayerController& controller = Controller(side);
            controller.LoadCommandTable(PlayerController::kNoFighter, 0, false);
            controller.health = {};
            controller.guardGauge = {};
            controller.hdGauge = {};
            controller.powerGauge = {};
            controller.styleLevel = 0;
        }
        OwnerSetting::Instance().SetRound(OwnerSetting::kDefaultRound);
    }

    // The first result of "return game." + call in the state, spelled as the cases spell it; an
    // error gives "error: " and its message without the chunk's place.
    static std::string Answer(lua_State* L, const std::string& call) {
        const int top = lua_gettop(L);
        const std::string code = "return game." + call;
        std::string answer;
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            const std::string message = lua_tostring(L, -1);
            const size_t where = message.find("]:1: ");
            answer = "error: " + (where == std::string::npos ? message : message.substr(where + 5));
        } else if (lua_type(L, -1) == LUA_TNUMBER) {
            answer = Num(lua_tonumber(L, -1));
        } else if (lua_type(L, -1) == LUA_TBOOLEAN) {
            answer = lua_toboolean(L, -1) ? kTrue : kFalse;
        } else if (lua_type(L, -1) == LUA_TSTRING) {
            answer = Str(lua_tostring(L, -1));
        } else {
            answer = luaL_typename(L, -1);
        }
        lua_settop(L, top);
        return answer;
    }
    std::string Answer(const std::string& call) { return Answer(L, call); }

    void RunCases(std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            ResetWorld();
            if (c.setup) c.setup();
            EXPECT_EQ(Answer(c.call), c.answer) << c.call;
        }
    }

    // Runs the Lua checks; a failed assert or error is reported with its message.
    void Check(const char* code) { EXPECT_EQ("", ErrorOf(code)) << code; }
};

// ---- the table ----

// A name the table lacks reads, through the metatable only, as a new function that answers 1.
TEST_F(GameTableTest, ANameTheTableLacksReadsAsANewFunctionAnsweringOne) {
    Check(R"(
        assert(game.NoSuchFunction() == 1)
        assert(select("#", game.NoSuchFunction("any", 2)) == 1)
        assert(rawget(game, "NoSuchFunction") == nil)
        local first, second = game.NoSuchFunction, game.NoSuchFunction
        assert(type(first) == "function" and not rawequal(first, second))
        assert(type(rawget(game, "GetRoundTime")) == "function")
        assert(package.loaded.game == game))");
}

// Two movie states hold two tables: what one screen script stores is not seen by the other.
TEST_F(GameTableTest, EachMovieStateHasATableOfItsOwn) {
    vorlin::VrRefCountablePtr<application::LuaState> other = application::LuaState::Create();
    ASSERT_TRUE(other);
    ASSERT_TRUE(application::RegisterGameTable(*other));
    Check("game.Stored = 5");
    EXPECT_EQ(Answer("Stored"), Num(5));
    EXPECT_EQ(Answer(other->MainState(), "Stored"), "function") << "the fallback answers in the other state";
    EXPECT_EQ(Answer(other->MainState(), "GetSingleBattleMaxWinCount()"), Num(2));
}

// Lenient reads take numbers and numeric strings and read anything else as 0; strict reads raise
// Lua's argument error for a value that is no number, an absent one included.
TEST_F(GameTableTest, LenientAndStrictArgumentReads) {
    const auto gauges = [] {
        Controller(0).powerGauge.stockLimit = 4;
        Controller(1).powerGauge.stockLimit = 1;
        SetTeam(0, {5}, 0);
        SetTeam(1, {6, 7}, 0);
    };
    RunCases({
        {"GetTeamMemberCount('1')", gauges, Num(2)},
        {"GetTeamMemberCount(1.9)", gauges, Num(2)},
        {"GetTeamMemberCount({})", gauges, Num(1)},
        {"GetTeamMemberCount()", gauges, Num(1)},
        {"GetPowerGaugeMAXStock('1')", gauges, Num(2)},
        {"GetPowerGaugeMAXStock(3)", gauges, Num(2)},
        {"GetPowerGaugeMAXStock('x')", gauges,
         "error: bad argument #1 to 'GetPowerGaugeMAXStock' (number expected, got string)"},
        {"GetAvailableTeamMemberCount()", gauges,
         "error: bad argument #1 to 'GetAvailableTeamMemberCount' (number expected, got no value)"},
        {"GetAvailableTeamMember(1)", gauges,
         "error: bad argument #2 to 'GetAvailableTeamMember' (number expected, got no value)"},
    });
}

// Masked functions use a side's lowest bit: 2 reads as side 0, 3 and -1 as side 1.
TEST_F(GameTableTest, MaskedFunctionsUseTheSidesLowestBit) {
    const auto teams = [] {
        SetTeam(0, {5}, 0);
        SetTeam(1, {6, 7, 8}, 1);
        Controller(0).guardGauge.value = 10;
        Controller(1).guardGauge.value = 50;
    };
    RunCases({
        {"GetTeamMemberCount(3)", teams, Num(3)},
        {"GetTeamMemberCount(-1)", teams, Num(3)},
        {"GetTeamMemberCount(2)", teams, Num(1)},
        {"GetTeamMember(3, 1)", teams, Num(7)},
        {"GetAvailableTeamMemberCount(3)", teams, Num(2)},
        {"GetFighterGuard(3)", teams, Num(0.5)},
    });
}

// ---- battle and result queries ----

// The round timer, the gauges and the round: frozen time, zero and negative health, the last
// members' round, and the unmasked sides' empty answer outside 0 and 1.
TEST_F(GameTableTest, BattleQueriesReadTheTimerTheGaugesAndTheRound) {
    const auto health = [](int32_t current, int32_t maximum) {
        return [=] {
            Controller(1).health = {current, maximum};
            Controller(0).health = {500, 1000};
        };
    };
    const auto styled = [](int32_t fighter) {
        return [=] {
            Controller(1).LoadCommandTable(fighter, 0, false);
            Controller(1).styleLevel = 3;
        };
    };
    const auto lastMembers = [](uint32_t front0) {
        return [=] {
            Profile().round = 3;
            SetTeam(0, {0, 1, 2}, front0);
            SetTeam(1, {0, 1, 2}, 2);
        };
    };
    RunCases({
        {"GetRoundTime()",
         [] {
             Profile().remainingTime = 30 * BattleProfile::kTimeOne;
             Profile().timerFrozen = true;
         },
         Num(-1)},
        {"GetRoundTime()", [] { Profile().remainingTime = 30 * BattleProfile::kTimeOne + 100; }, Num(30)},
        {"GetFighterHealth(1)", health(250, 1000), Num(0.25)},
        {"GetFighterHealth(1)", health(1200, 1000), Num(1.2)},
        {"GetFighterHealth(1)", health(0, 0), Num(0)},
        {"GetFighterHealth(1)", health(-1, 1000), Num(0)},
        {"GetFighterHealth(2)", health(250, 1000), Num(0)},
        {"GetFighterHealth(-1)", health(250, 1000), Num(0)},
        {"GetFighterGuard(1)",
         [] {
             Controller(1).guardGauge.value = 30;
             Controller(1).guardGauge.baseMaximum = 120;
         },
         Num(0.25)},
        {"GetPowerGaugeMAXStock(1)", [] { Controller(1).powerGauge.stockLimit = 2; }, Num(3)},
        {"GetPlayerPowerValue(1)",
         [] {
             Controller(1).powerGauge = {50, 2, 3};
         },
         Num(2.5)},
        {"GetPlayerPowerValue(3)",
         [] {
             Controller(1).powerGauge = {50, 2, 3};
         },
         Num(0)},
        {"GetPlayerCCValue(1)",
         [] {
             Controller(1).hdGauge.value = 30;
             Controller(1).hdGauge.displayMaximum = 60;
         },
         Num(0.5)},
        {"GetPlayerCCValue(1)",
         [] {
             Controller(1).hdGauge.value = 30;
             Controller(1).hdGauge.displayMaximum = 0;
         },
         Num(0)},
        {"GetCCGaugeMAXNum(1)", [] { Controller(1).hdGauge.roundMaximum = 250; }, Num(2.5)},
        {"GetCCGaugeMAXNum(2)", [] { Controller(0).hdGauge.roundMaximum = 250; }, Num(0)},
        {"GetSpecialItemVisible(1)", styled(14), kTrue},
        {"GetSpecialItemVisible(1)", styled(0), kFalse},
        {"GetSpecialItemNum(1)", styled(14), Num(3)},
        {"GetSpecialItemNum(1)", styled(0), Num(0)},
        {"GetRoundCount()", lastMembers(2), Num(0)},
        {"GetRoundCount()", lastMembers(1), Num(3)},
        {"GetSingleBattleWinCount(1)", [] { Profile().Side(1).singleBattleWins = 2; }, Num(2)},
        {"GetSingleBattleWinCount(2)", [] { Profile().Side(0).singleBattleWins = 2; }, Num(0)},
    });
}

// The rounds to win are the owner setting "Round", kept within 1 to 3 (else 2).
TEST_F(GameTableTest, TheMaximumWinCountIsTheOwnerSettingRound) {
    const struct {
        int32_t setting;
        int32_t answer;
    } cases[] = {{1, 1}, {3, 3}, {0, 2}, {4, 2}, {-1, 2}};
    for (const auto& c : cases) {
        OwnerSetting::Instance().SetRound(c.setting);
        EXPECT_EQ(Answer("GetSingleBattleMaxWinCount()"), Num(c.answer)) << c.setting;
    }
}

// The winner's team in presentation order, its bonuses capped, the total capped, the rank's
// letter, and the loser's team for a continue.
TEST_F(GameTableTest, ResultQueriesReadTheWinnerAndTheLoser) {
    const auto front = [](uint32_t frontIndex) { return [=] { SetWinnerTeam(frontIndex); }; };
    const auto bonuses = [](int32_t health, int32_t time, uint32_t bestCombo) {
        return [=] { SetWinnerBonuses(health, time, bestCombo); };
    };
    RunCases({
        {"GetBattleWinnerPlayerId()", front(1), Num(1)},
        {"GetBattleWinnerTeamMemberCount()", front(1), Num(3)},
        // One retired member: the two left first, then the retired one.
        {"GetBattleWinnerTeamMember(0)", front(1), Num(11)},
        {"GetBattleWinnerTeamMember(1)", front(1), Num(12)},
        {"GetBattleWinnerTeamMember(2)", front(1), Num(10)},
        {"GetBattleWinnerTeamMember(3)", front(1), Num(11)},
        {"GetBattleWinnerTeamMember(5)", front(1), Num(-1)},
        // Nobody left: positions 2, 0, 1.
        {"GetBattleWinnerTeamMember(0)", front(3), Num(12)},
        {"GetBattleWinnerTeamMember(1)", front(3), Num(10)},
        {"GetBattleWinnerTeamMember(2)", front(3), Num(11)},
        {"GetBattleScoreLifeBonusPoint()", bonuses(50'000'000, 60'000'000, 0), Num(50'000'000)},
        {"GetBattleScoreTimeBonusPoint()", bonuses(50'000'000, 60'000'000, 0), Num(60'000'000)},
        {"GetBattleScoreTotalPoint()", bonuses(50'000'000, 60'000'000, 0), Num(99'999'999)},
        {"GetBattleScoreTotalPoint()", bonuses(1'000, 2'000, 3'000), Num(6'000)},
        {"GetBattleScoreMaxComboCount()", bonuses(0, 0, 120'000'000), Num(99'999'999)},
        {"GetBattleScoreMaxComboCount()", bonuses(0, 0, 120), Num(120)},
        {"GetBattleResultRank()", bonuses(50'000, 0, 0), Str("C")},
        {"GetBattleResultRank()", bonuses(150'000, 0, 0), Str("B")},
        {"GetBattleResultRank()", bonuses(250'000, 0, 0), Str("A")},
        {"GetBattleResultRank()", bonuses(350'000, 0, 0), Str("S")},
        {"GetBattleResultRank()", bonuses(450'000, 0, 0), Str("SS")},
        {"IsPlayContinueService('any', 3)", nullptr, kTrue},
        {"StartContinueTimer()", nullptr, kTrue},
        {"StopContinueTimer()", nullptr, kTrue},
        {"StartContinueServiceTimer()", nullptr, kTrue},
        {"GetContenueMemberCount()", front(1), Num(2)},
        {"GetContenueMember(1)", front(1), Num(21)},
        {"GetContenueMember(2)", front(1), Num(-1)},
        {"GetContenueMember(-1)", front(1), Num(-1)},
    });
}

// ---- teams and selection ----

// Both teams, the members not yet retired, and the selection grid's tables of the main state.
TEST_F(GameTableTest, TeamFunctionsReadBothTeamsAndTheSelectionGrid) {
    const auto teams = [] {
        SetTeam(0, {4}, 0);
        SetTeam(1, {6, 7, 8}, 2);
    };
    ASSERT_EQ(Run(R"(GameConfig = { CharacterSelectTable = { [2] = 7 },
                                     CharacterSelectMapTableReverseSide = { [2] = 9 } })"),
              0);
    RunCases({
        {"GetTeamMemberCount(1)", teams, Num(3)},
        {"GetPlayerDecisionInfo(1)", teams, Num(3)},
        {"GetTeamMemberCount()", teams, Num(1)},
        {"GetTeamMember(1, 2)", teams, Num(8)},
        {"GetTeamMember(1, 3)", teams, Num(-1)},
        {"GetTeamMember(1, -1)", teams, Num(-1)},
        {"GetPlayerSelectCharacter(1, 0)", teams, Num(6)},
        {"GetPlayerSelectCharacter(1, -1)", teams, Num(-1)},
        {"GetAvailableTeamMemberCount(1)", teams, Num(1)},
        {"GetAvailableTeamMember(1, 0)", teams, Num(8)},
        {"GetAvailableTeamMember(1, 1)", teams, Num(-1)},
        {"GetAvailableTeamMember(0, 0)", teams, Num(4)},
        {"GetCharacterTable(2)", nullptr, Num(7)},
        {"GetCharacterTable(5)", nullptr, Num(0)},
        {"GetReversideCharacter(2)", nullptr, Num(9)},
        {"GetReversideCharacter(5)", nullptr, Num(0)},
    });
}

// SetUICurrentAvatar writes the masked side's cursor and broadcasts the side as given.
TEST_F(GameTableTest, SetUICurrentAvatarWritesTheMaskedSideAndBroadcastsTheSideAsGiven) {
    EventLog log;
    Profile().Side(0).uiCurrentAvatar = 4;
    Check("assert(select('#', game.SetUICurrentAvatar(3, 7)) == 0)");
    EXPECT_EQ(Profile().Side(1).uiCurrentAvatar, 7);
    EXPECT_EQ(Profile().Side(0).uiCurrentAvatar, 4);
    ASSERT_EQ(log.names, std::vector<std::string>{"NodeEventCharaSelCurrentAvatar"});
    EXPECT_EQ(log.arguments[0], std::vector<GFX_Value>{GFX_Value(3.0)});
}

// Through the movie bridge a strict read's error is logged and the call answers null; the next
// call works.
TEST_F(GameTableTest, AStrictReadErrorThroughTheBridgeIsLoggedAndPlayGoesOn) {
    SetTeam(0, {4, 5}, 0);
    auto bridge = application::ExternalInterfaceHandler::Create(state_);
    ASSERT_TRUE(bridge);
    const auto failed = bridge->Call("game.GetAvailableTeamMemberCount", nullptr, 0, "hud.gfx");
    EXPECT_EQ(failed.tag, uikit::ValueTag::null);
    const std::string log = TakeLog();
    EXPECT_NE(log.find("bad argument #1 to '?' (number expected, got no value)"), std::string::npos) << log;
    EXPECT_NE(log.find("external call game.GetAvailableTeamMemberCount failed"), std::string::npos) << log;
    const auto answered = bridge->Call("game.GetTeamMemberCount", nullptr, 0, "hud.gfx");
    EXPECT_EQ(answered.tag, uikit::ValueTag::number);
    EXPECT_EQ(answered.number, 2.0);
}

}  // namespace
}  // namespace game_table_test
