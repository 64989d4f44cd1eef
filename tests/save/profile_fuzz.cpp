// The fuzzing step over the owner-settings profile (see profile_fuzz.h).
#include "profile_fuzz.h"

#include <vector>

#include "core/setting_record.h"
#include "save/owner_setting.h"
#include "save/owner_setting_profile_map.h"

namespace profile_fuzz {
namespace {

using application::OwnerSetting;
using application::OwnerSettingProfileMap;

// The record's saved image: its map's records.
std::vector<uint8_t> SavedImage() {
    // The map is shared and holds the values of its last Fill, so it must be filled again before
    // each build or the image would show an older record.
    OwnerSettingProfileMap& map = OwnerSettingProfileMap::Instance();
    map.Fill();
    std::vector<uint8_t> image;
    application::BuildSettingRecords(map.Map(), &image);
    return image;
}

}  // namespace

std::string ApplySaveApply(std::span<const uint8_t> image) {
    OwnerSetting& settings = OwnerSetting::Instance();
    // Apply leaves a colour alone when its key is missing, so without this reset the result would
    // depend on the images applied before.
    settings.SetDefaults();
    int32_t displayMode = settings.GetDisplayMode(), language = settings.GetLanguage();
    // The two results are not checked; the call is made to run the lookup over the same bytes.
    OwnerSettingProfileMap::PeekDisplayAndLanguage(image.data(), image.size(), &displayMode, &language);

    OwnerSettingProfileMap::Apply(image.data(), image.size());
    // The comparison starts from this image, not from the input, because loading may correct
    // values: a stored language of 12 loads as 1 and is saved as 1.
    const std::vector<uint8_t> first = SavedImage();
    if (first.size() != OwnerSettingProfileMap::kRecordCount * application::SettingRecord::kSize)
        return "the saved image does not hold every key";
    OwnerSettingProfileMap::Apply(first.data(), first.size());
    if (SavedImage() != first) return "the saved image changed when applied and saved again";
    return {};
}

std::string ReadProfile(std::span<const uint8_t> image) {
    // For a damaged image the calls below only have to return, so the answer is then always empty.
    if (!OwnerSettingProfileMap::IsDamaged(image.data(), image.size())) return ApplySaveApply(image);
    OwnerSetting& settings = OwnerSetting::Instance();
    settings.SetDefaults();
    int32_t displayMode = settings.GetDisplayMode(), language = settings.GetLanguage();
    OwnerSettingProfileMap::PeekDisplayAndLanguage(image.data(), image.size(), &displayMode, &language);
    OwnerSettingProfileMap::Apply(image.data(), image.size());
    return {};
}

}  // namespace profile_fuzz
