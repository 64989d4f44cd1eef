// The owner-settings profile under a deterministic, seeded mutation loop: damaged profiles (values
// at their edges, broken names, cut or shifted records) apply without a crash, and what they leave
// in the record saves to an image that applies and saves back to itself. Run under AddressSanitizer
// and UBSan by the suite.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "core/setting_record.h"
#include "profile_fuzz.h"
#include "record_mutation.h"
#include "save/owner_setting.h"
#include "save/owner_setting_profile_map.h"

namespace application::profile_fuzz_test {
namespace {

using Bytes = std::vector<uint8_t>;

// A full profile of a record far from its defaults, and a short one of a few keys.
std::vector<Bytes> Seeds() {
    OwnerSetting& settings = OwnerSetting::Instance();
    settings.SetDefaults();
    settings.SetRoundTime(99);
    settings.Set(OwnerSetting::Field::kBrightness, -50);
    for (int32_t i = 0; i < 3; ++i) settings.SetOnlineTeamMember(i, 10 + i, 14, 1);
    settings.CustomColourSet(7, 3).values[5] = 31;
    settings.CustomColourSet(7, 3).alternative = 1;
    OwnerSettingProfileMap::Instance().Fill();
    Bytes full;
    BuildSettingRecords(OwnerSettingProfileMap::Instance().Map(), &full);
    Bytes few;
    BuildSettingRecords({{"ColorCustomUra_5", 17}, {"OnlineTeam_0_id", 3}, {"battle", -1}, {"language", 12}}, &few);
    settings.SetDefaults();
    return {full, few};
}

// Values at the edges of the record's ranges.
constexpr uint32_t kEdgeWords[] = {0,  1,  2,  8,  9,  10,  11,  14,  15,         20,         21,         31,
                                   32, 37, 38, 40, 99, 100, 182, 183, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFCD};

TEST(ProfileFuzz, DamagedProfilesApplyAndSaveStably) {
    const std::vector<Bytes> seeds = Seeds();
    for (const Bytes& seed : seeds) ASSERT_EQ("", profile_fuzz::ApplySaveApply(seed));
    ASSERT_EQ("", profile_fuzz::ApplySaveApply({})) << "an empty profile";
    std::mt19937 random(20261214);
    for (int round = 0; round < 120; ++round) {
        Bytes bytes = seeds[static_cast<size_t>(round) % seeds.size()];
        for (uint32_t steps = 1 + random() % 6; steps > 0; --steps)
            gravnor_test::MutateSettingRecords(bytes, random, kEdgeWords, bytes.size());
        ASSERT_EQ("", profile_fuzz::ApplySaveApply(bytes)) << "round " << round;
    }
    OwnerSetting::Instance().SetDefaults();
}

}  // namespace
}  // namespace application::profile_fuzz_test
