// The movies' "game" table: its fallback for names it lacks, one table per movie state, the
// argument conventions, the battle, result, team and selection functions against the battle
// state, the player controllers and the owner settings, and the screen commands, texts, sounds,
// sound banks (on the real sound kit) and settings, the progress record's marks, trials, rates,
// fighters' figures, rankings and play time, and the player's own online record from the progress
// record's online mirror and the owner settings' online team; rooms, search results and room
// members against a scripted front, and leaderboard rows and the ranking detail record against a
// scripted ranking browser.
#include <gtest/gtest.h>

#include <lauxlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/file_contents.h"
#include "battle/match/battle_profile.h"
#include "battle/status/coin_indicator.h"
#include "core/game_buttons.h"
#include "engine_steps.h"
#include "fake_platform_device.h"
#include "fighter/player_port.h"
#include "game/game_table.h"
#include "game/game_table_local.h"
#include "main_state_fixture.h"
#include "memory_opener.h"
#include "online/online_matching.h"
#include "online/ranking_browse.h"
#include "room_world.h"
#include "save/game_progress.h"
#include "save/owner_setting.h"
#include "script/script_host.h"
#include "scripted_front.h"
#include "snd/test.h"
#include "sound/wwise_integrator.h"
#include "sound_kit.h"
#include "test_folder.h"
#include "ui/external_interface_handler.h"
#include "ui/gfx_dispatcher.h"
#include "ui/gfx_image_position.h"
#include "ui/gfx_node.h"
#include "ui/translator.h"
#include "sound_settle.h"

namespace game_table_test {
namespace {

using application::BattleProfile;
using application::GameProgress;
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

// The sound kit over a folder of small banks, recording its calls, with the script sound object
// made; nothing of it outlives the test.
class RecordingSoundKit {
public:
    explicit RecordingSoundKit(const std::vector<std::string>& banks)
        : folder_(gravnor_test::FreshTestFolder("game-table-sound")), kit_(folder_, banks) {
        EXPECT_TRUE(kit_.Started());
        soundObject_ = application::WwiseIntegrator::Instance().CreateGameObject();
        application::ScriptSoundObjectId = soundObject_->GetID();
        snd::test::record(true);
        snd::test::take_record();
    }
    ~RecordingSoundKit() {
        snd::test::record(false);
        snd::test::take_record();
        application::ScriptSoundObjectId = 0;
        soundObject_.reset();
        std::filesystem::remove_all(folder_);
    }

    // The lines recorded since the last call.
    static std::vector<std::string> TakeRecord() { return snd::test::take_record(); }
    // The bank requests made since the last call ("bank load Init -> accepted"), once the kit has
    // answered them all.
    static std::vector<std::string> TakeBankRequests() {
        EXPECT_TRUE(gravnor_test::SettleSound());
        std::vector<std::string> requests;
        for (std::string& line : snd::test::take_record())
            if (line.starts_with("bank ") && line.find(" -> ") != std::string::npos)
                requests.push_back(std::move(line));
        return requests;
    }
    // The script sound object as the record names it.
    static std::string Object() { return "obj=" + std::to_string(application::ScriptSoundObjectId); }

private:
    std::filesystem::path folder_;
    gravnor_test::TestSoundKit kit_;
    std::unique_ptr<application::WwiseGameObject> soundObject_;
};

// A movie node made by a construct table of the main state, and the movie's own state with
// "game", whose registry names the node as a started node's does.
class MovieOfMainState {
public:
    MovieOfMainState(lua_State* main, const std::string& constructTable) {
        lua_pushcfunction(main, [](lua_State* L) -> int {
            application::LuaStack stack(L);
            lua_pushlightuserdata(L, application::GfxNode::CreateFromLua(stack));
            return 1;
        });
        EXPECT_EQ(luaL_loadstring(main, ("return " + constructTable).c_str()), 0);
        lua_call(main, 0, 1);
        lua_call(main, 1, 1);
        node_.reset(static_cast<application::GfxNode*>(static_cast<application::SceneNode*>(lua_touserdata(main, -1))));
        lua_pop(main, 1);
        movie_ = application::LuaState::Create();
        EXPECT_TRUE(application::RegisterGameTable(*movie_));
        lua_pushlightuserdata(L(), node_.get());
        lua_setfield(L(), LUA_REGISTRYINDEX, application::GfxNode::kNodePointerKey);
    }
    lua_State* L() const { return movie_->MainState(); }

private:
    std::unique_ptr<application::GfxNode> node_;
    vorlin::VrRefCountablePtr<application::LuaState> movie_;
};

// Answers "text of " + the id for every id.
class EchoTranslator final : public application::Translator {
public:
    bool IsReady() const override { return true; }
    std::optional<std::string> ConvertMessageID(std::string_view id) override { return "text of " + std::string(id); }
};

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
        OwnerSetting& settings = OwnerSetting::Instance();
        settings.SetRound(OwnerSetting::kDefaultRound);
        settings.SetLanguage(0);
        settings.SetOnlineIcon(0);
        settings.SetOnlineMessage(0);
        settings.ClearOnlineTeam();
        GameProgress::Instance().SetDefaults();
        application::CoinIndicator::Instance().SetSceneMode(0);
        application::SetOKButtonFlip(false);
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

    // Sets the global "collect" to the collector of the bank handle in the global of that name.
    void ExposeHandleCollector(const char* handle) {
        lua_getglobal(L, handle);
        ASSERT_TRUE(lua_getmetatable(L, -1));
        lua_getfield(L, -1, "__gc");
        lua_setglobal(L, "collect");
        lua_pop(L, 2);
    }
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

// A fresh movie state's table holds the 176 functions, each family's first and last among them.
TEST_F(GameTableTest, TheTableHoldsItsHundredAndSeventySixFunctions) {
    Check(R"(
        local count = 0
        for name, value in pairs(game) do
            assert(type(name) == "string" and type(value) == "function", tostring(name))
            count = count + 1
        end
        assert(count == 176, "the table holds " .. count)
        for _, name in ipairs({"GetRoundTime", "GetTeamMember", "GetAvailableTeamMemberCount", "GetImageParameter",
                               "GetPlatformName", "GalleryOpenVisual", "ProgressIconOpenRate", "OnlineFightRate",
                               "OnlineCharHyperDriveUseCount", "OnlineRoomFeature_RoomName", "ActiveXPartyMemberCount",
                               "OnlineRoomHostMemberInfo_PlayerIcon", "OnlineRoomMemberMeasuredNetLevel",
                               "OnlineRankingRank", "RankingRePlay_TeamMember"}) do
            assert(type(rawget(game, name)) == "function", name)
        end)");
}

// The registration array holds the 176 names once each, family after family as listed below
// (battle and result queries, teams and selection, screen commands, progress and records, the own
// online record, rooms, room members, rankings); the shared rows (the four continue-service names,
// the three battle-ranking names and the three pairs) are one function each, serving no other name.
TEST(GameTableRows, TheNamesComeInTheFamiliesOrderAndTheSharedRowsAreOneFunctionEach) {
    const std::vector<std::string_view> kNames = {
        // battle and result queries
        "GetRoundTime", "GetFighterHealth", "GetFighterGuard", "GetPowerGaugeMAXStock", "GetPlayerPowerValue",
        "GetPlayerCCValue", "GetCCGaugeMAXNum", "GetSpecialItemVisible", "GetSpecialItemNum", "GetRoundCount",
        "GetSingleBattleMaxWinCount", "GetSingleBattleWinCount", "GetBattleWinnerTeamMemberCount",
        "GetBattleWinnerTeamMember", "GetBattleWinnerPlayerId", "GetBattleScoreLifeBonusPoint",
        "GetBattleScoreTimeBonusPoint", "GetBattleScorePerfectBonusPoint",
        "GetBattleScoreSuccessiveVictoriesBonusPoint", "GetBattleScoreMaxComboCount", "GetBattleScoreTotalPoint",
        "GetBattleResultRank", "IsPlayContinueService", "StartContinueTimer", "StopContinueTimer",
        "StartContinueServiceTimer", "GetContenueMemberCount", "GetContenueMember",
        // teams and selection
        "GetAvailableTeamMemberCount", "GetAvailableTeamMember", "GetCharacterTable", "GetReversideCharacter",
        "SetUICurrentAvatar", "GetPlayerSelectCharacter", "GetPlayerDecisionInfo", "GetTeamMemberCount",
        "GetTeamMember",
        // screen commands, sound, text and settings
        "GetImageParameter", "TranslateMessage", "NotifyEvent", "ChangeBgColor", "GetMissionText", "SoundPostEvent",
        "PlayBGM", "OwnerSettingLanguage", "CongratulationsCallFadeOut", "CreateSoundBank", "CompleteSoundBank",
        "SetControlData", "DisposeSoundBank", "OwnerIconId", "OwnerMessageId", "IsOKButtonFlip", "GetPlatformName",
        // progress, gallery and records
        "GalleryOpenVisual", "GalleryNewVisual", "CustomOpenIcon", "CustomNewIcon", "TrophyFlg",
        "ScoreRankingTeamMember", "ScoreRankingScore", "BattleRankingTeamMember", "BattleRankingScore",
        "BattleRankingWinCount", "TimeAttackRankingCharacter", "TimeAttackRankingScore", "GetUseCharacterAmount",
        "GetOnlineUseCharacterAmount", "IsTrialMissionCleared", "ProgressDataNowLoading", "ProgressTotalUsedCharacter",
        "ProgressPlayeTime", "ProgressScore", "ProgressScoreTeamIcon", "ProgressTimeAttack", "ProgressTimeAttackChar",
        "ProgressTimeAttackCharBest", "ProgressSurvival", "ProgressBestSurvival", "ProgressBestSurvivalChar",
        "ProgressTrialCompRate", "ProgressTotalTrialCompRate", "ProgressGalleryOpenRate", "ProgressIconOpenRate",
        // the own online record
        "OnlineFightRate", "DeviceAccountName", "OnlineOwnerTeamIcon", "OnlineRankIcon", "OnlineBestCharIcon",
        "OnlineBattleRecordPastTen", "OnlinePlayerSkillLevel", "OnlinePlayerSkillExp", "OnlineBestCharSkillLevel",
        "OnlineBestCharSkillExp", "OnlineRankBattleRecordWin", "OnlineRankBattleRecordLose",
        "OnlineMostConsecutiveWins", "OnlineBattleCompleteRate", "OnlinePlayerBattleRecordWin",
        "OnlinePlayerBattleRecordLose", "OnlineCharSkillLevel", "OnlineCharSkill", "OnlineCharBattleCount",
        "OnlineCharKoCount", "OnlineCharPerfectWinCount", "OnlineCharSuperSpecialFinishCount",
        "OnlineCharApexarFinishCount", "OnlineCharExSpecialUseCount", "OnlineCharSuperSpecialUseCount",
        "OnlineCharApexarUseCount", "OnlineCharHyperDriveUseCount",
        // rooms and search results
        "OnlineRoomFeature_RoomName", "OnlineRoomSearchResultDetail_PlayerIcon",
        "OnlineRoomSearchResultDetail_PlayerName", "OnlineRoomSearchResultDetail_RankIcon", "OnlineRoomFeature_Time",
        "OnlineRoomFeature_VoiceChat", "OnlineRoomFeature_PlayerLevel", "OnlineRoomFeature_NetLevel",
        "OnlineRoomSearchResultDetail_Delay", "RoomMemberCount", "ActiveXPartyMemberCount",
        // room members
        "OnlineRoomHostMemberInfo_PlayerIcon", "OnlineRoomHostMemberInfo_PlayerName",
        "OnlineRoomHostMemberInfo_RankIcon", "OnlineRoomMemberPlayerIcon", "OnlineRoomMemberPlayerName",
        "OnlineRoomMemberPlayerMessage", "OnlineRoomMemberVoiceChat", "OnlineRoomMemberOwnerTeamIcon",
        "OnlineRoomMemberRankIcon", "OnlineRoomMemberBestCharIcon", "OnlineRoomMemberBattleRecordPastTen",
        "OnlineRoomMemberBestCharSkillLevel", "OnlineRoomMemberBestCharSkillExp", "OnlineRoomMemberRankBattleRecordWin",
        "OnlineRoomMemberRankBattleRecordLose", "OnlineRoomMemberMostConsecutiveWins",
        "OnlineRoomMemberBattleCompleteRate", "OnlineRoomMemberPlayerBattleRecordWin",
        "OnlineRoomMemberPlayerBattleRecordLose", "OnlineRoomMemberGetPlayerSkillPoint",
        "OnlineRoomMemberPlayerSkillLevel", "OnlineRoomMemberPlayerSkillExp", "OnlineRoomMemberLevelUpCheck",
        "OnlineRoomMemberGetRankPoint", "OnlineRoomMemberRankExp", "OnlineRoomMemberRankUpCheck",
        "OnlineRoomMemberRoomInWin", "OnlineRoomMemberRoomInLose", "OnlineRoomMemberMeasuredNetLevel",
        // rankings and ranking replays
        "OnlineRankingRank", "OnlineRankingPlayerIconID", "OnlineRankingFriendFlg", "OnlineRankingReplyayFlg",
        "OnlineRankingCurrentFlg", "OnlineRankingRatingPoint", "OnlineRankingRatingPointTime", "OnlineRankingOption1",
        "OnlineRankingAcountName", "OnlineRankingAcountLevel", "RankingRePlay_RegMember", "RankingRePlay_RankIcon",
        "RankingRePlay_PlayerSkillLevel", "RankingRePlay_PlayerSkillPoint", "RankingRePlay_BestCharLevel",
        "RankingRePlay_BestCharPoint", "RankingRePlay_BestCharIcon", "RankingRePlay_RankMatchWinCount",
        "RankingRePlay_RankMatchLoseCount", "RankingRePlay_MostConsecutiveWins", "RankingRePlay_BattleCompRate",
        "RankingRePlay_BattleRecord", "RankingRePlay_PlayerMatchWinCount", "RankingRePlay_PlayerMatchLoseCount",
        "RankingRePlay_TeamMember"};
    const std::vector<std::vector<std::string_view>> kSharing = {
        {"IsPlayContinueService", "StartContinueTimer", "StopContinueTimer", "StartContinueServiceTimer"},
        {"BattleRankingTeamMember", "BattleRankingScore", "BattleRankingWinCount"},
        {"ScoreRankingTeamMember", "ProgressScoreTeamIcon"},
        {"GetUseCharacterAmount", "ProgressTotalUsedCharacter"},
        {"OnlineRankingRatingPoint", "OnlineRankingRatingPointTime"}};

    const std::span<const application::LuaLibEntry> rows = application::game_table_detail::RegistrationRows();
    ASSERT_EQ(rows.size(), kNames.size() + 1);
    EXPECT_EQ(rows.back().name, nullptr);
    EXPECT_EQ(rows.back().function, nullptr);
    std::map<std::string_view, application::LuaNativeFunction> functions;
    for (size_t row = 0; row < kNames.size(); ++row) {
        ASSERT_NE(rows[row].name, nullptr) << "row " << row;
        EXPECT_EQ(std::string_view(rows[row].name), kNames[row]) << "row " << row;
        EXPECT_NE(rows[row].function, nullptr) << rows[row].name;
        EXPECT_TRUE(functions.emplace(rows[row].name, rows[row].function).second) << rows[row].name << " twice";
    }
    // Each shared group's function serves that group's names and no other.
    std::map<application::LuaNativeFunction, std::vector<std::string_view>> served;
    for (std::string_view name : kNames) served[functions[name]].push_back(name);
    for (const auto& group : kSharing) EXPECT_EQ(served[functions[group.front()]], group);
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

// ---- screen commands, sound, text and settings ----

// The commands broadcast their events to every listener; the colour's values truncate toward 0.
TEST_F(GameTableTest, ScreenCommandsBroadcastTheirUIEvents) {
    EventLog log;
    Check(R"(
        assert(select('#', game.ChangeBgColor(1.9, -1.9, 0, 255)) == 0)
        assert(select('#', game.NotifyEvent('eventOpenMenu', 5)) == 0)
        game.NotifyEvent({})
        game.NotifyEvent(3)
        assert(select('#', game.CongratulationsCallFadeOut()) == 0))");
    EXPECT_EQ(log.names,
              (std::vector<std::string>{"ChangeBgColor", "eventOpenMenu", "3", "eventCongratulationsFadeOut"}))
        << "a name that is no string or number sends nothing";
    ASSERT_EQ(log.arguments.size(), 4u);
    EXPECT_EQ(log.arguments[0], (std::vector<GFX_Value>{1.0, -1.0, 0.0, 255.0}));
    EXPECT_TRUE(log.arguments[1].empty());
    EXPECT_TRUE(log.arguments[3].empty());
}

// SetControlData stores booleans, numbers and strings into the control table of the state that
// made the movie node; other values raise, a key that is no string or number raises.
TEST_F(GameTableTest, SetControlDataStoresIntoTheMainStatesControlTable) {
    ASSERT_EQ(Run("control = {}"), 0);
    const MovieOfMainState movie(L, "{config = 'hud.lua', control = control}");
    const std::string unsupported = "error: SetControlData() not supported type";
    const struct {
        const char* call;
        std::string answer;
        const char* stored;
    } cases[] = {
        {"SetControlData('k', 2)", "nil", "control.k == 2"},
        {"SetControlData('b', false)", "nil", "control.b == false"},
        {"SetControlData('s', 'text')", "nil", "control.s == 'text'"},
        {"SetControlData(5, 'x')", "nil", "control['5'] == 'x'"},
        {"SetControlData('k', nil)", unsupported, "control.k == 2"},
        {"SetControlData('k', {})", unsupported, "control.k == 2"},
        {"SetControlData('k')", unsupported, "control.k == 2"},
        {"SetControlData({}, 1)", "error: bad argument #1 to 'SetControlData' (string expected, got table)",
         "control[1] == nil"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Answer(movie.L(), c.call), c.answer) << c.call;
        Check((std::string("assert(") + c.stored + ")").c_str());
    }
    EXPECT_EQ(lua_gettop(L), 0);
}

// A control table whose assignment raises is logged and stores nothing; the movie's call goes on
// and the main state's stack is as it was. Without a control table, or without a node, nothing
// is stored.
TEST_F(GameTableTest, AControlTableThatRaisesIsLoggedAndStoresNothing) {
    ASSERT_EQ(Run("control = setmetatable({}, {__newindex = function(t, k) error('control refuses ' .. k) end})"), 0);
    const MovieOfMainState movie(L, "{config = 'hud.lua', control = control}");
    lua_pushstring(L, "kept");
    EXPECT_EQ(Answer(movie.L(), "SetControlData('k', 2)"), "nil");
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_STREQ(lua_tostring(L, 1), "kept");
    lua_settop(L, 0);
    EXPECT_NE(TakeLog().find("control refuses k"), std::string::npos);
    Check("assert(rawget(control, 'k') == nil)");

    const MovieOfMainState withoutControl(L, "{config = 'hud.lua'}");
    EXPECT_EQ(Answer(withoutControl.L(), "SetControlData('k', 2)"), "nil");
    EXPECT_EQ(Answer("SetControlData('k', 2)"), "nil") << "a state of no movie node";
    EXPECT_EQ(lua_gettop(L), 0);
}

// Texts: the translator's (empty while it has none), and the mission text of the main state.
TEST_F(GameTableTest, TextsComeFromTheTranslatorAndTheMainState) {
    EXPECT_EQ(Answer("TranslateMessage('TITLE')"), Str(""));
    EchoTranslator translator;
    application::Translator::Install(&translator);
    EXPECT_EQ(Answer("TranslateMessage('TITLE')"), Str("text of TITLE"));
    EXPECT_EQ(Answer("TranslateMessage(12)"), Str("text of 12"));
    EXPECT_EQ(Answer("TranslateMessage({})"), Str(""));
    application::Translator::Install(nullptr);
    ASSERT_EQ(Run("KZR = {AIGameMissionUIText = 'Win 3 rounds'}"), 0);
    EXPECT_EQ(Answer("GetMissionText()"), Str("Win 3 rounds"));
}

// Image positions answer 0 until "ui/image_position.lua" has loaded into the main state, then
// its entries' numbers (numeric strings convert; anything else is 0).
TEST_F(GameTableTest, GetImageParameterAnswersZeroUntilThePositionsHaveLoaded) {
    using application::GFX_ImagePosition;
    EXPECT_EQ(Answer("GetImageParameter('icon', 'x')"), Num(0));
    auto opener = uikit::make_ref<gravnor_test::MemoryOpener>();
    opener->Put(GFX_ImagePosition::kFile, "icon = { x = 624, y = '84', name = 'left' }\nplain = 5\n");
    application::FileContentsCache::Instance().SetFileOpener(opener);
    application::Renderer::Instance().SetDevice(gravnor_test::MakeFakeDevice().first);
    ASSERT_TRUE(GFX_ImagePosition::Load());
    gravnor_test::RunFrames(3);
    EXPECT_TRUE(GFX_ImagePosition::IsBuilt());
    RunCases({
        {"GetImageParameter('icon', 'x')", nullptr, Num(624)},
        {"GetImageParameter('icon', 'y')", nullptr, Num(84)},
        {"GetImageParameter('icon', 'name')", nullptr, Num(0)},
        {"GetImageParameter('icon', 'w')", nullptr, Num(0)},
        {"GetImageParameter('plain', 'x')", nullptr, Num(0)},
        {"GetImageParameter('absent', 'x')", nullptr, Num(0)},
        {"GetImageParameter('icon')", nullptr, Num(0)},
    });
    application::Renderer::Instance().Shutdown();
    application::FileContentsCache::Instance().SetFileOpener(nullptr);
}

// Script sounds and music take their name from the last argument; without a name nothing plays.
TEST_F(GameTableTest, SoundPostEventAndPlayBGMTakeTheLastArgument) {
    const RecordingSoundKit sound({});
    const std::string object = RecordingSoundKit::Object();
    const struct {
        const char* call;
        std::vector<std::string> record;
    } cases[] = {
        {"SoundPostEvent('a', 'b')", {"post b " + object + " -> 0 unknown-event"}},
        {"SoundPostEvent(7)", {"post 7 " + object + " -> 0 unknown-event"}},
        {"SoundPostEvent('a', {})", {}},
        {"SoundPostEvent()", {}},
        {"PlayBGM('ignored', 'bgm_title')",
         {"switch music=bgm_title " + object, "post bgm_stop " + object + " -> 0 unknown-event",
          "post bgm_start " + object + " -> 0 unknown-event"}},
        {"PlayBGM(nil)", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Answer(c.call), "nil") << c.call;
        EXPECT_EQ(RecordingSoundKit::TakeRecord(), c.record) << c.call;
    }
}

// Two handles share a bank; disposing one keeps it for the other, and a disposed handle's
// collection releases nothing. A collected handle, a replaced previous handle and the last
// dispose let the bank go, each once.
TEST_F(GameTableTest, BankHandlesShareTheirBankAndLetItGoOnce) {
    const RecordingSoundKit sound({"Init", "bgm"});
    using Lines = std::vector<std::string>;
    Check("first = game.CreateSoundBank('Init'); second = game.CreateSoundBank('Init')");
    EXPECT_EQ(RecordingSoundKit::TakeBankRequests(), Lines{"bank load Init -> accepted"});
    Check(R"(
        assert(game.CompleteSoundBank(first) == true and game.CompleteSoundBank(second) == true)
        assert(select('#', game.DisposeSoundBank(first)) == 0)
        assert(game.CompleteSoundBank(first) == false and game.CompleteSoundBank(second) == true)
        first = nil
        collectgarbage('collect'))");
    EXPECT_EQ(RecordingSoundKit::TakeBankRequests(), Lines{});
    Check("game.DisposeSoundBank(second); second = nil; collectgarbage('collect')");
    EXPECT_EQ(RecordingSoundKit::TakeBankRequests(), Lines{"bank unload Init -> accepted"});

    Check("local dropped = game.CreateSoundBank('Init'); dropped = nil; collectgarbage('collect')");
    EXPECT_EQ(RecordingSoundKit::TakeBankRequests(),
              (Lines{"bank load Init -> accepted", "bank unload Init -> accepted"}));
    // The collector called by hand empties the slot: the real collection finds nothing. (Scripts
    // cannot reach a handle's metatable: the collector is handed to them here.)
    Check("handle = game.CreateSoundBank('bgm')");
    ExposeHandleCollector("handle");
    Check("collect(handle); handle, collect = nil, nil; collectgarbage('collect')");
    EXPECT_EQ(RecordingSoundKit::TakeBankRequests(),
              (Lines{"bank load bgm -> accepted", "bank unload bgm -> accepted"}));
    Check("replaced = game.CreateSoundBank('Init'); replaced = game.CreateSoundBank('bgm', replaced)");
    EXPECT_EQ(RecordingSoundKit::TakeBankRequests(),
              (Lines{"bank load Init -> accepted", "bank unload Init -> accepted", "bank load bgm -> accepted"}));
    Check(R"(
        assert(game.CompleteSoundBank(replaced) == true)
        assert(game.CompleteSoundBank(nil) == false and game.CompleteSoundBank() == false)
        missing = game.CreateSoundBank('absent'))");
    RecordingSoundKit::TakeBankRequests();
    Check("assert(game.CompleteSoundBank(missing) == false) replaced, missing = nil, nil; collectgarbage('collect')");
    EXPECT_EQ(Answer("CreateSoundBank({})"),
              "error: bad argument #1 to 'CreateSoundBank' (string expected, got table)");
    Check("collectgarbage('collect')");
}

// A value that is no handle of this state is never taken for one: a userdata of other code, a
// light userdata, a proxy, even one dressed in the handles' metatable, tables and names.
TEST_F(GameTableTest, TheBankFunctionsLeaveAnythingButTheirHandlesAlone) {
    const RecordingSoundKit sound({"Init"});
    // A block whose bytes, taken as a bank reference, point nowhere.
    auto* foreign = static_cast<unsigned char*>(lua_newuserdata(L, sizeof(void*)));
    std::fill_n(foreign, sizeof(void*), 0xA5);
    lua_setglobal(L, "foreign");
    lua_pushlightuserdata(L, foreign);
    lua_setglobal(L, "light");
    // An empty block dressed in the handles' metatable, and the handles' collector, as native
    // code could hand them out (scripts cannot reach a userdata's metatable).
    Check("kept = game.CreateSoundBank('Init')");
    ExposeHandleCollector("kept");
    lua_newuserdata(L, 0);
    lua_getglobal(L, "kept");
    lua_getmetatable(L, -1);
    lua_setmetatable(L, -3);
    lua_pop(L, 1);
    lua_setglobal(L, "dressed");
    Check(R"(
        for _, value in ipairs({foreign, light, dressed, newproxy(), {}, 'Init', 1}) do
            assert(game.CompleteSoundBank(value) == false)
            game.DisposeSoundBank(value)
            game.CreateSoundBank('Init', value)
            collect(value)
        end
        dressed, collect = nil, nil
        collectgarbage('collect'))");
    EXPECT_EQ(RecordingSoundKit::TakeBankRequests(), std::vector<std::string>{"bank load Init -> accepted"});
    Check("assert(game.CompleteSoundBank(kept) == true)");
    for (size_t i = 0; i < sizeof(void*); ++i) EXPECT_EQ(foreign[i], 0xA5) << "the foreign block is untouched";
    Check("kept, foreign, light = nil, nil, nil; collectgarbage('collect')");
    EXPECT_EQ(RecordingSoundKit::TakeBankRequests(), std::vector<std::string>{"bank unload Init -> accepted"});
}

// The language answers English for Chinese and Korean in the main mode only; the online icon and
// greeting, the OK button (the opposite of KZR's answer) and the platform.
TEST_F(GameTableTest, SettingsAndPlatformAnswers) {
    const auto language = [](int32_t value, int32_t sceneMode) {
        return [=] {
            OwnerSetting::Instance().SetLanguage(value);
            application::CoinIndicator::Instance().SetSceneMode(sceneMode);
        };
    };
    RunCases({
        {"OwnerSettingLanguage()", language(3, 2), Num(1)},
        {"OwnerSettingLanguage()", language(3, 0), Num(3)},
        {"OwnerSettingLanguage()", language(2, 2), Num(1)},
        {"OwnerSettingLanguage()", language(8, 2), Num(1)},
        {"OwnerSettingLanguage()", language(8, 8), Num(8)},
        {"OwnerSettingLanguage()", language(4, 2), Num(4)},
        {"OwnerSettingLanguage()", language(0, 2), Num(0)},
        {"OwnerIconId()", nullptr, Num(0)},
        {"OwnerIconId()", [] { OwnerSetting::Instance().SetOnlineIcon(12); }, Num(12)},
        {"OwnerMessageId()", [] { OwnerSetting::Instance().SetOnlineMessage(5); }, Num(5)},
        {"IsOKButtonFlip()", nullptr, kTrue},
        {"IsOKButtonFlip()", [] { application::SetOKButtonFlip(true); }, kFalse},
        {"GetPlatformName()", nullptr, Str("win32")},
    });
}

// ---- own online record ----

GameProgress& Progress() { return GameProgress::Instance(); }

// The player's figures, each field with a value of its own so that a row reading another field
// shows; a fresh record's 0-based levels read 1, its points "0", its completion rate -1; points
// above the float's exact range come back exactly as text.
TEST_F(GameTableTest, OwnRecordFunctionsReadTheProgressRecordsOnlineMirror) {
    const auto record = [] {
        GameProgress& progress = Progress();
        progress.rank = 7;
        progress.level = 4;
        progress.points = 5'000'000'000;
        progress.bestFighter = 2;
        progress.bestFighterLevel = 9;
        progress.bestFighterPoints = 16'777'217;
        progress.rankedWins = 11;
        progress.rankedLosses = 3;
        progress.bestWinStreak = 5;
        progress.rankedStarted = 8;
        progress.rankedFinished = 6;
        progress.playerMatchWins = 20;
        progress.playerMatchLosses = 21;
    };
    RunCases({
        {"OnlinePlayerSkillLevel()", nullptr, Num(1)},
        {"OnlinePlayerSkillExp()", nullptr, Str("0")},
        {"OnlineBestCharSkillLevel()", nullptr, Num(1)},
        {"OnlineBestCharIcon()", nullptr, Num(GameProgress::kDefaultBestFighter)},
        {"OnlineBattleCompleteRate()", nullptr, Num(-1)},
        {"OnlineRankIcon()", record, Num(7)},
        {"OnlinePlayerSkillLevel()", record, Num(5)},
        {"OnlinePlayerSkillExp()", record, Str("5000000000")},
        {"OnlineBestCharIcon()", record, Num(2)},
        {"OnlineBestCharSkillLevel()", record, Num(10)},
        {"OnlineBestCharSkillExp()", record, Str("16777217")},
        {"OnlineRankBattleRecordWin()", record, Num(11)},
        {"OnlineRankBattleRecordLose()", record, Num(3)},
        {"OnlineMostConsecutiveWins()", record, Num(5)},
        {"OnlineBattleCompleteRate()", record, Num(75)},
        {"OnlinePlayerBattleRecordWin()", record, Num(20)},
        {"OnlinePlayerBattleRecordLose()", record, Num(21)},
    });
}

// A front in a room of two as its host, whose own record has measured a net level.
class HostInRoom final : public application::OnlineMatching {
public:
    HostInRoom() { member.netLevel = 2; }
    int32_t GetRoomMemberCount() const override { return 2; }
    bool IsHost() const override { return true; }
    const application::OnlineRoomMember& GetRoomMember(int32_t position) const override {
        return position == kOwnerPosition ? member : OnlineMatching::GetRoomMember(position);
    }
    application::OnlineRoomMember member = application::OnlineRoomMember::Fresh();
};

// The measured net level is the local member's in a room, the own card's (not measured) outside.
TEST_F(GameTableTest, TheFightRateIsTheLocalMembersMeasuredNetLevel) {
    HostInRoom room;
    RunCases({
        {"OnlineFightRate()", nullptr, Num(application::kAnyNetLevel)},
        {"OnlineFightRate()", [&] { application::OnlineMatching::Install(&room); }, Num(2)},
    });
    application::OnlineMatching::Install(nullptr);
}

// The last ten results, two bits a game; an index outside 0 to 9, a negative one included, answers
// 0 whatever the word holds.
TEST_F(GameTableTest, TheLastTenResultsAreTwoBitsAGame) {
    const auto history = [](int32_t word) { return [=] { Progress().matchHistory = word; }; };
    RunCases({
        {"OnlineBattleRecordPastTen(0)", history(0x9), Num(1)},
        {"OnlineBattleRecordPastTen(1)", history(0x9), Num(2)},
        {"OnlineBattleRecordPastTen(9)", history(0x9), Num(0)},
        {"OnlineBattleRecordPastTen(12)", history(0x9), Num(0)},
        {"OnlineBattleRecordPastTen(9)", history(3 << 18), Num(3)},
        {"OnlineBattleRecordPastTen('4')", history(2 << 8), Num(2)},
        {"OnlineBattleRecordPastTen(10)", history(-1), Num(0)},
        {"OnlineBattleRecordPastTen(-1)", history(-1), Num(0)},
        {"OnlineBattleRecordPastTen(-16)", history(-1), Num(0)},
    });
}

// Each per-fighter function reads its own counter of the fighter's record (counter 1 the battles,
// then the counters in the order the record keeps them) as unsigned text, the points as text and
// their level 1-based; a fighter outside the ids answers 0 or "0" while every record holds figures.
TEST_F(GameTableTest, PerFighterFunctionsReadTheFightersOnlineCounters) {
    const auto records = [] {
        for (GameProgress::OnlineFighterRecord& fighter : Progress().onlineFighters) {
            fighter.points = 1'000'000;
            fighter.actionCounts.fill(77);
        }
        GameProgress::OnlineFighterRecord& fighter = Progress().onlineFighters[2];
        fighter.points = 30'000;
        for (uint32_t counter = 0; counter < fighter.actionCounts.size(); ++counter)
            fighter.actionCounts[counter] = 100 + counter;
        fighter.actionCounts[9] = 4'294'967'295u;
        Progress().onlineFighters[37].points = 29'999;
    };
    RunCases({
        {"OnlineCharSkillLevel(2)", records, Num(3)},
        {"OnlineCharSkillLevel(37)", records, Num(2)},
        {"OnlineCharSkillLevel(0)", nullptr, Num(1)},
        {"OnlineCharSkill(2)", records, Str("30000")},
        {"OnlineCharBattleCount(2)", records, Str("101")},
        {"OnlineCharKoCount(2)", records, Str("102")},
        {"OnlineCharPerfectWinCount(2)", records, Str("103")},
        {"OnlineCharSuperSpecialFinishCount(2)", records, Str("104")},
        {"OnlineCharApexarFinishCount(2)", records, Str("105")},
        {"OnlineCharExSpecialUseCount(2)", records, Str("106")},
        {"OnlineCharSuperSpecialUseCount(2)", records, Str("107")},
        {"OnlineCharApexarUseCount(2)", records, Str("108")},
        {"OnlineCharHyperDriveUseCount(2)", records, Str("4294967295")},
        {"OnlineCharSkillLevel(38)", records, Num(0)},
        {"OnlineCharSkillLevel(-1)", records, Num(0)},
        {"OnlineCharSkill(38)", records, Str("0")},
        {"OnlineCharBattleCount(-1)", records, Str("0")},
        {"OnlineCharHyperDriveUseCount(38)", records, Str("0")},
    });
}

// The registered online team answers its fighter ids only while all three entries are valid, and
// -1 outside entries 0 to 2.
TEST_F(GameTableTest, TheOwnerTeamIconsNeedTheWholeTeamValid) {
    const auto team = [](std::array<std::array<int32_t, 2>, 3> entries) {
        return [=] {
            for (int32_t n = 0; n < 3; ++n)
                OwnerSetting::Instance().SetOnlineTeamMember(n, entries[n][0], entries[n][1], 0);
        };
    };
    const auto valid = team({{{3, 2}, {4, 0}, {5, 14}}});
    const auto noFighter = team({{{3, 2}, {-1, 0}, {5, 1}}});
    const auto badColour = team({{{3, 2}, {4, 15}, {5, 1}}});
    RunCases({
        {"OnlineOwnerTeamIcon(0)", valid, Num(3)},
        {"OnlineOwnerTeamIcon(1)", valid, Num(4)},
        {"OnlineOwnerTeamIcon(2)", valid, Num(5)},
        {"OnlineOwnerTeamIcon(3)", valid, Num(-1)},
        {"OnlineOwnerTeamIcon(-1)", valid, Num(-1)},
        {"OnlineOwnerTeamIcon(0)", noFighter, Num(-1)},
        {"OnlineOwnerTeamIcon(2)", noFighter, Num(-1)},
        {"OnlineOwnerTeamIcon(0)", badColour, Num(-1)},
        {"OnlineOwnerTeamIcon(0)", nullptr, Num(-1)},
    });
}

// ---- rooms, search results and members ----

using application::OnlineRoomMember;
using application::RankingRow;
using application::RoomOptions;

// The scripted front, with the voice activity it reports by the position asked.
class ScriptedFront final : public application::ScriptedFrontBase {
public:
    bool IsVoiceActive(int32_t position) const override { return position == voiceActive; }

    // Back to idle: no results, no room.
    void Clear() {
        busy = host = false;
        results.clear();
        members.clear();
        room = {};
        voiceActive = -1;
    }
    // Three search results; result k is "room k" with round-time choice k, hosted by "host k".
    void FindThree() {
        for (int32_t k = 0; k < 3; ++k) {
            application::RoomSearchResult& result = results.emplace_back();
            result.options = {.name = "room " + std::to_string(k),
                              .kind = application::kRoomStandard,
                              .roundTime = k,
                              .playerLevel = 1,
                              .netLevel = k,
                              .voice = 1};
            result.host = {.name = "host " + std::to_string(k),
                           .measuredNetLevel = k,
                           .numbers = {uint16_t(10 + k), 7, uint16_t(20 + k)}};
        }
    }
    // In a room of the members with the round-time choice and the net level "any".
    void Enter(int32_t memberCount, int32_t roundTime) {
        room = {
            .name = "my room", .kind = application::kRoomPrivate, .roundTime = roundTime, .playerLevel = 0, .voice = 0};
        members.assign(static_cast<size_t>(memberCount), OnlineRoomMember::Fresh());
    }

    int32_t voiceActive = -1;  // the one position whose voice is active
};

// A room function reads the current room at index 0 while in a room and the search result inside
// the results otherwise; an index naming nothing, and every index while the front is busy, answer
// nil. The host functions read a search result's host part only outside a room.
TEST_F(GameTableTest, RoomFunctionsReadTheCurrentRoomOrTheSearchResults) {
    ScriptedFront front;
    const auto found = [&] {
        front.Clear();
        front.FindThree();
    };
    const auto inRoom = [&](int32_t roundTime) {
        return [&front, roundTime] {
            front.Clear();
            front.FindThree();
            front.Enter(2, roundTime);
        };
    };
    const auto busyInRoom = [&] {
        inRoom(3)();
        front.busy = true;
    };
    RunCases({
        {"OnlineRoomFeature_RoomName(2)", found, Str("room 2")},
        {"OnlineRoomFeature_Time(2)", found, Str("75")},
        {"OnlineRoomFeature_PlayerLevel(2)", found, Num(1)},
        {"OnlineRoomFeature_VoiceChat(2)", found, Num(1)},
        {"OnlineRoomFeature_NetLevel(2)", found, Num(2)},
        {"OnlineRoomFeature_RoomName(3)", found, "nil"},
        {"OnlineRoomFeature_Time(-1)", found, "nil"},
        {"OnlineRoomFeature_NetLevel(-1)", found, "nil"},
        {"OnlineRoomFeature_RoomName(7)", [&] { front.Clear(); }, "nil"},
        {"OnlineRoomSearchResultDetail_PlayerName(2)", found, Str("host 2")},
        {"OnlineRoomSearchResultDetail_PlayerIcon(2)", found, Num(22)},
        {"OnlineRoomSearchResultDetail_RankIcon(2)", found, Num(12)},
        {"OnlineRoomSearchResultDetail_Delay(1)", found, Num(1)},
        {"OnlineRoomSearchResultDetail_PlayerName(3)", found, Str("")},
        {"OnlineRoomSearchResultDetail_Delay(-1)", found, Num(application::kAnyNetLevel)},
        {"OnlineRoomSearchResultDetail_PlayerIcon(-1)", found, Num(0)},
        {"OnlineRoomFeature_RoomName(0)", inRoom(3), Str("my room")},
        {"OnlineRoomFeature_RoomName(1)", inRoom(3), "nil"},
        {"OnlineRoomFeature_RoomName(-1)", inRoom(3), "nil"},
        {"OnlineRoomFeature_Time(0)", inRoom(3), Str("99")},
        {"OnlineRoomFeature_Time(0)", inRoom(4), Str("60")},
        {"OnlineRoomFeature_Time(0)", inRoom(7), Str("")},
        {"OnlineRoomFeature_Time(0)", inRoom(-1), Str("")},
        {"OnlineRoomFeature_NetLevel(0)", inRoom(3), Num(3)},
        {"OnlineRoomFeature_VoiceChat(0)", inRoom(3), Num(0)},
        {"OnlineRoomSearchResultDetail_PlayerName(0)", inRoom(3), Str("")},
        {"OnlineRoomSearchResultDetail_Delay(0)", inRoom(3), Num(application::kAnyNetLevel)},
        {"RoomMemberCount()", inRoom(3), Num(2)},
        {"OnlineRoomFeature_RoomName(0)", busyInRoom, "nil"},
        {"OnlineRoomFeature_PlayerLevel(0)", busyInRoom, "nil"},
        {"RoomMemberCount()", busyInRoom, Num(0)},
        {"OnlineRoomSearchResultDetail_PlayerName(0)", busyInRoom, Str("")},
        {"ActiveXPartyMemberCount()", inRoom(3), Num(0)},
    });
}

// A member with a value of its own in every field, so that a function reading another field shows:
// a 32-character name, two ranked matches unfinished of nine, a registered team of fighter 3, an id
// that is no fighter's and an empty slot.
OnlineRoomMember RecordedMember() {
    OnlineRoomMember member = OnlineRoomMember::Fresh();
    application::OnlinePlayRecord card{};
    card.playerPoints = 30'000;  // level 2
    card.rankPoints = 1'234;
    card.rank = 7;
    card.bestFighterPoints = 10'000;  // level 1
    card.bestFighterId = 5;
    card.rankedWins = 11;
    card.rankedLosses = 3;
    card.bestWinStreak = 6;
    card.rankedStarted = 9;
    card.rankedFinished = 7;
    card.matchHistory = 0x9 | (3u << 18);
    card.playerMatchWins = 20;
    card.playerMatchLosses = 21;
    card.lastGain = 5'000'000'000;
    card.lastRankChange = -40;
    card.rankChange = 2;
    card.levelChanged = 1;
    member.SetCard(card);
    member.SetPlayerName("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    member.wins = 4;
    member.losses = 1;
    member.netLevel = 2;
    member.icon = 300;
    member.message = 8;
    member.team = {3, 40, OnlineRoomMember::kNoFighter};
    return member;
}

// Each member function reads its own field of the member's record; with one member present, index
// 1 (and -1) answers from the empty member record; the host functions read member 0 and answer the
// empty record while the front is busy.
TEST_F(GameTableTest, MemberFunctionsReadTheMembersPresent) {
    ScriptedFront front;
    const auto alone = [&] {
        front.Clear();
        front.Enter(1, 0);
        front.members[0] = RecordedMember();
        front.host = true;
    };
    const auto busy = [&] {
        alone();
        front.busy = true;
    };
    RunCases({
        {"OnlineRoomMemberPlayerName(0)", alone, Str("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345")},
        {"OnlineRoomMemberPlayerIcon(0)", alone, Num(300)},
        {"OnlineRoomMemberPlayerMessage(0)", alone, Num(8)},
        {"OnlineRoomMemberRankIcon(0)", alone, Num(7)},
        {"OnlineRoomMemberBestCharIcon(0)", alone, Num(5)},
        {"OnlineRoomMemberBestCharSkillLevel(0)", alone, Num(2)},
        {"OnlineRoomMemberBestCharSkillExp(0)", alone, Str("10000")},
        {"OnlineRoomMemberPlayerSkillLevel(0)", alone, Num(3)},
        {"OnlineRoomMemberPlayerSkillExp(0)", alone, Str("30000")},
        {"OnlineRoomMemberRankExp(0)", alone, Str("1234")},
        // Totals: not the last match's gain (5,000,000,000) or rank change (-40).
        {"OnlineRoomMemberGetPlayerSkillPoint(0)", alone, Str("30000")},
        {"OnlineRoomMemberGetRankPoint(0)", alone, Str("1234")},
        {"OnlineRoomMemberRankUpCheck(0)", alone, Num(2)},
        {"OnlineRoomMemberLevelUpCheck(0)", alone, kTrue},
        {"OnlineRoomMemberRankBattleRecordWin(0)", alone, Num(11)},
        {"OnlineRoomMemberRankBattleRecordLose(0)", alone, Num(3)},
        {"OnlineRoomMemberMostConsecutiveWins(0)", alone, Num(6)},
        {"OnlineRoomMemberBattleCompleteRate(0)", alone, Num(77)},
        {"OnlineRoomMemberPlayerBattleRecordWin(0)", alone, Num(20)},
        {"OnlineRoomMemberPlayerBattleRecordLose(0)", alone, Num(21)},
        {"OnlineRoomMemberRoomInWin(0)", alone, Num(4)},
        {"OnlineRoomMemberRoomInLose(0)", alone, Num(1)},
        {"OnlineRoomMemberMeasuredNetLevel(0)", alone, Num(2)},
        {"OnlineRoomMemberBattleRecordPastTen(0, 0)", alone, Num(1)},
        {"OnlineRoomMemberBattleRecordPastTen(0, 1)", alone, Num(2)},
        {"OnlineRoomMemberBattleRecordPastTen(0, 9)", alone, Num(3)},
        {"OnlineRoomMemberBattleRecordPastTen(0, 10)", alone, Num(0)},
        {"OnlineRoomMemberBattleRecordPastTen(0, -1)", alone, Num(0)},
        {"OnlineRoomMemberOwnerTeamIcon(0, 0)", alone, Num(3)},
        {"OnlineRoomMemberOwnerTeamIcon(0, 1)", alone, Num(40)},
        {"OnlineRoomMemberOwnerTeamIcon(0, 2)", alone, Num(-1)},
        {"OnlineRoomMemberOwnerTeamIcon(0, 3)", alone, Num(-1)},
        {"OnlineRoomMemberOwnerTeamIcon(0, -1)", alone, Num(-1)},
        {"OnlineRoomMemberOwnerTeamIcon(0)", alone,
         "error: bad argument #2 to 'OnlineRoomMemberOwnerTeamIcon' (number expected, got no value)"},
        {"OnlineRoomMemberPlayerName(1)", alone, Str("")},
        {"OnlineRoomMemberPlayerIcon(1)", alone, Num(0)},
        {"OnlineRoomMemberRankIcon(-1)", alone, Num(0)},
        {"OnlineRoomMemberBattleCompleteRate(1)", alone, Num(-1)},
        {"OnlineRoomMemberMeasuredNetLevel(1)", alone, Num(application::kAnyNetLevel)},
        {"OnlineRoomMemberLevelUpCheck(1)", alone, kFalse},
        {"OnlineRoomMemberOwnerTeamIcon(1, 0)", alone, Num(-1)},
        {"OnlineRoomHostMemberInfo_PlayerName()", alone, Str("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345")},
        {"OnlineRoomHostMemberInfo_PlayerIcon(1)", alone, Num(300)},
        {"OnlineRoomHostMemberInfo_RankIcon()", alone, Num(7)},
        {"OnlineRoomMemberPlayerName(0)", busy, Str("")},
        {"OnlineRoomHostMemberInfo_PlayerName()", busy, Str("")},
        {"OnlineRoomMemberPlayerName(0)", [&] { front.Clear(); }, Str("")},
    });
}

// The completion rate rounds down: 97 finished of 125 started answer 77 (the ranking detail's
// rounds to 78).
TEST_F(GameTableTest, TheMembersCompletionRateRoundsDown) {
    ScriptedFront front;
    front.Enter(1, 0);
    application::OnlinePlayRecord card{};
    card.rankedStarted = 125;
    card.rankedFinished = 97;
    front.members[0].SetCard(card);
    EXPECT_EQ(Answer("OnlineRoomMemberBattleCompleteRate(0)"), Num(77));
}

// The local member's voice is the microphone's (the front's position 1), the other member's the
// peer's (position 0): the host is member 0, the guest member 1; outside a room the local player
// counts as the guest.
TEST_F(GameTableTest, VoiceChatAsksTheLocalMicrophoneForTheLocalMember) {
    ScriptedFront front;
    const auto room = [&](bool host, int32_t activePosition) {
        return [&front, host, activePosition] {
            front.Clear();
            front.Enter(2, 0);
            front.host = host;
            front.voiceActive = activePosition;
        };
    };
    constexpr int32_t kMicrophone = 1;
    constexpr int32_t kPeer = 0;
    RunCases({
        {"OnlineRoomMemberVoiceChat(1)", room(false, kMicrophone), kTrue},
        {"OnlineRoomMemberVoiceChat(0)", room(false, kMicrophone), kFalse},
        {"OnlineRoomMemberVoiceChat(0)", room(false, kPeer), kTrue},
        {"OnlineRoomMemberVoiceChat(1)", room(true, kMicrophone), kFalse},
        {"OnlineRoomMemberVoiceChat(1)", room(true, kPeer), kTrue},
        {"OnlineRoomMemberVoiceChat(0)", room(true, kMicrophone), kTrue},
        {"OnlineRoomMemberVoiceChat(1)",
         [&] {
             front.Clear();
             front.host = true;
             front.voiceActive = kMicrophone;
         },
         kTrue},
    });
}

// ---- rooms and members of a real front on the hub ----

// The guest's front searched the hub and found three rooms: each index inside the results reads its
// room (the round-time choice and net level as the lobby published them, "any" shown as the top
// level); indexes past the results and below 0 answer nil; outside a room there are no members.
TEST_F(GameTableTest, RoomFunctionsReadTheSearchResultsOfAFrontOnTheHub) {
    application::room_world::RoomWorld world;
    application::room_world::RoomSide& side = world.AddSide("guest");
    application::OnlineMatchingImpl& guest = *side.front;
    const char* const roundTimes[] = {"0", "1", "3"};
    for (int k = 0; k < 3; ++k) {
        application::match_fixture::Player& host = world.AddHost("host_" + std::to_string(k));
        world.MakeRoom(host, {{"robby_name", "room " + std::to_string(k)}, {"play_time", roundTimes[k]}});
    }
    ASSERT_TRUE(world.Search(side, application::room_world::RoomOfKind(application::kRoomStandard)));
    ASSERT_EQ(guest.GetRoomCount(), 3);
    application::OnlineMatching::Install(&guest);

    // The results in the order found, each read by its room name.
    std::map<std::string, int> indexOf;
    for (int i = 0; i < 3; ++i) indexOf[Answer("OnlineRoomFeature_RoomName(" + std::to_string(i) + ")")] = i;
    ASSERT_EQ(indexOf.size(), 3u);
    const std::string last = std::to_string(indexOf.at(Str("room 2")));
    const std::string first = std::to_string(indexOf.at(Str("room 0")));
    EXPECT_EQ(Answer("OnlineRoomFeature_Time(" + last + ")"), Str("99"));
    EXPECT_EQ(Answer("OnlineRoomFeature_Time(" + first + ")"), Str("45"));
    EXPECT_EQ(Answer("OnlineRoomFeature_NetLevel(" + last + ")"), Num(3));
    // The search leaves the host's name to its initial empty text; the host's delay reads "not
    // measured" until its probe came back, then the measured level (the hub's loopback: the best).
    EXPECT_EQ(Answer("OnlineRoomSearchResultDetail_PlayerName(" + last + ")"), Str(""));
    EXPECT_EQ(Answer("OnlineRoomSearchResultDetail_Delay(" + last + ")"), Num(application::kAnyNetLevel));
    EXPECT_TRUE(world.FramesUntil([&] { return guest.GetSearchResult(indexOf.at(Str("room 2"))).roundTripMs >= 0; }));
    EXPECT_EQ(Answer("OnlineRoomSearchResultDetail_Delay(" + last + ")"), Num(0));
    for (const char* call : {"OnlineRoomFeature_RoomName(3)", "OnlineRoomFeature_RoomName(-1)",
                             "OnlineRoomFeature_Time(7)", "OnlineRoomFeature_NetLevel(-1)"})
        EXPECT_EQ(Answer(call), "nil") << call;
    EXPECT_EQ(Answer("RoomMemberCount()"), Num(0));
    EXPECT_EQ(Answer("OnlineRoomMemberPlayerName(0)"), Str(""));
    application::OnlineMatching::Install(nullptr);
}

// The owner alone in its room is its one member, with its account's name cut to 32 bytes and its
// record's figures; once the second client joined, the guest's front reads the room and the owner's
// name as member 0.
TEST_F(GameTableTest, MemberFunctionsReadTheRoomOfAFrontOnTheHub) {
    application::room_world::RoomWorld world;
    world.device.status = application::kAccountOnline;
    world.device.record = &world.record;
    world.device.persona = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    world.record.rankedStarted = 9;
    world.record.rankedFinished = 7;
    application::room_world::RoomSide& owner = world.AddSide("owner");
    application::room_world::RoomSide& guest = world.AddSide("guest");
    RoomOptions options = application::room_world::RoomOfKind(application::kRoomStandard);
    options.name = "the room";
    options.roundTime = 3;
    ASSERT_TRUE(world.CreateRoom(owner, options));

    application::OnlineMatching::Install(owner.front.get());
    RunCases({
        {"RoomMemberCount()", nullptr, Num(1)},
        {"OnlineRoomFeature_RoomName(0)", nullptr, Str("the room")},
        {"OnlineRoomFeature_Time(0)", nullptr, Str("99")},
        {"OnlineRoomFeature_NetLevel(0)", nullptr, Num(3)},
        {"OnlineRoomFeature_RoomName(7)", nullptr, "nil"},
        {"OnlineRoomMemberPlayerName(0)", nullptr, Str("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345")},
        {"OnlineRoomHostMemberInfo_PlayerName()", nullptr, Str("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345")},
        {"OnlineRoomMemberBattleCompleteRate(0)", nullptr, Num(77)},
        {"OnlineRoomMemberMeasuredNetLevel(0)", nullptr, Num(application::kAnyNetLevel)},
        {"OnlineRoomMemberPlayerName(1)", nullptr, Str("")},
        {"OnlineRoomMemberBattleCompleteRate(1)", nullptr, Num(-1)},
        {"OnlineRoomMemberPlayerName(-1)", nullptr, Str("")},
    });

    ASSERT_TRUE(world.Search(guest, application::room_world::RoomOfKind(application::kRoomStandard)));
    ASSERT_EQ(guest.front->GetRoomCount(), 1);
    guest.front->JoinRoom(0);
    ASSERT_TRUE(world.Settle(guest));
    ASSERT_EQ(guest.front->GetLastError(), application::kMatchingErrorNone);
    application::OnlineMatching::Install(guest.front.get());
    RunCases({
        {"OnlineRoomFeature_RoomName(0)", nullptr, Str("the room")},
        {"OnlineRoomFeature_Time(0)", nullptr, Str("99")},
        {"OnlineRoomMemberPlayerName(0)", nullptr, Str(owner.client().persona_name().c_str())},
        {"OnlineRoomHostMemberInfo_PlayerName()", nullptr, Str(owner.client().persona_name().c_str())},
        {"OnlineRoomMemberPlayerName(2)", nullptr, Str("")},
    });
    application::OnlineMatching::Install(nullptr);
}

// ---- rankings ----

// A scripted ranking browse: a view of its rows, the detail state and the detail record; it reads
// nothing.
class ScriptedBrowse final : public application::OnlineRankingBrowse {
public:
    ScriptedBrowse() { Install(this); }
    ~ScriptedBrowse() override { Install(nullptr); }

    RankingRow GetRow(int32_t index) const override {
        return index >= 0 && index < static_cast<int32_t>(rows.size()) ? rows[static_cast<size_t>(index)]
                                                                       : RankingRow{};
    }
    int32_t GetDetailState() const override { return detailState; }
    const OnlineRoomMember& GetDetailRecord() const override { return detail; }

    std::vector<RankingRow> rows;
    int32_t detailState = 0;
    OnlineRoomMember detail = OnlineRoomMember::Fresh();

protected:
    int32_t ReadRange(int32_t, int32_t, int32_t) override { return 0; }
    int32_t ReadFriends(int32_t) override { return 0; }
    void CancelRead() override {}
    int32_t ReadReplay(const RankingRow&) override { return 0; }
    void Update() override {}
};

// Rows: the icon's low 15 bits, both flags, points as text beyond a float's exact range, the team
// values by group and slot (-1 outside them); a row outside the ten-row view answers the empty
// row; the level is 9 for every row.
TEST_F(GameTableTest, RankingRowsReadTheBrowsersView) {
    ScriptedBrowse browser;
    browser.rows.resize(10);
    browser.rows[0] = {.rank = 1,
                       .iconWord = (1u << 15) | (1u << 16) | 5,
                       .flags = RankingRow::kReplayFlag | RankingRow::kCurrentFlag,
                       .team = {1, 2, 3, 4, 5, 6},
                       .ratingPoint = 5'000'000'001,
                       .option1 = -7,
                       .name = "first"};
    browser.rows[1] = {.rank = 2, .flags = RankingRow::kReplayFlag, .name = "second"};
    const struct {
        const char* call;
        std::string answer;
    } kCases[] = {
        {"OnlineRankingRank(0)", Num(1)},
        {"OnlineRankingPlayerIconID(0)", Num(5)},
        {"OnlineRankingReplyayFlg(0)", kTrue},
        {"OnlineRankingCurrentFlg(0)", kTrue},
        {"OnlineRankingFriendFlg(0)", kFalse},
        {"OnlineRankingReplyayFlg(1)", kTrue},
        {"OnlineRankingCurrentFlg(1)", kFalse},
        {"OnlineRankingRatingPoint(0)", Str("5000000001")},
        {"OnlineRankingRatingPointTime(0)", Str("5000000001")},
        {"OnlineRankingOption1(0)", Str("-7")},
        {"OnlineRankingAcountName(1)", Str("second")},
        {"OnlineRankingAcountLevel(0)", Num(9)},
        {"OnlineRankingRank(500)", Num(0)},
        {"OnlineRankingPlayerIconID(500)", Num(0)},
        {"OnlineRankingReplyayFlg(500)", kFalse},
        {"OnlineRankingCurrentFlg(-1)", kFalse},
        {"OnlineRankingRatingPoint(500)", Str("0")},
        {"OnlineRankingAcountName(500)", Str("")},
        {"OnlineRankingAcountLevel(500)", Num(9)},
        {"RankingRePlay_TeamMember(0, 0, 0)", Num(1)},
        {"RankingRePlay_TeamMember(0, 1, 2)", Num(6)},
        {"RankingRePlay_TeamMember(0, 2, 0)", Num(-1)},
        {"RankingRePlay_TeamMember(0, 0, 3)", Num(-1)},
        {"RankingRePlay_TeamMember(0, -1, 2)", Num(-1)},
        {"RankingRePlay_TeamMember(500, 1, 2)", Num(0)},
        {"RankingRePlay_TeamMember(0, 1)",
         "error: bad argument #3 to 'RankingRePlay_TeamMember' (number expected, got no value)"},
    };
    for (const auto& c : kCases) EXPECT_EQ(Answer(c.call), c.answer) << c.call;
}

// The detail record once downloaded (state 2): each function its own field; the skill point text
// is the rank experience; the completion rate rounds to the nearest percent; a registered id that
// is no fighter's, an empty slot and a slot above 2 answer -1. In any other state the functions
// answer the empty record.
TEST_F(GameTableTest, RankingDetailReadsTheDownloadedRecord) {
    ScriptedBrowse browser;
    browser.detail = RecordedMember();
    const auto ready = [&](uint32_t started, uint32_t finished) {
        return [&browser, started, finished] {
            browser.detailState = application::OnlineRankingBrowse::kDetailReady;
            application::OnlinePlayRecord card = browser.detail.Card();
            card.rankedStarted = started;
            card.rankedFinished = finished;
            browser.detail.SetCard(card);
        };
    };
    const auto downloaded = ready(9, 7);
    const auto downloading = [&] { browser.detailState = 1; };
    RunCases({
        {"RankingRePlay_RankIcon()", downloaded, Num(7)},
        {"RankingRePlay_PlayerSkillLevel()", downloaded, Num(3)},
        {"RankingRePlay_PlayerSkillPoint()", downloaded, Str("1234")},
        {"RankingRePlay_BestCharLevel()", downloaded, Num(2)},
        {"RankingRePlay_BestCharPoint()", downloaded, Str("10000")},
        {"RankingRePlay_BestCharIcon()", downloaded, Num(5)},
        {"RankingRePlay_RankMatchWinCount()", downloaded, Num(11)},
        {"RankingRePlay_RankMatchLoseCount()", downloaded, Num(3)},
        {"RankingRePlay_MostConsecutiveWins()", downloaded, Num(6)},
        {"RankingRePlay_PlayerMatchWinCount()", downloaded, Num(20)},
        {"RankingRePlay_PlayerMatchLoseCount()", downloaded, Num(21)},
        {"RankingRePlay_BattleRecord(1)", downloaded, Num(2)},
        {"RankingRePlay_BattleRecord(9)", downloaded, Num(3)},
        {"RankingRePlay_BattleRecord(10)", downloaded, Num(0)},
        {"RankingRePlay_BattleCompRate()", downloaded, Num(78)},
        {"RankingRePlay_BattleCompRate()", ready(125, 97), Num(78)},
        {"RankingRePlay_BattleCompRate()", ready(0, 0), Num(0)},
        {"RankingRePlay_BattleCompRate()", ready(3, 5), Num(100)},
        {"RankingRePlay_RegMember(0)", downloaded, Num(3)},
        {"RankingRePlay_RegMember(1)", downloaded, Num(-1)},
        {"RankingRePlay_RegMember(2)", downloaded, Num(-1)},
        {"RankingRePlay_RegMember(3)", downloaded, Num(-1)},
        {"RankingRePlay_RegMember(-1)", downloaded, Num(-1)},
        {"RankingRePlay_RegMember()", downloaded,
         "error: bad argument #1 to 'RankingRePlay_RegMember' (number expected, got no value)"},
        {"RankingRePlay_RankIcon()", downloading, Num(0)},
        {"RankingRePlay_PlayerSkillLevel()", downloading, Num(1)},
        {"RankingRePlay_PlayerSkillPoint()", downloading, Str("0")},
        {"RankingRePlay_BattleCompRate()", downloading, Num(0)},
        {"RankingRePlay_RegMember(0)", downloading, Num(-1)},
    });
}

// ---- progress, gallery and records ----

// The progress record's marks the functions may write, compared whole.
struct Marks {
    decltype(GameProgress::galleryOpen) galleryOpen;
    decltype(GameProgress::galleryNew) galleryNew;
    decltype(GameProgress::customIconOpen) customIconOpen;
    decltype(GameProgress::customIconNew) customIconNew;
    decltype(GameProgress::galleryInvitation) trophies;
    uint8_t dataLoading;
    bool operator==(const Marks&) const = default;
};
Marks MarksNow() {
    const GameProgress& progress = Progress();
    return {progress.galleryOpen,   progress.galleryNew,        progress.customIconOpen,
            progress.customIconNew, progress.galleryInvitation, progress.dataLoading};
}

// The marks: with a second argument its Lua truth is stored first; the open answers are true for
// every visual and icon (the whole gallery and icon set are available), the new answers the mark.
// Each call changes the one mark it names, or none. An index outside the visuals, icons or trophies
// answers false and writes nothing, also where the record's arrays would still hold it (visual 113
// of its 134 flags) or would not (500, -1); each such call stores the opposite of the neighbouring
// flags' defaults, so that a stray write shows.
TEST_F(GameTableTest, MarksStoreTheTruthOfTheirSecondArgumentAndOnlyInsideTheirRange) {
    const struct {
        const char* call;
        std::function<void()> setup;
        std::string answer;
        std::function<void(Marks&)> change;  // what the call stores; none: nothing changes
    } kCases[] = {
        {"GalleryOpenVisual(5)", nullptr, kTrue, nullptr},
        {"GalleryOpenVisual(5, false)", [] { Progress().galleryOpen[5] = 1; }, kTrue,
         [](Marks& m) { m.galleryOpen[5] = 0; }},
        {"GalleryOpenVisual(112, 'x')", nullptr, kTrue, [](Marks& m) { m.galleryOpen[112] = 1; }},
        {"GalleryOpenVisual(5, nil)", [] { Progress().galleryOpen[5] = 1; }, kTrue,
         [](Marks& m) { m.galleryOpen[5] = 0; }},
        {"GalleryNewVisual(5, 0)", [] { Progress().galleryNew[5] = 0; }, kTrue, [](Marks& m) { m.galleryNew[5] = 1; }},
        {"GalleryNewVisual(5)", [] { Progress().galleryNew[5] = 1; }, kTrue, nullptr},
        {"GalleryNewVisual(5, false, true)", [] { Progress().galleryNew[5] = 1; }, kFalse,
         [](Marks& m) { m.galleryNew[5] = 0; }},
        {"CustomOpenIcon(7, false)", [] { Progress().customIconOpen[7] = 1; }, kTrue,
         [](Marks& m) { m.customIconOpen[7] = 0; }},
        {"CustomOpenIcon(182, true)", [] { Progress().customIconOpen[182] = 0; }, kTrue,
         [](Marks& m) { m.customIconOpen[182] = 1; }},
        {"CustomNewIcon(7)", [] { Progress().customIconNew[7] = 0; }, kFalse, nullptr},
        {"CustomNewIcon('7', 1)", [] { Progress().customIconNew[7] = 0; }, kTrue,
         [](Marks& m) { m.customIconNew[7] = 1; }},
        {"GalleryOpenVisual(500, true)", nullptr, kFalse, nullptr},
        {"GalleryOpenVisual(113, false)", nullptr, kFalse, nullptr},
        {"GalleryNewVisual(113, false)", nullptr, kFalse, nullptr},
        {"GalleryNewVisual(-1, false)", nullptr, kFalse, nullptr},
        {"CustomOpenIcon(183, false)", nullptr, kFalse, nullptr},
        {"CustomNewIcon(-1, true)", nullptr, kFalse, nullptr},
        {"CustomNewIcon(183, false)", nullptr, kFalse, nullptr},
        {"TrophyFlg(46, 0)", [] { Progress().galleryInvitation[46] = 1; }, kTrue, nullptr},
        {"TrophyFlg(3)", [] { Progress().galleryInvitation[46] = 1; }, kFalse, nullptr},
        {"TrophyFlg(47)", [] { Progress().galleryInvitation.fill(1); }, kFalse, nullptr},
        {"ProgressDataNowLoading(1)", nullptr, kFalse, nullptr},
        {"ProgressDataNowLoading(true)", nullptr, kTrue, [](Marks& m) { m.dataLoading = 1; }},
        {"ProgressDataNowLoading()", [] { Progress().dataLoading = 1; }, kTrue, nullptr},
        {"ProgressDataNowLoading(false)", [] { Progress().dataLoading = 1; }, kFalse,
         [](Marks& m) { m.dataLoading = 0; }},
    };
    for (const auto& c : kCases) {
        ResetWorld();
        if (c.setup) c.setup();
        Marks expected = MarksNow();
        if (c.change) c.change(expected);
        EXPECT_EQ(Answer(c.call), c.answer) << c.call;
        EXPECT_TRUE(MarksNow() == expected) << c.call << ": the marks stored";
    }
}

// Trial flags and the completion rates, rounded down: a fighter's over its ten trials, the total
// over the 36 counted fighters (25 and 26 left out); the gallery and icon rates are full.
TEST_F(GameTableTest, TrialsAndCompletionRates) {
    // The fighter's first `count` trials cleared.
    const auto cleared = [](std::initializer_list<std::pair<int, int>> list) {
        return [fighters = std::vector<std::pair<int, int>>(list)] {
            for (auto [fighter, count] : fighters)
                std::fill_n(Progress().trialClear[static_cast<size_t>(fighter)].begin(), count, uint8_t{1});
        };
    };
    const auto everyone = [] {
        for (auto& trials : Progress().trialClear) trials.fill(1);
    };
    RunCases({
        {"ProgressTrialCompRate(4)", cleared({{4, 7}}), Num(70)},
        {"ProgressTrialCompRate(4)", cleared({{4, 10}}), Num(100)},
        {"ProgressTrialCompRate(4)", nullptr, Num(0)},
        {"ProgressTrialCompRate(38)", everyone, Num(0)},
        {"IsTrialMissionCleared(4, 6)", cleared({{4, 7}}), kTrue},
        {"IsTrialMissionCleared(4, 7)", cleared({{4, 7}}), kFalse},
        {"IsTrialMissionCleared(4, 10)", everyone, kFalse},
        {"IsTrialMissionCleared(38, 0)", everyone, kFalse},
        {"IsTrialMissionCleared(-1, 0)", everyone, kFalse},
        {"ProgressTotalTrialCompRate()", nullptr, Num(0)},
        {"ProgressTotalTrialCompRate()", everyone, Num(100)},
        {"ProgressTotalTrialCompRate()", cleared({{25, 10}, {26, 10}}), Num(0)},
        {"ProgressTotalTrialCompRate()", cleared({{0, 10}, {1, 10}, {37, 10}, {25, 10}}), Num(8)},
        {"ProgressGalleryOpenRate()", nullptr, Num(100)},
        {"ProgressIconOpenRate()", nullptr, Num(100)},
    });
}

// Use counts (offline and online together, the online use counter alone), survival counts with the
// best one (the lowest id wins a tie) and best times (none answers 4294967295, which a script
// number holds as 4294967296); a fighter outside the ids answers 0.
TEST_F(GameTableTest, FightersUseCountsSurvivalAndBestTimes) {
    const auto uses = [] {
        Progress().localUseCount[2] = 5;
        Progress().onlineFighters[2].actionCounts[0] = 3;
        Progress().onlineFighters[2].actionCounts[1] = 100;
    };
    const auto survival = [] {
        Progress().survivalScore = {};
        Progress().survivalScore[1] = 4;
        Progress().survivalScore[3] = 5;
        Progress().survivalScore[9] = 5;
        Progress().survivalScore[20] = 2;
    };
    const auto bestTimes = [] {
        Progress().timeAttackBest[0] = 0;
        Progress().timeAttackBest[1] = 6000;
    };
    RunCases({
        {"GetUseCharacterAmount(2)", uses, Num(8)},
        {"ProgressTotalUsedCharacter(2)", uses, Num(8)},
        {"GetOnlineUseCharacterAmount(2)", uses, Num(3)},
        {"GetUseCharacterAmount(38)", uses, Num(0)},
        {"GetOnlineUseCharacterAmount(-1)", uses, Num(0)},
        {"ProgressSurvival(9)", survival, Num(5)},
        {"ProgressSurvival(38)", survival, Num(0)},
        {"ProgressBestSurvival()", survival, Num(5)},
        {"ProgressBestSurvivalChar()", survival, Num(3)},
        {"ProgressBestSurvival()", nullptr, Num(0)},
        {"ProgressBestSurvivalChar()", nullptr, Num(0)},
        {"ProgressBestSurvivalChar()", [] { Progress().survivalScore[37] = 1; }, Num(37)},
        {"ProgressTimeAttackCharBest(0)", nullptr, Num(4294967296.0)},
        {"ProgressTimeAttackCharBest(37)", nullptr, Num(4294967296.0)},
        {"ProgressTimeAttackCharBest(0)", bestTimes, Num(4294967296.0)},
        {"ProgressTimeAttackCharBest(1)", bestTimes, Num(6000)},
        {"ProgressTimeAttackCharBest(38)", nullptr, Num(0)},
    });
}

// The ranking rows: the score row's values by position, its score as signed and as unsigned text;
// the time row's fighter and time read signed or unsigned as each function says; a row outside
// the ten, or a position outside the four values, answers 0 or "0". The battle ranking answers
// nothing.
TEST_F(GameTableTest, RankingsReadTheirRowsSignedOrUnsigned) {
    const auto rows = [] {
        Progress().scoreRanking[0] = {{{1, 2, 3}}, 3'000'000'000u};
        Progress().scoreRanking[1] = {{{4, 5, 6}}, 123'456};
        Progress().timeRanking[2] = {7, GameProgress::kNoTime};
        Progress().timeRanking[3] = {-2, 90};
    };
    RunCases({
        {"ScoreRankingTeamMember(1, 0)", rows, Num(4)},
        {"ScoreRankingTeamMember(1, 2)", rows, Num(6)},
        {"ScoreRankingTeamMember(1, 3)", rows, Num(123456)},
        {"ProgressScoreTeamIcon(1, 1)", rows, Num(5)},
        {"ScoreRankingTeamMember(1, 4)", rows, Num(0)},
        {"ScoreRankingTeamMember(10, 0)", rows, Num(0)},
        {"ProgressScoreTeamIcon(-1, 0)", rows, Num(0)},
        {"ScoreRankingScore(1)", rows, Str("123456")},
        {"ScoreRankingScore(0)", rows, Str("-1294967296")},
        {"ProgressScore(0)", rows, Str("3000000000")},
        {"ScoreRankingScore(10)", rows, Str("0")},
        {"ProgressScore(-1)", rows, Str("0")},
        {"TimeAttackRankingScore(2)", rows, Str("4294967295")},
        {"ProgressTimeAttack(2)", rows, Num(-1)},
        {"ProgressTimeAttack(3)", rows, Num(90)},
        {"TimeAttackRankingCharacter(3)", rows, Num(4294967294.0)},
        {"ProgressTimeAttackChar(3)", rows, Num(-2)},
        {"TimeAttackRankingScore(10)", rows, Str("0")},
        {"ProgressTimeAttackChar(10)", rows, Num(0)},
    });
    Check(R"(
        assert(select("#", game.BattleRankingTeamMember(0, 0)) == 0)
        assert(select("#", game.BattleRankingScore(0)) == 0)
        assert(select("#", game.BattleRankingWinCount(1)) == 0))");
}

// The play time as hours in four places, minutes and seconds in two, capped at 9999:59:59.
TEST_F(GameTableTest, ThePlayTimeFormatsHoursMinutesAndSeconds) {
    const auto played = [](uint32_t seconds) { return [=] { Progress().playTime = seconds; }; };
    RunCases({
        {"ProgressPlayeTime()", nullptr, Str("   0:00:00")},
        {"ProgressPlayeTime()", played(3'725), Str("   1:02:05")},
        {"ProgressPlayeTime()", played(359'999), Str("  99:59:59")},
        {"ProgressPlayeTime()", played(GameProgress::kPlayTimeLimit), Str("9999:59:59")},
        {"ProgressPlayeTime()", played(4'000'000'000u), Str("9999:59:59")},
    });
}

}  // namespace
}  // namespace game_table_test
