// The owner-settings profile: the map's keys and load rules, the start-up lookup, and the profile
// store's saves, loads and start-up read through the real save-data store on a temporary account.
#include "save/owner_setting_profile_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "battle/status/coin_indicator.h"
#include "core/controller_settings.h"
#include "core/setting_record.h"
#include "save/contents_storage.h"
#include "save/owner_setting.h"
#include "save/profile_storage.h"
#include "shim/online/client.h"
#include "test_account.h"

namespace application::profile_map_test {
namespace {

namespace fs = std::filesystem;
using Field = OwnerSetting::Field;
using Member = OwnerSetting::TeamMember;

constexpr size_t kProfileBytes = static_cast<size_t>(ContentsStorage::kProfileBytes);
constexpr const char* kProfilePath = "\\GRAVNOR\\PROFILE.DAT";

// A profile image: the map's records, then zeros up to the profile's length.
std::vector<uint8_t> Image(const SettingMap& map) {
    std::vector<uint8_t> image;
    BuildSettingRecords(map, &image);
    image.resize(kProfileBytes, 0);
    return image;
}

// The record with fresh defaults, a fresh store and key bindings on an account of its own, and
// auto-save on.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(account_.Started());
        settings_.SetDefaultLanguage(OwnerSetting::kStartLanguage);
        settings_.SetDefaults();
        CoinIndicator::Instance().SetAutoSave(true);
    }
    void TearDown() override {
        RunFrames(20);
        EXPECT_FALSE(profile_.IsBusy());
        CoinIndicator::Instance().SetAutoSave(true);
        settings_.SetDefaults();
    }

    // One frame end: the store, the profile store and the key bindings step once each.
    void Frame() {
        ContentsStorage::Instance().OnRendererEvent(application::kFrameEnd);
        profile_.OnRendererEvent(application::kFrameEnd);
        ControllerSettings::Instance().OnRendererEvent(application::kFrameEnd);
    }
    // Frames until the profile store is ready (at most `limit`); answers the frames run.
    int RunUntilReady(int limit = 20) {
        int frames = 0;
        while (profile_.IsBusy() && frames < limit) {
            Frame();
            ++frames;
        }
        return frames;
    }
    void RunFrames(int count) {
        for (int i = 0; i < count; ++i) Frame();
    }

    // The stored profile, unscrambled; empty when there is none.
    std::vector<uint8_t> StoredProfile() {
        std::vector<std::byte> bytes(kProfileBytes + 1);
        const int32_t n = account_.Client().read_file(kProfilePath, bytes);
        if (n <= 0) return {};
        std::vector<uint8_t> image(reinterpret_cast<const uint8_t*>(bytes.data()),
                                   reinterpret_cast<const uint8_t*>(bytes.data()) + n);
        ContentsStorage::Scramble(image.data(), static_cast<int32_t>(image.size()));
        return image;
    }
    void StoreProfile(std::vector<uint8_t> image) {
        ContentsStorage::Scramble(image.data(), static_cast<int32_t>(image.size()));
        ASSERT_TRUE(account_.Client().write_file(kProfilePath, std::as_bytes(std::span(image))));
    }

    gravnor_test::TestAccount account_{"gravnor-profile"};
    OwnerSetting& settings_ = OwnerSetting::Instance();
    ProfileStorage& profile_ = ProfileStorage::Instance();
};

// The whole record is written as 4,629 records in name order, then zeros to the fixed length; a
// later load brings the written values back.
TEST_F(ProfileTest, ASavedProfileHoldsEveryKeyInOrderAndLoadsBack) {
    settings_.SetRoundTime(45);
    settings_.Set(Field::kBrightness, -50);
    settings_.SetOnlineTeamMember(0, 3, 1, 1);
    settings_.SetOnlineTeamMember(1, 4, 2, 0);
    settings_.SetOnlineTeamMember(2, 37, 14, 1);
    settings_.CustomColourSet(5, 2).values[7] = 30;
    settings_.CustomColourSet(5, 4).alternative = 1;
    OwnerSettingProfileMap& map = OwnerSettingProfileMap::Instance();
    profile_.SaveOwnerSettings();
    EXPECT_TRUE(profile_.IsBusy());
    EXPECT_TRUE(ControllerSettings::Instance().Busy()) << "the key bindings are saved with the profile";
    RunUntilReady();
    ASSERT_FALSE(profile_.IsBusy());

    ASSERT_EQ(OwnerSettingProfileMap::kRecordCount, map.Map().size());
    EXPECT_EQ("AMBIENCEVolume", map.Map().begin()->first);
    EXPECT_EQ("language", map.Map().rbegin()->first);
    const std::vector<uint8_t> stored = StoredProfile();
    ASSERT_EQ(kProfileBytes, stored.size());
    std::vector<uint8_t> records;
    BuildSettingRecords(map.Map(), &records);
    ASSERT_EQ(OwnerSettingProfileMap::kRecordCount * SettingRecord::kSize, records.size());
    EXPECT_TRUE(std::equal(records.begin(), records.end(), stored.begin()));
    EXPECT_EQ(0, stored[records.size()]) << "the check record's name is empty";
    const auto filler = stored.begin() + static_cast<std::ptrdiff_t>(records.size() + SettingRecord::kSize);
    EXPECT_TRUE(std::all_of(filler, stored.end(), [](uint8_t b) { return b == 0; })) << "the filler is zeros";

    settings_.SetDefaults();
    profile_.LoadOwnerSettings();
    EXPECT_TRUE(profile_.IsBusy());
    RunUntilReady();
    EXPECT_EQ(45, settings_.GetRoundTime());
    EXPECT_EQ(-50, settings_.Get(Field::kBrightness));
    EXPECT_EQ((Member{37, 14, 1}), settings_.GetOnlineTeamMember(2));
    EXPECT_EQ(30, settings_.CustomColourSet(5, 2).values[7]);
    EXPECT_EQ(1, settings_.CustomColourSet(5, 4).alternative);
}

// Each single key by its load rule, over a record whose fields all differ from the missing values.
TEST_F(ProfileTest, ApplyTakesEachKeyByItsLoadRule) {
    const struct {
        const char* key;
        int32_t stored;
        Field field;
        int32_t loaded;
    } cases[] = {
        {"battle", -1, Field::kRoundTime, 99},
        {"battle", 0, Field::kRoundTime, 0},
        {"language", 12, Field::kLanguage, 1},
        {"Difficulty", 7, Field::kDifficulty, 2},
        {"TrainingLimit", 11, Field::kTrainingLimit, 10},
        {"VsLimit", -3, Field::kVersusLimit, 10},
        {"FlgRallyMode", 5, Field::kRallyMode, 1},
        {"Brightness", -50, Field::kBrightness, -50},
        {"displayMode", 0, Field::kDisplayMode, 0},
        {"displayMode", 7, Field::kDisplayMode, 1},
        {"Round", 3, Field::kRound, 3},
        {"SEVolume", 21, Field::kSeVolume, 15},
    };
    for (const auto& c : cases) {
        settings_.SetDefaults();
        const std::vector<uint8_t> image = Image({{c.key, c.stored}});
        OwnerSettingProfileMap::Apply(image.data(), image.size());
        EXPECT_EQ(c.loaded, settings_.Get(c.field)) << c.key << " = " << c.stored;
    }
}

// A profile of one key: every other single and team key takes its missing value; the colours,
// which have none, and the fields outside the profile stay as they were.
TEST_F(ProfileTest, MissingKeysTakeTheirMissingValuesAndColoursStay) {
    settings_.SetRoundTime(30);
    settings_.SetTrainingLimit(3);
    settings_.SetVolume(OwnerSetting::Volume::kBgm, 4);
    settings_.SetDisplayMode(0);
    settings_.SetVibration(true);
    settings_.Set(Field::kOnlineIcon, 9);
    for (int32_t i = 0; i < 3; ++i) settings_.SetOnlineTeamMember(i, i, i, 1);
    settings_.CustomColourSet(0, 0).values[0] = 17;
    settings_.CustomColourSet(0, 0).alternative = 1;
    settings_.SetFreePlay(true);
    settings_.SetCoinModes(4, 5);

    const std::vector<uint8_t> image = Image({{"language", 12}});
    OwnerSettingProfileMap::Apply(image.data(), image.size());
    EXPECT_EQ(1, settings_.GetLanguage());
    EXPECT_EQ(60, settings_.GetRoundTime());
    EXPECT_EQ(7, settings_.GetTrainingLimit());
    EXPECT_EQ(15, settings_.GetVolume(OwnerSetting::Volume::kBgm));
    EXPECT_EQ(1, settings_.GetDisplayMode());
    EXPECT_FALSE(settings_.IsVibrationOn());
    EXPECT_EQ(0, settings_.GetOnlineIcon());
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Member{}, settings_.GetOnlineTeamMember(i));
    EXPECT_EQ(17, settings_.CustomColourSet(0, 0).values[0]);
    EXPECT_EQ(1, settings_.CustomColourSet(0, 0).alternative);
    EXPECT_TRUE(settings_.IsFreePlay());
    EXPECT_EQ(4, settings_.GetCoinMode(0));
}

// The flag key spreads its five bits over the slots; colour values are kept within a 5-bit
// colour field; one invalid team entry empties the whole team.
TEST_F(ProfileTest, ApplySpreadsFlagsClampsColoursAndEmptiesABrokenTeam) {
    for (int32_t slot = 0; slot < 5; ++slot) settings_.CustomColourSet(5, slot).alternative = 1;
    const std::vector<uint8_t> image = Image({
        {"ColorCustomUra_5", 17},
        {"ColorCustom_3_2_7", 40},
        {"ColorCustom_3_2_8", -3},
        {"ColorCustom_3_2_9", 31},
        {"OnlineTeam_0_id", 40},
        {"OnlineTeam_0_Color", 1},
        {"OnlineTeam_1_id", 2},
        {"OnlineTeam_1_Color", 3},
        {"OnlineTeam_1_Ura", 3},
        {"OnlineTeam_2_id", 4},
        {"OnlineTeam_2_Color", 14},
    });
    OwnerSettingProfileMap::Apply(image.data(), image.size());
    const int32_t flags[5] = {1, 0, 0, 0, 1};
    for (int32_t slot = 0; slot < 5; ++slot) EXPECT_EQ(flags[slot], settings_.CustomColourSet(5, slot).alternative);
    EXPECT_EQ(31, settings_.CustomColourSet(3, 2).values[7]);
    EXPECT_EQ(0, settings_.CustomColourSet(3, 2).values[8]);
    EXPECT_EQ(31, settings_.CustomColourSet(3, 2).values[9]);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Member{}, settings_.GetOnlineTeamMember(i)) << i;

    const std::vector<uint8_t> whole = Image({{"OnlineTeam_0_id", 0},
                                              {"OnlineTeam_1_id", 2},
                                              {"OnlineTeam_1_Color", 3},
                                              {"OnlineTeam_1_Ura", 3},
                                              {"OnlineTeam_2_id", 4},
                                              {"OnlineTeam_2_Color", 14}});
    OwnerSettingProfileMap::Apply(whole.data(), whole.size());
    EXPECT_EQ((Member{0, 0, 0}), settings_.GetOnlineTeamMember(0));
    EXPECT_EQ((Member{2, 3, 1}), settings_.GetOnlineTeamMember(1)) << "bit 0 of the flag";
    EXPECT_EQ((Member{4, 14, 0}), settings_.GetOnlineTeamMember(2));
}

// The lookup finds both keys among the records of a full profile whatever the filler holds, and
// leaves the values as they came in when a key is not there.
TEST_F(ProfileTest, TheStartUpLookupFindsOnlyKeysThatAreThere) {
    settings_.SetDisplayMode(0);
    settings_.SetLanguage(4);
    OwnerSettingProfileMap::Instance().Fill();
    std::vector<uint8_t> full = Image(OwnerSettingProfileMap::Instance().Map());
    std::fill(full.begin() + OwnerSettingProfileMap::kRecordCount * SettingRecord::kSize, full.end(), 'z');
    std::vector<uint8_t> zeros(kProfileBytes, 0);
    SettingMap withoutDisplayMode = OwnerSettingProfileMap::Instance().Map();
    withoutDisplayMode.erase("displayMode");
    withoutDisplayMode["language"] = 6;
    std::vector<uint8_t> others;
    BuildSettingRecords(withoutDisplayMode, &others);
    const struct {
        const char* name;
        const std::vector<uint8_t>* image;
        size_t length;
        int32_t displayMode;
        int32_t language;
    } cases[] = {
        {"full profile", &full, full.size(), 0, 4},
        {"zeros", &zeros, zeros.size(), 1, 8},
        {"no display mode", &others, others.size(), 1, 6},
        {"shorter than a record", &full, SettingRecord::kSize - 1, 1, 8},
    };
    for (const auto& c : cases) {
        int32_t displayMode = 1, language = 8;
        OwnerSettingProfileMap::PeekDisplayAndLanguage(c.image->data(), c.length, &displayMode, &language);
        EXPECT_EQ(c.displayMode, displayMode) << c.name;
        EXPECT_EQ(c.language, language) << c.name;
    }
}

// The profile store takes one request at a time; a load of a missing profile is not applied.
TEST_F(ProfileTest, OneRequestAtATimeAndAMissingProfileIsNotApplied) {
    OwnerSettingProfileMap::Instance().Fill();
    ASSERT_TRUE(profile_.Save(OwnerSettingProfileMap::Instance().Map()));
    EXPECT_FALSE(profile_.Load()) << "busy with the save";
    RunUntilReady();
    fs::remove(account_.Client().file_path(kProfilePath));

    settings_.SetRoundTime(33);
    Frame();  // the store's last step follows the profile store's completion
    ASSERT_TRUE(profile_.Load());
    RunUntilReady();
    EXPECT_FALSE(profile_.IsBusy());
    EXPECT_EQ(33, settings_.GetRoundTime());
}

// While the store works on another file it refuses the profile's request; the profile store keeps
// it, makes it once the store is idle, and is ready only after it completed.
TEST_F(ProfileTest, ARefusedRequestIsRetriedOnceTheStoreIsIdle) {
    settings_.SetRoundTime(45);
    OwnerSettingProfileMap::Instance().Fill();
    StoreProfile(Image(OwnerSettingProfileMap::Instance().Map()));
    settings_.SetRoundTime(30);
    struct Case {
        const char* name;
        bool save;
    };
    for (const Case c : {Case{"load", false}, Case{"save", true}}) {
        if (c.save) fs::remove(account_.Client().file_path(kProfilePath));
        std::vector<uint8_t> other(ContentsStorage::kProgressBytes);
        ContentsStorage& store = ContentsStorage::Instance();
        ASSERT_TRUE(store.RequestLoad(ContentsStorage::kProgressName, other.data(), ContentsStorage::kProgressBytes));
        const bool accepted = c.save ? profile_.Save(OwnerSettingProfileMap::Instance().Map()) : profile_.Load();
        EXPECT_FALSE(accepted) << c.name;
        EXPECT_TRUE(profile_.IsBusy()) << c.name;
        RunUntilReady();
        EXPECT_FALSE(profile_.IsBusy()) << c.name;
        Frame();  // the store's last step
    }
    EXPECT_EQ(45, settings_.GetRoundTime()) << "the retried load was applied";
    settings_.SetDefaults();
    const std::vector<uint8_t> stored = StoredProfile();
    ASSERT_EQ(kProfileBytes, stored.size()) << "the retried save was written";
    OwnerSettingProfileMap::Apply(stored.data(), stored.size());
    EXPECT_EQ(45, settings_.GetRoundTime());
}

// Start-up takes the display mode and the language from the profile; without one it writes the
// current settings as the profile; with auto-save off it reads and writes nothing.
TEST_F(ProfileTest, StartUpReadsTheProfileOrWritesTheDefaults) {
    ProfileStorage::Instance().LoadOwnerSettingsAtStartup();
    EXPECT_FALSE(profile_.IsBusy());
    EXPECT_FALSE(ContentsStorage::Instance().IsActive());
    std::vector<uint8_t> stored = StoredProfile();
    ASSERT_EQ(kProfileBytes, stored.size()) << "a first start writes the defaults";
    settings_.SetRoundTime(20);
    OwnerSettingProfileMap::Apply(stored.data(), stored.size());
    EXPECT_EQ(60, settings_.GetRoundTime());

    SettingMap profile = OwnerSettingProfileMap::Instance().Map();
    profile["displayMode"] = 0;
    profile["battle"] = 20;
    const struct {
        int32_t stored;
        int32_t taken;
    } languages[] = {{12, 1}, {9, 1}, {-1, 1}, {5, 5}, {8, 8}};
    for (const auto& c : languages) {
        profile["language"] = c.stored;
        StoreProfile(Image(profile));
        settings_.SetDisplayMode(1);
        settings_.SetLanguage(4);
        ProfileStorage::Instance().LoadOwnerSettingsAtStartup();
        EXPECT_EQ(0, settings_.GetDisplayMode()) << c.stored;
        EXPECT_EQ(c.taken, settings_.GetLanguage()) << c.stored;
    }
    EXPECT_EQ(60, settings_.GetRoundTime()) << "start-up takes only the two keys";

    fs::remove(account_.Client().file_path(kProfilePath));
    CoinIndicator::Instance().SetAutoSave(false);
    settings_.SetDisplayMode(1);
    ProfileStorage::Instance().LoadOwnerSettingsAtStartup();
    ProfileStorage::Instance().SaveOwnerSettings();
    ProfileStorage::Instance().LoadOwnerSettings();
    EXPECT_FALSE(profile_.IsBusy());
    RunFrames(5);
    EXPECT_TRUE(StoredProfile().empty()) << "auto-save off writes nothing";
    EXPECT_EQ(1, settings_.GetDisplayMode());
}

// A profile the store set aside as damaged is replaced by the defaults at start-up.
TEST_F(ProfileTest, StartUpReplacesADamagedProfile) {
    StoreProfile(std::vector<uint8_t>(100, 7));
    settings_.SetDisplayMode(0);
    ProfileStorage::Instance().LoadOwnerSettingsAtStartup();
    EXPECT_EQ(0, settings_.GetDisplayMode()) << "nothing read from the damaged file";
    const std::vector<uint8_t> stored = StoredProfile();
    ASSERT_EQ(kProfileBytes, stored.size());
    int32_t displayMode = 7, language = 7;
    OwnerSettingProfileMap::PeekDisplayAndLanguage(stored.data(), stored.size(), &displayMode, &language);
    EXPECT_EQ(0, displayMode);
    EXPECT_EQ(1, language);
}

}  // namespace
}  // namespace application::profile_map_test
