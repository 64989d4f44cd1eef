// KZR saved-data entries: owner settings and progress requests, applying the owner settings,
// the storage device, the save files and installable contents, the auto-save and replay-save
// switches, and the script-started resource preparation.
#include <string>
#include <string_view>

#include "battle/status/coin_indicator.h"
#include "core/input_root.h"
#include "fighter/objects/player_clut.h"
#include "game/game_resources.h"
#include "game/kzr_local.h"
#include "save/book_keeping.h"
#include "save/contents_storage.h"
#include "save/game_progress.h"
#include "save/owner_setting.h"
#include "save/profile_storage.h"
#include "save/storage_services.h"
#include "sound/wwise_integrator.h"

namespace application::kzr_detail {

namespace {

// The volumes' sound-kit parameters, in the order ApplyOwnerSetting sets them.
struct VolumeParameter {
    OwnerSetting::Volume volume;
    const char* name;
};
constexpr VolumeParameter kVolumeParameters[] = {
    {OwnerSetting::Volume::kAmbience, "volume_parameter_ambience"},
    {OwnerSetting::Volume::kBgm, "volume_parameter_bgm"},
    {OwnerSetting::Volume::kSe, "volume_parameter_se"},
    {OwnerSetting::Volume::kVoice, "volume_parameter_voice"},
    {OwnerSetting::Volume::kVoiceChat, "volume_parameter_voicechat"},
};

void SetParameter(const VolumeParameter& parameter, float value) {
    WwiseIntegrator::Instance().SetParameterByName(parameter.name, value, WwiseIntegrator::kAllGameObjects, 0);
}

}  // namespace

void SetVolumeParameter(OwnerSetting::Volume volume, float value) {
    for (const VolumeParameter& parameter : kVolumeParameters) {
        if (parameter.volume == volume) SetParameter(parameter, value);
    }
}

int OwnerSettingSave(LuaStack*) {
    ProfileStorage::Instance().SaveOwnerSettings();
    return 0;
}

int OwnerSettingLoad(LuaStack*) {
    ProfileStorage::Instance().LoadOwnerSettings();
    return 0;
}

int OwnerSettingIsReady(LuaStack* stack) { return ReturnBoolean(stack->State(), !ProfileStorage::Instance().IsBusy()); }

// Installs the owner settings in the running game: coin slots and modes, free play, and the five
// volume parameters.
int ApplyOwnerSetting(LuaStack*) {
    const OwnerSetting& settings = OwnerSetting::Instance();
    InputRoot& input = InputRoot::Instance();
    input.SetSeparateCoinSlot(settings.IsSeparateCoinSlot());
    input.SetCoinMode(settings.GetCoinMode(0), settings.GetCoinMode(1));
    CoinIndicator::Instance().SetFreePlay(settings.IsFreePlay());
    for (const VolumeParameter& parameter : kVolumeParameters) {
        SetParameter(parameter, static_cast<float>(settings.GetVolume(parameter.volume)));
    }
    return 0;
}

int GameProgressSave(LuaStack*) {
    GameProgress::Instance().Save();
    return 0;
}

int GameProgressLoad(LuaStack*) {
    GameProgress::Instance().Load();
    return 0;
}

int SetGameProgressData(LuaStack*) {
    GameProgress::Instance().ApplyLoadedData();
    return 0;
}

int GameProgressClearDataBuffer(LuaStack*) {
    GameProgress::Instance().ClearSaveBuffer();
    return 0;
}

int GameProgressIsReady(LuaStack* stack) {
    return ReturnBoolean(stack->State(), !ContentsStorage::Instance().IsActive());
}

int GameProgressGalleryArtCount(LuaStack* stack) {
    return ReturnNumber(stack->State(), GameProgress::kGalleryArtCount);
}

int GameProgressGalleryMovieCount(LuaStack* stack) { return ReturnNumber(stack->State(), 21); }

int GameProgressCustomIconCount(LuaStack* stack) { return ReturnNumber(stack->State(), 183); }

// The bookkeeping lives in memory only: nothing is read.
int BookKeepingLoad(LuaStack*) {
    BookKeeping::Instance();
    return 0;
}

int SelectDeviceUI(LuaStack* stack) {
    StorageDeviceInfo::Instance().SelectDevice(Truth(stack->State(), 1));
    return 0;
}

// -1 while the device is busy; otherwise its status, and auto-save follows whether the device is
// ready.
int SelectDeviceUI_IsSelected(LuaStack* stack) {
    const StorageDeviceInfo& device = StorageDeviceInfo::Instance();
    if (device.IsBusy()) return ReturnNumber(stack->State(), -1);
    const int32_t status = device.GetStatus();
    CoinIndicator::Instance().SetAutoSave(IsStorageDeviceReady());
    return ReturnNumber(stack->State(), status);
}

int IsReadyDevice(LuaStack* stack) {
    const StorageDeviceInfo& device = StorageDeviceInfo::Instance();
    return ReturnNumber(stack->State(), device.IsBusy() ? -1 : device.GetStatus());
}

int GetDeviceInfoStatus(LuaStack* stack) {
    return ReturnNumber(stack->State(), StorageDeviceInfo::Instance().GetStatus());
}

int GetDeviceState(LuaStack*) {
    if (StorageDeviceInfo::Instance().IsBusy()) UpdateStorageDeviceState();
    return 0;
}

int IsEnableDevice(LuaStack* stack) { return ReturnBoolean(stack->State(), StorageDeviceInfo::Instance().IsEnabled()); }

int SetDisableDevice(LuaStack*) {
    StorageDeviceInfo::Instance().Disable();
    return 0;
}

// 0 when the listed files are the profile and progress (with or without replays); otherwise the
// space a save of the game data needs. The classification empties the list.
int GetNeedSaveSize(LuaStack* stack) {
    const SaveFileEntryList::SaveFileSet found = SaveFileEntryList::Classify();
    const bool saved = found == SaveFileEntryList::kProfileAndProgress || found == SaveFileEntryList::kWithReplays;
    return ReturnNumber(stack->State(), saved ? 0 : StorageDeviceInfo::Instance().GameDataNeedKB());
}

// The space still missing for the game data (KB); auto-save follows whether there is enough.
int IsEnableInstall(LuaStack* stack) {
    const int32_t shortfall = GetGameDataSpaceShortfall();
    CoinIndicator::Instance().SetAutoSave(shortfall == 0);
    return ReturnNumber(stack->State(), shortfall);
}

int IsEnableSaveGameData(LuaStack* stack) { return ReturnNumber(stack->State(), 0); }

int GetReplayDataSize(LuaStack* stack) {
    return ReturnNumber(stack->State(), StorageDeviceInfo::Instance().ReplayNeedKB());
}

// The install size in KB, rounded up.
int ContentsInstallSize(LuaStack* stack) {
    const uint64_t bytes = static_cast<uint64_t>(ContentsStorage::Instance().GetContentsInstallSize());
    return ReturnNumber(stack->State(), static_cast<lua_Number>((bytes + 1023) / 1024));
}

int GetStorageStatus(LuaStack* stack) { return ReturnNumber(stack->State(), GetContentsStorageStatus()); }

int EnumSaveFileEntry(LuaStack*) {
    BeginEnumSaveFiles(SaveFileEntryList::Instance());
    return 0;
}

int IsExistSaveFileEntry(LuaStack* stack) { return ReturnNumber(stack->State(), SaveFileEntryList::Classify()); }

int ContentsInstall(LuaStack* stack) {
    RequestContentsInstall(Truth(stack->State(), 1));
    return 0;
}

int SaveContentsInfoInstall(LuaStack*) {
    RequestSaveContentsInfoInstall();
    return 0;
}

int ContentsIsReady(LuaStack* stack) { return ReturnBoolean(stack->State(), !ContentsStorage::Instance().IsActive()); }

int DeleteSaveData(LuaStack*) {
    RequestDeleteSaveData("SAVEDATA");
    return 0;
}

int Dialog_EXIT(LuaStack*) {
    ContentsStorage::Instance().OnExitDialog();
    return 0;
}

int SetAutoSave(LuaStack* stack) {
    CoinIndicator::Instance().SetAutoSave(Truth(stack->State(), 1));
    return 0;
}

int IsAutoSave(LuaStack* stack) { return ReturnBoolean(stack->State(), CoinIndicator::Instance().IsAutoSave()); }

int SetEnableSaveReplay(LuaStack*) {
    CoinIndicator::Instance().SetReplaySave(true);
    return 0;
}

int SetDisableSaveReplay(LuaStack*) {
    CoinIndicator::Instance().SetReplaySave(false);
    return 0;
}

int IsEnableSaveReplay(LuaStack* stack) {
    return ReturnBoolean(stack->State(), CoinIndicator::Instance().IsReplaySave());
}

// The game scripter's resources, carried as the closure's first upvalue (null outside a scripter).
GameResources* ScripterResources(LuaStack* stack) {
    return static_cast<GameResources*>(lua_touserdata(stack->State(), lua_upvalueindex(1)));
}

int GameResourcesPrepare(LuaStack* stack) {
    if (GameResources* resources = ScripterResources(stack)) resources->Prepare();
    return 0;
}

// GameResourcesIsReady() -> whether everything prepared is in; false with the reason as a second
// result once something failed for good (a sound bank of the set), so the scripts need not wait.
int GameResourcesIsReady(LuaStack* stack) {
    lua_State* L = stack->State();
    GameResources* resources = ScripterResources(stack);
    const std::string failure = resources ? resources->Failure() : std::string();
    if (failure.empty()) return ReturnBoolean(L, resources && resources->IsReady());
    lua_pushboolean(L, 0);
    lua_pushlstring(L, failure.data(), failure.size());
    return 2;
}

int PlayerClutPrepare(LuaStack*) {
    PlayerClut::Instance().Prepare();
    return 0;
}

int PlayerClutIsReady(LuaStack* stack) { return ReturnBoolean(stack->State(), PlayerClut::Instance().IsReady()); }

}  // namespace application::kzr_detail
