// GameParams.Player: the battle rules' numbers, read once at start-up.
#include "fighter/game_params.h"

#include <string>
#include <utility>
#include <variant>

#include "base/debug_log.h"
#include "fighter/fighter_libraries_local.h"
#include "script/script_number.h"

namespace application {
namespace {

PlayerParams loadedParams;

// Where one scalar key's value goes: a number, or an integer taken by truncation.
using ParamSlot = std::variant<float*, int32_t*>;

// The scalar keys of GameParams.Player in the script's documented order.
std::vector<std::pair<const char*, ParamSlot>> ScalarKeys(PlayerParams& p) {
    return {
        {"combo_damage_adjust_rate", &p.comboDamageAdjustRate},
        {"combo_damage_limit_rate", &p.comboDamageLimitRate},
        {"combo_damage_limit_rate2", &p.comboDamageLimitRate2},
        {"combo_damage_limit_rate3", &p.comboDamageLimitRate3},
        {"distance_round_start", &p.distanceRoundStart},
        {"default_distance_near_attack", &p.defaultDistanceNearAttack},
        {"key_recode_limit_frame", &p.keyRecordLimitFrame},
        {"default_distance_near_attack_D", &p.defaultDistanceNearAttackD},
        {"hitback_param", &p.hitbackParam},
        {"distance_guard_action", &p.distanceGuardAction},
        {"default_guard_hardiness", &p.defaultGuardHardiness},
        {"guard_hardiness_recovery_interval", &p.guardHardinessRecoveryInterval},
        {"guard_hardiness_recovery_speed", &p.guardHardinessRecoverySpeed},
        {"stun_hardiness_recovery_interval", &p.stunHardinessRecoveryInterval},
        {"stun_hardiness_recovery_speed", &p.stunHardinessRecoverySpeed},
        {"stun_block_time", &p.stunBlockTime},
        {"default_stun_hardiness", &p.defaultStunHardiness},
        {"max_cc_power_battle_order_1", &p.maxCCPowerBattleOrder[0]},
        {"max_cc_power_battle_order_2", &p.maxCCPowerBattleOrder[1]},
        {"max_cc_power_battle_order_3", &p.maxCCPowerBattleOrder[2]},
        {"cc_power_consume_speed", &p.ccPowerConsumeSpeed},
        {"max_skill_power_stock_battle_order_1", &p.maxSkillPowerStockBattleOrder[0]},
        {"max_skill_power_stock_battle_order_2", &p.maxSkillPowerStockBattleOrder[1]},
        {"max_skill_power_stock_battle_order_3", &p.maxSkillPowerStockBattleOrder[2]},
        {"skill_power_up_body_guarded", &p.skillPowerUpBodyGuarded},
        {"skill_power_up_body_hit", &p.skillPowerUpBodyHit},
        {"skill_power_up_attack_guarded", &p.skillPowerUpAttackGuarded},
        {"skill_power_up_attack_hit", &p.skillPowerUpAttackHit},
        {"cc_power_up_body_guarded", &p.ccPowerUpBodyGuarded},
        {"cc_power_up_body_hit", &p.ccPowerUpBodyHit},
        {"cc_power_up_attack_guarded", &p.ccPowerUpAttackGuarded},
        {"cc_power_up_attack_hit", &p.ccPowerUpAttackHit},
        {"recovery_health_value1", &p.recoveryHealthValue[0]},
        {"recovery_health_value2", &p.recoveryHealthValue[1]},
        {"recovery_health_value3", &p.recoveryHealthValue[2]},
        {"recovery_health_value4", &p.recoveryHealthValue[3]},
        {"recovery_health_rate1", &p.recoveryHealthRate[0]},
        {"recovery_health_rate2", &p.recoveryHealthRate[1]},
        {"recovery_health_rate3", &p.recoveryHealthRate[2]},
        {"super_cancel_gauge_block_time", &p.superCancelGaugeBlockTime},
        {"hyper_drive_cancel_extra_gauge_consume", &p.hyperDriveCancelExtraGaugeConsume},
        {"score_guard_attack", &p.scoreGuardAttack},
        {"score_combo", &p.scoreCombo},
        {"score_hyper_drive", &p.scoreHyperDrive},
        {"score_guard_crash", &p.scoreGuardCrash},
        {"score_counter", &p.scoreCounter},
        {"score_super_cancell", &p.scoreSuperCancel},
        {"score_hd_cancell", &p.scoreHDCancel},
        {"score_super_attack_ko", &p.scoreSuperAttackKO},
        {"score_awaking_super_attack_ko", &p.scoreAwakingSuperAttackKO},
        {"service_attack_handicap", &p.serviceAttackHandicap},
        {"service_damage_handicap", &p.serviceDamageHandicap},
        {"ai_boss_attack_handicap", &p.aiBossAttackHandicap},
        {"ai_boss_armor_handicap", &p.aiBossArmorHandicap},
        {"recovery_levergacha_count", &p.recoveryLeverMashCount},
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

// The fighter id of a table key (a number or a numeric string), or nullopt outside 0 to 37.
std::optional<int32_t> FighterKey(lua_State* L, int index) {
    if (!lua_isnumber(L, index)) return std::nullopt;
    const int32_t id = ToIntegerPart(lua_tonumber(L, index));
    return IsFighterId(id) ? std::optional<int32_t>(id) : std::nullopt;
}

// Per-fighter numbers: every pair with a number value and a fighter id key; later pairs win.
void ReadFighterNumbers(lua_State* L, int player, const char* key,
                        PlayerParams::PerFighter<std::optional<float>>& out) {
    lua_getfield(L, player, key);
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

// Per-fighter coefficient lists: a number appends one, a table its elements 1..n; the pairs of one
// fighter accumulate.
void ReadCoefficients(lua_State* L, int player, const char* key, PlayerParams::PerFighter<std::vector<float>>& out) {
    lua_getfield(L, player, key);
    if (lua_istable(L, -1)) {
        for (lua_pushnil(L); lua_next(L, -2) != 0; lua_pop(L, 1)) {
            const std::optional<int32_t> id = FighterKey(L, -2);
            if (!id) continue;
            std::vector<float>& list = out[static_cast<size_t>(*id)];
            if (lua_type(L, -1) == LUA_TNUMBER) {
                AppendCoefficient(list, lua_tonumber(L, -1));
            } else if (lua_istable(L, -1)) {
                const int count = static_cast<int>(lua_objlen(L, -1));
                for (int i = 1; i <= count; ++i) {
                    lua_rawgeti(L, -1, i);
                    AppendCoefficient(list, lua_tonumber(L, -1));
                    lua_pop(L, 1);
                }
            }
        }
    }
    lua_pop(L, 1);
}

}  // namespace

const PlayerParams& GamePlayerParams() { return loadedParams; }

PlayerParams ReadPlayerParams(lua_State* L) {
    PlayerParams params;
    const int top = lua_gettop(L);
    lua_getglobal(L, "GameParams");
    if (lua_istable(L, -1)) lua_getfield(L, -1, "Player");
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        vorlin::DebugLog(vorlin::kLogAlways)
            << "GameParams.Player is missing: every battle parameter keeps its initial value\n";
        return params;
    }
    const int player = lua_gettop(L);
    std::string missing;
    for (const auto& [key, slot] : ScalarKeys(params)) {
        lua_getfield(L, player, key);
        if (lua_isnil(L, -1)) {
            missing += missing.empty() ? key : std::string(", ") + key;
        } else {
            StoreTop(L, slot);
        }
        lua_pop(L, 1);
    }
    ReadFighterNumbers(L, player, "distance_near_attack", params.distanceNearAttack);
    ReadFighterNumbers(L, player, "distance_near_attack_D", params.distanceNearAttackD);
    ReadFighterNumbers(L, player, "guard_hardiness", params.guardHardiness);
    ReadCoefficients(L, player, "style_change_attack_power_coef", params.styleChangeAttackPowerCoef);
    ReadCoefficients(L, player, "style_change_armor_power_coef", params.styleChangeArmorPowerCoef);
    lua_settop(L, top);
    if (!missing.empty()) {
        vorlin::DebugLog(vorlin::kLogAlways)
            << "GameParams.Player lacks " << missing.c_str() << ": they keep their initial values\n";
    }
    return params;
}

void LoadGameParams(LuaState& state) {
    state.RegisterLibrary("AnimTest", kAnimTestLibraryEntries);
    lua_State* L = state.MainState();
    lua_pop(L, 1);
    loadedParams = ReadPlayerParams(L);
}

}  // namespace application
