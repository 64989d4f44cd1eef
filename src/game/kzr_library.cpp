// KZR's registration: the native entries in their fixed order, the closures that carry the
// scripter, the script-owned fields and the guard against new keys.
#include "game/kzr_library.h"

#include <lauxlib.h>

#include "base/debug_log.h"
#include "game/kzr_local.h"
#include "script/lua_library.h"
#include "script/protected_call.h"
#include "script/script_gate.h"

namespace application {
namespace {

// As the table's own __newindex: every assignment to a key the table lacks is refused.
int RefuseNewKey(LuaStack* stack) { return luaL_error(stack->State(), "KZRlib __newindex."); }

// The native entries, in registration order.
constexpr LuaLibEntry kKZREntries[] = {
    {"FadeOut", kzr_detail::FadeOut},
    {"FadeWhite", kzr_detail::FadeWhite},
    {"FadeIn", kzr_detail::FadeIn},
    {"FadeIsEnd", kzr_detail::FadeIsEnd},
    {"IsFadeOut", kzr_detail::IsFadeOut},
    {"SlowMotion", kzr_detail::SlowMotion},
    {"SlowMotionReset", kzr_detail::SlowMotionReset},
    {"UIEvent", kzr_detail::UIEvent},
    {"OwnerSettingSave", kzr_detail::OwnerSettingSave},
    {"OwnerSettingLoad", kzr_detail::OwnerSettingLoad},
    {"OwnerSettingIsReady", kzr_detail::OwnerSettingIsReady},
    {"GameProgressSave", kzr_detail::GameProgressSave},
    {"GameProgressClearDataBuffer", kzr_detail::GameProgressClearDataBuffer},
    {"GameProgressLoad", kzr_detail::GameProgressLoad},
    {"GameProgressIsReady", kzr_detail::GameProgressIsReady},
    {"GameProgressGalleryArtCount", kzr_detail::GameProgressGalleryArtCount},
    {"GameProgressGalleryMovieCount", kzr_detail::GameProgressGalleryMovieCount},
    {"GameProgressCustomIconCount", kzr_detail::GameProgressCustomIconCount},
    {"SetGameProgressData", kzr_detail::SetGameProgressData},
    {"BookKeepingLoad", kzr_detail::BookKeepingLoad},
    {"BookKeepingIsReady", kzr_detail::ReturnTrue},
    {"IsTestModeInput", kzr_detail::IsTestModeInput},
    {"LoadCancel", kzr_detail::LoadCancel},
    {"LoadIsPending", kzr_detail::LoadIsPending},
    {"GamePauseCancel", kzr_detail::GamePauseCancel},
    {"GamePauseIsReplyFrame", kzr_detail::GamePauseIsReplyFrame},
    {"SceneAdvanceLock", kzr_detail::SceneAdvanceLock},
    {"IsSystemUIShown", kzr_detail::IsSystemUIShown},
    {"IsCoinOperation", kzr_detail::ReturnFalse},
    {"UserIsStarted", kzr_detail::UserIsStarted},
    {"SelectDeviceUI", kzr_detail::SelectDeviceUI},
    {"FlipDisplayMode", kzr_detail::FlipDisplayMode},
    {"GetNeedSaveSize", kzr_detail::GetNeedSaveSize},
    {"SelectDeviceUI_IsSelected", kzr_detail::SelectDeviceUI_IsSelected},
    {"PrimaryUserRelease", kzr_detail::PrimaryUserRelease},
    {"PrimaryUserIsLogin", kzr_detail::PrimaryUserIsLogin},
    {"PrimaryGuestUserIsLogin", kzr_detail::PrimaryGuestUserIsLogin},
    {"PrimaryUserIsLoginStateChanged", kzr_detail::PrimaryUserIsLoginStateChanged},
    {"SetPrimaryUserID", kzr_detail::SetPrimaryUserID},
    {"LoginUIStart", kzr_detail::LoginUIStart},
    {"LoginUIIsBusy", kzr_detail::LoginUIIsBusy},
    {"PleaseWait", kzr_detail::PleaseWait},
    {"CoinVisible", kzr_detail::CoinVisible},
    {"DemonstrationIndicate", kzr_detail::DemonstrationIndicate},
    {"PressStartIndicate", kzr_detail::PressStartIndicate},
    {"SystemMenuDisplay", kzr_detail::SystemMenuDisplay},
    {"PushedTestSwitch", kzr_detail::PushedTestSwitch},
    {"SetBattleIndecate", kzr_detail::SetBattleIndecate},
    {"SetResultSceneIndecate", kzr_detail::SetResultSceneIndecate},
    {"GetPlayerCoin", kzr_detail::GetPlayerCoin},
    {"GetPlayerCredit", kzr_detail::GetPlayerCredit},
    {"DenyCoinIn", kzr_detail::DenyCoinIn},
    {"CheckInput", kzr_detail::CheckInput},
    {"SetNowMemory", kzr_detail::SetNowMemory},
    {"AutoGameStart", kzr_detail::AutoGameStart},
    {"PostFighterEvent", kzr_detail::PostFighterEvent},
    {"CheatOptionsReset", kzr_detail::CheatOptionsReset},
    {"CameraZeroReset", kzr_detail::CameraZeroReset},
    {"CameraReset", kzr_detail::CameraReset},
    {"GetVersion", kzr_detail::GetVersion},
    {"IsNoRecoverError", kzr_detail::IsNoRecoverError},
    {"IsCoinJamming", kzr_detail::IsCoinJamming},
    {"IsPS3", kzr_detail::ReturnFalse},
    {"IsXbox360", kzr_detail::ReturnFalse},
    {"IsDiscBootGame", kzr_detail::ReturnTrue},
    {"PrimaryUserOperation", kzr_detail::PrimaryUserOperation},
    {"AnyUserOperation", kzr_detail::AnyUserOperation},
    {"PrimaryUserOperationRepeatUD", kzr_detail::PrimaryUserOperationRepeatUD},
    {"PrimaryUserOperationRepeatLR", kzr_detail::PrimaryUserOperationRepeatLR},
    {"GetNodeCount", kzr_detail::GetNodeCount},
    {"GetPrimaryUserID", kzr_detail::GetPrimaryUserID},
    {"UserOperation", kzr_detail::UserOperation},
    {"GetUserOperationFromDevice", kzr_detail::GetUserOperationFromDevice},
    {"UserOperationRepeatUD", kzr_detail::UserOperationRepeatUD},
    {"UserOperationRepeatLR", kzr_detail::UserOperationRepeatLR},
    {"UserHasInput", kzr_detail::UserHasInput},
    {"CoinVisibleMode", kzr_detail::CoinVisibleMode},
    {"SetSceneMode", kzr_detail::SetSceneMode},
    {"IsSceneMode", kzr_detail::IsSceneMode},
    {"IsTrainingSelectAction", kzr_detail::IsTrainingSelectAction},
    {"ClearCustomizeMaskPalette", kzr_detail::ClearCustomizeMaskPalette},
    {"SetCustomizeMaskPalette", kzr_detail::SetCustomizeMaskPalette},
    {"IsOpenPauseMenu", kzr_detail::IsOpenPauseMenu},
    {"ArcadeGameStart", kzr_detail::ArcadeGameStart},
    {"GetTimeSeconds", kzr_detail::GetTimeSeconds},
    {"UnlockTrophysForMainMenu", kzr_detail::UnlockTrophysForMainMenu},
    {"UnlockTrophysForBattleResult", kzr_detail::UnlockTrophysForBattleResult},
    {"UnlockTrophysForArcadeBattleResult", kzr_detail::UnlockTrophysForArcadeBattleResult},
    {"UnlockTrophysForArcadeClear", kzr_detail::UnlockTrophysForArcadeClear},
    {"UnlockTrophysForOnlineBattleResult", kzr_detail::UnlockTrophysForOnlineBattleResult},
    {"UnlockTrophysForTutorialClear", kzr_detail::UnlockTrophysForTutorialClear},
    {"UnlockTrophysForArcadeSpecialIntrude", kzr_detail::UnlockTrophysForArcadeSpecialIntrude},
    {"UnlockTrophysForTimeAttack", kzr_detail::UnlockTrophysForTimeAttack},
    {"UnlockTrophysForSurvival", kzr_detail::UnlockTrophysForSurvival},
    {"UnlockTrophysForTrial", kzr_detail::UnlockTrophysForTrial},
    {"UnlockTrophysForStoryClear", kzr_detail::UnlockTrophysForStoryClear},
    {"UnlockTrophysForStoryChapterOpen", kzr_detail::UnlockTrophysForStoryChapterOpen},
    {"UnlockTrophysForOnlineCrateRoom", kzr_detail::UnlockTrophysForOnlineCrateRoom},
    {"UnlockTrophysForCreateCustomizeColor", kzr_detail::UnlockTrophysForCreateCustomizeColor},
    {"UnlockTrophysForCustomizeProfile", kzr_detail::UnlockTrophysForCustomizeProfile},
    {"InstallTrophy", kzr_detail::InstallTrophy},
    {"SetTrophyUnlockedIdAll", kzr_detail::SetTrophyUnlockedIdAll},
    {"GetDiskSpaceTrophy", kzr_detail::GetDiskSpaceTrophy},
    {"ChkTrophyFreeSize", kzr_detail::ChkTrophyFreeSize},
    {"IsReadyTrophy", kzr_detail::IsReadyTrophy},
    {"GetTrophyStatus", kzr_detail::GetTrophyStatus},
    {"IsEnableInstall", kzr_detail::IsEnableInstall},
    {"IsEnableSaveGameData", kzr_detail::IsEnableSaveGameData},
    {"GetReplayDataSize", kzr_detail::GetReplayDataSize},
    {"ContentsInstallSize", kzr_detail::ContentsInstallSize},
    {"SetAutoSave", kzr_detail::SetAutoSave},
    {"SetDisableDevice", kzr_detail::SetDisableDevice},
    {"IsAutoSave", kzr_detail::IsAutoSave},
    {"IsEnableDevice", kzr_detail::IsEnableDevice},
    {"SetEnableSaveReplay", kzr_detail::SetEnableSaveReplay},
    {"SetDisableSaveReplay", kzr_detail::SetDisableSaveReplay},
    {"IsEnableSaveReplay", kzr_detail::IsEnableSaveReplay},
    {"Dialog_EXIT", kzr_detail::Dialog_EXIT},
    {"GetDeviceState", kzr_detail::GetDeviceState},
    {"IsReadyDevice", kzr_detail::IsReadyDevice},
    {"GetStorageStatus", kzr_detail::GetStorageStatus},
    {"GetDeviceInfoStatus", kzr_detail::GetDeviceInfoStatus},
    {"EnumSaveFileEntry", kzr_detail::EnumSaveFileEntry},
    {"IsExistSaveFileEntry", kzr_detail::IsExistSaveFileEntry},
    {"ContentsInstall", kzr_detail::ContentsInstall},
    {"SaveContentsInfoInstall", kzr_detail::SaveContentsInfoInstall},
    {"ContentsIsReady", kzr_detail::ContentsIsReady},
    {"EnumContents", kzr_detail::ReturnNothing},
    {"DeleteSaveData", kzr_detail::DeleteSaveData},
    {"ResetConinIndicateTiming", kzr_detail::ResetConinIndicateTiming},
    {"IsOKButtonFlip", kzr_detail::IsOKButtonFlip},
    {"GetDeviceType", kzr_detail::GetDeviceType},
    {"ExitGame", kzr_detail::ExitGame},
    {"IsPS3BootByInvitation", kzr_detail::ReturnFalse},
    {"IsChatRestriction", kzr_detail::ReturnFalse},
    {"CheatPause", kzr_detail::CheatPause},
    {"CheatStepPause", kzr_detail::CheatStepPause},
    {"CheatPauseIndicate", kzr_detail::CheatPauseIndicate},
    {"CheatUndead", kzr_detail::CheatUndead},
    {"CheatKill1P", kzr_detail::CheatKill1P},
    {"CheatKill2P", kzr_detail::CheatKill2P},
    {"CheatMaxSkill", kzr_detail::CheatMaxSkill},
    {"CheatMaxHD", kzr_detail::CheatMaxHD},
    {"CheatAvatarInfo", kzr_detail::CheatAvatarInfo},
    {"CheatCollision", kzr_detail::CheatCollision},
    {"CheatSafeArea", kzr_detail::CheatSafeArea},
    {"CheatAIInfo", kzr_detail::CheatAIInfo},
    {"CheatReticle", kzr_detail::CheatReticle},
    {"CheatStopRoundTime", kzr_detail::CheatStopRoundTime},
    {"CheatRoundTimeOver", kzr_detail::CheatRoundTimeOver},
    {"CheatNearDeath1P", kzr_detail::CheatNearDeath1P},
    {"CheatNearDeath2P", kzr_detail::CheatNearDeath2P},
    {"CheatSEMute", kzr_detail::CheatSEMute},
    {"CheatBGMMute", kzr_detail::CheatBGMMute},
    {"CheatVoiceMute", kzr_detail::CheatVoiceMute},
    {"CheatAudienceMute", kzr_detail::CheatAudienceMute},
    {"CheatMemoryInfoView", kzr_detail::CheatMemoryInfoView},
    {"CheatMemoryRecode", kzr_detail::CheatMemoryRecode},
    {"CheatIncrementAIStage", kzr_detail::CheatIncrementAIStage},
    {"CheatRankingScoreUp", kzr_detail::CheatRankingScoreUp},
    {"CheatMAXAI", kzr_detail::CheatMAXAI},
    {"CheatUnlockTrophy", kzr_detail::CheatUnlockTrophy},
    {"IsDebugMode", kzr_detail::ReturnFalse},
    {"GameRegionIsNA", kzr_detail::GameRegionIsNA},
    {"__newindex", RefuseNewKey},
    {"BeginReplayUpload", kzr_detail::BeginReplayUpload},
    {"CheckReplayUpload", kzr_detail::CheckReplayUpload},
    {"FinalizeReplayUpload", kzr_detail::FinalizeReplayUpload},
    {nullptr, nullptr},
};

// The closures that carry the scripter as their first upvalue.
constexpr LuaLibEntry kKZRScripterClosures[] = {
    {"GameResourcesPrepare", kzr_detail::GameResourcesPrepare},
    {"GameResourcesIsReady", kzr_detail::GameResourcesIsReady},
    {"PlayerClutPrepare", kzr_detail::PlayerClutPrepare},
    {"PlayerClutIsReady", kzr_detail::PlayerClutIsReady},
    {"ApplyOwnerSetting", kzr_detail::ApplyOwnerSetting},
    {"ApplyGameProgress", kzr_detail::ReturnNothing},
};

// Builds the table on the top of the stack.
void BuildKZR(LuaState& state, void* scripter) {
    // All the work goes through the main state's stack, the same state the gate in
    // RegisterKZRLibrary is opened on. Pushes and pops below must balance, because the final
    // lua_settop counts from the table's position.
    lua_State* L = state.MainState();
    // The native entries take a LuaStack rather than a bare lua_State, so PushNativeClosure is
    // given this wrapper; it stands on the same L that the plain Lua calls here use.
    LuaStack stack(L);
    // Leaves the library table on top of the stack, which the next line relies on. The list ends
    // with a pair of null pointers, so a new entry belongs above that pair. The list also puts
    // RefuseNewKey into the table under "__newindex", but there it is only an ordinary field until
    // the table becomes a metatable further down.
    state.RegisterLibrary("KZR", kKZREntries);
    // Keeps the table's absolute index. A relative index such as -1 would point at something else
    // as soon as a value is pushed: with the table at 1, the light userdata in the loop lands at 2
    // and -1 would mean that instead.
    int table = lua_gettop(L);
    // The range-for takes the array's length from its type, so unlike kKZREntries this list has no
    // null pair at its end; adding one would register a closure without a function or a name. None
    // of its names occurs in kKZREntries, so nothing registered above is replaced.
    for (const LuaLibEntry& closure : kKZRScripterClosures) {
        // A light userdata is a bare pointer: Lua neither owns nor collects what it points to, so
        // the scripter has to stay valid as long as scripts can call a closure that uses it. A
        // null scripter is still pushed as a light userdata, not as nil, so the upvalue is present
        // either way.
        lua_pushlightuserdata(L, scripter);
        // The 1 is the number of upvalues taken from the top of the stack, here the pointer just
        // pushed; the closure takes its place. ApplyGameProgress gets the pointer as well, though
        // its function, ReturnNothing, reads nothing and answers no values.
        PushNativeClosure(stack, closure.function, 1);
        // Pops the closure into the table, so each pass ends with the table on top again. This
        // also has to happen before the metatable is set, since lua_setfield honours __newindex
        // and these keys are new.
        lua_setfield(L, table, closure.name);
    }
    // From here on come the fields that scripts may assign. Each needs a starting value other than
    // nil, because in Lua a key holding nil counts as absent and the first script assignment to it
    // would be refused by the guard.
    lua_pushnumber(L, -1);
    lua_setfield(L, table, "ContinueService");
    // False is enough to make the key exist: Lua consults __newindex only when the raw value is
    // nil. A script can therefore set this field to true and back to false, but after setting it
    // to nil the next assignment raises the guard's error.
    lua_pushboolean(L, false);
    lua_setfield(L, table, "IsRandomSelectedCharacter");
    lua_pushboolean(L, false);
    lua_setfield(L, table, "IsSystemMenu");
    // The guard covers only the outer table. This inner one has no metatable, so scripts may add
    // keys to it freely, and they may also replace it whole because its key exists.
    lua_newtable(L);
    lua_setfield(L, table, "AIGameMissionResult");
    // The starting text is the same as the field's name; it is a string value, not a reference to
    // another field.
    lua_pushliteral(L, "AIGameMissionUIText");
    lua_setfield(L, table, "AIGameMissionUIText");
    // lua_setmetatable pops the table it installs, so a copy of the reference is pushed and the
    // original stays at its index.
    lua_pushvalue(L, table);
    // From this call the guard is live, which is why it comes after every field above: a later
    // lua_setfield with a new name would run RefuseNewKey and raise an error. A field added in
    // future belongs before this point. The table holds no __index, so reading an unknown key
    // simply gives nil.
    lua_setmetatable(L, table);
    // Drops the table and anything above it, restoring the height from before the registration:
    // with the table at index 1 this is lua_settop(L, 0). Scripts reach the table through its
    // global name, not through this stack slot.
    lua_settop(L, table - 1);
}

}  // namespace

// Runs BuildKZR inside a script gate and answers whether that run succeeded. The scripter is only
// handed on and never looked at here.
bool RegisterKZRLibrary(LuaState& state, void* scripter) {
    // BuildKZR can raise Lua errors, and the gate's protected call turns one into a false answer
    // instead of letting it escape to the caller. The lambda ignores the state it is given, as
    // BuildKZR fetches the main state itself, and its captures by reference are used only during
    // this call.
    bool registered = ScriptGate(state.MainState(), ScriptEntry::kEngineRead).Call([&](lua_State*) { BuildKZR(state, scripter); });
    // A failure is logged but does not stop the program; control falls through to the return.
    if (!registered) {
        vorlin::DebugLog(vorlin::kLogAlways)
            << "KZR: not registered, a global of that name that is not a table is in the way\n";
    }
    // Callers have to check this answer, since after false the scripts cannot count on the KZR
    // functions being there.
    return registered;
}

}  // namespace application
