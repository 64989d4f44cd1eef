// The battle's script library "Battle": its entry table in registration order, and the functions
// of matches, rounds and players, each reading its arguments by the library's conventions and
// reaching the battle profile, its round timer, the camera, the background colour effects, the
// audience and the credit line through their public methods.
#include "battle/match/battle_libraries.h"

#include <cstring>
#include <string_view>

#include "battle/match/battle_audience_dispatcher.h"
#include "battle/match/battle_library_local.h"
#include "battle/match/battle_profile.h"
#include "battle/match/credit_line_settings.h"
#include "battle/view/battle_bg_color_manager.h"
#include "battle/view/battle_camera.h"
#include "core/game_buttons.h"
#include "script/in_use_guard.h"
#include "script/script_tables.h"

namespace application::battle_detail {
namespace {

// InitializeArcadeGame's one string option: the two users of the online synchronising input node.
constexpr const char* kOnlineOption = "online";
constexpr int kOnlineUser0 = -2;
constexpr int kOnlineUser1 = -3;
// No input user.
constexpr int kNoUser = -1;
// The time limit of the battle-order screen, in seconds.
constexpr int kBattleOrderLimitSeconds = 10;
// The stage background named when MemoryBattleBgName has no name.
constexpr const char* kDefaultBgName = "bg00";

// The audience codes the scripts send by name.
struct AudienceName {
    std::string_view name;
    int32_t code;
};
constexpr AudienceName kAudienceNames[] = {
    {"fight_call", BattleAudienceDispatcher::kFightCall},   {"ko_call", BattleAudienceDispatcher::kKOCall},
    {"winner_call", BattleAudienceDispatcher::kWinnerCall}, {"cache_1p", BattleAudienceDispatcher::kCacheSide0},
    {"cache_2p", BattleAudienceDispatcher::kCacheSide1},
};
// The victory zoom toward a side: ramp, hold and release frames and the target scale.
constexpr uint32_t kVictoryZoomRamp = 16;
constexpr uint32_t kVictoryZoomDuration = 2048;
constexpr uint32_t kVictoryZoomRelease = 4;
constexpr float kVictoryZoomScale = 0.875f;
// The fighter-select screen without a time limit.
constexpr int kNoLimit = -1;

// A user index argument: the fallback when not given; a negative value means no user.
int UserArgument(lua_State* L, int index, int fallback) {
    if (!Given(L, index)) return fallback;
    int user = StrictInteger(L, index);
    return user < 0 ? kNoUser : user;
}

// The sides a human plays.
int HumanSides() {
    int count = 0;
    for (int side = 0; side < 2; ++side) count += Profile().Side(side).gameState == BattleProfile::kPlaying;
    return count;
}

// The battle's sides are made afresh from the main flow alone: under an opponent's turn (which
// the game's own scripts never ask) the rebuild is refused with a Lua error.
void RefuseUnderATurn(lua_State* L, const char* function) {
    RefuseWhileInUse(L, InUse::kOpponents, function, "makes afresh");
}

}  // namespace

// InitializeArcadeGame(["online"] | [user0, user1]): a new arcade game with those users.
int InitializeArcadeGame(LuaStack* stack) {
    lua_State* L = stack->State();
    RefuseUnderATurn(L, "Battle.InitializeArcadeGame");
    lua_settop(L, 2);
    int user0 = 0;
    int user1 = 1;
    if (lua_type(L, 1) == LUA_TSTRING) {
        if (std::strcmp(lua_tostring(L, 1), kOnlineOption) != 0) {
            stack->RaiseError("InitializeArcadeGame(), unkonwn option");
        }
        user0 = kOnlineUser0;
        user1 = kOnlineUser1;
    } else {
        user0 = UserArgument(L, 1, 0);
        user1 = UserArgument(L, 2, 1);
        if (user0 == kNoUser && user1 == kNoUser) user0 = 0;
    }
    Profile().InitializeArcadeGame(user0, user1);
    return 0;
}

// InitializeStage([computer side [, first round]]): 0 or 1 makes that side computer-driven, any
// other number both, none neither.
int InitializeStage(LuaStack* stack) {
    lua_State* L = stack->State();
    RefuseUnderATurn(L, "Battle.InitializeStage");
    lua_settop(L, 2);
    bool computer0 = false;
    bool computer1 = false;
    if (Given(L, 1)) {
        int computerSide = StrictInteger(L, 1);
        computer0 = computerSide != 1;
        computer1 = computerSide != 0;
    }
    int firstRound = OptInteger(L, 2, 1);
    Profile().InitializeStage(computer0, computer1, static_cast<uint32_t>(firstRound));
    if (firstRound != 0) BattleAudienceDispatcher::Broadcast(BattleAudienceDispatcher::kRoundStart);
    return 0;
}

// InitializeRound([seconds]): a new round (-1: the settings' time); the players cannot steer
// until the scripts release the controls, and the background colour effects end.
int InitializeRound(LuaStack* stack) {
    lua_State* L = stack->State();
    RefuseUnderATurn(L, "Battle.InitializeRound");
    Profile().InitializeRound(OptInteger(L, 1, -1));
    Profile().LockControls(true);
    BattleBGColorManager::Instance().Reset();
    return 0;
}

// Round(): the round number.
int Round(LuaStack* stack) { return ReturnNumber(stack->State(), Profile().round); }

// RoundTimeCountDown([on]): switches the count-down when given; answers whether it runs.
int RoundTimeCountDown(LuaStack* stack) {
    lua_State* L = stack->State();
    if (HasArgument(L, 1)) Profile().countDownOn = Truth(L, 1);
    return ReturnBoolean(L, Profile().countDownOn);
}

// RoundTimeIsOver(): the round time is out.
int RoundTimeIsOver(LuaStack* stack) { return ReturnBoolean(stack->State(), Profile().IsRoundTimeOver()); }

// RoundIncrement(): the next round, which the audience hears of; answers its number.
int RoundIncrement(LuaStack* stack) {
    const int32_t round = Profile().IncrementRound();
    BattleAudienceDispatcher::Broadcast(BattleAudienceDispatcher::kRoundStart);
    return ReturnNumber(stack->State(), round);
}

// HumanPlayerCount(): how many sides a human plays.
int HumanPlayerCount(LuaStack* stack) { return ReturnNumber(stack->State(), HumanSides()); }

// Operation(side, button name [, held]): every bit of the button is set in the side's held word,
// or in its newly pressed word.
int Operation(LuaStack* stack) {
    lua_State* L = stack->State();
    const UserOperation& operation = Profile().Side(LowBitSide(L, 1)).operation;
    const char* name = luaL_checkstring(L, 2);
    GameInputWord word = Truth(L, 3) ? operation.Current() : operation.NewlyPressed();
    return ReturnBoolean(L, TestButtonByName(name, word));
}

// GameState(side [, state name]): changes the side's state when a name is given; answers the
// side's state name.
int GameState(LuaStack* stack) {
    lua_State* L = stack->State();
    int side = LowBitSide(L, 1);
    if (Given(L, 2)) {
        int32_t state = BattleProfile::GameStateByName(luaL_checkstring(L, 2));
        if (state < 0) return luaL_argerror(L, 2, lua_pushfstring(L, "invalid option '%s'", lua_tostring(L, 2)));
        Profile().SetGameState(side, state);
    }
    lua_pushstring(L, BattleProfile::GameStateName(Profile().Side(side).gameState));
    return 1;
}

// IsHuman([side]): a human plays the side, or any side.
int IsHuman(LuaStack* stack) {
    lua_State* L = stack->State();
    if (!Given(L, 1)) return ReturnBoolean(L, HumanSides() > 0);
    return ReturnBoolean(L, Profile().Side(LowBitSide(L, 1)).gameState == BattleProfile::kPlaying);
}

// BGFXLastTeamMemberKO(): the last member's knock-out flashing, unless the finish runs.
int BGFXLastTeamMemberKO(LuaStack*) {
    BattleBGColorManager& manager = BattleBGColorManager::Instance();
    if (!manager.IsFinishRunning()) manager.StartLastMemberPulse();
    return 0;
}

// BGFXOrvaneFinish(): the finish effect starts.
int BGFXOrvaneFinish(LuaStack*) {
    BattleBGColorManager::Instance().StartFinish();
    return 0;
}

// GetBattleOrderUILimitTime(): the battle-order screen's seconds.
int GetBattleOrderUILimitTime(LuaStack* stack) { return ReturnNumber(stack->State(), kBattleOrderLimitSeconds); }

// IsIntrude(): both sides are played by humans.
int IsIntrude(LuaStack* stack) { return ReturnBoolean(stack->State(), Profile().IsHumanVersusHuman()); }

// ChallengerSide(): the side that joined the game.
int ChallengerSide(LuaStack* stack) { return ReturnNumber(stack->State(), Profile().challengerSide); }

// CoinOpButtonMap([side [, value]]): stores the value when given; answers the side's map.
int CoinOpButtonMap(LuaStack* stack) {
    lua_State* L = stack->State();
    BattleProfile::SideRecord& side = Profile().Side(CheckedSide(L, 1));
    if (Given(L, 2)) side.coinOpButtonMap = StrictInteger(L, 2);
    return ReturnNumber(L, side.coinOpButtonMap);
}

// RoundTimeCount(): the displayed count.
int RoundTimeCount(LuaStack* stack) { return ReturnNumber(stack->State(), Profile().GetRoundTimeCount()); }

// SetPlayerInputOperation([side [, user]]): the user drives the side.
int SetPlayerInputOperation(LuaStack* stack) {
    lua_State* L = stack->State();
    int side = CheckedSide(L, 1);
    Profile().BindSideUser(side, OptInteger(L, 2, 0));
    return 0;
}

// GetBattleTime([total seconds]): elapsed milliseconds of the play time.
int GetBattleTime(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnNumber(L, Profile().GetBattleTime(OptInteger(L, 1, 0)));
}

// GetPlayerUserID([side]): the side's input device index, or both sides' (-1 without a user).
int GetPlayerUserID(LuaStack* stack) {
    lua_State* L = stack->State();
    if (Given(L, 1)) return ReturnNumber(L, Profile().SideButtonDevice(LowBitSide(L, 1)));
    lua_pushnumber(L, Profile().SideButtonDevice(0));
    lua_pushnumber(L, Profile().SideButtonDevice(1));
    return 2;
}

// MemoryBattleBgName([name]): the stage background's name, "bg00" without one.
int MemoryBattleBgName(LuaStack* stack) {
    lua_State* L = stack->State();
    Profile().battleBgName = Given(L, 1) ? luaL_checkstring(L, 1) : kDefaultBgName;
    return 0;
}

// NotifyAudienceEvent(name): the audience hears the named call.
int NotifyAudienceEvent(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::string_view name = luaL_checkstring(L, 1);
    for (const AudienceName& entry : kAudienceNames) {
        if (entry.name != name) continue;
        BattleAudienceDispatcher::Broadcast(entry.code);
        return 0;
    }
    return luaL_argerror(L, 1, lua_pushfstring(L, "invalid option '%s'", lua_tostring(L, 1)));
}

// VictoryCameraZoom(side): the camera zooms toward the winner.
int VictoryCameraZoom(LuaStack* stack) {
    const int side = LowBitSide(stack->State(), 1);
    BattleCamera::Instance().RequestZoom(1 << side, kVictoryZoomRamp, kVictoryZoomDuration, kVictoryZoomScale,
                                         kVictoryZoomRelease);
    return 0;
}

// GetCongratulationType(): the victory scene's rank, 0 to 2, by the deciding score.
int GetCongratulationType(LuaStack* stack) {
    return ReturnNumber(stack->State(), ScriptTables::GetCongratulationsRank(Profile().GetDecidingScore()));
}

// GetAvatarSelectUILimitTime(): the fighter-select screen's seconds; -1 in rally mode.
int GetAvatarSelectUILimitTime(LuaStack* stack) {
    const BattleRules& rules = BattleProfile::Rules();
    return ReturnNumber(stack->State(), rules.IsRallyMode() ? kNoLimit : rules.AvatarSelectTime());
}

// SetTimeAttackBaseTime([ms]): the time attack's time before this round, for the credit line.
int SetTimeAttackBaseTime(LuaStack* stack) {
    CreditLineSettings::SetTimeAttackBaseMs(OptInteger(stack->State(), 1, 0));
    return 0;
}

}  // namespace application::battle_detail

namespace application {

#define GRAVNOR_BATTLE_LIBRARY_ENTRY(name) {#name, battle_detail::name},
const LuaLibEntry kBattleLibraryEntries[] = {
    GRAVNOR_BATTLE_LIBRARY_FUNCTIONS(GRAVNOR_BATTLE_LIBRARY_ENTRY){nullptr, nullptr},
};
#undef GRAVNOR_BATTLE_LIBRARY_ENTRY

}  // namespace application
