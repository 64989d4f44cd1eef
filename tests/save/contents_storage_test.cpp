// The save-data store on a fresh account: the frames an operation takes, refusals while busy,
// missing, damaged and unreadable files, deletion, the scramble, and saves written on an IO job.
#include "save/contents_storage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/game_settings.h"
#include "core/io_job_queue.h"
#include "shim/online/client.h"
#include "test_account.h"

namespace application {
namespace {
namespace fs = std::filesystem;

constexpr uint32_t kStoreFrameEnd = 5;
constexpr int32_t kSmallBytes = 64;
constexpr std::string_view kSmallName = "\\SMALL.BIN";
// Where the file store keeps "\GRAVNOR" + kSmallName.
constexpr const char* kSmallStored = "gravnor/small.bin";

std::vector<uint8_t> Pattern(int32_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

// The store, idle, on an account of its own.
class ContentsStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(account_.Started());
        store_.Finish();
    }
    void TearDown() override {
        store_.Finish();
        store_.SetWriteOnIOThreads(false);
    }

    void Step() { store_.OnRendererEvent(kStoreFrameEnd); }
    // Steps until idle (at most ten frames); answers how many steps it took.
    int StepToIdle() {
        int steps = 0;
        while (store_.IsActive() && steps < 10) {
            Step();
            ++steps;
        }
        return steps;
    }

    // Stores the bytes scrambled, as the store writes them.
    void Put(const char* stored, std::vector<uint8_t> plain) {
        ContentsStorage::Scramble(plain.data(), static_cast<int32_t>(plain.size()));
        ASSERT_TRUE(account_.Client().write_file(stored, std::as_bytes(std::span(plain))));
    }
    // The stored bytes unscrambled; empty when there is no such file.
    std::vector<uint8_t> Stored(const char* stored) {
        const int64_t size = account_.Client().file_size(stored);
        if (size < 0) return {};
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        account_.Client().read_file(stored, std::as_writable_bytes(std::span(bytes)));
        ContentsStorage::Scramble(bytes.data(), static_cast<int32_t>(bytes.size()));
        return bytes;
    }

    gravnor_test::TestAccount account_{"gravnor-store"};
    ContentsStorage& store_ = ContentsStorage::Instance();
};

// After which step (0 = the step of the request's frame) inFlight clears and the store is idle.
TEST_F(ContentsStorageTest, EachOperationTakesItsFrames) {
    Put(kSmallStored, Pattern(kSmallBytes, 1));
    std::vector<uint8_t> buffer(kSmallBytes);
    std::vector<SaveFileEntry> list;
    struct Case {
        const char* what;
        std::function<bool()> request;
        int inFlightClearAfter;  // -1: never set
        int idleAfter;
    };
    const Case cases[] = {
        {"load", [&] { return store_.RequestLoad(kSmallName, buffer.data(), kSmallBytes); }, 2, 3},
        {"save", [&] { return store_.RequestSave(kSmallName, buffer.data(), kSmallBytes); }, 1, 2},
        {"enumerate", [&] { return store_.RequestEnumerate(&list); }, -1, 3},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.request()) << c.what;
        EXPECT_TRUE(store_.IsActive()) << c.what;
        EXPECT_EQ(store_.IsInFlight(), c.inFlightClearAfter >= 0) << c.what;
        for (int step = 0; step <= c.idleAfter; ++step) {
            Step();
            EXPECT_EQ(store_.IsInFlight(), step < c.inFlightClearAfter) << c.what << " step " << step;
            EXPECT_EQ(store_.IsActive(), step < c.idleAfter) << c.what << " step " << step;
        }
        EXPECT_EQ(store_.Status(), ContentsStorage::kStatusSuccess) << c.what;
    }
    // The load read at its first step and unscrambled; the save wrote inside its request and left
    // the buffer scrambled; the listing holds the one file.
    std::vector<uint8_t> scrambled = Pattern(kSmallBytes, 1);
    ContentsStorage::Scramble(scrambled.data(), kSmallBytes);
    EXPECT_EQ(buffer, scrambled);
    EXPECT_EQ(Stored(kSmallStored), Pattern(kSmallBytes, 1));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, kSmallStored);
    EXPECT_EQ(list[0].timeStamp, account_.Client().file_time(kSmallStored));
}

TEST_F(ContentsStorageTest, LoadReadsAtTheFirstStepAndAnEmptyListingStillTakesItsSteps) {
    Put(kSmallStored, Pattern(kSmallBytes, 9));
    std::vector<uint8_t> buffer(kSmallBytes);
    ASSERT_TRUE(store_.RequestLoad(kSmallName, buffer.data(), kSmallBytes));
    EXPECT_EQ(buffer, std::vector<uint8_t>(kSmallBytes));  // nothing read inside the request
    Step();
    EXPECT_EQ(buffer, Pattern(kSmallBytes, 9));
    StepToIdle();

    ASSERT_TRUE(account_.Client().delete_file(kSmallStored));
    std::vector<SaveFileEntry> list;
    ASSERT_TRUE(store_.RequestEnumerate(&list));
    EXPECT_EQ(StepToIdle(), 4);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(store_.Status(), ContentsStorage::kStatusSuccess);
}

// While a save completes, every request is refused and changes nothing but the status, which says
// 170 to the one refused; the save's own outcome stands, whether it succeeded or failed.
TEST_F(ContentsStorageTest, RefusalsWhileBusySay170AndKeepTheOutcomeOfTheOperationUnderWay) {
    std::vector<uint8_t> other = Pattern(kSmallBytes, 5);
    std::vector<SaveFileEntry> list;
    const std::function<bool()> refused[] = {
        [&] { return store_.RequestLoad(kSmallName, other.data(), kSmallBytes); },
        [&] { return store_.RequestSave(kSmallName, other.data(), kSmallBytes); },
        [&] { return store_.RequestEnumerate(&list); },
        [&] { return store_.DeleteContents(kSmallName); },
    };
    struct Case {
        std::string_view name;
        int32_t status;
    };
    // A name the file store does not allow makes the write fail.
    const Case cases[] = {{kSmallName, ContentsStorage::kStatusSuccess},
                          {"\\bad:name", ContentsStorage::kStatusStorageFailed}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = Pattern(kSmallBytes, 3);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(store_.RequestSave(c.name, bytes.data(), kSmallBytes));
        for (int frame = 0; store_.IsActive(); ++frame) {
            for (const auto& request : refused) EXPECT_FALSE(request()) << c.name << " frame " << frame;
            EXPECT_EQ(store_.Status(), ContentsStorage::kStatusBusy) << c.name << " frame " << frame;
            EXPECT_EQ(store_.Outcome(), c.status) << c.name << " frame " << frame;
            Step();
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(store_.Status(), ContentsStorage::kStatusBusy) << c.name;
        EXPECT_EQ(store_.Outcome(), c.status) << c.name;
        EXPECT_EQ(other, Pattern(kSmallBytes, 5));
        EXPECT_TRUE(list.empty());
    }
    EXPECT_EQ(Stored(kSmallStored), Pattern(kSmallBytes, 3));
}

// A missing file leaves the caller's buffer as it was. A file of another length is damaged: it is
// kept as NAME.damaged (then -2, ...), the load ends as for a missing file, and the next save
// writes a fresh one.
TEST_F(ContentsStorageTest, MissingAndDamagedFilesEndWithNotFoundAndTheBufferUntouched) {
    struct Case {
        const char* what;
        int32_t storedBytes;  // 0: no file
        const char* kept;
    };
    const Case cases[] = {
        {"missing", 0, nullptr},
        {"short", kSmallBytes - 1, "gravnor/small.bin.damaged"},
        {"long", kSmallBytes + 8, "gravnor/small.bin.damaged-2"},
    };
    for (const Case& c : cases) {
        if (c.storedBytes > 0) Put(kSmallStored, Pattern(c.storedBytes, 2));
        std::vector<uint8_t> buffer(kSmallBytes);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(store_.RequestLoad(kSmallName, buffer.data(), kSmallBytes));
        StepToIdle();
        const std::string said = testing::internal::GetCapturedStdout();
        const std::string warned = testing::internal::GetCapturedStderr();
        EXPECT_EQ(store_.Status(), ContentsStorage::kStatusStorageFailed) << c.what;
        EXPECT_EQ(buffer, std::vector<uint8_t>(kSmallBytes)) << c.what;
        EXPECT_NE(said.find("Occurred Error in LoadData()\nSteamRemoteStorage()->FileRead() failed."),
                  std::string::npos)
            << said;
        EXPECT_EQ(account_.Client().file_size(kSmallStored), -1) << c.what;
        if (!c.kept) continue;
        EXPECT_EQ(Stored(c.kept), Pattern(c.storedBytes, 2)) << c.what;
        const std::string original = account_.Client().file_path(kSmallStored).string();
        const std::string copy = account_.Client().file_path(c.kept).string();
        EXPECT_NE(warned.find(original + " is damaged; it is kept as " + copy), std::string::npos) << warned;
        EXPECT_NE(warned.find("rename " + copy + " back to " + original), std::string::npos) << warned;
    }
    std::vector<uint8_t> fresh = Pattern(kSmallBytes, 4);
    ASSERT_TRUE(store_.RequestSave(kSmallName, fresh.data(), kSmallBytes));
    StepToIdle();
    EXPECT_EQ(Stored(kSmallStored), Pattern(kSmallBytes, 4));
}

// A file that cannot be read is never written over while it is there, and the player is told once
// with its path; once it is moved away, saving works again.
TEST_F(ContentsStorageTest, AnUnreadableFileIsNeverSavedOver) {
    if (::geteuid() == 0) GTEST_SKIP() << "every file is readable to root";
    Put(kSmallStored, Pattern(kSmallBytes, 6));
    const fs::path path = account_.Client().file_path(kSmallStored);
    fs::permissions(path, fs::perms::none);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<uint8_t> buffer(kSmallBytes);
    ASSERT_TRUE(store_.RequestLoad(kSmallName, buffer.data(), kSmallBytes));
    StepToIdle();
    EXPECT_EQ(store_.Status(), ContentsStorage::kStatusStorageFailed);
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::vector<uint8_t> bytes = Pattern(kSmallBytes, 7);
        ASSERT_TRUE(store_.RequestSave(kSmallName, bytes.data(), kSmallBytes));
        StepToIdle();
        EXPECT_EQ(store_.Status(), ContentsStorage::kStatusStorageFailed);
    }
    const std::string said = testing::internal::GetCapturedStdout();
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Occurred Error in SaveData()"), std::string::npos) << said;
    EXPECT_NE(warned.find(path.string() + " cannot be read"), std::string::npos) << warned;
    EXPECT_EQ(warned.find("cannot be read"), warned.rfind("cannot be read")) << "told once: " << warned;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Stored(kSmallStored), Pattern(kSmallBytes, 6));

    fs::rename(path, path.string() + ".moved");
    std::vector<uint8_t> bytes = Pattern(kSmallBytes, 8);
    ASSERT_TRUE(store_.RequestSave(kSmallName, bytes.data(), kSmallBytes));
    StepToIdle();
    EXPECT_EQ(store_.Status(), ContentsStorage::kStatusSuccess);
    EXPECT_EQ(Stored(kSmallStored), Pattern(kSmallBytes, 8));
}

TEST_F(ContentsStorageTest, DeletionIsDoneAtOnceAndAFailureIsReadableUntilTheNextRequest) {
    Put(kSmallStored, Pattern(kSmallBytes, 1));
    EXPECT_TRUE(store_.DeleteContents(kSmallName));
    EXPECT_EQ(account_.Client().file_size(kSmallStored), -1);
    EXPECT_EQ(store_.Status(), ContentsStorage::kStatusSuccess);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(store_.DeleteContents(kSmallName));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Occurred Error in DeleteContents()"), std::string::npos);
    EXPECT_FALSE(store_.IsActive());
    EXPECT_EQ(store_.Status(), ContentsStorage::kStatusStorageFailed);
    std::vector<SaveFileEntry> list;
    ASSERT_TRUE(store_.RequestEnumerate(&list));
    EXPECT_EQ(store_.Status(), ContentsStorage::kStatusSuccess);
    StepToIdle();
    EXPECT_TRUE(store_.DeleteSaveData("\\SAVEDATA"));
}

TEST(ContentsStorageScramble, IsItsOwnInverseWithTheKeyRepeatingEveryEightBytes) {
    std::vector<uint8_t> bytes(21);
    ContentsStorage::Scramble(bytes.data(), static_cast<int32_t>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], static_cast<uint8_t>(kSaveScrambleKey[i % 8])) << i;
    EXPECT_EQ(bytes[8], bytes[0]);
    ContentsStorage::Scramble(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(bytes, std::vector<uint8_t>(21));
}

// With the write on an IO job the steps wait while it is under way, then take their usual frames;
// a write that fails there ends the save with status 3.
TEST_F(ContentsStorageTest, AWriteOnAnIOJobHoldsTheStepsUntilItIsDone) {
    store_.SetWriteOnIOThreads(true);
    IOJobQueue& queue = IOJobQueue::Instance();
    struct Case {
        std::string_view name;
        int32_t status;
    };
    const Case cases[] = {{"\\bad:name", ContentsStorage::kStatusStorageFailed},
                          {kSmallName, ContentsStorage::kStatusSuccess}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = Pattern(kSmallBytes, 3);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(store_.RequestSave(c.name, bytes.data(), kSmallBytes));
        const int64_t sizeBefore = account_.Client().file_size(kSmallStored);
        for (int frame = 0; frame < 3; ++frame) Step();
        const bool waited = store_.IsInFlight() && store_.PendingOperation() == ContentsStorage::kClose;
        const bool ran = queue.FetchAndRun();
        const int steps = StepToIdle();
        const std::string said = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ran) << c.name;
        EXPECT_EQ(sizeBefore, -1) << c.name;  // not written inside the request
        EXPECT_TRUE(waited) << c.name;
        EXPECT_EQ(store_.Status(), c.status) << c.name;
        EXPECT_EQ(steps, c.status == 0 ? 3 : 4) << c.name;
        EXPECT_EQ(said.find("FileWrite() failed") != std::string::npos, c.status != 0) << said;
    }
    EXPECT_EQ(Stored(kSmallStored), Pattern(kSmallBytes, 3));
}

// The scripts' load cancel drops the waiting IO jobs: a save among them is written all the same.
TEST_F(ContentsStorageTest, ASaveWaitingOnTheIOQueueSurvivesACancelOfTheLoads) {
    store_.SetWriteOnIOThreads(true);
    IOJobQueue& queue = IOJobQueue::Instance();
    std::vector<uint8_t> bytes = Pattern(kSmallBytes, 9);
    ASSERT_TRUE(store_.RequestSave(kSmallName, bytes.data(), kSmallBytes));
    queue.CancelAll();
    while (queue.GetOutstandingCount() > 0 && queue.FetchAndRun()) {
    }
    StepToIdle();
    EXPECT_EQ(store_.Status(), ContentsStorage::kStatusSuccess);
    EXPECT_EQ(Stored(kSmallStored), Pattern(kSmallBytes, 9));
}

}  // namespace
}  // namespace application
