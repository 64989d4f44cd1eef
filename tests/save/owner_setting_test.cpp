// The owner settings record: its defaults, the clamp of every ranged field and the online team.
#include "save/owner_setting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

namespace application::owner_setting_test {
namespace {

using Field = OwnerSetting::Field;
using Member = OwnerSetting::TeamMember;

// The fixture works on the one OwnerSetting instance of the process, so whatever a test writes
// there is still in place when the next test starts unless it is reset.
class OwnerSettingTest : public ::testing::Test {
protected:
    // The default language is set first because SetDefaults copies it into the language but never
    // resets it; in the other order the language would keep the default language of an earlier
    // test.
    void SetUp() override {
        settings_.SetDefaultLanguage(OwnerSetting::kStartLanguage);
        settings_.SetDefaults();
    }
    // Runs the same reset again, so the changed record doesn't reach tests outside this fixture.
    void TearDown() override { SetUp(); }

    OwnerSetting& settings_ = OwnerSetting::Instance();
};

// Every field goes back to its default; the language to the default language, which stays.
TEST_F(OwnerSettingTest, DefaultsRestoreEveryFieldButTheDefaultLanguage) {
    // Among the defaults below only the two language fields are 9, so any other field that still
    // reads 9 was not restored. The loop also sets the default language to 9, which SetDefaults
    // then gives to the language without clamping it.
    for (size_t i = 0; i < OwnerSetting::kFieldCount; ++i) settings_.Set(static_cast<Field>(i), 9);
    // The team and the colour sets have no Field index, so the loop above doesn't reach them and
    // they are changed by hand.
    settings_.SetOnlineTeamMember(0, 3, 1, 1);
    settings_.CustomColourSet(37, 4).values[23] = 30;
    settings_.CustomColourSet(37, 4).alternative = 1;
    settings_.SetDefaults();

    const struct {
        Field field;
        int32_t value;
    } defaults[] = {
        {Field::kCoinMode0, 1},       {Field::kCoinMode1, 1},         {Field::kRoundTime, 60},
        {Field::kFrameRate, 1},       {Field::kBgRender, 1},          {Field::kDisplayMode, 1},
        {Field::kContinueEnable, 1},  {Field::kSeparateCoinSlot, 1},  {Field::kFreePlay, 0},
        {Field::kButtonPosSelect, 0}, {Field::kAvatarSelectTime, 60}, {Field::kLanguage, 9},
        {Field::kVoice, 1},           {Field::kAttractModeSound, 1},  {Field::kInputDelay, 0},
        {Field::kDifficulty, 2},      {Field::kTrainingLimit, 7},     {Field::kVersusLimit, 0},
        {Field::kRallyMode, 0},       {Field::kBgmVolume, 15},        {Field::kAmbienceVolume, 15},
        {Field::kVoiceVolume, 15},    {Field::kSeVolume, 15},         {Field::kVoiceChatVolume, 15},
        {Field::kRound, 2},           {Field::kVibration, 0},         {Field::kOldBgm, 0},
        {Field::kBrightness, 0},      {Field::kScaling, 0},           {Field::kOnlineIcon, 0},
        {Field::kOnlineMessage, 0},   {Field::kCheatEnable, 0},       {Field::kDefaultLanguage, 9},
    };
    // A field added to the record without a row here stops the build.
    static_assert(std::size(defaults) == OwnerSetting::kFieldCount);
    for (const auto& d : defaults) EXPECT_EQ(d.value, settings_.Get(d.field)) << static_cast<int>(d.field);
    for (int32_t i = 0; i < OwnerSetting::kTeamSize; ++i) EXPECT_EQ(Member{}, settings_.GetOnlineTeamMember(i));
    EXPECT_EQ(0, settings_.CustomColourSet(37, 4).values[23]);
    EXPECT_EQ(0, settings_.CustomColourSet(37, 4).alternative);
}

// Out-of-range values get their replacement; negative values count as very large, except the
// brightness, which is signed. Flags store whether the value is not 0.
TEST_F(OwnerSettingTest, ClampBringsEveryRangedFieldIntoRange) {
    // Most rows sit on either side of a limit: a round time of 99 stays, while 100 becomes 60, and
    // -1 does too because it compares as 4294967295. Coin modes and rounds also have a lower limit
    // of 1, so 0 is replaced there. The replacement need not be what SetDefaults gives: a language
    // of 9 becomes 1.
    const struct {
        Field field;
        int32_t value;
        int32_t clamped;
    } cases[] = {
        {Field::kLanguage, 8, 8},
        {Field::kLanguage, 9, 1},
        {Field::kLanguage, -1, 1},
        {Field::kVoice, 2, 1},
        {Field::kDifficulty, 5, 2},
        {Field::kRoundTime, 99, 99},
        {Field::kRoundTime, 100, 60},
        {Field::kRoundTime, -1, 60},
        {Field::kFrameRate, 0, 0},
        {Field::kFrameRate, -1, 1},
        {Field::kBgRender, 2, 1},
        {Field::kDisplayMode, 2, 1},
        {Field::kTrainingLimit, 11, 7},
        {Field::kVersusLimit, 11, 0},
        {Field::kAvatarSelectTime, 61, 60},
        {Field::kCoinMode0, 0, 1},
        {Field::kCoinMode1, 10, 10},
        {Field::kCoinMode1, 11, 1},
        {Field::kBgmVolume, 21, 15},
        {Field::kVoiceChatVolume, -1, 15},
        {Field::kSeVolume, 20, 20},
        {Field::kRound, 0, 2},
        {Field::kRound, 4, 2},
        {Field::kRound, 3, 3},
        {Field::kBrightness, -51, 0},
        {Field::kBrightness, -50, -50},
        {Field::kBrightness, 51, 0},
        {Field::kScaling, 4, 0},
        {Field::kOnlineIcon, 183, 0},
        {Field::kOnlineIcon, 182, 182},
        {Field::kOnlineMessage, 20, 0},
        {Field::kFreePlay, 5, 1},
        {Field::kDefaultLanguage, 40, 40},
    };
    for (const auto& c : cases) {
        // Each row starts from the defaults, so a value left by the row before can't affect it.
        settings_.SetDefaults();
        settings_.Set(c.field, c.value);
        settings_.Clamp();
        EXPECT_EQ(c.clamped, settings_.Get(c.field)) << static_cast<int>(c.field) << " = " << c.value;
    }
}

// A team survives the clamp only when all three entries are filled and valid: a partly filled
// team is emptied whole.
TEST_F(OwnerSettingTest, ClampKeepsOnlyAWholeValidTeam) {
    // The first two entries are the lowest and highest valid values; fighter 0 with colour 0 is a
    // real choice and must not be taken for an empty entry.
    const Member whole[] = {{0, 0, 0}, {37, 14, 1}, {5, 3, 0}};
    for (int32_t i = 0; i < 3; ++i)
        settings_.SetOnlineTeamMember(i, whole[i].fighter, whole[i].colour, whole[i].alternative);
    settings_.Clamp();
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(whole[i], settings_.GetOnlineTeamMember(i));

    // Without this, entries 1 and 2 would still be valid from above, and the new entry 0 would
    // complete a whole team that survives the clamp.
    settings_.ClearOnlineTeam();
    settings_.SetOnlineTeamMember(0, 12, 2, 1);
    settings_.Clamp();
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Member{}, settings_.GetOnlineTeamMember(i)) << i;
}

// The setter stores an invalid fighter or colour as an empty entry and ignores other indices.
TEST_F(OwnerSettingTest, TeamSetterStoresOnlyValidEntries) {
    settings_.SetOnlineTeamMember(1, 37, 14, 1);
    EXPECT_EQ((Member{37, 14, 1}), settings_.GetOnlineTeamMember(1));
    // Colour 15 is one past the last valid colour. The entry was filled just before, which shows
    // that a rejected value empties it instead of leaving the old one.
    settings_.SetOnlineTeamMember(1, 37, 15, 1);
    EXPECT_EQ(Member{}, settings_.GetOnlineTeamMember(1));
    settings_.SetOnlineTeamMember(2, 5, 1, 0);
    settings_.SetOnlineTeamMember(2, -1, 1, 0);
    EXPECT_EQ(Member{}, settings_.GetOnlineTeamMember(2));
    settings_.SetOnlineTeamMember(0, 38, 0, 0);
    EXPECT_EQ(Member{}, settings_.GetOnlineTeamMember(0));

    // Fighter, colour and flag are valid here, so only the index can be the reason to ignore the
    // call. All three entries are empty by now, so a write to a wrong entry would show.
    settings_.SetOnlineTeamMember(3, 4, 4, 1);
    settings_.SetOnlineTeamMember(-1, 4, 4, 1);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Member{}, settings_.GetOnlineTeamMember(i)) << i;
    // Reading past the team answers an empty entry.
    EXPECT_EQ(Member{}, settings_.GetOnlineTeamMember(3));
}

}  // namespace
}  // namespace application::owner_setting_test
