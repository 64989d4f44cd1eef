// The progress file: random records round-tripped through the fixed-length image, the keys' order
// and encodings, what loading does with missing, received and out-of-range values, and the save,
// load and apply requests through the real save-data store on a temporary account.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "battle/status/coin_indicator.h"
#include "core/io_job_queue.h"
#include "save/saved_file_policy.h"
#include "core/saved_file_format.h"
#include "core/setting_record.h"
#include "save/contents_storage.h"
#include "save/game_progress.h"
#include "save/online_progress.h"
#include "test_account.h"
#include "test_folder.h"

namespace application::progress_file_test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kImageBytes = GameProgress::kImageBytes;
constexpr const char* kProgressPath = "\\GRAVNOR\\PROGRESS.BIN";
// Every key of the record (the replay index adds none while it is empty).
constexpr size_t kRecordKeys = 1'688;

// The image of a settings map, filled to the file's length.
Bytes Image(const SettingMap& settings) {
    Bytes image;
    BuildSettingRecords(settings, &image);
    image.resize(kImageBytes, 0);
    return image;
}

// The settings of an image.
SettingMap Settings(const Bytes& image) {
    SettingMap settings;
    ParseSettingRecords(image.data(), image.size(), &settings);
    return settings;
}

// The byte offset of the record of that name in the image; npos when it has none.
size_t RecordOffset(const Bytes& image, const std::string& name) {
    for (size_t at = 0; at + SettingRecord::kSize <= image.size(); at += SettingRecord::kSize)
        if (std::strncmp(reinterpret_cast<const char*>(&image[at]), name.c_str(), SettingRecord::kNameBytes) == 0)
            return at;
    return std::string::npos;
}

// 64-bit FNV-1a.
uint64_t Fnv1a(const Bytes& bytes) {
    uint64_t hash = 0xcbf29ce484222325;
    for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3;
    return hash;
}

// Every saved field of the record set at random within its range; 64-bit values and online
// points with their low words at 0x80000000 or more.
void Randomise(GameProgress& p, std::mt19937& random) {
    auto word = [&] { return static_cast<uint32_t>(random()); };
    auto flags = [&](std::span<uint8_t> to) {
        for (uint8_t& f : to) f = static_cast<uint8_t>(random() & 1);
    };
    auto highLow = [&] { return uint64_t{word()} << 32 | (word() | 0x80000000u); };
    auto fighter = [&] { return static_cast<int32_t>(random() % GameProgress::kFighterCount); };
    auto capped = [&] { return word() % (GameProgress::kValueLimit + 1); };
    flags(p.galleryOpen);
    flags(p.galleryNew);
    flags(p.customIconOpen);
    flags(p.customIconNew);
    flags(p.timeAttackNew);
    flags(p.tutorialClear);
    flags(p.createCustomize);
    flags(p.customizeProfile);
    flags(p.galleryInvitation);
    for (int32_t id = 32; id < GameProgress::kInvitationCount; ++id) p.galleryInvitation[static_cast<size_t>(id)] = 1;
    for (size_t f = 0; f < GameProgress::kFighterCount; ++f) {
        flags(p.trialClear[f]);
        for (auto& group : p.customMask[f]) flags(group);
        p.localUseCount[f] = static_cast<int32_t>(word());
        p.survivalScore[f] = static_cast<int32_t>(word());
        const uint32_t best = 1 + word() % GameProgress::kValueLimit;
        p.timeAttackBest[f] = random() % 4 == 0 ? GameProgress::kNoTime : best;
        p.onlineFighters[f].points = word() | 0x80000000u;
        for (uint32_t& counter : p.onlineFighters[f].actionCounts) counter = capped();
    }
    for (uint32_t& counter : p.techniqueCounters) counter = word();
    for (int8_t& state : p.storyChapter) state = static_cast<int8_t>(random() % 3);
    for (auto& row : p.scoreRanking) row = {{fighter(), fighter(), fighter()}, capped()};
    for (auto& row : p.timeRanking) row = {fighter(), capped()};
    p.playTime = word() % (GameProgress::kPlayTimeLimit + 1);
    p.unlockFighterA = p.unlockFighterB = 1;
    p.createRoomCount = static_cast<int32_t>(word());
    p.rank = static_cast<int32_t>(word());
    p.level = static_cast<int32_t>(word());
    p.points = highLow();
    p.bestFighter = fighter();
    p.bestFighterLevel = static_cast<int32_t>(word());
    p.bestFighterPoints = highLow();
    for (int32_t* field : {&p.rankedWins, &p.rankedLosses, &p.bestWinStreak, &p.currentWinStreak, &p.matchHistory,
                           &p.playerMatchWins, &p.playerMatchLosses})
        *field = static_cast<int32_t>(word());
    p.rankedStarted = word();
    p.rankedFinished = word();
}

// Every saved field of the two records is the same.
void ExpectSameSavedFields(const GameProgress& a, const GameProgress& b) {
    EXPECT_EQ(a.galleryOpen, b.galleryOpen);
    EXPECT_EQ(a.galleryNew, b.galleryNew);
    EXPECT_EQ(a.customIconOpen, b.customIconOpen);
    EXPECT_EQ(a.customIconNew, b.customIconNew);
    EXPECT_EQ(a.trialClear, b.trialClear);
    EXPECT_EQ(a.unlockFighterA, b.unlockFighterA);
    EXPECT_EQ(a.unlockFighterB, b.unlockFighterB);
    EXPECT_EQ(a.localUseCount, b.localUseCount);
    EXPECT_EQ(a.customMask, b.customMask);
    EXPECT_EQ(a.techniqueCounters, b.techniqueCounters);
    EXPECT_EQ(a.timeAttackBest, b.timeAttackBest);
    EXPECT_EQ(a.timeAttackNew, b.timeAttackNew);
    EXPECT_EQ(a.survivalScore, b.survivalScore);
    EXPECT_EQ(a.storyChapter, b.storyChapter);
    EXPECT_EQ(a.scoreRanking, b.scoreRanking);
    EXPECT_EQ(a.timeRanking, b.timeRanking);
    EXPECT_EQ(a.playTime, b.playTime);
    EXPECT_EQ(a.tutorialClear, b.tutorialClear);
    EXPECT_EQ(a.createRoomCount, b.createRoomCount);
    EXPECT_EQ(a.createCustomize, b.createCustomize);
    EXPECT_EQ(a.customizeProfile, b.customizeProfile);
    EXPECT_EQ(a.galleryInvitation, b.galleryInvitation);
    EXPECT_EQ(a.rank, b.rank);
    EXPECT_EQ(a.level, b.level);
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.bestFighter, b.bestFighter);
    EXPECT_EQ(a.bestFighterLevel, b.bestFighterLevel);
    EXPECT_EQ(a.bestFighterPoints, b.bestFighterPoints);
    EXPECT_EQ(a.rankedWins, b.rankedWins);
    EXPECT_EQ(a.rankedLosses, b.rankedLosses);
    EXPECT_EQ(a.bestWinStreak, b.bestWinStreak);
    EXPECT_EQ(a.currentWinStreak, b.currentWinStreak);
    EXPECT_EQ(a.rankedStarted, b.rankedStarted);
    EXPECT_EQ(a.rankedFinished, b.rankedFinished);
    EXPECT_EQ(a.matchHistory, b.matchHistory);
    EXPECT_EQ(a.playerMatchWins, b.playerMatchWins);
    EXPECT_EQ(a.playerMatchLosses, b.playerMatchLosses);
    for (size_t f = 0; f < GameProgress::kFighterCount; ++f) {
        EXPECT_EQ(a.onlineFighters[f].points, b.onlineFighters[f].points) << "fighter " << f;
        EXPECT_EQ(a.onlineFighters[f].actionCounts, b.onlineFighters[f].actionCounts) << "fighter " << f;
    }
}

// An online device whose answers the test sets.
class ScriptedOnline final : public OnlineProgressSource {
public:
    bool IsStatisticsReceived() const override { return statistics; }
    bool statistics = false;
};

// Records on a clock that stands still (the play clock adds nothing unless the test moves it).
class ProgressFileTest : public ::testing::Test {
protected:
    void TearDown() override { OnlineProgressSource::Slot().Install(nullptr); }

    uint64_t now_ = 5'000;
    GameProgress progress_{[this] { return now_; }};
    GameProgress loaded_{[this] { return now_; }};
};

TEST_F(ProgressFileTest, RandomRecordsComeBackFromTheirImages) {
    std::mt19937 random(5503);
    for (int round = 0; round < 1'000; ++round) {
        Randomise(progress_, random);
        const Bytes image = progress_.BuildImage();
        ASSERT_EQ(kImageBytes, image.size());
        loaded_.SetDefaults();
        loaded_.ApplyImage(image);
        ExpectSameSavedFields(progress_, loaded_);
        if (HasFailure()) FAIL() << "round " << round;
    }
}

// The records stand in byte order of their names ("CreateCustomize_10" before
// "CreateCustomize_2"), followed by zeros; the default record's image is pinned whole.
TEST_F(ProgressFileTest, TheImageHoldsEveryKeyInNameOrder) {
    const Bytes image = progress_.BuildImage();
    SettingMap settings = Settings(image);
    settings.erase("");  // the zero filler reads as records of an empty name
    ASSERT_EQ(kRecordKeys, settings.size());
    const size_t used = (kRecordKeys + 1) * SettingRecord::kSize;  // and the check record
    EXPECT_EQ(0, image[used - SettingRecord::kSize]) << "the check record's name is empty";
    EXPECT_TRUE(
        std::all_of(image.begin() + static_cast<std::ptrdiff_t>(used), image.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_LT(RecordOffset(image, "CreateCustomize_10"), RecordOffset(image, "CreateCustomize_2"));
    EXPECT_EQ(0, RecordOffset(image, "APEXARFinish"));
    EXPECT_EQ(static_cast<int32_t>(0xFFFFFFFF), settings.at("TimeAtkCharBest_0")) << "no record";
    EXPECT_EQ(0x001FC000, settings.at("GalleryOpen_3")) << "pieces 107 to 113 open";
    EXPECT_EQ(0x14000000, settings.at("GalleryOpen_4")) << "pieces 131 and 133 open";
    EXPECT_EQ(0xFFFFF, settings.at("CustomMask_0_0")) << "entries 10 to 29 new";
    EXPECT_EQ(12, settings.at("UnlockChar"));
    EXPECT_EQ(0x92f3077a39246044ull, Fnv1a(image)) << "the default image changed";
}

// What loading does with particular file values and missing keys.
TEST_F(ProgressFileTest, LoadingFollowsEachKeysRule) {
    for (int8_t& state : progress_.storyChapter) state = 1;
    progress_.storyChapter[13] = 2;
    progress_.storyChapter[16] = 2;
    progress_.unlockFighterA = progress_.unlockFighterB = 0;
    progress_.createCustomize[4] = 1;
    progress_.tutorialClear = {1, 0};
    progress_.customizeProfile = {0, 1, 1};
    SettingMap settings;
    progress_.WriteSettings(&settings);
    EXPECT_EQ(0, settings.at("UnlockChar"));
    EXPECT_EQ(2, settings.at("TutorialClear"));
    EXPECT_EQ(3, settings.at("CustomizeProfile"));
    settings.erase("StoryMode_3");
    settings["TimeAtkCharBest_5"] = 0;
    settings["CreateCustomize_6"] = 2;

    for (int8_t& state : loaded_.storyChapter) state = 2;
    loaded_.timeAttackBest[5] = 1'234;
    loaded_.ApplyImage(Image(settings));
    for (int32_t chapter = 0; chapter < GameProgress::kStoryChapterCount; ++chapter) {
        const int8_t expected = chapter >= 12 && chapter <= 15 ? 0 : (chapter == 16 ? 2 : 1);
        EXPECT_EQ(expected, loaded_.storyChapter[static_cast<size_t>(chapter)]) << "chapter " << chapter;
    }
    EXPECT_EQ(1, loaded_.unlockFighterA) << "\"UnlockChar\" 0 loads both flags set";
    EXPECT_EQ(1, loaded_.unlockFighterB);
    EXPECT_EQ(GameProgress::kNoTime, loaded_.timeAttackBest[5]) << "a best time of 0 is no record";
    EXPECT_EQ(1, loaded_.createCustomize[4]);
    EXPECT_EQ(0, loaded_.createCustomize[6]) << "only 1 sets the mark";
    EXPECT_EQ(progress_.tutorialClear, loaded_.tutorialClear);
    EXPECT_EQ(progress_.customizeProfile, loaded_.customizeProfile);

    loaded_.unlockFighterA = 0;
    loaded_.ApplyImage(Bytes(kImageBytes, 0));
    EXPECT_EQ(1, loaded_.unlockFighterA) << "a missing \"UnlockChar\" too";
}

// A key the record has no name for (a later version's, say) is ignored and the rest loads where
// a matching check record vouches for the records; in a file without one, as the game wrote
// before the check record, an unknown name is the only sign of a damaged one and sets the file
// aside, as does a check that does not match.
TEST_F(ProgressFileTest, AnUnknownKeyIsIgnoredWhereTheCheckRecordVouchesForIt) {
    progress_.localUseCount[12] = 41;
    progress_.techniqueCounters[0] = 5;
    SettingMap settings;
    progress_.WriteSettings(&settings);
    settings["LocalUseChar_9x"] = 7;  // between the fighters' keys in name order
    Bytes records;
    BuildSettingRecords(settings, &records);
    const size_t unknownValue = RecordOffset(records, "LocalUseChar_9x") + SettingRecord::kNameBytes;
    struct Case {
        const char* what;
        bool checked;
        bool flipValue;
        bool damaged;
    };
    const Case cases[] = {
        {"under a matching check record", true, false, false},
        {"without a check record", false, false, true},
        {"under a check record that does not match", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = records;
        if (c.checked) AppendRecordsCheck(&image);
        if (c.flipValue) image[unknownValue] ^= 0x01;
        image.resize(kImageBytes, 0);
        EXPECT_EQ(c.damaged, GameProgress::IsDamagedImage(image));
        if (c.damaged) continue;
        loaded_.SetDefaults();
        loaded_.ApplyImage(image);
        EXPECT_EQ(41, loaded_.localUseCount[12]);
        EXPECT_EQ(5u, loaded_.techniqueCounters[0]) << "a key after the unknown one";
    }
}

// The ranking rows and the online counters are brought into their ranges as they are applied,
// since the screens show them as they are; the play time and the best times load as saved, the
// play time capped only where it is read and at the next save.
TEST_F(ProgressFileTest, OutOfRangeValuesAreCheckedOnLoadWhereTheyAreShown) {
    SettingMap settings;
    progress_.WriteSettings(&settings);
    settings["ScoreRankAid_0_2"] = 40;
    settings["ScoreRankAid_1_0"] = -3;
    settings["ScoreRankScore_2"] = 200'000'000;
    settings["TimeRankAid_3"] = 38;
    settings["TimeRankScore_3"] = 200'000'000;
    settings["OnCharCount_7_4"] = 123'456'789;
    settings["OnCharPoint_7_1"] = 1;  // 0x1'0000'0005 points
    settings["OnCharPoint_7_2"] = 5;
    settings["PlayTime"] = -1;
    settings["StoryMode_0"] = static_cast<int32_t>(0xFF030102);
    settings["TimeAtkCharBest_2"] = 200'000'000;
    loaded_.ApplyImage(Image(settings));
    EXPECT_EQ((std::array<int32_t, 3>{0, 1, 2}), loaded_.scoreRanking[0].fighters);
    EXPECT_EQ(0, loaded_.scoreRanking[1].fighters[0]);
    EXPECT_EQ(99'999'999u, loaded_.scoreRanking[2].score);
    EXPECT_EQ((GameProgress::TimeRankingEntry{0, 99'999'999}), loaded_.timeRanking[3]);
    EXPECT_EQ(GameProgress::kNoTime, loaded_.timeRanking[4].time) << "an empty row stays empty";
    EXPECT_EQ(99'999'999u, loaded_.onlineFighters[7].actionCounts[4]);
    EXPECT_EQ(0xFFFFFFFFu, loaded_.onlineFighters[7].points);
    EXPECT_EQ(0xFFFFFFFFu, loaded_.playTime);
    EXPECT_EQ(35'999'999u, loaded_.GetPlayTime());
    EXPECT_EQ((std::array<int8_t, 4>{-1, 3, 1, 2}),
              (std::array<int8_t, 4>{loaded_.storyChapter[0], loaded_.storyChapter[1], loaded_.storyChapter[2],
                                     loaded_.storyChapter[3]}));
    EXPECT_EQ(200'000'000u, loaded_.timeAttackBest[2]);
    const SettingMap saved = Settings(loaded_.BuildImage());
    EXPECT_EQ(35'999'999, saved.at("PlayTime"));
    EXPECT_EQ(200'000'000, saved.at("TimeAtkCharBest_2"));
}

// Once the statistics were received, the file's online values and every fighter's counter 1 stay
// as the statistics gave them; the rank and the other counters still load.
TEST_F(ProgressFileTest, ReceivedStatisticsKeepTheirOnlineValues) {
    progress_.rank = 9;
    progress_.level = 40;
    progress_.points = 0x1'8000'0000;
    progress_.rankedWins = 77;
    progress_.bestFighter = 3;
    progress_.onlineFighters[5].points = 900;
    progress_.onlineFighters[5].actionCounts[0] = 11;
    progress_.onlineFighters[5].actionCounts[1] = 22;
    progress_.onlineFighters[5].actionCounts[2] = 33;
    const Bytes image = progress_.BuildImage();

    ScriptedOnline online;
    online.statistics = true;
    OnlineProgressSource::Slot().Install(&online);
    loaded_.level = 7;
    loaded_.onlineFighters[5].points = 50;
    loaded_.onlineFighters[5].actionCounts[1] = 4;
    loaded_.ApplyImage(image);
    EXPECT_EQ(9, loaded_.rank);
    EXPECT_EQ(7, loaded_.level);
    EXPECT_EQ(0u, loaded_.points);
    EXPECT_EQ(0, loaded_.rankedWins);
    EXPECT_EQ(10, loaded_.bestFighter);
    EXPECT_EQ(50u, loaded_.onlineFighters[5].points);
    EXPECT_EQ(
        (std::array<uint32_t, 3>{11, 4, 33}),
        (std::array<uint32_t, 3>{loaded_.onlineFighters[5].actionCounts[0], loaded_.onlineFighters[5].actionCounts[1],
                                 loaded_.onlineFighters[5].actionCounts[2]}));

    online.statistics = false;
    loaded_.ApplyImage(image);
    ExpectSameSavedFields(progress_, loaded_);
}

// The save folds the play clock; the part of a second left keeps running for the next save.
TEST_F(ProgressFileTest, TheSavedPlayTimeIncludesTheRunningClock) {
    now_ += 2'600;
    EXPECT_EQ(2, Settings(progress_.BuildImage()).at("PlayTime"));
    now_ += 400;
    EXPECT_EQ(3, Settings(progress_.BuildImage()).at("PlayTime"));
}

// The record through the save-data store on an account of its own.
class ProgressStoreTest : public ProgressFileTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(account_.Started());
        CoinIndicator::Instance().SetAutoSave(true);
    }
    void TearDown() override {
        RunFrames(20);
        CoinIndicator::Instance().SetAutoSave(true);
        ProgressFileTest::TearDown();
    }

    void RunFrames(int count) {
        for (int i = 0; i < count; ++i) ContentsStorage::Instance().OnRendererEvent(kFrameEnd);
    }
    // Frames until the store is idle (at most 20).
    void RunUntilIdle() {
        for (int i = 0; i < 20 && ContentsStorage::Instance().IsActive(); ++i) RunFrames(1);
    }
    // The stored progress file, unscrambled; empty when there is none.
    Bytes StoredFile() {
        std::vector<std::byte> bytes(kImageBytes + 1);
        const int32_t n = account_.Client().read_file(kProgressPath, bytes);
        if (n <= 0) return {};
        Bytes image(reinterpret_cast<const uint8_t*>(bytes.data()), reinterpret_cast<const uint8_t*>(bytes.data()) + n);
        ContentsStorage::Scramble(image.data(), static_cast<int32_t>(image.size()));
        return image;
    }
    // A record that differs from the defaults in a few places.
    static void MarkUp(GameProgress& p) {
        p.galleryOpen[3] = 1;
        p.localUseCount[12] = 41;
        p.techniqueCounters[13] = 5;
        p.InsertScoreRanking({{4, 5, 6}, 3'000'000});
    }

    gravnor_test::TestAccount account_{"gravnor-progress"};
};

TEST_F(ProgressStoreTest, ASavedRecordLoadsBack) {
    MarkUp(progress_);
    progress_.Save();
    RunUntilIdle();
    EXPECT_EQ(kImageBytes, progress_.SaveBuffer().size()) << "the save buffer stays";
    const Bytes stored = StoredFile();
    ASSERT_EQ(kImageBytes, stored.size());
    EXPECT_EQ(41, Settings(stored).at("LocalUseChar_12"));
    progress_.ClearSaveBuffer();
    EXPECT_TRUE(progress_.SaveBuffer().empty());

    loaded_.Load();
    EXPECT_TRUE(loaded_.HasLoadBuffer());
    loaded_.ApplyLoadedData();
    EXPECT_TRUE(loaded_.HasLoadBuffer()) << "the buffer stays while the store reads into it";
    EXPECT_EQ(0, loaded_.localUseCount[12]);
    RunUntilIdle();
    loaded_.ApplyLoadedData();
    EXPECT_FALSE(loaded_.HasLoadBuffer());
    ExpectSameSavedFields(progress_, loaded_);
}

// Nothing resets the record unless a load was asked for and succeeded since the last apply:
// not auto-save off, not a missing file, not a second apply, not an apply with no load (taken as
// an empty file, the record would be saved over the player's file). Every apply restarts the
// play clock: the time since the last fold is not counted.
TEST_F(ProgressStoreTest, OnlyASuccessfulLoadIsAppliedAndEveryApplyRestartsTheClock) {
    MarkUp(progress_);
    progress_.Save();
    RunUntilIdle();
    GameProgress expected{[this] { return now_; }};
    MarkUp(expected);
    expected.ClampRankings();  // as the save did

    loaded_.Load();
    RunUntilIdle();
    now_ += 5'000;
    loaded_.ApplyLoadedData();
    ExpectSameSavedFields(expected, loaded_);
    EXPECT_EQ(loaded_.playTime, loaded_.GetPlayTime());

    struct Case {
        const char* what;
        bool autoSave;
        bool load;
        bool removeFile;
    };
    for (const Case& c : {Case{"a second apply", true, false, false}, Case{"auto-save off", false, true, false},
                          Case{"no file", true, true, true}}) {
        SCOPED_TRACE(c.what);
        if (c.removeFile) {
            ASSERT_TRUE(account_.Client().delete_file(kProgressPath));
        }
        CoinIndicator::Instance().SetAutoSave(c.autoSave);
        loaded_.localUseCount[12] = 99;
        if (c.load) loaded_.Load();
        RunUntilIdle();
        now_ += 5'000;
        loaded_.ApplyLoadedData();
        EXPECT_EQ(99, loaded_.localUseCount[12]) << "the record is unchanged";
        EXPECT_EQ(loaded_.playTime, loaded_.GetPlayTime()) << "the play clock restarts";
        EXPECT_FALSE(loaded_.HasLoadBuffer());
    }

    CoinIndicator::Instance().SetAutoSave(false);
    progress_.Save();
    EXPECT_TRUE(StoredFile().empty()) << "with auto-save off nothing is written";
}

// The store writes its own copy of the image: the save buffer cleared at once, or a second save
// while the first write is still on its IO job (refused, then retried once the store is idle),
// leave exactly the image last asked for on disk.
TEST_F(ProgressStoreTest, TheFileIsTheLastImageWhateverBecomesOfTheSaveBuffer) {
    ContentsStorage& store = ContentsStorage::Instance();
    IOJobQueue& queue = IOJobQueue::Instance();
    store.SetWriteOnIOThreads(true);
    for (const bool saveTwice : {false, true}) {
        SCOPED_TRACE(saveTwice ? "saved twice" : "saved, then cleared");
        MarkUp(progress_);
        progress_.localUseCount[12] = 7;
        Bytes expected = progress_.BuildImage();
        progress_.Save();
        if (saveTwice) {
            progress_.localUseCount[12] = 8;
            expected = progress_.BuildImage();
            progress_.Save();
            EXPECT_EQ(ContentsStorage::kStatusBusy, store.Status()) << "the busy store refused the second";
        } else {
            progress_.ClearSaveBuffer();
        }
        // Whatever takes the freed memory now must not reach the file.
        std::vector<Bytes> reuse(4, Bytes(kImageBytes, 0xA5));
        for (int frame = 0; frame < 40 && (store.IsActive() || queue.GetOutstandingCount() > 0); ++frame) {
            while (queue.GetOutstandingCount() > 0 && queue.FetchAndRun()) {
            }
            store.OnRendererEvent(kFrameEnd);
            GameProgress::SaveRetry().OnRendererEvent(kFrameEnd);
        }
        EXPECT_FALSE(store.IsActive());
        EXPECT_EQ(expected, StoredFile());
    }
    store.SetWriteOnIOThreads(false);
}

// A damaged progress file of the right length is set aside as PROGRESS.BIN.damaged[-N] with one
// line naming both paths; the record stays as it was and the next save leaves the copy alone. A
// file written before the check record still loads.
TEST_F(ProgressStoreTest, ADamagedFileIsSetAsideAndAnOldOneStillLoads) {
    MarkUp(progress_);
    const Bytes sound = progress_.BuildImage();
    const size_t playTime = RecordOffset(sound, "PlayTime");
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"a bit in a name", [&](Bytes& b) { b[playTime + 1] ^= 0x04; }},
        {"a bit in a value", [&](Bytes& b) { b[playTime + SettingRecord::kNameBytes] ^= 0x01; }},
        {"names out of order", [](Bytes& b) { std::swap_ranges(b.begin(), b.begin() + 24, b.begin() + 24); }},
        {"all garbage", [](Bytes& b) { std::generate(b.begin(), b.end(), [n = 0u]() mutable { return n++ * 131 + 7; }); }},
        {"all zero", [](Bytes& b) { std::fill(b.begin(), b.end(), 0); }},
    };
    int copy = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = sound;
        c.damage(damaged);
        Bytes scrambled = damaged;
        ContentsStorage::Scramble(scrambled.data(), static_cast<int32_t>(scrambled.size()));
        ASSERT_TRUE(account_.Client().write_file(kProgressPath, std::as_bytes(std::span(scrambled))));
        loaded_.localUseCount[12] = 99;
        testing::internal::CaptureStderr();
        loaded_.Load();
        RunUntilIdle();
        loaded_.ApplyLoadedData();
        const std::string warned = testing::internal::GetCapturedStderr();
        const std::string kept = std::string(kProgressPath) + ".damaged" + (++copy > 1 ? "-" + std::to_string(copy) : "");
        const std::string original = account_.Client().file_path(kProgressPath).string();
        EXPECT_NE(warned.find(original + " is damaged; it is kept as " + account_.Client().file_path(kept).string()),
                  std::string::npos)
            << warned;
        EXPECT_EQ(99, loaded_.localUseCount[12]) << "the record is unchanged";
        EXPECT_EQ(-1, account_.Client().file_size(kProgressPath));
        loaded_.Save();
        RunUntilIdle();
        Bytes copyBytes(kImageBytes);
        ASSERT_EQ(static_cast<int32_t>(kImageBytes),
                  account_.Client().read_file(kept, std::as_writable_bytes(std::span(copyBytes))));
        ContentsStorage::Scramble(copyBytes.data(), static_cast<int32_t>(copyBytes.size()));
        EXPECT_EQ(damaged, copyBytes) << "the copy is untouched by the next save";
    }

    // As the game wrote it before the check record: the records, then zeros.
    SettingMap settings;
    progress_.WriteSettings(&settings);
    Bytes old = Image(settings);
    ContentsStorage::Scramble(old.data(), static_cast<int32_t>(old.size()));
    ASSERT_TRUE(account_.Client().write_file(kProgressPath, std::as_bytes(std::span(old))));
    loaded_.Load();
    RunUntilIdle();
    loaded_.ApplyLoadedData();
    EXPECT_EQ(41, loaded_.localUseCount[12]);
}

// The story chapter states come back as they were set, whatever their value.
TEST_F(ProgressFileTest, StoryChapterStatesLoadAsSaved) {
    for (size_t c = 0; c < progress_.storyChapter.size(); ++c) progress_.storyChapter[c] = static_cast<int8_t>(c * 9 - 100);
    loaded_.ApplyImage(progress_.BuildImage());
    EXPECT_EQ(progress_.storyChapter, loaded_.storyChapter);
}

// A full disk (a small tmpfs as the data home, filled up) and a read-only one (the tmpfs mounted
// again read-only before the game starts): the save fails, the old file stays whole, and standard
// error names the file and the reason once, however often the save is tried, until a save succeeds.
TEST(ProgressSaveFailure, AFullOrReadOnlyHomeKeepsTheOldFileAndSaysWhyOnce) {
    namespace fs = std::filesystem;
    const fs::path home = gravnor_test::FreshTestFolder("gravnor-small-home");
    if (::geteuid() != 0 || ::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=320k") != 0) {
        fs::remove_all(home);
        GTEST_SKIP() << "a tmpfs cannot be mounted here (it takes root)";
    }
    CoinIndicator::Instance().SetAutoSave(true);
    ContentsStorage& store = ContentsStorage::Instance();
    GameProgress progress{[] { return uint64_t{0}; }};
    const auto saveAndSettle = [&] {
        progress.Save();
        for (int frame = 0; frame < 20 && store.IsActive(); ++frame) store.OnRendererEvent(kFrameEnd);
    };
    const auto fileBytes = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    };
    // Two saves that fail: both leave the file as it was, and one line says which file and why.
    const auto expectFailedSaves = [&](const fs::path& file, const std::string& reason) {
        const Bytes before = fileBytes(file);
        progress.localUseCount[3] += 1;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        saveAndSettle();
        saveAndSettle();
        testing::internal::GetCapturedStdout();
        const std::string warned = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ContentsStorage::kStatusStorageFailed, store.Outcome());
        EXPECT_NE(warned.find("could not be saved to " + file.string() + ": " + reason), std::string::npos) << warned;
        EXPECT_EQ(warned.find("could not be saved"), warned.rfind("could not be saved")) << "once: " << warned;
        EXPECT_TRUE(before == fileBytes(file)) << "the old file is whole";
    };
    static shim::online::Client idle;
    {
        SCOPED_TRACE("full");
        shim::online::Client client;
        ASSERT_TRUE(client.start(shim::online::Config(home, "player")).ok);
        shim::online::set_default_client(client);
        saveAndSettle();
        ASSERT_EQ(ContentsStorage::kStatusSuccess, store.Outcome());
        const fs::path file = client.file_path(kProgressPath);
        const fs::path filler = home / "filler";
        {
            std::ofstream out(filler, std::ios::binary);
            const std::vector<char> block(4096, 'f');
            while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            }
        }
        expectFailedSaves(file, "No space left on device");
        // A save that succeeds ends the failure; the next failure is told again.
        fs::remove(filler);
        testing::internal::CaptureStderr();
        saveAndSettle();
        EXPECT_EQ(ContentsStorage::kStatusSuccess, store.Outcome());
        EXPECT_EQ("", testing::internal::GetCapturedStderr());
        shim::online::set_default_client(idle);
        client.stop();
    }
    {
        SCOPED_TRACE("read-only");
        ASSERT_EQ(0, ::mount(nullptr, home.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr)) << std::strerror(errno);
        shim::online::Client client;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(client.start(shim::online::Config(home, "player")).ok);
        testing::internal::GetCapturedStderr();
        shim::online::set_default_client(client);
        expectFailedSaves(client.file_path(kProgressPath), "the account's folder cannot be written");
        shim::online::set_default_client(idle);
        client.stop();
    }
    ::umount(home.c_str());
    fs::remove_all(home);
}

}  // namespace
}  // namespace application::progress_file_test
