// The battle rules' numbers, read once from the table GameParams.Player of the main Lua state
// while the script host registers its libraries, and the small library "AnimTest" that lets a
// script swap a side's fighter. Nothing re-reads the table: a changed script counts at the next
// start.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "script/lua_state.h"

namespace application {

inline constexpr int32_t kFighterCount = 38;
inline constexpr int kBattleOrderCount = 3;

// Whether the id names a fighter (0 to 37).
inline bool IsFighterId(int32_t id) { return id >= 0 && id < kFighterCount; }

// Every value starts at its initial value. A number or integer key that the script lacks reads
// 0; the distances, the guard and stun maxima, the push-back factor, the key-record limit and the
// boss handicaps keep their initial values.
struct PlayerParams {
    template <class T>
    using PerFighter = std::array<T, kFighterCount>;

    float comboDamageAdjustRate = 0.1f;
    float comboDamageLimitRate = 0.1f;
    float comboDamageLimitRate2 = 0.1f;
    float comboDamageLimitRate3 = 0.1f;
    float distanceRoundStart = 0;
    float defaultDistanceNearAttack = 0;
    int32_t keyRecordLimitFrame = 600;
    PerFighter<std::optional<float>> distanceNearAttack{};
    float defaultDistanceNearAttackD = 0;
    PerFighter<std::optional<float>> distanceNearAttackD{};
    float hitbackParam = 0.9f;
    float distanceGuardAction = 0;
    float defaultGuardHardiness = 100;
    PerFighter<std::optional<float>> guardHardiness{};
    int32_t guardHardinessRecoveryInterval = 60;
    float guardHardinessRecoverySpeed = 0.5f;
    int32_t stunHardinessRecoveryInterval = 60;
    float stunHardinessRecoverySpeed = 0.5f;
    int32_t stunBlockTime = 60;
    float defaultStunHardiness = 100;
    std::array<float, kBattleOrderCount> maxCCPowerBattleOrder = {100, 100, 100};
    float ccPowerConsumeSpeed = 0.25f;
    std::array<int32_t, kBattleOrderCount> maxSkillPowerStockBattleOrder = {3, 3, 3};
    float skillPowerUpBodyGuarded = 0.2f;
    float skillPowerUpBodyHit = 0.2f;
    float skillPowerUpAttackGuarded = 0.2f;
    float skillPowerUpAttackHit = 0.2f;
    float ccPowerUpBodyGuarded = 0.2f;
    float ccPowerUpBodyHit = 0.2f;
    float ccPowerUpAttackGuarded = 0.2f;
    float ccPowerUpAttackHit = 0.2f;
    std::array<int32_t, 4> recoveryHealthValue = {350, 250, 150, 100};
    std::array<int32_t, 3> recoveryHealthRate = {70, 50, 30};
    int32_t superCancelGaugeBlockTime = 60;
    float hyperDriveCancelExtraGaugeConsume = 10;
    int32_t scoreGuardAttack = 500;
    int32_t scoreCombo = 100;
    int32_t scoreHyperDrive = 1000;
    int32_t scoreGuardCrash = 0;
    int32_t scoreCounter = 500;
    int32_t scoreSuperCancel = 500;
    int32_t scoreHDCancel = 500;
    int32_t scoreSuperAttackKO = 5000;
    int32_t scoreAwakingSuperAttackKO = 10000;
    float serviceAttackHandicap = 0;
    float serviceDamageHandicap = 0;
    PerFighter<std::vector<float>> styleChangeAttackPowerCoef{};
    PerFighter<std::vector<float>> styleChangeArmorPowerCoef{};
    float aiBossAttackHandicap = 1;
    float aiBossArmorHandicap = 1;
    int32_t recoveryLeverMashCount = 30;
};

// The parameters read so far (the initial values before the first load). Render thread only.
const PlayerParams& GamePlayerParams();

// Reads GameParams.Player of the state into new parameters, by the rules of PlayerParams; one log
// line at the end names the keys that were missing. Without the table every key is missing and
// the per-fighter tables stay empty. A table of coefficients ends before its first nil; a
// fighter's coefficients beyond their limit refuse "script/game_params.lua" (reported with the
// key and the limit; the fighter keeps the first ones).
PlayerParams ReadPlayerParams(lua_State* L);

// Puts the process-wide parameters back to their initial values (tests and tools).
void ResetGamePlayerParams();

// Registers "AnimTest" into the state, then reads GameParams.Player into the process-wide
// parameters.
void LoadGameParams(LuaState& state);

}  // namespace application
