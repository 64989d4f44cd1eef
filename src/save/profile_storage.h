// The profile store: writes the owner-settings profile ("\PROFILE.DAT") through the save-data
// store, reads it back and hands the records to the profile map, and performs the one read at
// start-up, before the window exists, for the display mode and the language. A request the busy
// store refuses is kept and made again at the first frame at which the store is idle. The owner
// settings are saved and loaded here, with the key bindings, while the credit line's auto-save
// switch is on; while it is off nothing is saved or loaded. Render thread only (and the
// application main before the render thread starts).
#pragma once

#include <cstdint>
#include <vector>

#include "core/renderer.h"
#include "core/setting_record.h"

namespace application {

class ProfileStorage final : public RendererHook {
public:
    // The process-wide store, made on first use and attached at frame end.
    static ProfileStorage& Instance();

    ProfileStorage(const ProfileStorage&) = delete;
    ProfileStorage& operator=(const ProfileStorage&) = delete;

    // The completion step: once the save-data store finished the profile's operation, a loaded
    // profile is applied to the owner settings and the profile store is free again. A request
    // the store refused is made again here as soon as the store is idle.
    void OnRendererEvent(uint32_t event) override;

    // Writes the map's records, then zeros up to the profile's length. False while busy (nothing
    // changes) and when the store refused it (the request is then retried; see the file comment).
    bool Save(const SettingMap& map);
    // Reads the profile; the completion step applies it. Answers as `Save`.
    bool Load();
    // The start-up read: takes the display mode and the language from the file at once (a
    // language of 9 or more becomes 1); with no profile to read, writes the current settings as
    // the profile. Answers what the load request answered; idle again on return.
    bool LoadNow();

    // While auto-save is on: the start-up read (`LoadNow`).
    void LoadOwnerSettingsAtStartup();
    // Fills the profile map from the owner settings; while auto-save is on, saves the profile and
    // requests the key-binding save. "OwnerSettingIsReady" tells when the profile is written.
    void SaveOwnerSettings();
    // While auto-save is on: loads the profile (applied when it completes) and requests the
    // key-binding load.
    void LoadOwnerSettings();

    // A save or load was started and has not completed: "OwnerSettingIsReady" is its negation.
    bool IsBusy() const { return busy_; }

private:
    enum class Request : uint8_t { kNone, kSave, kLoad };

    ProfileStorage() = default;
    ~ProfileStorage() override = default;

    // Starts the operation on a fresh transfer buffer; false when the store refused it.
    bool Begin(Request request, const SettingMap* map);
    void FillBuffer(const SettingMap* map);
    bool Issue(Request request);
    void Complete();
    void Reset();
    bool TakeWhole();
    void WriteDefaultProfile();

    bool busy_ = false;
    std::vector<uint8_t> buffer_;
    bool applyAfterLoad_ = false;
    bool setAside_ = false;  // the loaded profile was damaged and set aside
    // A request the store refused, made again once the store is idle.
    Request retry_ = Request::kNone;
};

}  // namespace application
