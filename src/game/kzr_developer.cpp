// KZR developer switches: bits of the developer switch block, the cheat pause, and developer
// actions on the battle, the memory report and the sound parameters; the actions that the
// developer keys share with them.
#include <cstdint>

#include "battle/match/battle_profile.h"
#include "core/game_pause.h"
#include "debug/cheat_flags.h"
#include "debug/disp_memory_info.h"
#include "fighter/player_port.h"
#include "game/kzr_local.h"

namespace application::kzr_detail {
namespace {

using SideEffect = void (*)(bool on);

// Switch entry: with an argument the bit takes its truth and the side effect runs; answers the
// bit afterwards.
template <int Byte, int Bit, SideEffect Effect = nullptr>
int Switch(LuaStack* stack) {
    lua_State* L = stack->State();
    CheatFlags& flags = CheatFlags::Instance();
    if (HasArgument(L, 1)) {
        bool on = Truth(L, 1);
        flags.Set(Byte, Bit, on);
        if constexpr (Effect != nullptr) Effect(on);
    }
    return ReturnBoolean(L, flags.Test(Byte, Bit));
}

void FillPowerGaugesWhenOn(bool on) {
    if (on) FillPowerGauges();
}

void EnsureBattleProfile(bool) { BattleProfile::Instance(); }

// A mute switch's side effect: the volume's parameter follows the bit.
template <OwnerSetting::Volume Volume>
void Mute(bool muted) {
    SetMuteParameter(Volume, muted);
}

constexpr uint32_t kRankingScoreStep = 10'000'000;

}  // namespace

// ---- developer actions shared with the developer keys ----

void SetMuteParameter(OwnerSetting::Volume volume, bool muted) {
    SetVolumeParameter(volume, muted ? 0.0f : static_cast<float>(OwnerSetting::Instance().GetVolume(volume)));
}

void FillPowerGauges() {
    PlayerPort::Instance().Controller(0).FillPowerGauge();
    PlayerPort::Instance().Controller(1).FillPowerGauge();
}

// The player's side gains 10,000,000 on each score word, up to the score limit, and one win.
void RankingScoreUp() {
    BattleProfile& profile = BattleProfile::Instance();
    profile.AddScoreAndWin(profile.PlayerSide(), kRankingScoreStep);
}

// ---- the switches and actions ----

int CheatAvatarInfo(LuaStack* stack) { return Switch<0, 0>(stack); }
int CheatUndead(LuaStack* stack) { return Switch<0, 2>(stack); }
int CheatCollision(LuaStack* stack) { return Switch<0, 3>(stack); }
int CheatReticle(LuaStack* stack) { return Switch<0, 4>(stack); }
int CheatMaxHD(LuaStack* stack) { return Switch<0, 5>(stack); }
int CheatMaxSkill(LuaStack* stack) { return Switch<0, 6, FillPowerGaugesWhenOn>(stack); }
int CheatStopRoundTime(LuaStack* stack) { return Switch<0, 7, EnsureBattleProfile>(stack); }
int CheatMemoryInfoView(LuaStack* stack) { return Switch<1, 0>(stack); }
int CheatAudienceMute(LuaStack* stack) { return Switch<1, 1, Mute<OwnerSetting::Volume::kAmbience>>(stack); }
int CheatBGMMute(LuaStack* stack) { return Switch<1, 2, Mute<OwnerSetting::Volume::kBgm>>(stack); }
int CheatSEMute(LuaStack* stack) { return Switch<1, 3, Mute<OwnerSetting::Volume::kSe>>(stack); }
int CheatVoiceMute(LuaStack* stack) { return Switch<1, 4, Mute<OwnerSetting::Volume::kVoice>>(stack); }
int CheatAIInfo(LuaStack* stack) { return Switch<1, 5>(stack); }
int CheatMAXAI(LuaStack* stack) { return Switch<1, 6>(stack); }
int CheatSafeArea(LuaStack* stack) { return Switch<1, 7>(stack); }
int CheatPauseIndicate(LuaStack* stack) { return Switch<2, 0>(stack); }

// The cheat pause of the pause state, switched like the bits above.
int CheatPause(LuaStack* stack) {
    lua_State* L = stack->State();
    GamePause& pause = GamePause::Instance();
    if (HasArgument(L, 1)) pause.SetCheatPause(Truth(L, 1));
    return ReturnBoolean(L, pause.IsCheatPaused());
}

int CheatStepPause(LuaStack*) {
    GamePause::Instance().RequestStep();
    return 0;
}

int CheatKill1P(LuaStack*) {
    PlayerPort::Instance().Controller(0).Kill();
    return 0;
}

int CheatKill2P(LuaStack*) {
    PlayerPort::Instance().Controller(1).Kill();
    return 0;
}

int CheatNearDeath1P(LuaStack*) {
    PlayerPort::Instance().Controller(0).DrainHealth();
    return 0;
}

int CheatNearDeath2P(LuaStack*) {
    PlayerPort::Instance().Controller(1).DrainHealth();
    return 0;
}

int CheatRoundTimeOver(LuaStack*) {
    BattleProfile::Instance().ExpireRoundTime();
    return 0;
}

// The opponents move on one stage (or reach the final one); both sides' first scores are cleared.
int CheatIncrementAIStage(LuaStack*) {
    BattleProfile::Instance().AdvanceAIStage();
    return 0;
}

int CheatRankingScoreUp(LuaStack*) {
    RankingScoreUp();
    return 0;
}

int CheatMemoryRecode(LuaStack*) {
    DispMemoryInfo::CreateEntity().RecordNowMemory();
    return 0;
}

int SetNowMemory(LuaStack* stack) { return CheatMemoryRecode(stack); }

// Clears the switches back to their start, except music mute and the status overlay; the sound
// parameters keep their values.
int CheatOptionsReset(LuaStack*) {
    CheatFlags::Instance().ResetOptions();
    return 0;
}

}  // namespace application::kzr_detail
