// The owner-settings profile map: converts between the owner settings record and the name/value
// records of the profile file. A save fills the map from the record for the profile store; a
// loaded profile is applied back to the record; at start-up the display mode and the language are
// picked out of the raw file. Render thread only (and the application main before the render
// thread starts).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/setting_record.h"

namespace application {

class OwnerSettingProfileMap {
public:
    // The records of a full profile: 22 single keys, 9 team keys, 38 x 5 x 24 colour keys and 38
    // alternative-colour keys.
    static constexpr size_t kRecordCount = 4629;

    static OwnerSettingProfileMap& Instance();

    // Clamps the record and refills the map from it.
    void Fill();
    // The records of the last fill.
    const SettingMap& Map() const { return map_; }

    // Applies a loaded profile of `length` bytes to the record: every key by its load rule, a
    // missing one as its missing value (colours stay), customised colour values brought to 0..31,
    // then the online team through its setter and the record's clamp.
    static void Apply(const uint8_t* bytes, size_t length);
    // Whether a loaded profile is damaged: records a profile cannot hold (names it has no key
    // for, names out of order, none at all) or a check record that does not match them.
    static bool IsDamaged(const uint8_t* bytes, size_t length);
    // Looks "displayMode" and "language" up in a raw profile by bisection over its records; a key
    // not found leaves its value as it came in.
    static void PeekDisplayAndLanguage(const uint8_t* bytes, size_t length, int32_t* displayMode, int32_t* language);

private:
    OwnerSettingProfileMap() = default;

    SettingMap map_;
};

}  // namespace application
