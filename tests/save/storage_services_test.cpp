// The storage services: status classes, the device's needs and shortfalls, file classes and the
// auto-save gate.
#include "save/storage_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "battle/status/coin_indicator.h"
#include "shim/online/client.h"
#include "test_account.h"

namespace application {
namespace {

constexpr uint32_t kFrameEnd = 5;
constexpr uint64_t kKB = 1024;
constexpr uint64_t kTiB = kKB * kKB * kKB * kKB;

TEST(StorageStatusTest, PlatformCodesFallIntoTheirClasses) {
    struct Case {
        int32_t code;
        StorageStatus status;
    };
    const Case cases[] = {
        {0, kStorageSuccess},          {2, kStorageNotFound},         {3, kStorageOtherFailure},
        {170, kStorageOtherFailure},   {-1, kStorageOtherFailure},    {16, kStorageOtherFailure},
        {23, kStorageOtherFailure},    {28, kStorageOtherFailure},    {7, kStorageDataCorrupt},
        {9, kStorageDataCorrupt},      {13, kStorageDataCorrupt},     {1392, kStorageDataCorrupt},
        {8, kStorageOutOfMemory},      {14, kStorageOutOfMemory},     {15, kStorageDeviceFailure},
        {17, kStorageDeviceFailure},   {22, kStorageDeviceFailure},   {27, kStorageDeviceFailure},
        {31, kStorageDeviceFailure},   {1118, kStorageDeviceFailure}, {1165, kStorageDeviceFailure},
        {4319, kStorageDeviceFailure}, {5, kStorageAccessDenied},     {1223, kStorageCancelled},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, StorageStatusFromWin32Error(c.code)) << c.code;
}

TEST(StorageDeviceTest, TheDeviceIsReadyWithFixedNeeds) {
    const StorageDeviceInfo& device = StorageDeviceInfo::Instance();
    EXPECT_TRUE(IsStorageDeviceReady());
    EXPECT_EQ(0, device.GetStatus());
    EXPECT_EQ(1, device.GameDataNeedKB());
    EXPECT_EQ(716, device.ReplayNeedKB());
}

// The free space is rounded up to whole KB and compared in 64 bits; a failed query counts as
// enough.
TEST(StorageDeviceTest, ShortfallsFollowTheFreeSpace) {
    struct Case {
        std::optional<uint64_t> freeBytes;
        int32_t gameData;
        int32_t replay;
    };
    const Case cases[] = {
        {500 * kKB, 0, 216},   {0, 1, 716},
        {1, 0, 715},                              // one byte is a whole KB
        {716 * kKB - 1, 0, 0},                    // rounded up to the replay's need
        {716 * kKB, 0, 0},     {2 * kTiB, 0, 0},  // 2^31 KB: past a signed 32-bit KB count
        {3 * kTiB, 0, 0},      {std::numeric_limits<uint64_t>::max(), 0, 0},
        {std::nullopt, 0, 0},  // the query failed
    };
    StorageDeviceInfo& device = StorageDeviceInfo::Instance();
    for (const Case& c : cases) {
        device.SetFreeSpaceQuery([&] { return c.freeBytes; });
        EXPECT_EQ(c.gameData, GetGameDataSpaceShortfall()) << c.freeBytes.value_or(~0ull);
        EXPECT_EQ(c.replay, GetReplaySpaceShortfall()) << c.freeBytes.value_or(~0ull);
    }
    device.SetFreeSpaceQuery({});
}

// Names as they would be listed; the classification empties the list every time.
TEST(SaveFileEntryListTest, ClassifiesByTheEndingsFound) {
    struct Case {
        std::vector<std::string> names;
        SaveFileEntryList::SaveFileSet set;
    };
    const Case cases[] = {
        {{}, SaveFileEntryList::kNoSaveFiles},
        {{"gravnor/profile.dat", "gravnor/progress.bin"}, SaveFileEntryList::kProfileAndProgress},
        {{"gravnor/profile.dat", "gravnor/progress.bin", "gravnor/replay.inf"}, SaveFileEntryList::kWithReplays},
        {{"gravnor/profile.dat"}, SaveFileEntryList::kOtherFiles},
        {{"gravnor/progress.bin", "gravnor/replay.inf"}, SaveFileEntryList::kOtherFiles},
        {{"PROFILE.DAT", "PROGRESS.BIN"}, SaveFileEntryList::kNoSaveFiles},         // case-sensitive
        {{"a.data", "b.binary"}, SaveFileEntryList::kProfileAndProgress},           // anywhere in the name
        {{"a.dat", "b.bin", "c.dat.inf"}, SaveFileEntryList::kProfileAndProgress},  // ".dat" is tried first
        {{"readme.txt"}, SaveFileEntryList::kNoSaveFiles},
    };
    for (const Case& c : cases) {
        std::vector<SaveFileEntry>& list = SaveFileEntryList::Instance();
        for (const std::string& name : c.names) list.push_back({name, 0});
        EXPECT_EQ(c.set, SaveFileEntryList::Classify()) << testing::PrintToString(c.names);
        EXPECT_TRUE(list.empty());
    }
}

// The services on the real store, over the account's file store in a temporary folder.
class StorageServicesStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(account_.Started());
        CoinIndicator::Instance().SetAutoSave(true);
    }
    void TearDown() override {
        CoinIndicator::Instance().SetAutoSave(true);
    }

    void Write(std::string_view name) {
        const std::vector<std::byte> bytes(16);
        ASSERT_TRUE(account_.Client().write_file(name, bytes));
    }
    // Steps the store frame by frame until its operation has ended (at most ten frames).
    void RunStoreToIdle() {
        ContentsStorage& store = ContentsStorage::Instance();
        for (int frame = 0; frame < 10 && store.IsActive(); ++frame) store.OnRendererEvent(kFrameEnd);
        ASSERT_FALSE(store.IsActive());
    }
    // Lists the stored files into the process-wide list and classifies them.
    SaveFileEntryList::SaveFileSet ListAndClassify() {
        BeginEnumSaveFiles(SaveFileEntryList::Instance());
        RunStoreToIdle();
        return SaveFileEntryList::Classify();
    }

    gravnor_test::TestAccount account_{"gravnor-storage"};
};

TEST_F(StorageServicesStoreTest, ClassifiesTheStoredFiles) {
    EXPECT_EQ(SaveFileEntryList::kNoSaveFiles, ListAndClassify());
    Write("\\GRAVNOR\\PROFILE.DAT");
    EXPECT_EQ(SaveFileEntryList::kOtherFiles, ListAndClassify());
    Write("\\GRAVNOR\\PROGRESS.BIN");
    // A stale entry left in the list is dropped by the new listing.
    SaveFileEntryList::Instance().push_back({"stale.inf", 0});
    EXPECT_EQ(SaveFileEntryList::kProfileAndProgress, ListAndClassify());
    EXPECT_TRUE(SaveFileEntryList::Instance().empty());
    Write("\\GRAVNOR\\REPLAY00.INF");
    EXPECT_EQ(SaveFileEntryList::kWithReplays, ListAndClassify());
}

// Without an installed query the storage folder itself is measured.
TEST_F(StorageServicesStoreTest, MeasuresTheStorageFolder) {
    const uint64_t freeKB = StorageDeviceInfo::Instance().FreeSpaceKB();
    EXPECT_GT(freeKB, 0u);
    EXPECT_LT(freeKB, std::numeric_limits<uint64_t>::max());
}

TEST_F(StorageServicesStoreTest, AutoSaveOffRequestsNothing) {
    CoinIndicator::Instance().SetAutoSave(false);
    std::vector<uint8_t> bytes(ContentsStorage::kProgressBytes, 0x5A);
    EXPECT_FALSE(RequestSaveContents(ContentsStorage::kProgressName, bytes.data(), ContentsStorage::kProgressBytes));
    EXPECT_FALSE(ContentsStorage::Instance().IsActive());
    EXPECT_EQ(std::vector<uint8_t>(ContentsStorage::kProgressBytes, 0x5A), bytes);  // not scrambled
    EXPECT_EQ(0, account_.Client().file_count());
    EXPECT_FALSE(RequestLoadContents(ContentsStorage::kProgressName, bytes.data(), ContentsStorage::kProgressBytes));
    EXPECT_FALSE(ContentsStorage::Instance().IsActive());

    Write("\\GRAVNOR\\PROGRESS.BIN");
    EXPECT_FALSE(RequestDeleteContents(ContentsStorage::kProgressName));
    EXPECT_EQ(1, account_.Client().file_count());
    EXPECT_FALSE(RequestDeleteSaveData("SAVEDATA"));
    EXPECT_FALSE(RequestContentsInstall(true));
    EXPECT_FALSE(RequestSaveContentsInfoInstall());

    CoinIndicator::Instance().SetAutoSave(true);
    EXPECT_TRUE(RequestDeleteContents(ContentsStorage::kProgressName));
    EXPECT_EQ(0, account_.Client().file_count());
    EXPECT_EQ(kStorageSuccess, GetContentsStorageStatus());
}

// The status reads 0 while the store works, then the class of the finished operation's status.
TEST_F(StorageServicesStoreTest, AFailedLoadIsReportedOnlyOnceItEnds) {
    std::vector<uint8_t> bytes(ContentsStorage::kProgressBytes);
    ASSERT_TRUE(RequestLoadContents(ContentsStorage::kProgressName, bytes.data(), ContentsStorage::kProgressBytes));
    EXPECT_EQ(0, GetContentsStorageStatus());
    RunStoreToIdle();
    EXPECT_EQ(StorageStatusFromWin32Error(ContentsStorage::Instance().Status()), GetContentsStorageStatus());
    EXPECT_NE(kStorageSuccess, GetContentsStorageStatus());
}

}  // namespace
}  // namespace application
