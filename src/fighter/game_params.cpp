// GameParams.Player: the battle rules' numbers, read once at start-up.
#include "fighter/game_params.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "base/debug_log.h"
#include "fighter/fighter_libraries_local.h"
#include "script/data_file_report.h"
#include "script/lua_list.h"
#include "script/script_number.h"

namespace application {
namespace {

PlayerParams loadedParams;

// The script that defines GameParams, named when the parameters are refused.
constexpr const char* kParamsFile = "script/game_params.lua";
// The most style coefficients one fighter may have, over all its pairs; a longer list refuses the
// parameters. The demo gives each fighter one, and a style level takes one: a fighter with a few
// dozen styles stays well inside.
constexpr size_t kMaxStyleCoefficients = 256;

// Where one scalar key's value goes: a number, or an integer taken by truncation.
using ParamSlot = std::variant<float*, int32_t*>;

// What a key that the script lacks reads: 0, or the initial value it keeps.
enum class WhenMissing { kZero, kKeep };

struct ScalarKey {
    const char* name;
    ParamSlot slot;
    WhenMissing missing;
};

// The scalar keys of GameParams.Player, read and named in a report of missing keys in this order:
// the combo damage rates, the distances, the guard and stun hardiness, the gauges and their
// gains, the recovery values and rates, the cancels, the scores, the handicaps and the mash count.
std::vector<ScalarKey> ScalarKeys(PlayerParams& p) {
    constexpr WhenMissing kZero = WhenMissing::kZero;
    constexpr WhenMissing kKeep = WhenMissing::kKeep;
    return {
        {"combo_damage_adjust_rate", &p.comboDamageAdjustRate, kZero},
        {"combo_damage_limit_rate", &p.comboDamageLimitRate, kZero},
        {"combo_damage_limit_rate2", &p.comboDamageLimitRate2, kZero},
        {"combo_damage_limit_rate3", &p.comboDamageLimitRate3, kZero},
        {"distance_round_start", &p.distanceRoundStart, kKeep},
        {"default_distance_near_attack", &p.defaultDistanceNearAttack, kKeep},
        {"key_recode_limit_frame", &p.keyRecordLimitFrame, kKeep},
        {"default_distance_near_attack_D", &p.defaultDistanceNearAttackD, kKeep},
        {"hitback_param", &p.hitbackParam, kKeep},
        {"distance_guard_action", &p.distanceGuardAction, kKeep},
        {"default_guard_hardiness", &p.defaultGuardHardiness, kKeep},
        {"guard_hardiness_recovery_interval", &p.guardHardinessRecoveryInterval, kZero},
        {"guard_hardiness_recovery_speed", &p.guardHardinessRecoverySpeed, kZero},
        {"stun_hardiness_recovery_interval", &p.stunHardinessRecoveryInterval, kZero},
        {"stun_hardiness_recovery_speed", &p.stunHardinessRecoverySpeed, kZero},
        {"stun_block_time", &p.stunBlockTime, kZero},
        {"default_stun_hardiness", &p.defaultStunHardiness, kKeep},
        {"max_cc_power_battle_order_1", &p.maxCCPowerBattleOrder[0], kZero},
        {"max_cc_power_battle_order_2", &p.maxCCPowerBattleOrder[1], kZero},
        {"max_cc_power_battle_order_3", &p.maxCCPowerBattleOrder[2], kZero},
        {"cc_power_consume_speed", &p.ccPowerConsumeSpeed, kZero},
        {"max_skill_power_stock_battle_order_1", &p.maxSkillPowerStockBattleOrder[0], kZero},
        {"max_skill_power_stock_battle_order_2", &p.maxSkillPowerStockBattleOrder[1], kZero},
        {"max_skill_power_stock_battle_order_3", &p.maxSkillPowerStockBattleOrder[2], kZero},
        {"skill_power_up_body_guarded", &p.skillPowerUpBodyGuarded, kZero},
        {"skill_power_up_body_hit", &p.skillPowerUpBodyHit, kZero},
        {"skill_power_up_attack_guarded", &p.skillPowerUpAttackGuarded, kZero},
        {"skill_power_up_attack_hit", &p.skillPowerUpAttackHit, kZero},
        {"cc_power_up_body_guarded", &p.ccPowerUpBodyGuarded, kZero},
        {"cc_power_up_body_hit", &p.ccPowerUpBodyHit, kZero},
        {"cc_power_up_attack_guarded", &p.ccPowerUpAttackGuarded, kZero},
        {"cc_power_up_attack_hit", &p.ccPowerUpAttackHit, kZero},
        {"recovery_health_value1", &p.recoveryHealthValue[0], kZero},
        {"recovery_health_value2", &p.recoveryHealthValue[1], kZero},
        {"recovery_health_value3", &p.recoveryHealthValue[2], kZero},
        {"recovery_health_value4", &p.recoveryHealthValue[3], kZero},
        {"recovery_health_rate1", &p.recoveryHealthRate[0], kZero},
        {"recovery_health_rate2", &p.recoveryHealthRate[1], kZero},
        {"recovery_health_rate3", &p.recoveryHealthRate[2], kZero},
        {"super_cancel_gauge_block_time", &p.superCancelGaugeBlockTime, kZero},
        {"hyper_drive_cancel_extra_gauge_consume", &p.hyperDriveCancelExtraGaugeConsume, kZero},
        {"score_guard_attack", &p.scoreGuardAttack, kZero},
        {"score_combo", &p.scoreCombo, kZero},
        {"score_hyper_drive", &p.scoreHyperDrive, kZero},
        {"score_guard_crash", &p.scoreGuardCrash, kZero},
        {"score_counter", &p.scoreCounter, kZero},
        {"score_super_cancell", &p.scoreSuperCancel, kZero},
        {"score_hd_cancell", &p.scoreHDCancel, kZero},
        {"score_super_attack_ko", &p.scoreSuperAttackKO, kZero},
        {"score_awaking_super_attack_ko", &p.scoreAwakingSuperAttackKO, kZero},
        {"service_attack_handicap", &p.serviceAttackHandicap, kZero},
        {"service_damage_handicap", &p.serviceDamageHandicap, kZero},
        {"ai_boss_attack_handicap", &p.aiBossAttackHandicap, kKeep},
        {"ai_boss_armor_handicap", &p.aiBossArmorHandicap, kKeep},
        {"recovery_levergacha_count", &p.recoveryLeverMashCount, kZero},
    };
}

// The value on the stack top into the slot: its number (a numeric string converts, anything else
// gives 0), truncated for an integer slot.
void StoreTop(lua_State* L, const ParamSlot& slot) {
    const lua_Number value = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0;
    if (float* const* number = std::get_if<float*>(&slot)) {
        **number = static_cast<float>(value);
    } else {
        *std::get<int32_t*>(slot) = ToIntegerPart(value);
    }
}

// Adds a key's name to a comma-separated list.
void AppendName(std::string& list, const char* name) {
    if (!list.empty()) list += ", ";
    list += name;
}

// The fighter id of a table key (a number or a numeric string), or nullopt outside 0 to 37.
std::optional<int32_t> FighterKey(lua_State* L, int index) {
    if (!lua_isnumber(L, index)) return std::nullopt;
    const int32_t id = ToIntegerPart(lua_tonumber(L, index));
    return IsFighterId(id) ? std::optional<int32_t>(id) : std::nullopt;
}

// Per-fighter numbers: every pair with a number value and a fighter id key; later pairs win.
void ReadFighterNumbers(lua_State* L, int player, const char* key,
                        PlayerParams::PerFighter<std::optional<float>>& out) {
    LuaStack(L).RawGetField(key, player);
    if (lua_istable(L, -1)) {
        for (lua_pushnil(L); lua_next(L, -2) != 0; lua_pop(L, 1)) {
            const std::optional<int32_t> id = FighterKey(L, -2);
            if (id && lua_type(L, -1) == LUA_TNUMBER)
                out[static_cast<size_t>(*id)] = static_cast<float>(lua_tonumber(L, -1));
        }
    }
    lua_pop(L, 1);
}

// One coefficient: values not above 0 read as 1.0.
void AppendCoefficient(std::vector<float>& list, lua_Number value) {
    list.push_back(value > 0 ? static_cast<float>(value) : 1.0f);
}

// Per-fighter coefficient lists: a number appends one, a table its elements from 1 to the one
// before its first nil; the pairs of one fighter accumulate. A fighter's list that would grow past
// kMaxStyleCoefficients keeps its first ones and refuses the parameters (reported once a key).
void ReadCoefficients(lua_State* L, int player, const char* key, PlayerParams::PerFighter<std::vector<float>>& out) {
    LuaStack(L).RawGetField(key, player);
    std::optional<int32_t> overlong;
    if (lua_istable(L, -1)) {
        for (lua_pushnil(L); lua_next(L, -2) != 0; lua_pop(L, 1)) {
            const std::optional<int32_t> id = FighterKey(L, -2);
            if (!id) continue;
            std::vector<float>& list = out[static_cast<size_t>(*id)];
            const int room = static_cast<int>(kMaxStyleCoefficients - list.size());
            int count = 0;
            if (lua_type(L, -1) == LUA_TNUMBER) {
                count = 1;
                if (room > 0) AppendCoefficient(list, lua_tonumber(L, -1));
            } else if (lua_istable(L, -1)) {
                count = LuaListCount(L, -1, room);
                for (int i = 1; i <= std::min(count, room); ++i) {
                    lua_rawgeti(L, -1, i);
                    AppendCoefficient(list, lua_tonumber(L, -1));
                    lua_pop(L, 1);
                }
            }
            if (count > room && !overlong) overlong = id;
        }
    }
    lua_pop(L, 1);
    if (overlong) {
        ReportDataFileFailed(kParamsFile, std::string("GameParams.Player.") + key + "[" + std::to_string(*overlong) +
                                              "] has more than " + std::to_string(kMaxStyleCoefficients) + " entries");
    }
}

}  // namespace

const PlayerParams& GamePlayerParams() { return loadedParams; }

// A missing GameParams or "Player" table reads as an empty one.
PlayerParams ReadPlayerParams(lua_State* L) {
    PlayerParams params;
    const int top = lua_gettop(L);
    LuaStack(L).RawGetField("GameParams", LUA_GLOBALSINDEX);
    if (lua_istable(L, -1)) LuaStack(L).RawGetField("Player", -1);
    const bool present = lua_istable(L, -1);
    if (!present) lua_newtable(L);
    const int player = lua_gettop(L);
    std::string zeroed;
    std::string kept;
    for (const ScalarKey& key : ScalarKeys(params)) {
        LuaStack(L).RawGetField(key.name, player);
        const bool keep = key.missing == WhenMissing::kKeep;
        if (lua_isnil(L, -1)) AppendName(keep ? kept : zeroed, key.name);
        if (!lua_isnil(L, -1) || !keep) StoreTop(L, key.slot);
        lua_pop(L, 1);
    }
    ReadFighterNumbers(L, player, "distance_near_attack", params.distanceNearAttack);
    ReadFighterNumbers(L, player, "distance_near_attack_D", params.distanceNearAttackD);
    ReadFighterNumbers(L, player, "guard_hardiness", params.guardHardiness);
    ReadCoefficients(L, player, "style_change_attack_power_coef", params.styleChangeAttackPowerCoef);
    ReadCoefficients(L, player, "style_change_armor_power_coef", params.styleChangeArmorPowerCoef);
    lua_settop(L, top);
    if (!present) {
        vorlin::DebugLog(vorlin::kLogAlways)
            << "GameParams.Player is missing: its numbers read 0, the other battle parameters keep their "
               "initial values\n";
    } else if (!zeroed.empty() || !kept.empty()) {
        std::string line = "GameParams.Player lacks";
        if (!zeroed.empty()) line += " " + zeroed + " (read as 0)";
        if (!kept.empty()) line += (zeroed.empty() ? " " : "; ") + kept + " (initial values kept)";
        vorlin::DebugLog(vorlin::kLogAlways) << line.c_str() << "\n";
    }
    return params;
}

void ResetGamePlayerParams() { loadedParams = PlayerParams(); }

void LoadGameParams(LuaState& state) {
    state.RegisterLibrary("AnimTest", kAnimTestLibraryEntries);
    lua_State* L = state.MainState();
    lua_pop(L, 1);
    loadedParams = ReadPlayerParams(L);
}

}  // namespace application
