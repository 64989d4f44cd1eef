// The replay store: the body's bytes in its files, the file names and index keys, the index's
// slots, entries, removals and deletes, the upload file's header and reader, the validity test,
// and the save, load and download of a body (with its rounds' random states) through the real
// save-data store on a temporary account.
#include "save/replay_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "battle/status/coin_indicator.h"
#include "core/file_time.h"
#include "replay_sample.h"
#include "save/contents_storage.h"
#include "save/game_progress.h"
#include "save/replay_online.h"
#include "test_account.h"

namespace application::replay_manager_test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kFileBytes = ContentsStorage::kReplayBytes;
constexpr const char* kReplayFolder = "\\GRAVNOR";

uint32_t Word(const Bytes& bytes, size_t at) {
    uint32_t word;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    return word;
}
void PutWord(Bytes& bytes, size_t at, uint32_t word) { std::memcpy(bytes.data() + at, &word, sizeof word); }

// A FILETIME of unsigned seconds since 1970.
constexpr uint64_t FileTime(uint64_t seconds) { return (seconds + 11'644'473'600ull) * 10'000'000ull; }

// A random state that differs from round to round.
ReplayRoundRandom RandomState(uint32_t seed) {
    ReplayRoundRandom state{};
    for (uint32_t k = 0; k < 8; ++k) {
        state.a.words[k] = seed * 1000 + k;
        state.b.words[k] = ~(seed * 1000 + k);
    }
    state.a.carry = seed + 1;
    state.a.index = 3;
    state.b.carry = seed + 2;
    state.b.index = 5;
    return state;
}
bool SameState(const ReplayRoundRandom& a, const ReplayRoundRandom& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class ReplayManagerTest : public ::testing::Test {
protected:
    ReplayManager& store_ = ReplayManager::Instance();

    void SetUp() override { Reset(); }
    void TearDown() override {
        Reset();
        ReplayOnlineSource::Slot().Install(nullptr);
    }
    // The singleton as a fresh one (no body, no entries, no remembered slot), and the save-data
    // store idle with no status left from an earlier test.
    void Reset() {
        ContentsStorage::Instance().Finish();
        store_.ReleaseBody();
        store_.ClearIndex();
        store_.RemoveEntry(ReplayManager::kIndexLimit);
        store_.SetLoadedSaveTime(0);
    }
    // The body in hand becomes a complete match.
    ReplayBody& NewValidBody() {
        store_.NewBody();
        gravnor_test::MakeValidReplayBody(*store_.Body());
        return *store_.Body();
    }
    // `count` entries of a new body, slots 0 to count - 1, the last at the front.
    void AddEntries(int count) {
        store_.NewBody();
        for (int i = 0; i < count; ++i) ASSERT_TRUE(store_.AddEntry(false, false));
    }
    std::vector<int32_t> Slots() const {
        std::vector<int32_t> slots;
        for (const ReplayEntry& entry : store_.Entries()) slots.push_back(entry.slot);
        return slots;
    }
};

// A new body's file holds the defaults and nothing else; a body set field by field lies at the
// offsets of the file format.
TEST_F(ReplayManagerTest, TheBodyLiesAtItsFixedOffsetsInTheSlotFile) {
    store_.NewBody();
    Bytes file = store_.MakeSlotFile();
    ASSERT_EQ(kFileBytes, file.size());
    EXPECT_EQ(0, std::memcmp(file.data(), "    ", 4));
    for (int s = 0; s < 2; ++s)
        for (int m = 0; m < 3; ++m) EXPECT_EQ(0xFFFFFFFFu, Word(file, 12 + 324 * s + 108 * m)) << s << m;
    for (int r = 0; r < 5; ++r)
        for (int s = 0; s < 2; ++s) EXPECT_EQ(3u, Word(file, 660 + 145'960 * r + 4 * s)) << r << s;
    // The slot file's own check: a tag and the CRC-32 of every byte before it, after the place of
    // the random states.
    constexpr size_t kCheckAt = kReplayBodyBytes + 4 + sizeof(ReplayRandomBlock);
    EXPECT_EQ(0, std::memcmp(file.data() + kCheckAt, "GRFC", 4));
    std::fill_n(file.begin() + kCheckAt, 8, uint8_t{0});
    EXPECT_EQ(4 + 6 * 4 + 10, std::count_if(file.begin(), file.end(), [](uint8_t b) { return b != 0; }))
        << "every other byte is zero";

    ReplayBody& body = NewValidBody();
    body.rounds[3].health[1] = 777;
    body.rounds[3].powerStocks[1] = 2;
    body.rounds[4].input[1][9'119] = {0xA1B2C3D4, 1, {}};
    body.rounds[1].input[0][5] = {0x11, 0, {}};
    file = store_.MakeSlotFile();
    ASSERT_EQ(kFileBytes, file.size());
    EXPECT_EQ(0, std::memcmp(file.data(), "ST01", 4));
    EXPECT_EQ(2u, Word(file, 4));
    EXPECT_EQ(60u, Word(file, 8));
    const size_t member12 = 12 + 324 + 216;
    EXPECT_EQ(5u, Word(file, member12));
    EXPECT_EQ(12u, Word(file, member12 + 4));
    EXPECT_EQ(5u + 23, Word(file, member12 + 8 + 4 * 23));
    EXPECT_EQ(1, file[12 + 108 + 104]) << "side 0 member 1's alternative flag";
    EXPECT_EQ(777u, Word(file, 660 + 145'960 * 3 + 12));
    EXPECT_EQ(2u, Word(file, 660 + 145'960 * 3 + 36));
    const auto pair = [](size_t k, size_t s, size_t f) { return 700 + 8 * (18'245 * k + 9'120 * s + f); };
    EXPECT_EQ(0xA1B2C3D4u, Word(file, pair(4, 1, 9'119)));
    EXPECT_EQ(1, file[pair(4, 1, 9'119) + 4]);
    EXPECT_EQ(0x11u, Word(file, pair(1, 0, 5)));
    EXPECT_EQ(0, std::memcmp(file.data() + 730'460, "Alice\0\0\0", 8));
    EXPECT_EQ(0, std::memcmp(file.data() + 730'476, "SixteenCharName!", 16));
    std::fill_n(file.begin() + kCheckAt, 8, uint8_t{0});
    EXPECT_TRUE(std::all_of(file.begin() + kReplayBodyBytes, file.end(), [](uint8_t b) { return b == 0; }))
        << "without random states the body is followed by zeros and the check";
}

// An entry copies fighters and names from the body and dates its save time in local time; a save
// time of 0 is the server's time now, read as unsigned seconds.
TEST_F(ReplayManagerTest, AnEntryTakesTheBodysTeamsAndItsSaveTimesDate) {
    const char* previousZone = std::getenv("TZ");
    const std::string restore = previousZone ? previousZone : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    NewValidBody();
    store_.SetLoadedSaveTime(FileTime(0x8000'0000ull + 60));  // 2038-01-19 03:15:08, past signed 32 bits
    ASSERT_TRUE(store_.AddEntry(false, false));
    const ReplayEntry& entry = store_.Entries().front();
    EXPECT_EQ((std::array<int32_t, 3>{3, 4, 5}), entry.fighters[1]);
    EXPECT_EQ(std::string("Alice"), std::string(entry.playerName[0].data()));
    EXPECT_EQ(std::string("SixteenCharName!"), std::string(entry.playerName[1].data(), 16));
    EXPECT_EQ(1, entry.version);
    EXPECT_EQ((std::array<int32_t, 5>{2038, 1, 19, 3, 15}),
              (std::array<int32_t, 5>{entry.year, entry.month, entry.day, entry.hour, entry.minute}));

    store_.SetLoadedSaveTime(0);
    const uint64_t before = FileTime(static_cast<uint32_t>(std::time(nullptr)));
    ASSERT_TRUE(store_.AddEntry(false, false));
    const uint64_t after = FileTime(static_cast<uint32_t>(std::time(nullptr)));
    EXPECT_GE(store_.Entries().front().saveTime, before);
    EXPECT_LE(store_.Entries().front().saveTime, after);
    if (previousZone) {
        setenv("TZ", restore.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST_F(ReplayManagerTest, AllocateSlotTakesTheLowestFreeSlot) {
    EXPECT_EQ(0, store_.AllocateSlot());
    AddEntries(4);
    store_.RemoveEntry(1);  // slot 2
    EXPECT_EQ((std::vector<int32_t>{3, 1, 0}), Slots());
    EXPECT_EQ(2, store_.AllocateSlot());
    store_.ClearIndex();
    AddEntries(ReplayManager::kIndexLimit);
    EXPECT_EQ(ReplayManager::kIndexLimit, store_.AllocateSlot());
}

// A remembered slot is reused only while no entry has it: two entries on one slot file would
// save over each other.
TEST_F(ReplayManagerTest, AReusedSlotIsNeverTwoEntriesSlot) {
    AddEntries(3);
    store_.RemoveEntry(2);  // slot 0
    EXPECT_TRUE(store_.AddEntry(true, false));
    EXPECT_TRUE(store_.AddEntry(true, false));
    EXPECT_EQ((std::vector<int32_t>{3, 0, 2, 1}), Slots());
    store_.RemoveEntry(-1);  // no temporary entry: forgets the slot
    EXPECT_TRUE(store_.AddEntry(true, false));
    EXPECT_EQ(4, store_.Entries().front().slot);
}

// The store's files, read back unscrambled.
class ReplayStoreTest : public ReplayManagerTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(account_.Started());
        CoinIndicator::Instance().SetAutoSave(true);
        ReplayManagerTest::SetUp();
    }
    void TearDown() override {
        RunFrames(20);
        CoinIndicator::Instance().SetAutoSave(true);
        ReplayManagerTest::TearDown();
    }
    void RunFrames(int count) {
        for (int i = 0; i < count; ++i) ContentsStorage::Instance().OnRendererEvent(kFrameEnd);
    }
    // Frames until the store is idle (at most 20).
    void RunUntilIdle() {
        for (int i = 0; i < 20 && ContentsStorage::Instance().IsActive(); ++i) RunFrames(1);
    }
    static std::string Path(const std::string& name) { return kReplayFolder + name; }
    Bytes StoredFile(const std::string& name) {
        Bytes bytes(kFileBytes + 1);
        const int32_t n = account_.Client().read_file(Path(name), std::as_writable_bytes(std::span(bytes)));
        if (n <= 0) return {};
        bytes.resize(static_cast<size_t>(n));
        ContentsStorage::Scramble(bytes.data(), n);
        return bytes;
    }
    void Store(const std::string& name, Bytes bytes) {
        ContentsStorage::Scramble(bytes.data(), static_cast<int32_t>(bytes.size()));
        ASSERT_TRUE(account_.Client().write_file(Path(name), std::as_bytes(std::span(bytes))));
    }
    bool Exists(const std::string& name) { return account_.Client().file_size(Path(name)) >= 0; }
    // Loads the entry at the position and takes it once the read has finished.
    bool LoadAndTake(uint32_t position) {
        store_.RequestLoad(position);
        RunUntilIdle();
        return store_.TakeLoadedFile();
    }

    gravnor_test::TestAccount account_{"gravnor-replay"};
};

TEST_F(ReplayStoreTest, FileNamesAndTheIndexKeysOfPosition10) {
    EXPECT_EQ("\\replays\\REPLAY0A.INF", ReplayManager::SlotFileName(10));
    EXPECT_EQ("\\replays\\REPLAYFF.INF", ReplayManager::SlotFileName(ReplayManager::kMissingSlot));
    EXPECT_EQ("\\replays\\REPLAY_dummy.INF", ReplayManager::UploadFileName());

    ReplayBody& body = NewValidBody();
    for (int i = 0; i < 11; ++i) {
        body.members[1][2].fighterId = 20 + i;
        store_.SetLoadedSaveTime(0x0123'4567'89AB'0000ull + static_cast<uint64_t>(i));
        ASSERT_TRUE(store_.AddEntry(false, false));
    }
    SettingMap settings;
    store_.StoreIndex(&settings);
    EXPECT_EQ(11u * 10, settings.size()) << "ten keys per entry";
    // Position 10 is the oldest entry: slot 0, fighter 20 at side 1 member 2.
    EXPECT_EQ(0, settings.at("R0A"));
    EXPECT_EQ(10, settings.at("R00"));
    EXPECT_EQ(1, settings.at("R0A_VER"));
    EXPECT_EQ(0x01234567, settings.at("R0A_TH"));
    EXPECT_EQ(static_cast<int32_t>(0x89AB0000), settings.at("R0A_TL"));
    const int32_t fighters[6] = {0, 1, 2, 3, 4, 20};
    for (int s = 0; s < 2; ++s)
        for (int m = 0; m < 3; ++m)
            EXPECT_EQ(fighters[3 * s + m], settings.at("R0AAv" + std::to_string(s) + std::to_string(m)));

    // The keys bring the index back, without the names. The slot files are there but fail their
    // check, so the entries stay as the keys list them.
    for (uint32_t slot = 0; slot < 11; ++slot) Store(ReplayManager::SlotFileName(slot), Bytes(kFileBytes, 0));
    const std::deque<ReplayEntry> stored = store_.Entries();
    store_.ClearIndex();
    store_.LoadIndex(settings);
    ASSERT_EQ(stored.size(), store_.Entries().size());
    for (size_t p = 0; p < stored.size(); ++p) {
        const ReplayEntry& e = store_.Entries()[p];
        EXPECT_EQ(stored[p].slot, e.slot);
        EXPECT_EQ(stored[p].saveTime, e.saveTime);
        EXPECT_EQ(stored[p].fighters[1], e.fighters[1]);
        EXPECT_EQ(stored[p].year, e.year);
        EXPECT_EQ('A', stored[p].playerName[0][0]);
        EXPECT_EQ('\0', e.playerName[0][0]);
    }
}

// A full index refuses a 51st saved replay but takes the temporary entry of an upload; a removal
// and delete free a slot that the next entry takes.
TEST_F(ReplayStoreTest, AFullIndexTakesOnlyATemporaryEntry) {
    AddEntries(ReplayManager::kIndexLimit);
    EXPECT_FALSE(store_.AddEntry(false, false));
    EXPECT_FALSE(store_.AddEntry(true, false));
    EXPECT_EQ(50u, store_.Entries().size());
    EXPECT_TRUE(store_.AddEntry(false, true));
    EXPECT_EQ(51u, store_.Entries().size());
    EXPECT_EQ(ReplayManager::kTemporarySlot, store_.Entries().front().slot);

    SettingMap settings;
    store_.StoreIndex(&settings);
    EXPECT_EQ(0, settings.at("R31")) << "the temporary entry is not written; the 50th replay still is";
    EXPECT_EQ(0u, settings.count("R32"));

    store_.RemoveEntry(-1);
    store_.RemoveEntry(10);  // slot 39
    store_.DeleteFile();
    EXPECT_TRUE(store_.AddEntry(true, false));
    EXPECT_EQ(39, store_.Entries().front().slot);
}

// A slot save writes the body and its random states and frees the body; the load brings both
// back, and only once the read has finished.
TEST_F(ReplayStoreTest, ASavedReplayLoadsBackWithItsRandomStates) {
    NewValidBody();
    store_.SetRoundRandom(0, RandomState(1));
    store_.SetRoundRandom(2, RandomState(3));
    const Bytes expected = store_.MakeSlotFile();
    ASSERT_TRUE(store_.AddEntry(false, false));
    ASSERT_TRUE(store_.SaveBody());
    EXPECT_EQ(nullptr, store_.Body()) << "a slot save frees the body";
    RunUntilIdle();
    EXPECT_EQ(expected, StoredFile("\\replays\\REPLAY00.INF"));
    EXPECT_EQ(0, std::memcmp(expected.data() + kReplayBodyBytes + 4, kReplayRandomTag, 4))
        << "the random block lies 4 bytes after the body";
    store_.ReleaseFileBuffer();

    store_.RequestLoad(0);
    EXPECT_FALSE(store_.TakeLoadedFile()) << "the read has not happened yet";
    EXPECT_EQ(nullptr, store_.Body());
    RunUntilIdle();
    ASSERT_TRUE(store_.TakeLoadedFile());
    ASSERT_NE(nullptr, store_.Body());
    EXPECT_EQ(0, std::memcmp(store_.Body(), expected.data(), sizeof(ReplayBody)));
    ASSERT_TRUE(store_.RoundRandom(0).has_value());
    EXPECT_TRUE(SameState(RandomState(1), *store_.RoundRandom(0)));
    EXPECT_FALSE(store_.RoundRandom(1).has_value());
    ASSERT_TRUE(store_.RoundRandom(2).has_value());
    EXPECT_TRUE(SameState(RandomState(3), *store_.RoundRandom(2)));
    EXPECT_EQ(std::nullopt, store_.FindInvalidity());
    EXPECT_FALSE(store_.TakeLoadedFile()) << "a take needs a load of its own";

    // A file whose block is damaged is set aside and gives a blank body, which fails the test; so
    // does one written before the file's own check when its block's checksum fails. A file of
    // that time whose block is missing plays without states.
    constexpr size_t kCheckAt = kReplayBodyBytes + 4 + sizeof(ReplayRandomBlock);
    struct Damage {
        const char* what;
        size_t at;
        bool withCheck;
        bool setAside;
    };
    for (const Damage& d : {Damage{"the tag", 0, true, true}, Damage{"the version", 4, true, true},
                            Damage{"round 2's words", 12 + 2 * 80 + 8, true, true},
                            Damage{"the checksum", 412, true, true}, Damage{"an old file's tag", 0, false, false},
                            Damage{"an old file's checksum", 412, false, true}}) {
        SCOPED_TRACE(d.what);
        Bytes damaged = expected;
        if (!d.withCheck) std::fill_n(damaged.begin() + kCheckAt, 8, uint8_t{0});
        damaged[kReplayBodyBytes + 4 + d.at] ^= 0x01;
        account_.Client().delete_file("\\GRAVNOR\\replays\\REPLAY00.INF.damaged");
        Store("\\replays\\REPLAY00.INF", damaged);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(LoadAndTake(0));
        const std::string warned = testing::internal::GetCapturedStderr();
        EXPECT_EQ(store_.FindInvalidity().has_value(), d.setAside);
        EXPECT_EQ(d.setAside, warned.find("is damaged; it is kept as") != std::string::npos) << warned;
        if (d.setAside) {
            EXPECT_EQ(damaged, StoredFile("\\replays\\REPLAY00.INF.damaged"));
            continue;
        }
        EXPECT_EQ(0, std::memcmp(store_.Body(), expected.data(), sizeof(ReplayBody)));
        for (int r = 0; r < kReplayRounds; ++r) EXPECT_FALSE(store_.RoundRandom(r).has_value()) << r;
    }
}

// Missing files and refused reads give a zeroed body, which fails the validity test; a position
// outside the index reads the slot no save writes.
TEST_F(ReplayStoreTest, AReadThatFailedGivesABodyThatIsRefused) {
    NewValidBody();
    ASSERT_TRUE(store_.AddEntry(false, false));
    Store("\\replays\\REPLAYFF.INF", store_.MakeSlotFile());
    store_.SetLoadedSaveTime(77);
    ASSERT_TRUE(LoadAndTake(5)) << "outside the index";
    EXPECT_EQ(std::nullopt, store_.FindInvalidity()) << "slot 255's file was read";
    EXPECT_EQ(0u, store_.LoadedSaveTime());

    ASSERT_TRUE(LoadAndTake(0)) << "no file for slot 0";
    EXPECT_NE(std::nullopt, store_.FindInvalidity());
    EXPECT_NE(0, ContentsStorage::Instance().Status());

    CoinIndicator::Instance().SetAutoSave(false);
    store_.RequestLoad(5);
    EXPECT_FALSE(ContentsStorage::Instance().IsActive()) << "auto-save off: the store stays idle";
    ASSERT_TRUE(store_.TakeLoadedFile());
    EXPECT_EQ("stage id byte 0 0x00 not printable", store_.FindInvalidity().value_or(""));
}

// Freeing the buffer while the store reads into it (or asking twice) never frees what the store
// still uses.
TEST_F(ReplayStoreTest, TheStoreKeepsItsBufferUntilItIsDone) {
    NewValidBody();
    ASSERT_TRUE(store_.AddEntry(false, false));
    ASSERT_TRUE(store_.SaveBody());
    RunUntilIdle();
    store_.RequestLoad(0);
    store_.ReleaseBody();
    store_.RequestLoad(0);  // refused: the first read is under way
    RunUntilIdle();
    EXPECT_TRUE(store_.TakeLoadedFile());
    store_.RequestLoad(0);
    store_.ReleaseFileBuffer();
    RunUntilIdle();
    EXPECT_FALSE(store_.TakeLoadedFile()) << "the buffer was let go";
}

// Removal remembers a slot and the delete after it deletes that file once; an early, repeated or
// empty delete deletes nothing, and never slot 0's file.
TEST_F(ReplayStoreTest, DeleteFollowsTheRememberedSlot) {
    AddEntries(3);
    ASSERT_TRUE(store_.AddEntry(false, true));
    const std::string names[4] = {"\\replays\\REPLAY00.INF", "\\replays\\REPLAY01.INF", "\\replays\\REPLAY02.INF",
                                  "\\replays\\REPLAY_dummy.INF"};
    for (const std::string& name : names) Store(name, Bytes(kFileBytes, 1));
    const auto present = [&] {
        std::vector<bool> there;
        for (const std::string& name : names) there.push_back(Exists(name));
        return there;
    };
    // Each step makes its removals, then deletes.
    struct Step {
        const char* what;
        std::vector<int32_t> removals;
        std::vector<bool> files;  // slots 0, 1, 2 and the upload file
    };
    const Step steps[] = {
        {"an early delete", {}, {true, true, true, true}},
        {"position 2 (slot 1)", {2}, {true, false, true, true}},
        {"a repeated delete", {}, {true, false, true, true}},
        {"a removal outside the index after one inside", {1, 7}, {true, false, true, true}},
        {"the temporary entry", {-1}, {true, false, true, false}},
        {"no temporary entry left", {-1}, {true, false, true, false}},
        {"the last entry (slot 0)", {0}, {false, false, true, false}},
    };
    for (const Step& step : steps) {
        for (int32_t position : step.removals) store_.RemoveEntry(position);
        store_.DeleteFile();
        EXPECT_EQ(step.files, present()) << step.what;
    }
    EXPECT_TRUE(store_.Entries().empty());
}

// The upload file keeps the body in hand; its header carries the save time and the account's id,
// and the bytes its reader hands over make the downloaded body, random states included.
TEST_F(ReplayStoreTest, AnUploadedReplayComesBackAsADownload) {
    NewValidBody();
    store_.SetRoundRandom(1, RandomState(2));
    store_.SetLoadedSaveTime(FileTime(1'700'000'000));
    ASSERT_TRUE(store_.AddEntry(false, true));
    ASSERT_TRUE(store_.SaveBody());
    ASSERT_NE(nullptr, store_.Body()) << "an upload save keeps the body";
    RunUntilIdle();
    const Bytes file = StoredFile("\\replays\\REPLAY_dummy.INF");
    ASSERT_EQ(kFileBytes, file.size());
    EXPECT_EQ(0, std::memcmp(file.data() + 48, store_.Body(), sizeof(ReplayBody)));
    EXPECT_EQ(account_.Client().self_id(), uint64_t{Word(file, 44)} << 32 | Word(file, 40));

    // What the online side hands over: the save time, then the body and what follows it.
    struct Download final : ReplayOnlineSource {
        std::optional<std::vector<uint8_t>> TakeDownloadedData() override { return std::exchange(data, std::nullopt); }
        std::optional<std::vector<uint8_t>> data;
    } download;
    ReplayOnlineSource::Slot().Install(&download);
    uint64_t saveTime = 0;
    Bytes bodyAndAfter;
    ASSERT_TRUE(ReplayManager::ReadUploadFile(file.data(), file.size(), saveTime, bodyAndAfter));
    const uint64_t entryTime = store_.Entries().front().saveTime;
    Bytes data(8);
    std::memcpy(data.data(), &entryTime, 8);
    data.insert(data.end(), bodyAndAfter.begin(), bodyAndAfter.end());
    download.data = data;

    const Bytes body(file.begin() + 48, file.begin() + 48 + kReplayBodyBytes);
    store_.ReleaseBody();
    store_.TakeDownloadedReplay();
    ASSERT_NE(nullptr, store_.Body());
    EXPECT_EQ(0, std::memcmp(store_.Body(), body.data(), body.size()));
    EXPECT_EQ(entryTime, store_.LoadedSaveTime());
    EXPECT_EQ(0, store_.FindEntryBySaveTime()) << "the same replay is found in the index";
    ASSERT_TRUE(store_.RoundRandom(1).has_value());
    EXPECT_TRUE(SameState(RandomState(2), *store_.RoundRandom(1)));

    data[8 + kReplayBodyBytes + 4 + 20] ^= 0x80;  // inside the block
    download.data = data;
    store_.TakeDownloadedReplay();
    EXPECT_EQ(0, std::memcmp(store_.Body(), body.data(), body.size()));
    EXPECT_FALSE(store_.RoundRandom(1).has_value()) << "a damaged block gives no states";

    store_.TakeDownloadedReplay();  // nothing waits
    ReplayBody zero{};
    EXPECT_EQ(0, std::memcmp(store_.Body(), &zero, sizeof zero));
    EXPECT_EQ(entryTime, store_.LoadedSaveTime()) << "the save time stays";
    store_.SetLoadedSaveTime(1);
    EXPECT_EQ(-1, store_.FindEntryBySaveTime());
    ReplayOnlineSource::Slot().Install(nullptr);
}

TEST_F(ReplayManagerTest, TheUploadHeaderBytes) {
    NewValidBody();
    const Bytes file = store_.MakeUploadFile(0x0123'4567'89AB'CDEFull, 0x0110'0001'0000'0042ull);
    ASSERT_EQ(kFileBytes, file.size());
    EXPECT_EQ(48u, Word(file, 0));
    EXPECT_EQ(0u, Word(file, 4));
    EXPECT_EQ(730'492u, Word(file, 8));
    EXPECT_TRUE(std::all_of(file.begin() + 12, file.begin() + 32, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(0x89ABCDEFu, Word(file, 32));
    EXPECT_EQ(0x01234567u, Word(file, 36));
    EXPECT_EQ(0x00000042u, Word(file, 40));
    EXPECT_EQ(0x01100001u, Word(file, 44));
    EXPECT_EQ(0, std::memcmp(file.data() + 48, store_.Body(), sizeof(ReplayBody)));
    EXPECT_TRUE(std::all_of(file.begin() + 730'540, file.end(), [](uint8_t b) { return b == 0; }))
        << "reserved and zeros, with no random states";
}

// The reader of a downloaded upload file: each rule on its own.
TEST_F(ReplayManagerTest, TheUploadReaderAcceptsOnlyWhatItsRulesAllow) {
    constexpr uint64_t kTime = 0x0AAA'BBBB'CCCC'DDDDull;
    // A file of `size` bytes with the header words given and the save time at 32 where it fits.
    const auto upload = [](uint32_t headerSize, uint32_t zero, uint32_t bodySize, size_t size) {
        Bytes file(size, 0);
        if (size >= 12) {
            PutWord(file, 0, headerSize);
            PutWord(file, 4, zero);
            PutWord(file, 8, bodySize);
        }
        if (size >= 40) {
            PutWord(file, 32, static_cast<uint32_t>(kTime));
            PutWord(file, 36, static_cast<uint32_t>(kTime >> 32));
        }
        if (headerSize < size) file[headerSize] = 'S';
        return file;
    };
    constexpr uint32_t kBody = 730'492;
    struct Case {
        const char* what;
        Bytes file;
        bool accepted;
        uint64_t saveTime;
    };
    const Case cases[] = {
        {"a written file", upload(48, 0, kBody, kFileBytes), true, kTime},
        {"header and body exactly", upload(48, 0, kBody, 48 + kBody), true, kTime},
        {"a 32-byte header: no save time", upload(32, 0, kBody, 32 + kBody), true, 0},
        {"a 47-byte header: no save time", upload(47, 0, kBody, 47 + kBody), true, 0},
        {"a 64-byte header", upload(64, 0, kBody, 64 + kBody), true, kTime},
        {"one byte short of the body", upload(48, 0, kBody, 48 + kBody - 1), false, 0},
        {"31 bytes", upload(31, 0, kBody, 31), false, 0},
        {"a header of 31", upload(31, 0, kBody, kFileBytes), false, 0},
        {"a header longer than the file", upload(static_cast<uint32_t>(kFileBytes) + 1, 0, kBody, kFileBytes), false,
         0},
        {"a huge header", upload(0xFFFF'FFF0u, 0, kBody, kFileBytes), false, 0},
        {"second word not 0", upload(48, 1, kBody, kFileBytes), false, 0},
        {"another body size", upload(48, 0, kBody - 1, kFileBytes), false, 0},
    };
    for (const Case& c : cases) {
        uint64_t saveTime = 99;
        Bytes handed = {1, 2, 3};
        const bool accepted = ReplayManager::ReadUploadFile(c.file.data(), c.file.size(), saveTime, handed);
        EXPECT_EQ(c.accepted, accepted) << c.what;
        if (!c.accepted || !accepted) continue;
        EXPECT_EQ(c.saveTime, saveTime) << c.what;
        const size_t header = Word(c.file, 0);
        EXPECT_EQ(c.file.size() - header, handed.size()) << c.what << ": from the body to the end";
        EXPECT_EQ('S', handed.front()) << c.what;
    }
    uint64_t saveTime = 0;
    Bytes handed;
    EXPECT_FALSE(ReplayManager::ReadUploadFile(nullptr, kFileBytes, saveTime, handed));
}

// Each rule of the validity test on its own, with the reason it gives.
TEST_F(ReplayManagerTest, TheValidityTestNamesTheFailedCheck) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* reason;  // nullptr: the body is valid
        std::function<void(ReplayBody&)> change;
    };
    const Case cases[] = {
        {nullptr, [](ReplayBody&) {}},
        {nullptr,
         [](ReplayBody& b) {
             b.lastRound = 4;
             b.rounds[3] = b.rounds[2];
             b.rounds[4] = b.rounds[2];
         }},
        {nullptr, [](ReplayBody& b) { std::memcpy(b.stageId, "S\0\0\0", 4); }},
        {nullptr, [](ReplayBody& b) { b.members[0][0].customValues[3] = 99; }},  // colour 0 keeps no values
        {nullptr, [](ReplayBody& b) { b.rounds[3].health[0] = 99'999; }},        // after the last round
        // The six rules of the file format.
        {"stage id starts with a blank", [](ReplayBody& b) { b.stageId[0] = ' '; }},
        {"round time 0", [](ReplayBody& b) { b.roundTime = 0; }},
        {"last round 1 out of range", [](ReplayBody& b) { b.lastRound = 1; }},
        {"last round 5 out of range", [](ReplayBody& b) { b.lastRound = 5; }},
        {"round 1 side 0 remaining members 0", [](ReplayBody& b) { b.rounds[1].remainingMembers[0] = 0; }},
        {"side 1 member 2 fighter id -1 out of range", [](ReplayBody& b) { b.members[1][2].fighterId = -1; }},
        {"side 0 member 1 fighter id 38 out of range", [](ReplayBody& b) { b.members[0][1].fighterId = 38; }},
        {"side 0 members 0 and 2 both fighter 2", [](ReplayBody& b) { b.members[0][0].fighterId = 2; }},
        {"side 1 members 0 and 1 both fighter 3", [](ReplayBody& b) { b.members[1][1].fighterId = 3; }},
        // The checks of outside bodies.
        {"round time 50 not 45, 60, 75 or 99", [](ReplayBody& b) { b.roundTime = 50; }},
        {"stage id byte 0 0x07 not printable", [](ReplayBody& b) { b.stageId[0] = '\x07'; }},
        {"stage id byte 0 0x00 not printable", [](ReplayBody& b) { std::memcpy(b.stageId, "\0ST1", 4); }},
        {"stage id byte 2 0x42 after NUL padding", [](ReplayBody& b) { std::memcpy(b.stageId, "A\0B\0", 4); }},
        {"stage id byte 3 0xC3 not printable", [](ReplayBody& b) { b.stageId[3] = '\xC3'; }},
        {"side 0 member 1 colour 15 out of range", [](ReplayBody& b) { b.members[0][1].colour = 15; }},
        {"side 0 member 1 colour -1 out of range", [](ReplayBody& b) { b.members[0][1].colour = -1; }},
        {"side 1 member 2 custom value 7 32 out of range", [](ReplayBody& b) { b.members[1][2].customValues[7] = 32; }},
        {"side 1 member 2 custom value 0 -1 out of range", [](ReplayBody& b) { b.members[1][2].customValues[0] = -1; }},
        {"side 0 member 0 alternative flag 2 not 0 or 1", [](ReplayBody& b) { b.members[0][0].alternative = 2; }},
        {"round 0 side 1 remaining members 4 out of range", [](ReplayBody& b) { b.rounds[0].remainingMembers[1] = 4; }},
        {"round 2 side 0 remaining members -1 out of range",
         [](ReplayBody& b) { b.rounds[2].remainingMembers[0] = -1; }},
        {"round 2 side 1 remaining members 3 rise from 2", [](ReplayBody& b) { b.rounds[2].remainingMembers[1] = 3; }},
        {"round 2 side 1 health 99999 out of range", [](ReplayBody& b) { b.rounds[2].health[1] = 99'999; }},
        {"round 0 side 0 health 1001 out of range", [](ReplayBody& b) { b.rounds[0].health[0] = 1'001; }},
        {"round 1 side 0 health -1 out of range", [](ReplayBody& b) { b.rounds[1].health[0] = -1; }},
        {"round 1 side 1 HD ratio", [nan](ReplayBody& b) { b.rounds[1].hdRatio[1] = nan; }},
        {"round 1 side 1 HD ratio 1.5", [](ReplayBody& b) { b.rounds[1].hdRatio[1] = 1.5f; }},
        {"round 0 side 0 HD ratio -0.1", [](ReplayBody& b) { b.rounds[0].hdRatio[0] = -0.1f; }},
        {"round 2 side 0 power fraction inf", [infinity](ReplayBody& b) { b.rounds[2].powerFraction[0] = infinity; }},
        {"round 2 side 0 power fraction 100.5", [](ReplayBody& b) { b.rounds[2].powerFraction[0] = 100.5f; }},
        {"round 1 side 1 power stocks 10 out of range", [](ReplayBody& b) { b.rounds[1].powerStocks[1] = 10; }},
    };
    for (const Case& c : cases) {
        ReplayBody& body = NewValidBody();
        c.change(body);
        const std::optional<std::string> reason = ReplayManager::FindInvalidity(body);
        if (!c.reason) {
            EXPECT_EQ(std::nullopt, reason);
            continue;
        }
        ASSERT_TRUE(reason.has_value()) << c.reason;
        EXPECT_EQ(0u, reason->find(c.reason)) << "expected \"" << c.reason << "\", got \"" << *reason << "\"";
        EXPECT_TRUE(store_.IsBodyInvalid());
    }
    store_.ReleaseBody();
    EXPECT_TRUE(store_.IsBodyInvalid()) << "no body is no valid replay";
}

// The index from the progress file's keys: the positions present, in order, without the slots
// that name no slot file or one named before; only while the store is idle after a success. The
// slot files are there but fail their check, so the entries stay as the keys list them.
TEST_F(ReplayStoreTest, TheIndexIsReadFromTheKeysPresent) {
    for (const uint32_t slot : {4u, 9u, 11u}) Store(ReplayManager::SlotFileName(slot), Bytes(kFileBytes, 0));
    SettingMap settings = {{"R00", 4},     {"R00_VER", 1},  {"R00_TH", 0x01D9}, {"R00_TL", 0x1000},
                           {"R00Av00", 7}, {"R00Av12", 30}, {"R05", 9},         {"R05Av01", 2}};
    store_.LoadIndex(settings);
    ASSERT_EQ((std::vector<int32_t>{4, 9}), Slots());
    const ReplayEntry& first = store_.Entries()[0];
    EXPECT_EQ(0x0000'01D9'0000'1000ull, first.saveTime);
    EXPECT_EQ((std::array<int32_t, 3>{7, 0, 0}), first.fighters[0]);
    EXPECT_EQ(30, first.fighters[1][2]);
    const ReplayEntry& second = store_.Entries()[1];
    EXPECT_EQ(0, second.version);
    EXPECT_EQ(0u, second.saveTime) << "no save time is shown as what it is, never as now";
    EXPECT_EQ(1601, second.year);
    for (const ReplayEntry& entry : store_.Entries()) {
        EXPECT_EQ('\0', entry.playerName[0][0]);
        EXPECT_EQ('\0', entry.playerName[1][0]);
    }

    settings["R01"] = 50;
    settings["R02"] = -1;
    settings["R03"] = 4;   // named before by R00
    settings["R32"] = 11;  // position 50 is no index position
    store_.LoadIndex(settings);
    EXPECT_EQ((std::vector<int32_t>{4, 9}), Slots());

    // A busy store, then a failed read, keep the index.
    Bytes buffer(16);
    ASSERT_TRUE(ContentsStorage::Instance().RequestLoad("\\missing", buffer.data(), 16));
    store_.LoadIndex({});
    EXPECT_EQ(2u, store_.Entries().size()) << "while the store reads";
    RunUntilIdle();
    ASSERT_NE(0, ContentsStorage::Instance().Status());
    store_.LoadIndex({});
    EXPECT_EQ(2u, store_.Entries().size()) << "after a failed read";
}

// The file-store path of a slot's file.
std::string SlotPath(uint32_t slot) { return kReplayFolder + ReplayManager::SlotFileName(slot); }

// The store's files as a progress file that gives no index leaves them.
class ReplayIndexRebuildTest : public ReplayStoreTest {
protected:
    // Saves a complete match whose side 0 leads with the fighter, as the replays page does: an
    // entry at the front, then its slot file; answers the file as it was written.
    Bytes SaveReplay(int32_t leader) {
        NewValidBody().members[0][0].fighterId = leader;
        const Bytes file = store_.MakeSlotFile();
        EXPECT_TRUE(store_.AddEntry(false, false));
        EXPECT_TRUE(store_.SaveBody());
        RunUntilIdle();
        store_.ReleaseFileBuffer();
        return file;
    }
    // The slot file's time on disk, in seconds since 1970.
    void Stamp(uint32_t slot, int64_t seconds) {
        const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, account_.Client().file_path(SlotPath(slot)).c_str(), times, 0));
    }
    // Loads the progress file and applies what came of it, as a new run does: the index in
    // memory is the one the load leaves.
    void LoadProgress() {
        store_.ClearIndex();
        progress_.Load();
        RunUntilIdle();
        progress_.ApplyLoadedData();
    }
    // Where a name below the save folder lies on disk.
    std::filesystem::path DiskPath(const std::string& name) { return account_.Client().file_path(Path(name)); }
    // The progress file and the slot files gone, and the index empty, as on a first start.
    void Forget() {
        std::filesystem::remove_all(DiskPath(std::string(ContentsStorage::kProgressName)));
        for (uint32_t slot = 0; slot < ReplayManager::kIndexLimit; ++slot)
            std::filesystem::remove_all(DiskPath(ReplayManager::SlotFileName(slot)));
        store_.ClearIndex();
    }
    // Records the n-th replay of a test as SaveRecordedReplay does: with the list full, the oldest
    // entry leaves it and its slot takes the new file. Its teams are those of the n-th team
    // (ReplayTeams), its rounds' random states the n-th; answers the file as it was written.
    Bytes RecordReplay(int n, int teams) {
        ReplayBody& body = NewValidBody();
        body.members[0][0].fighterId = 3 + teams % 30;  // side 0 holds 1 and 2 besides
        body.members[1][0].fighterId = 6 + teams / 30;  // side 1 holds 4 and 5 besides
        store_.SetRoundRandom(0, RandomState(static_cast<uint32_t>(n)));
        const Bytes file = store_.MakeSlotFile();
        const bool full = store_.Entries().size() >= static_cast<size_t>(ReplayManager::kIndexLimit);
        if (full) {
            store_.RemoveEntry(static_cast<int32_t>(store_.Entries().size()) - 1);
            store_.DeleteFile();
        }
        EXPECT_TRUE(store_.AddEntry(full, false));
        EXPECT_TRUE(store_.SaveBody());
        RunUntilIdle();
        EXPECT_TRUE(store_.FinishSave());
        return file;
    }
    std::vector<int32_t> Leaders() const {
        std::vector<int32_t> leaders;
        for (const ReplayEntry& entry : store_.Entries()) leaders.push_back(entry.fighters[0][0]);
        return leaders;
    }

    GameProgress progress_{[] { return uint64_t{0}; }};
};

// One flipped bit in the progress file sets it aside, and the replays it indexed come back from
// their slot files, newest first, with their teams, names and file times; the next replay saved
// takes a slot of its own and leaves both files as they were.
TEST_F(ReplayIndexRebuildTest, ADamagedProgressFileLosesNoReplay) {
    const Bytes older = SaveReplay(20), newer = SaveReplay(21);
    progress_.Save();
    RunUntilIdle();
    Stamp(0, 1'600'000'000);
    Stamp(1, 1'700'000'000);
    Bytes progress(ContentsStorage::kProgressBytes);
    ASSERT_EQ(ContentsStorage::kProgressBytes,
              account_.Client().read_file("\\GRAVNOR\\PROGRESS.BIN", std::as_writable_bytes(std::span(progress))));
    progress[100] ^= 0x10;
    ASSERT_TRUE(account_.Client().write_file("\\GRAVNOR\\PROGRESS.BIN", std::as_bytes(std::span(progress))));

    testing::internal::CaptureStderr();
    LoadProgress();
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_NE(warned.find("the progress file in "), std::string::npos) << warned;
    EXPECT_TRUE(Exists("\\PROGRESS.BIN.damaged"));
    ASSERT_EQ((std::vector<int32_t>{1, 0}), Slots());
    EXPECT_EQ((std::vector<int32_t>{21, 20}), Leaders());
    const ReplayEntry& newest = store_.Entries().front();
    EXPECT_EQ(FileTime(1'700'000'000), newest.saveTime);
    EXPECT_GT(newest.year, 2000);
    EXPECT_EQ(ReplayManager::kEntryVersion, newest.version);
    EXPECT_STREQ("Alice", newest.playerName[0].data());

    const Bytes latest = SaveReplay(22);
    EXPECT_EQ(2, store_.Entries().front().slot);
    EXPECT_EQ(older, StoredFile("\\replays\\REPLAY00.INF"));
    EXPECT_EQ(newer, StoredFile("\\replays\\REPLAY01.INF"));
    EXPECT_EQ(latest, StoredFile("\\replays\\REPLAY02.INF"));
    progress_.Save();
    RunUntilIdle();
    LoadProgress();
    EXPECT_EQ((std::vector<int32_t>{2, 1, 0}), Slots()) << "the fresh progress file indexes all three";
}

// A progress file older than the replays lists fewer of them than there are: one put back from a
// copy, or one not saved after the last replay (the game ended between the two files). The
// replays it lacks are listed again from their files, newest first, and the next replay takes a
// slot of its own and leaves every file as it was.
TEST_F(ReplayIndexRebuildTest, AProgressFileOlderThanTheReplaysLosesNone) {
    const std::string progressName(ContentsStorage::kProgressName);
    struct Case {
        const char* what;
        bool savedThenPutBack;
    };
    const Case cases[] = {
        {"an older progress file put back", true},
        {"the progress file not saved after the replay", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Forget();
        const Bytes older = SaveReplay(20);
        progress_.Save();
        RunUntilIdle();
        const Bytes backup = StoredFile(progressName);
        const Bytes newer = SaveReplay(21);
        if (c.savedThenPutBack) {
            progress_.Save();
            RunUntilIdle();
            Store(progressName, backup);
        }
        Stamp(0, 1'600'000'000);
        Stamp(1, 1'700'000'000);

        testing::internal::CaptureStderr();
        LoadProgress();
        const std::string warned = testing::internal::GetCapturedStderr();
        EXPECT_NE(warned.find("lacks 1 of the replay files found"), std::string::npos) << warned;
        ASSERT_EQ((std::vector<int32_t>{1, 0}), Slots());
        EXPECT_EQ((std::vector<int32_t>{21, 20}), Leaders());
        EXPECT_EQ(FileTime(1'700'000'000), store_.Entries().front().saveTime);
        EXPECT_STREQ("Alice", store_.Entries().front().playerName[0].data());

        const Bytes latest = SaveReplay(22);
        EXPECT_EQ(2, store_.Entries().front().slot);
        EXPECT_EQ(older, StoredFile(ReplayManager::SlotFileName(0)));
        EXPECT_EQ(newer, StoredFile(ReplayManager::SlotFileName(1)));
        EXPECT_EQ(latest, StoredFile(ReplayManager::SlotFileName(2)));
        progress_.Save();
        RunUntilIdle();
        LoadProgress();
        EXPECT_EQ((std::vector<int32_t>{2, 1, 0}), Slots()) << "the fresh progress file lists all three";
    }
}

// A directory or a pipe where a saved file belongs is named with its path and what it is, never
// taken for a damaged file or an unwritable folder; no save goes there, a new replay goes to a
// slot that can hold it, and once the thing is moved away saving works there again.
TEST_F(ReplayIndexRebuildTest, WhatIsNoFileIsNamedAndPassedBy) {
    const auto folder = [](const std::filesystem::path& at) { std::filesystem::create_directory(at); };
    const auto pipe = [](const std::filesystem::path& at) { ASSERT_EQ(0, ::mkfifo(at.c_str(), 0600)); };
    struct Case {
        const char* what;
        std::string name;
        std::function<void(const std::filesystem::path&)> make;
        std::string said;  // the file's kind, then its path, then this
        int32_t replaySlot;
    };
    const Case cases[] = {
        {"the progress file a directory", std::string(ContentsStorage::kProgressName), folder,
         " cannot be read: it is a directory; the game goes on without it and does not save over it.", 0},
        {"the first replay a directory", ReplayManager::SlotFileName(0), folder,
         " cannot be read: it is a directory", 1},
        {"the first replay a pipe", ReplayManager::SlotFileName(0), pipe, " cannot be read: it is not a regular file",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Forget();
        const std::filesystem::path at = DiskPath(c.name);
        c.make(at);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        LoadProgress();
        const Bytes replay = SaveReplay(20);
        progress_.Save();
        RunUntilIdle();
        const std::string warned = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        const std::string kind = c.name == ContentsStorage::kProgressName ? "the progress file in " : "the replay in ";
        EXPECT_NE(warned.find(kind + at.string() + c.said), std::string::npos) << warned;
        for (const char* wrong : {"cannot be written", "damaged"})
            EXPECT_EQ(warned.find(wrong), std::string::npos) << wrong << "\n" << warned;
        EXPECT_EQ(c.replaySlot, store_.Entries().front().slot);
        EXPECT_EQ(replay, StoredFile(ReplayManager::SlotFileName(static_cast<uint32_t>(c.replaySlot))));
        EXPECT_NE(std::filesystem::status(at).type(), std::filesystem::file_type::regular) << "left where it is";

        std::filesystem::remove(at);
        const Bytes again = SaveReplay(21);
        progress_.Save();
        RunUntilIdle();
        EXPECT_EQ(again, StoredFile(ReplayManager::SlotFileName(static_cast<uint32_t>(store_.Entries().front().slot))));
        EXPECT_EQ(ContentsStorage::kProgressBytes, account_.Client().file_size(Path(std::string(ContentsStorage::kProgressName))));
    }
}

// With no progress file at all, each slot file as the rebuild finds it: sound ones, with the
// file's own check or from before it, become entries; a damaged one and one of another length are
// set aside, and their slots are free again. Nothing is found on a first start.
TEST_F(ReplayIndexRebuildTest, EachSlotFileIsTakenOnlyWhenItPassesItsCheck) {
    LoadProgress();
    EXPECT_TRUE(store_.Entries().empty());

    NewValidBody();
    const Bytes sound = store_.MakeSlotFile();
    constexpr size_t kCheckAt = kReplayBodyBytes + 4 + sizeof(ReplayRandomBlock);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        bool indexed;
    };
    const Case cases[] = {
        {"sound", [](Bytes&) {}, true},
        {"a flipped bit in the body", [](Bytes& b) { b[700] ^= 0x01; }, false},
        {"written before the check", [](Bytes& b) { std::fill_n(b.begin() + kCheckAt, 8, uint8_t{0}); }, true},
        {"cut short", [](Bytes& b) { b.resize(b.size() - 1); }, false},
        {"an invalid body with its check",
         [&](Bytes& b) {
             store_.Body()->roundTime = 0;
             b = store_.MakeSlotFile();
         },
         false},
    };
    std::vector<int32_t> indexed;
    for (uint32_t slot = 0; slot < std::size(cases); ++slot) {
        Bytes file = sound;
        cases[slot].change(file);
        Store(ReplayManager::SlotFileName(slot), file);
        Stamp(slot, 1'700'000'000);  // one time for all: entries keep the order of their slots
        if (cases[slot].indexed) indexed.push_back(static_cast<int32_t>(slot));
    }
    testing::internal::CaptureStderr();
    LoadProgress();
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_EQ(indexed, Slots()) << warned;
    for (uint32_t slot = 0; slot < std::size(cases); ++slot) {
        SCOPED_TRACE(cases[slot].what);
        const std::string name = ReplayManager::SlotFileName(slot);
        EXPECT_EQ(!cases[slot].indexed, Exists(name + ".damaged"));
        EXPECT_EQ(cases[slot].indexed, Exists(name));
    }
    EXPECT_EQ(1, store_.AllocateSlot()) << "the first slot set aside is free";
}

// With the list full, a new replay takes the slot of the oldest. Should the progress file not
// follow it (the game killed before its save, or an older copy put back), that file still lists
// the slot as the oldest entry with the old teams and time: the slot's file says otherwise, so the
// new replay is listed as the newest, and the next recording gives up the replay that is now the
// oldest. The new replay has the oldest one's teams: only its save time tells the two apart.
TEST_F(ReplayIndexRebuildTest, AFullListWhoseProgressSaveWasLostKeepsItsNewestReplay) {
    constexpr int kFull = ReplayManager::kIndexLimit;
    // Each slot's file a minute newer than the slot before: slot 0 holds the oldest replay.
    constexpr int64_t kFirstStamp = 1'688'169'600;  // July 2023
    struct Case {
        const char* what;
        bool savedThenPutBack;
    };
    const Case cases[] = {
        {"the progress file not saved after the replay", false},
        {"an older progress file put back", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Forget();
        for (int n = 0; n < kFull; ++n) RecordReplay(n, n);
        for (uint32_t slot = 0; slot < kFull; ++slot) Stamp(slot, kFirstStamp + 60 * slot);
        LoadProgress();
        progress_.Save();
        RunUntilIdle();
        const Bytes backup = StoredFile(std::string(ContentsStorage::kProgressName));
        testing::internal::CaptureStderr();
        LoadProgress();
        const std::string agreed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(agreed.find("the progress file"), std::string::npos) << "the list agrees: " << agreed;
        ASSERT_EQ(49, store_.Entries().front().slot);
        ASSERT_EQ(0, store_.Entries().back().slot);

        const Bytes newest = RecordReplay(kFull, 0);
        ASSERT_EQ(0, store_.Entries().front().slot);
        if (c.savedThenPutBack) {
            progress_.Save();
            RunUntilIdle();
            Store(std::string(ContentsStorage::kProgressName), backup);
        }

        testing::internal::CaptureStderr();
        LoadProgress();
        const std::string warned = testing::internal::GetCapturedStderr();
        EXPECT_NE(warned.find("lists 1 saved replays other than their files hold"), std::string::npos) << warned;
        ASSERT_EQ(static_cast<size_t>(kFull), store_.Entries().size());
        EXPECT_EQ(0, store_.Entries().front().slot) << "the new replay is the newest";
        EXPECT_EQ(FileTimeFromUnixSeconds(account_.Client().file_time(SlotPath(0))), store_.Entries().front().saveTime);
        EXPECT_EQ(1, store_.Entries().back().slot) << "the replay after the one given up is the oldest";

        const Bytes next = RecordReplay(kFull + 1, 1);
        EXPECT_EQ(newest, StoredFile(ReplayManager::SlotFileName(0))) << "the newest replay is kept";
        EXPECT_EQ(next, StoredFile(ReplayManager::SlotFileName(1))) << "the oldest replay is given up";
    }
}

// Each listed entry is checked against its slot file: one whose file is gone leaves the list (its
// slot is free again), one whose file holds another replay is listed as the file says, and one
// dated out of the range of real save times (1901, 1970, 2100) shows that date and is listed after
// every entry of a real one.
TEST_F(ReplayIndexRebuildTest, EachListedReplayIsCheckedAgainstItsFile) {
    struct Case {
        const char* what;
        int64_t stamp;  // 0: the file's own time of writing
        bool gone;
        bool otherTeams;
        int32_t year;  // 0: this year or the one before
    };
    const Case cases[] = {
        {"dated July 2023", 1'688'169'600, false, false, 2023},
        {"gone", 1'688'169'600, true, false, 0},
        {"another replay written over it", 0, false, true, 0},
        {"dated 1970", 15'638'400, false, false, 1970},
        {"dated 1901", -2'161'814'400, false, false, 1901},
        {"dated 2100", 4'118'083'200, false, false, 2100},
    };
    for (int n = 0; n < static_cast<int>(std::size(cases)); ++n) RecordReplay(n, 0);
    progress_.Save();
    RunUntilIdle();
    for (uint32_t slot = 0; slot < std::size(cases); ++slot) {
        const Case& c = cases[slot];
        const std::string name = ReplayManager::SlotFileName(slot);
        if (c.gone) std::filesystem::remove(DiskPath(name));
        if (c.otherTeams) {
            NewValidBody().members[0][0].fighterId = 30;
            Store(name, store_.MakeSlotFile());
        }
        if (c.stamp != 0 && !c.gone) Stamp(slot, c.stamp);
    }

    testing::internal::CaptureStderr();
    LoadProgress();
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_NE(warned.find("lists 1 saved replays whose files are gone"), std::string::npos) << warned;
    EXPECT_NE(warned.find("lists 5 saved replays other than their files hold"), std::string::npos) << warned;
    EXPECT_EQ((std::vector<int32_t>{2, 0, 5, 3, 4}), Slots()) << "real times first, newest first";
    for (const ReplayEntry& entry : store_.Entries()) {
        const Case& c = cases[static_cast<size_t>(entry.slot)];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FileTimeFromUnixSeconds(account_.Client().file_time(SlotPath(static_cast<uint32_t>(entry.slot)))),
                  entry.saveTime);
        if (c.year != 0) {
            EXPECT_EQ(c.year, entry.year);
        } else {
            EXPECT_GE(entry.year, 2025);
        }
        EXPECT_EQ(c.otherTeams ? 30 : 3, entry.fighters[0][0]);
    }
    EXPECT_EQ(1, store_.AllocateSlot()) << "the slot of the file that is gone is free";
}

// A replay file that cannot be written (here its temporary folder is a file) is never reported
// saved: the entry made for it leaves the list, which goes to the progress file without it, and
// nothing is left at its slot.
TEST_F(ReplayIndexRebuildTest, AReplayThatCouldNotBeWrittenLeavesNoEntry) {
    const Bytes kept = RecordReplay(0, 0);
    // The store writes each file in its account's storage.tmp/ first.
    const std::filesystem::path temporary = DiskPath(ReplayManager::SlotFileName(0)).parent_path().parent_path() / "storage.tmp";
    ASSERT_TRUE(std::filesystem::is_directory(temporary)) << temporary;
    std::filesystem::remove_all(temporary);
    std::ofstream(temporary) << "in the way";

    NewValidBody().members[0][0].fighterId = 20;
    ASSERT_TRUE(store_.AddEntry(false, false));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(store_.SaveBody());
    RunUntilIdle();
    EXPECT_FALSE(store_.FinishSave());
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_NE(warned.find("the replay could not be saved to " + DiskPath(ReplayManager::SlotFileName(1)).string()),
              std::string::npos)
        << warned;
    EXPECT_EQ((std::vector<int32_t>{0}), Slots());
    EXPECT_FALSE(Exists(ReplayManager::SlotFileName(1)));
    EXPECT_EQ(kept, StoredFile(ReplayManager::SlotFileName(0)));
}

}  // namespace
}  // namespace application::replay_manager_test
