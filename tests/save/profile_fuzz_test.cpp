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

// Damages the image in one of several ways chosen by the generator.
void Mutate(Bytes& bytes, std::mt19937& random) {
    static constexpr uint32_t kWords[] = {0,  1,   2,   8,   9,          10,         11,         14,
                                          15, 20,  21,  31,  32,         37,         38,         40,
                                          99, 100, 182, 183, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFCD};
    if (bytes.empty()) return;
    const size_t records = bytes.size() / SettingRecord::kSize;
    const size_t at = random() % bytes.size();
    switch (random() % 5) {
        case 0: {  // a record's value at an edge
            if (records == 0) break;
            const size_t value = (random() % records) * SettingRecord::kSize + SettingRecord::kNameBytes;
            const uint32_t word = kWords[random() % std::size(kWords)];
            for (size_t i = 0; i < 4; ++i) bytes[value + i] = static_cast<uint8_t>(word >> (8 * i));
            break;
        }
        case 1:  // one bit of a name or a value
            bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1 << (random() % 8)));
            break;
        case 2:  // a name loses its terminator
            bytes[at] = 'x';
            break;
        case 3:  // cut the tail
            bytes.resize(at);
            break;
        default:  // drop or repeat a run of bytes, shifting the records after it
            if (random() % 2)
                bytes.erase(
                    bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 1 + random() % 30)));
            else
                bytes.insert(
                    bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), size_t{1} + random() % 30)));
            break;
    }
}

TEST(ProfileFuzz, DamagedProfilesApplyAndSaveStably) {
    const std::vector<Bytes> seeds = Seeds();
    for (const Bytes& seed : seeds) ASSERT_EQ("", profile_fuzz::ApplySaveApply(seed));
    ASSERT_EQ("", profile_fuzz::ApplySaveApply({})) << "an empty profile";
    std::mt19937 random(20261214);
    for (int round = 0; round < 120; ++round) {
        Bytes bytes = seeds[static_cast<size_t>(round) % seeds.size()];
        for (uint32_t steps = 1 + random() % 6; steps > 0; --steps) Mutate(bytes, random);
        ASSERT_EQ("", profile_fuzz::ApplySaveApply(bytes)) << "round " << round;
    }
    OwnerSetting::Instance().SetDefaults();
}

}  // namespace
}  // namespace application::profile_fuzz_test
