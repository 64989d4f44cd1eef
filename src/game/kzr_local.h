// KZR's insides, shared by the kzr_*.cpp files only: the native entries by family (the library's
// registration lists them in its fixed order), the argument and result conventions they share, and
// the developer actions that the developer keys share with the switches.
#pragma once

#include <lauxlib.h>
#include <lua.h>

#include <cstdint>

#include "save/owner_setting.h"
#include "script/lua_state.h"
#include "script/script_arguments.h"
#include "script/script_number.h"

namespace application::kzr_detail {

using Entry = int(LuaStack* stack);

// Presentation: fades, slow motion, UI events, camera, fighter events, colour customisation and
// system text.
Entry FadeOut, FadeWhite, FadeIn, FadeIsEnd, IsFadeOut, SlowMotion, SlowMotionReset, UIEvent, PostFighterEvent,
    CameraZeroReset, CameraReset, ClearCustomizeMaskPalette, SetCustomizeMaskPalette, SystemMenuDisplay;

// Game flow, pause, scene mode and fixed system answers.
Entry GamePauseCancel, GamePauseIsReplyFrame, SceneAdvanceLock, IsOpenPauseMenu, SetSceneMode, IsSceneMode,
    IsTrainingSelectAction, LoadCancel, LoadIsPending, ExitGame, FlipDisplayMode, GetVersion,
    GetTimeSeconds, IsNoRecoverError, IsOKButtonFlip, GetDeviceType, GameRegionIsNA, ReturnTrue, ReturnFalse,
    ReturnNothing;

// Users and their buttons.
Entry IsTestModeInput, PrimaryUserOperation, AnyUserOperation, UserOperation, PrimaryUserOperationRepeatUD,
    PrimaryUserOperationRepeatLR, UserOperationRepeatUD, UserOperationRepeatLR, UserHasInput,
    GetUserOperationFromDevice, CheckInput, GetNodeCount, GetPrimaryUserID, UserIsStarted, SetPrimaryUserID,
    PrimaryUserRelease, PrimaryUserIsLogin, PrimaryGuestUserIsLogin, PrimaryUserIsLoginStateChanged, LoginUIStart,
    LoginUIIsBusy, IsSystemUIShown;

// The credit and status line.
Entry PleaseWait, CoinVisible, CoinVisibleMode, ResetConinIndicateTiming, DemonstrationIndicate, PressStartIndicate,
    SetBattleIndecate, SetResultSceneIndecate, GetPlayerCoin, GetPlayerCredit, PushedTestSwitch, IsCoinJamming,
    DenyCoinIn, AutoGameStart, ArcadeGameStart;

// Saved data requests, owner settings, storage device and contents.
Entry OwnerSettingSave, OwnerSettingLoad, OwnerSettingIsReady, ApplyOwnerSetting, GameProgressSave, GameProgressLoad,
    SetGameProgressData, GameProgressClearDataBuffer, GameProgressIsReady, GameProgressGalleryArtCount,
    GameProgressGalleryMovieCount, GameProgressCustomIconCount, BookKeepingLoad, SelectDeviceUI,
    SelectDeviceUI_IsSelected, IsReadyDevice, GetDeviceInfoStatus, GetDeviceState, IsEnableDevice, SetDisableDevice,
    GetNeedSaveSize, IsEnableInstall, IsEnableSaveGameData, GetReplayDataSize, ContentsInstallSize, GetStorageStatus,
    EnumSaveFileEntry, IsExistSaveFileEntry, ContentsInstall, SaveContentsInfoInstall, ContentsIsReady, DeleteSaveData,
    Dialog_EXIT, SetAutoSave, IsAutoSave, SetEnableSaveReplay, SetDisableSaveReplay, IsEnableSaveReplay,
    GameResourcesPrepare, GameResourcesIsReady, PlayerClutPrepare, PlayerClutIsReady;

// Trophies and replay upload.
Entry UnlockTrophysForMainMenu, UnlockTrophysForArcadeBattleResult, UnlockTrophysForBattleResult,
    UnlockTrophysForOnlineBattleResult, UnlockTrophysForArcadeClear, UnlockTrophysForTutorialClear,
    UnlockTrophysForArcadeSpecialIntrude, UnlockTrophysForTimeAttack, UnlockTrophysForSurvival, UnlockTrophysForTrial,
    UnlockTrophysForStoryClear, UnlockTrophysForStoryChapterOpen, UnlockTrophysForOnlineCrateRoom,
    UnlockTrophysForCreateCustomizeColor, UnlockTrophysForCustomizeProfile, InstallTrophy, GetDiskSpaceTrophy,
    ChkTrophyFreeSize, IsReadyTrophy, GetTrophyStatus, SetTrophyUnlockedIdAll, BeginReplayUpload, CheckReplayUpload,
    FinalizeReplayUpload;

// Developer switches.
Entry CheatPause, CheatStepPause, CheatPauseIndicate, CheatUndead, CheatKill1P, CheatKill2P, CheatMaxSkill, CheatMaxHD,
    CheatAvatarInfo, CheatCollision, CheatSafeArea, CheatAIInfo, CheatReticle, CheatStopRoundTime, CheatRoundTimeOver,
    CheatNearDeath1P, CheatNearDeath2P, CheatSEMute, CheatBGMMute, CheatVoiceMute, CheatAudienceMute,
    CheatMemoryInfoView, CheatMemoryRecode, CheatIncrementAIStage, CheatRankingScoreUp, CheatMAXAI, CheatUnlockTrophy,
    CheatOptionsReset, SetNowMemory;

// Shared by ApplyOwnerSetting and the mute switches: sets the volume's sound-kit parameter for
// every game object at once.
void SetVolumeParameter(OwnerSetting::Volume volume, float value);

// Developer actions shared by the switches above and the developer keys (cheat_keys.cpp).
// The volume's sound-kit parameter: 0 while muted, else the owner settings' volume.
void SetMuteParameter(OwnerSetting::Volume volume, bool muted);
// Both sides' power gauges full.
void FillPowerGauges();
// The human side gains the ranking-score step on each score, up to the score limit, and one win.
void RankingScoreUp();

// ---- argument and result conventions ----

using namespace script_arguments;

}  // namespace application::kzr_detail
