// The developer key table and the actions of its rows. Most rows flip one bit of the developer
// switch block; the rest act at once on the pause state, the sound parameters, the fighters, the
// battle profile, the camera, the opponents and the progress record. The actions the developer
// switches of KZR also have are theirs (kzr_local.h).
#include "game/cheat_keys.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "battle/match/battle_audience_dispatcher.h"
#include "battle/match/battle_profile.h"
#include "battle/view/battle_camera.h"
#include "core/game_pause.h"
#include "debug/cheat_flags.h"
#include "debug/disp_memory_info.h"
#include "fighter/ai/ai_requests.h"
#include "fighter/player_port.h"
#include "game/kzr_local.h"
#include "save/game_progress.h"
#include "save/owner_setting.h"
#include "save/unlockable_fighters.h"
#include "script/script_tables.h"

namespace application {
namespace {

using kzr_detail::FillPowerGauges;
using kzr_detail::RankingScoreUp;
using kzr_detail::SetMuteParameter;
using Volume = OwnerSetting::Volume;

// The row modifiers besides those of virtual_key.
constexpr uint8_t kNone = 0;
constexpr uint8_t kCtrl = virtual_key::kControl;

// ---- flag rows ----

// Flips the bit; answers its new state.
bool Flip(int byte, int bit) {
    CheatFlags& flags = CheatFlags::Instance();
    const bool on = !flags.Test(byte, bit);
    flags.Set(byte, bit, on);
    return on;
}

template <int Byte, int Bit>
void Toggle() {
    Flip(Byte, Bit);
}

// Flips the group's mute bit; its sound parameter follows.
template <int Byte, int Bit, Volume Group>
void ToggleMute() {
    SetMuteParameter(Group, Flip(Byte, Bit));
}

// The S-gauge bit; the gauges fill when it comes on.
void ToggleMaxSkill() {
    if (Flip(0, 6)) FillPowerGauges();
}

// The round-timer stop bit; the battle profile's count-down runs while it is clear.
void ToggleStopRoundTime() { BattleProfile::Instance().countDownOn = !Flip(0, 7); }

// ---- pause rows ----

void FlipPause() {
    GamePause& pause = GamePause::Instance();
    pause.SetCheatPause(!pause.IsCheatPaused());
}

void StepPause() { GamePause::Instance().RequestStep(); }

// ---- fighter and battle rows ----

template <int Side>
void NearDeath() {
    PlayerPort::Instance().Controller(Side).DrainHealth();
}

template <int Side>
void Heal() {
    PlayerPort::Instance().Controller(Side).SetFullHealth();
}

template <int Side>
void Kill() {
    PlayerPort::Instance().Controller(Side).Kill();
}

void AdvanceAIStage() { BattleProfile::Instance().AdvanceAIStage(); }

void ExpireRoundTime() { BattleProfile::Instance().ExpireRoundTime(); }

void RecordMemory() { DispMemoryInfo::CreateEntity().RecordNowMemory(); }

// ---- camera rows ----

// The shake tests: 30 frames of strength 1.
constexpr int32_t kShakeFrames = 30;
constexpr float kShakeStrength = 1.0f;

void ShakeVertical() {
    BattleCamera::Instance().StartShake(BattleCamera::ShakeAxis::kVertical, kShakeFrames, kShakeStrength, 0.25f, 0.0f);
    BattleAudienceDispatcher::Broadcast(BattleAudienceDispatcher::kQuake);
}

void ShakeHorizontal() {
    BattleCamera::Instance().StartShake(BattleCamera::ShakeAxis::kHorizontal, kShakeFrames, kShakeStrength, 0.125f,
                                        0.03125f);
}

// The zoom test: scale 1 reached over 4 frames, lasting 64 and released over 16, with the game
// held for the 64 frames.
constexpr uint32_t kZoomRampFrames = 4;
constexpr uint32_t kZoomFrames = 64;
constexpr float kZoomScale = 1.0f;
constexpr uint32_t kZoomReleaseFrames = 16;

template <int SideBits>
void ZoomTest() {
    BattleCamera::Instance().RequestZoom(SideBits, kZoomRampFrames, kZoomFrames, kZoomScale, kZoomReleaseFrames);
    GamePause::Instance().SetHoldFrames(kZoomFrames);
}

// ---- progress rows ----

// The unlock bits of the two unlockable fighters, in the roster table's order.
constexpr int kUnlockByte = 2;
constexpr int kUnlockBits[] = {4, 5};
static_assert(kUnlockableFighters[0].fighter == GameProgress::kUnlockFighterA &&
              kUnlockableFighters[1].fighter == GameProgress::kUnlockFighterB);

// The fighter's unlock bit flips and its unlock flag in the progress record follows it.
template <int Index>
void ToggleUnlock() {
    const bool on = Flip(kUnlockByte, kUnlockBits[Index]);
    GameProgress::Instance().*(kUnlockableFighters[Index].unlock) = on ? 1 : 0;
}

// What the story-chapter cheat's clearing leaves: the gallery pieces kept open and the fighters
// whose local use counts clear (the first ones); the custom icons open are those open at the start.
constexpr int32_t kKeptGalleryPieces[] = {108, 109, 110, 111, 112, 113, 131, 133};
constexpr size_t kClearedUseCounts = 32;

// On: every story chapter at its highest state. Off: the chapters close, the gallery closes but
// for the pieces above, the first fighters' use counts clear and only the first icons are open.
void ToggleStoryChapters() {
    GameProgress& progress = GameProgress::Instance();
    if (Flip(3, 1)) {
        progress.storyChapter.fill(GameProgress::kStoryStateMax);
        return;
    }
    for (size_t piece = 0; piece < progress.galleryOpen.size(); ++piece) {
        const bool kept =
            std::ranges::find(kKeptGalleryPieces, static_cast<int32_t>(piece)) != std::end(kKeptGalleryPieces);
        if (!kept) progress.galleryOpen[piece] = 0;
    }
    progress.storyChapter.fill(0);
    std::fill_n(progress.localUseCount.begin(), kClearedUseCounts, 0);
    for (size_t icon = 0; icon < progress.customIconOpen.size(); ++icon)
        progress.customIconOpen[icon] = icon < static_cast<size_t>(GameProgress::kDefaultOpenIcons) ? 1 : 0;
}

// "Ctrl+O:<first fighter>解除 Shift+O:<second fighter>解除".
std::string UnlockHelpLine() {
    return std::string("Ctrl+O:") + kUnlockableFighters[0].name + "解除 Shift+O:" + kUnlockableFighters[1].name +
           "解除";
}

}  // namespace

std::span<const CheatKeyEntry> CheatKeyTable() {
    using namespace virtual_key;
    static const std::string unlockLine = UnlockHelpLine();
    static const CheatKeyEntry table[] = {
        {kNone, kF1, Toggle<0, 1>, "F1:チート一覧表示 ON/OFF"},
        {kCtrl, kF1, Toggle<2, 0>, "Ctrl+F1:'Pause'表示 ON/OFF"},
        {kNone, kPause, FlipPause, "Pause/Break: ポーズ ON/OFF"},
        {kNone, kTab, StepPause, "Tab または テンキー'+': ポーズ時コマ送り"},
        {kNone, kAdd, StepPause, nullptr},
        {kCtrl, 'A', ToggleMute<1, 3, Volume::kSe>, "Ctrl+A:SEミュート Shift+A:ボイスミュート ON/OFF"},
        {kShift, 'A', ToggleMute<1, 4, Volume::kVoice>, nullptr},
        {kCtrl, 'B', ToggleMute<1, 2, Volume::kBgm>, "Ctrl+B:BGMミュート Shift+B:ガヤミュート ON/OFF"},
        {kShift, 'B', ToggleMute<1, 1, Volume::kAmbience>, nullptr},
        {kCtrl, 'C', Toggle<2, 2>, "Ctrl+C:表示物の数表示 ON/OFF Shift+C:超速デモプレイモード ON/OFF"},
        {kShift, 'C', ScriptTables::ToggleSkipDemo, nullptr},
        {kCtrl, 'D', ScriptTables::ToggleSkipAIBattle, "Ctrl+D:超速ＡＩゲームモード ON/OFF"},
        {kShift, 'D', ScriptTables::ToggleSkipIntrudeBattle, "Shift+D:超速乱入ゲームモード ON/OFF"},
        {kCtrl, 'E', NearDeath<0>, "Ctrl+E:1Pキャラ瀕死  Shift+E:2Pキャラ瀕死"},
        {kShift, 'E', NearDeath<1>, nullptr},
        {kCtrl, 'F', Heal<0>, "Ctrl+F:1Pキャラ体力回復 Shift+F:2Pキャラ体力回復"},
        {kShift, 'F', Heal<1>, nullptr},
        {kCtrl, 'G', ToggleMaxSkill, "Ctrl+G:技打ち放題 Shift+G:CC打ち放題 (ゲージ自動フル)ON/OFF"},
        {kShift, 'G', Toggle<0, 5>, nullptr},
        {kCtrl, 'I', AdvanceAIStage, "Ctrl+I:AIステージ数を増やす"},
        {kCtrl, 'K', Kill<0>, "Ctrl+K:1Pキャラ殺す Shift+K:2Pキャラ殺す"},
        {kShift, 'K', Kill<1>, nullptr},
        {kCtrl, 'M', Toggle<1, 0>, nullptr},
        {kShift, 'M', RecordMemory, nullptr},
        {kAlt, 'O', ToggleStoryChapters, "Alt+O:ストーリー・チャプター解除"},
        {kCtrl, 'O', ToggleUnlock<0>, unlockLine.c_str()},
        {kShift, 'O', ToggleUnlock<1>, nullptr},
        {kCtrl, 'Q', Toggle<0, 0>, "Ctrl+Q:プレイヤーキャラ情報 Shift+Q:AI情報 ON/OFF"},
        {kShift, 'Q', Toggle<1, 5>, nullptr},
        {kCtrl, 'R', Toggle<0, 3>, "Ctrl+R: 当たり判定矩形表示\u3000Shift+R:中心点表示"},
        {kShift, 'R', Toggle<0, 4>, nullptr},
        {kCtrl, 'S', Toggle<1, 7>, "Ctrl+S: セーフ領域の表示 ON/OFF  Shift+S: スコアを1000万増加,勝利数を1増加"},
        {kShift, 'S', RankingScoreUp, nullptr},
        {kCtrl, 'T', ExpireRoundTime, "Ctrl+T: 強制タイムオーバー Shit+T: ラウンドタイム停止ON/OFF"},
        {kShift, 'T', ToggleStopRoundTime, nullptr},
        {kCtrl, 'U', Toggle<0, 2>, "Ctrl+U:プレイヤーキャラ死なない ON/OFF"},
        {kCtrl, 'V', ShakeVertical, "Ctrl+V:地震テスト(縦), Shift+V:地震テスト(横)"},
        {kShift, 'V', ShakeHorizontal, nullptr},
        {kCtrl, 'X', Toggle<1, 6>, "Ctrl+X: AI強制MAX難易度"},
        {kCtrl, kUp, ZoomTest<1>, nullptr},
        {kShift, kUp, ZoomTest<2>, nullptr},
        {kCtrl, kEnd, RequestAIDump, nullptr},
    };
    static_assert(std::size(table) == 42);
    return table;
}

void InstallCheatKeys() { CheatKeyState::Instance().InstallKeyTable(CheatKeyTable()); }

}  // namespace application
