// GameParams.Player: keys read, missing keys read as 0 or kept, and logged; the per-fighter
// tables; what the controllers take from them; the continue-service handicaps; the "AnimTest"
// library.
#include "fighter/game_params.h"

#include <gtest/gtest.h>

#include "battle/match/battle_profile.h"
#include "main_state_fixture.h"
#include "player_side_fixture.h"
#include "sparse_lua_list.h"

namespace player_side_test {
namespace {

class GameParamsTest : public PlayerSideTest {
protected:
    void SetUp() override {
        PlayerSideTest::SetUp();
        script_.SetUp();
    }
    void TearDown() override {
        application::ResetGamePlayerParams();
        script_.TearDown();
        PlayerSideTest::TearDown();
    }
    // Runs the script, then loads the parameters; answers the log of the load.
    std::string Load(const char* script) {
        script_.Run(script);
        script_.TakeLog();
        application::LoadGameParams(*script_.State());
        return script_.TakeLog();
    }
    lua_State* L() { return script_.State()->MainState(); }

    // The script fixture's state set up as the main state, driven from this fixture.
    class Script final : public script_test::MainStateTest {
    public:
        void TestBody() override {}
        using MainStateTest::ErrorOf;
        using MainStateTest::Run;
        using MainStateTest::SetUp;
        using MainStateTest::TakeLog;
        using MainStateTest::TearDown;
        application::LuaState* State() { return state_.Get(); }
    } script_;
};

const application::PlayerParams& Params() { return application::GamePlayerParams(); }

// Numbers and integers the script lacks read 0; the kept keys (distances, gauge maxima, push-back,
// key-record limit, boss handicaps) keep their initial values.
TEST_F(GameParamsTest, MissingKeysReadZeroOrKeepTheirInitialValueAndAreLoggedOnce) {
    const std::string log = Load(
        "GameParams = { Player = { score_combo = 250, hitback_param = 'x', stun_block_time = 12.9, "
        "default_stun_hardiness = '80' } }");
    EXPECT_EQ(250, Params().scoreCombo);
    EXPECT_EQ(0.0f, Params().hitbackParam);  // present but no number: 0
    EXPECT_EQ(12, Params().stunBlockTime);
    EXPECT_EQ(80.0f, Params().defaultStunHardiness);
    // Missing numbers and integers.
    EXPECT_EQ(0, Params().guardHardinessRecoveryInterval);
    EXPECT_EQ(0.0f, Params().ccPowerConsumeSpeed);
    EXPECT_EQ(0.0f, Params().maxCCPowerBattleOrder[2]);
    EXPECT_EQ(0, Params().recoveryHealthValue[0]);
    // Missing kept keys.
    EXPECT_EQ(100.0f, Params().defaultGuardHardiness);
    EXPECT_EQ(600, Params().keyRecordLimitFrame);
    EXPECT_EQ(1.0f, Params().aiBossAttackHandicap);
    EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
    // The zeroed keys are named first, the kept ones after.
    const size_t zeroed = log.find("guard_hardiness_recovery_interval");
    const size_t kept = log.find("default_guard_hardiness");
    EXPECT_NE(zeroed, std::string::npos) << log;
    EXPECT_LT(zeroed, log.find("(read as 0)")) << log;
    EXPECT_LT(log.find("(read as 0)"), kept) << log;
    EXPECT_NE(kept, std::string::npos) << log;
    EXPECT_EQ(log.find("score_combo"), std::string::npos) << log;

    // Without the table every key is missing.
    EXPECT_NE(Load("GameParams = {}").find("GameParams.Player is missing"), std::string::npos);
    EXPECT_EQ(0, Params().scoreCombo);
    EXPECT_EQ(0.9f, Params().hitbackParam);
    EXPECT_EQ(100.0f, Params().defaultGuardHardiness);
}

// The engine reads the tables raw: an "__index" a data file left on them never runs.
TEST_F(GameParamsTest, TheTablesAreReadWithoutTheirMetamethods) {
    const char* const touch = "local function touch() touched = true return {score_combo = 7} end\n";
    const std::string withPlayerMetatable =
        std::string(touch) + "GameParams = {Player = setmetatable({score_combo = 250}, {__index = touch})}";
    EXPECT_EQ(Load(withPlayerMetatable.c_str()).find("score_combo"), std::string::npos);
    EXPECT_EQ(250, Params().scoreCombo);
    EXPECT_NE(Load((std::string(touch) + "GameParams = setmetatable({}, {__index = touch})").c_str())
                  .find("GameParams.Player is missing"),
              std::string::npos);
    EXPECT_EQ(0, Params().scoreCombo);
    EXPECT_EQ(script_.ErrorOf("assert(touched == nil)"), "");
}

// An interval read as 0 is no fault: the guard gauge recovers from the first frame after damage
// (with the interval of 60 it would wait).
TEST_F(GameParamsTest, AMissingRecoveryIntervalLetsTheGaugesRecoverAtOnce) {
    for (auto [script, recovered] :
         {std::pair{"GameParams = { Player = { guard_hardiness_recovery_speed = 2 } }", 92.0f},
          {"GameParams = { Player = { guard_hardiness_recovery_speed = 2, "
           "guard_hardiness_recovery_interval = 60 } }",
           90.0f}}) {
        Load(script);
        PlayerController& side = Side(0);
        side.InitializeGauges();
        side.StartRound();
        side.guardGauge.Reset();
        side.guardGauge.Damage(10);
        Frame();
        EXPECT_EQ(recovered, side.guardGauge.value) << script;
    }
}

TEST_F(GameParamsTest, PerFighterTablesSkipBadKeysAndCoefficientsReadNonPositiveAsOne) {
    Load(
        "GameParams = { Player = { guard_hardiness = { [3] = 80, ['4'] = 70, [38] = 5, [-1] = 5, [5] = 'x' },"
        "  style_change_attack_power_coef = { [2] = { 1.5, 0, 2.5 } },"
        "  style_change_armor_power_coef = { [2] = 0.5, [40] = 3 } } }");
    EXPECT_EQ(80.0f, Params().guardHardiness[3].value_or(-1));
    EXPECT_EQ(70.0f, Params().guardHardiness[4].value_or(-1));
    EXPECT_FALSE(Params().guardHardiness[5].has_value());
    EXPECT_EQ((std::vector<float>{1.5f, 1.0f, 2.5f}), Params().styleChangeAttackPowerCoef[2]);

    // Three attack values and one armour value: three pairs, all with that armour.
    PlayerController& side = Side(0);
    side.LoadCommandTable(2, 1, false);
    ASSERT_EQ(3u, side.styleCoefficients.size());
    EXPECT_EQ(0.5f, side.styleCoefficients[2].armour);
    EXPECT_EQ(2.5f, side.styleCoefficients[2].attack);
    EXPECT_EQ(2.0f, side.GetStyleCoefficients().armour);  // a divisor: 1 / 0.5
    side.RaiseStyleLevel(10);
    side.RaiseStyleLevel(10);
    side.RaiseStyleLevel(10);
    EXPECT_EQ(2u, side.styleLevel);
    side.LoadCommandTable(3, -1, false);
    EXPECT_EQ(80, side.guardGauge.baseMaximum);
    EXPECT_EQ(0, side.ColourSlot());
}

// A coefficient table ends before its first nil, whatever its length says; a fighter's coefficients
// over all its pairs are held to their limit, beyond which the parameters are refused.
TEST_F(GameParamsTest, CoefficientListsAreWalkedAndHeldToTheirLimit) {
    Load(("GameParams = { Player = { style_change_attack_power_coef = { [2] = " +
          script_test::SparseLuaList("1.5", 20) + " } } }")
             .c_str());
    EXPECT_EQ((std::vector<float>{1.5f, 1.5f}), Params().styleChangeAttackPowerCoef[2]);

    const char* const kRefused =
        "\"script/game_params.lua\": GameParams.Player.style_change_armor_power_coef[3] has more than 256 entries";
    const struct {
        const char* pairs;  // the pairs of style_change_armor_power_coef, `list` holding `n` coefficients
        int n;
        bool refused;
    } cases[] = {
        {"[3] = list", 256, false},
        {"[3] = list", 257, true},
        {"[3] = list, ['3'] = 2", 256, true},
    };
    for (const auto& c : cases) {
        const std::string script = "local list = {} for i = 1, " + std::to_string(c.n) +
                                   " do list[i] = 2 end GameParams = { Player = { style_change_armor_power_coef = { " +
                                   c.pairs + " } } }";
        const std::string log = Load(script.c_str());
        EXPECT_EQ(log.find(kRefused) != std::string::npos, c.refused) << script << "\n" << log;
        EXPECT_EQ(256u, Params().styleChangeArmorPowerCoef[3].size()) << script;
    }
}

TEST_F(GameParamsTest, TheBattleOrderPicksTheRoundLimits) {
    Load(
        "GameParams = { Player = { max_skill_power_stock_battle_order_1 = 1, max_skill_power_stock_battle_order_2 = 2,"
        " max_skill_power_stock_battle_order_3 = 4, max_cc_power_battle_order_1 = 10,"
        " max_cc_power_battle_order_2 = 20, max_cc_power_battle_order_3 = 30 } }");
    for (auto [left, stocks, hd] : {std::tuple{3, 1u, 10.0f}, {2, 2u, 20.0f}, {1, 4u, 30.0f}, {0, 4u, 30.0f}}) {
        services.membersLeft[0] = left;
        Side(0).powerGauge.stocks = 9;
        Side(0).StartRound();
        EXPECT_EQ(stocks, Side(0).powerGauge.stocks) << left;
        EXPECT_EQ(hd, Side(0).hdGauge.roundMaximum) << left;
    }
}

TEST_F(GameParamsTest, ContinueServiceHelpsTheHumanSideOnTheFirstRound) {
    Load("GameParams = { Player = { service_attack_handicap = 0.5, service_damage_handicap = 1.5 } }");
    services.gameStates[1] = 1;  // side 1 is the human side
    script_.Run("KZR = { ContinueService = 2 }");
    port.ApplyRoundHandicaps();
    EXPECT_EQ(1.5f, port.AttackRate(1));
    EXPECT_EQ(0.0f, port.DefenceRate(1));
    EXPECT_EQ(1.0f, port.AttackRate(0));

    script_.Run("KZR.ContinueService = 1");
    port.ApplyRoundHandicaps();
    EXPECT_EQ(250, Side(0).health.current);
    EXPECT_EQ(1.0f, port.AttackRate(1));

    script_.Run("KZR.ContinueService = 0");
    port.ApplyRoundHandicaps();
    EXPECT_EQ(100.0f, Side(1).hdGauge.value);
    EXPECT_EQ(3u, Side(1).powerGauge.stocks);

    services.gameStates[0] = 1;  // both human: no service
    Side(0).health.current = 1000;
    script_.Run("KZR.ContinueService = 1");
    port.ApplyRoundHandicaps();
    EXPECT_EQ(1000, Side(0).health.current);
}

// The side counts modulo 2; a fighter id outside 0 to 37 loads no fighter and the team takes a
// random pick in its place; missing arguments read 0.
TEST_F(GameParamsTest, AnimTestTakesTheSideModuloTwoAndAnyFighterId) {
    Load("GameParams = { Player = {} }");
    struct Case {
        const char* call;
        int side;
        int32_t fighter;   // the controller's fighter afterwards
        bool substituted;  // the team's first member is a random pick
    } cases[] = {
        {"AnimTest.SetAvatar(1, 10, 2)", 1, 10, false},
        {"AnimTest.SetAvatar(3, 11, 2)", 1, 11, false},
        {"AnimTest.SetAvatar(-1, 12)", 1, 12, false},
        {"AnimTest.SetAvatar(-2, 13)", 0, 13, false},
        {"AnimTest.SetAvatar(0, 38)", 0, PlayerController::kNoFighter, true},
        {"AnimTest.SetAvatar(1, -5)", 1, PlayerController::kNoFighter, true},
        {"AnimTest.SetAvatar()", 0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ("", script_.ErrorOf(c.call)) << c.call;
        EXPECT_EQ(c.fighter, Side(c.side).FighterId()) << c.call;
        const application::TeamMember& first = application::BattleProfile::Instance().Side(c.side).team.members[0];
        EXPECT_EQ(c.substituted, first.substituted) << c.call;
        if (!c.substituted) {
            EXPECT_EQ(c.fighter, first.fighterId) << c.call;
        }
        const std::string get = "fighter = AnimTest.GetAvatar(" + std::to_string(c.side + 2) + ")";
        script_.Run(get.c_str());
        lua_getglobal(L(), "fighter");
        EXPECT_EQ(c.fighter, lua_tonumber(L(), -1)) << c.call;
        lua_pop(L(), 1);
    }
    EXPECT_NE(script_.ErrorOf("AnimTest.SetAvatar('left', 1)").find("number expected"), std::string::npos);
    for (int side = 0; side < 2; ++side) application::BattleProfile::Instance().Side(side).team = {};
}

TEST_F(GameParamsTest, SetAvatarGivesTheSideATeamOfTheFighterAndTwoRandomPicks) {
    Load("GameParams = { Player = {} }");
    application::TeamRecord& team = application::BattleProfile::Instance().Side(1).team;
    EXPECT_EQ("", script_.ErrorOf("AnimTest.SetAvatar(1, 30, 2)"));
    ASSERT_EQ(3u, team.count);
    EXPECT_EQ(0u, team.frontIndex);  // every member is still to fight
    EXPECT_EQ(30, team.members[0].fighterId);
    EXPECT_FALSE(team.members[0].substituted);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(2, team.members[i].colour) << i;
    for (size_t i : {1u, 2u}) {
        EXPECT_TRUE(team.members[i].substituted);
        EXPECT_NE(6, application::TeamRecord::BaseFighter(team.members[i].fighterId));
    }
    EXPECT_EQ(3, application::PlayerSideServices().MembersLeft(1));
    team = {};
}

}  // namespace
}  // namespace player_side_test
