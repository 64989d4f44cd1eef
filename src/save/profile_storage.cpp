// The profile store: the profile's save and load through the save-data store, their completion at
// frame end, and the start-up read; and the profile map's save and loads, which go through it.
#include "save/profile_storage.h"

#include "core/controller_settings.h"
#include "core/saved_file_format.h"
#include "save/auto_save_switch.h"
#include "save/contents_storage.h"
#include "save/owner_setting.h"
#include "save/owner_setting_profile_map.h"

namespace application {
namespace {

constexpr size_t kProfileBytes = static_cast<size_t>(ContentsStorage::kProfileBytes);
// A start-up language of this or more (or a negative one) is not a language: the first one is used.
constexpr uint32_t kLanguageCount = 9;
constexpr int32_t kFallbackLanguage = 1;

}  // namespace

ProfileStorage& ProfileStorage::Instance() {
    // The renderer is made first so that it outlives the hook proxies at exit; the save-data store
    // next, so that its step runs before the completion step and a finished operation completes
    // in the frame the store announces it.
    static Renderer& renderer = Renderer::Instance();
    static ContentsStorage& store = ContentsStorage::Instance();
    (void)store;
    static ProfileStorage storage;
    static const bool attached = (renderer.AttachHook(storage, kFrameEnd), true);
    (void)attached;
    return storage;
}

// A refused request waits for the store to be idle; an accepted one for the store to announce
// its completion.
void ProfileStorage::OnRendererEvent(uint32_t) {
    if (!busy_) return;
    const ContentsStorage& store = ContentsStorage::Instance();
    if (retry_ != Request::kNone) {
        if (!store.IsActive()) Issue(retry_);
        return;
    }
    if (!store.IsInFlight()) Complete();
}

bool ProfileStorage::Save(const SettingMap& map) { return !busy_ && Begin(Request::kSave, &map); }

bool ProfileStorage::Load() { return !busy_ && Begin(Request::kLoad, nullptr); }

// The load is made at once and the two start-up settings taken from it; without a profile (a
// first start, or a damaged file the store set aside) the current settings are written as one.
bool ProfileStorage::LoadNow() {
    if (busy_) return false;
    const bool accepted = Begin(Request::kLoad, nullptr);
    if (accepted) {
        ContentsStorage& store = ContentsStorage::Instance();
        store.LoadNow();
        if (store.Outcome() == ContentsStorage::kStatusSuccess && !TakeWhole()) buffer_.assign(buffer_.size(), 0);
        OwnerSetting& settings = OwnerSetting::Instance();
        int32_t displayMode = settings.GetDisplayMode();
        int32_t language = settings.GetLanguage();
        OwnerSettingProfileMap::PeekDisplayAndLanguage(buffer_.data(), buffer_.size(), &displayMode, &language);
        settings.SetDisplayMode(displayMode);
        settings.SetLanguage(static_cast<uint32_t>(language) < kLanguageCount ? language : kFallbackLanguage);
        const bool found = store.Outcome() == ContentsStorage::kStatusSuccess && !setAside_;
        store.Finish();
        if (!found) WriteDefaultProfile();
    }
    Reset();
    return accepted;
}

// A fresh request: the transfer buffer is filled and handed to the store.
bool ProfileStorage::Begin(Request request, const SettingMap* map) {
    busy_ = true;
    applyAfterLoad_ = false;
    FillBuffer(map);
    return Issue(request);
}

// The profile's full length: the map's records and their check record, then zeros (all zeros
// without a map).
void ProfileStorage::FillBuffer(const SettingMap* map) {
    buffer_ = {};
    buffer_.reserve(kProfileBytes);
    if (map) {
        BuildSettingRecords(*map, &buffer_);
        AppendRecordsCheck(&buffer_);
    }
    buffer_.resize(kProfileBytes, 0);
}

// Whether the loaded profile is whole; a damaged one is set aside and not taken.
bool ProfileStorage::TakeWhole() {
    if (!OwnerSettingProfileMap::IsDamaged(buffer_.data(), buffer_.size())) return true;
    ContentsStorage::Instance().SetAsideDamaged(ContentsStorage::kProfileName);
    setAside_ = true;
    return false;
}

// Hands the buffer to the store; a refusal is kept for the completion step to retry.
bool ProfileStorage::Issue(Request request) {
    ContentsStorage& store = ContentsStorage::Instance();
    const int32_t length = ContentsStorage::kProfileBytes;
    // The game writes the profile at its first start: until then there is none to read.
    const bool accepted = request == Request::kSave
                              ? store.RequestSave(ContentsStorage::kProfileName, buffer_.data(), length)
                              : store.RequestLoad(ContentsStorage::kProfileName, buffer_.data(), length,
                                                  ContentsStorage::IfMissing::kQuiet);
    retry_ = accepted ? Request::kNone : request;
    applyAfterLoad_ = accepted && request == Request::kLoad;
    return accepted;
}

// A load that succeeded is applied unless the file is damaged; either way the profile store is
// free again.
void ProfileStorage::Complete() {
    if (applyAfterLoad_ && ContentsStorage::Instance().Outcome() == ContentsStorage::kStatusSuccess && TakeWhole())
        OwnerSettingProfileMap::Apply(buffer_.data(), buffer_.size());
    Reset();
}

void ProfileStorage::Reset() {
    buffer_ = {};
    setAside_ = false;
    busy_ = false;
    applyAfterLoad_ = false;
    retry_ = Request::kNone;
}

// The current settings become the profile, written inside the request; the store then ends the
// operation at once. A file the store cannot read is never written over: it refuses.
void ProfileStorage::WriteDefaultProfile() {
    OwnerSettingProfileMap& map = OwnerSettingProfileMap::Instance();
    map.Fill();
    FillBuffer(&map.Map());
    ContentsStorage& store = ContentsStorage::Instance();
    if (store.RequestSave(ContentsStorage::kProfileName, buffer_.data(), ContentsStorage::kProfileBytes))
        store.Finish();
}

// ---- The owner settings' save and loads -------------------------------------------------------

void ProfileStorage::LoadOwnerSettingsAtStartup() {
    if (AutoSaveSwitch::Slot().Get().IsOn()) LoadNow();
}

void ProfileStorage::SaveOwnerSettings() {
    OwnerSettingProfileMap& map = OwnerSettingProfileMap::Instance();
    map.Fill();
    if (!AutoSaveSwitch::Slot().Get().IsOn()) return;
    Save(map.Map());
    ControllerSettings::Instance().RequestSave();
}

void ProfileStorage::LoadOwnerSettings() {
    if (!AutoSaveSwitch::Slot().Get().IsOn()) return;
    Load();
    ControllerSettings::Instance().RequestLoad();
}

}  // namespace application
