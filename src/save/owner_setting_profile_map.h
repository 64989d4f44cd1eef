// The owner-settings profile ("\PROFILE.DAT") as far as start-up needs it. The record's stored
// form comes with the saved data; until then the profile store finds nothing to read and the
// settings keep their defaults.
#pragma once

#include <atomic>

namespace application {

// The store of the owner-settings profile.
class ProfileStorage {
public:
    static ProfileStorage& Instance();

    // Restores the default key tables, then reads "\PROFILE.DAT" at once and applies its
    // "displayMode" and "language". With no stored form yet there is nothing to read, so the
    // settings keep their defaults.
    void LoadNow();
    // True while a save or a load runs.
    bool IsBusy() const { return busy_.load(std::memory_order_acquire); }

private:
    ProfileStorage() = default;

    std::atomic<bool> busy_{false};
};

// The settings map that mirrors "\PROFILE.DAT".
class OwnerSettingProfileMap {
public:
    static OwnerSettingProfileMap& Instance();

    // Makes sure the credit indicator exists and, while its auto-save switch is on, reads the
    // profile at once.
    static void LoadAtStartup();
    // Start a save or a load of the profile and, while auto-save is on, of the key bindings.
    // Without a stored form of the profile yet, only the key bindings are written or read.
    void Save();
    void Load();

private:
    OwnerSettingProfileMap() = default;
};

}  // namespace application
