// The save-data store on a fresh account: the frames an operation takes, refusals while busy,
// missing, damaged and unreadable files, deletion, the scramble, and saves written on an IO job.
#include "save/contents_storage.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/game_settings.h"
#include "core/io_job_queue.h"
#include "shim/online/client.h"
#include "test_account.h"
#include "test_folder.h"
#include "text_lines.h"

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
    // A name of its own: each failed file is told once in the store's life.
    const Case cases[] = {{"\\bad*name", ContentsStorage::kStatusStorageFailed},
                          {kSmallName, ContentsStorage::kStatusSuccess}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = Pattern(kSmallBytes, 3);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(store_.RequestSave(c.name, bytes.data(), kSmallBytes));
        const int64_t sizeBefore = account_.Client().file_size(kSmallStored);
        for (int frame = 0; frame < 3; ++frame) Step();
        const bool waited = store_.IsInFlight() && store_.PendingOperation() == ContentsStorage::kClose;
        const bool ran = queue.FetchAndRun();
        const int steps = StepToIdle();
        const std::string said = testing::internal::GetCapturedStdout();
        const std::string warned = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ran) << c.name;
        EXPECT_EQ(sizeBefore, -1) << c.name;  // not written inside the request
        EXPECT_TRUE(waited) << c.name;
        EXPECT_EQ(store_.Status(), c.status) << c.name;
        EXPECT_EQ(steps, c.status == 0 ? 3 : 4) << c.name;
        // A failed write is told once, by its accurate line alone.
        EXPECT_EQ(said.find("FileWrite() failed"), std::string::npos) << said;
        EXPECT_EQ(warned.find("could not be saved") != std::string::npos, c.status != 0) << warned;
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

// The lines about saved files that the action wrote on standard error (what it wrote on standard
// output, the store's own error lines, is let go).
std::string LinesOf(const std::function<void()>& action) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    action();
    testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
}

// Each line says every text it should, and none it should not: never the store's own names.
void ExpectLines(const std::string& lines, const std::vector<std::string>& said, std::vector<std::string> unsaid) {
    for (const std::string& text : said) EXPECT_NE(lines.find(text), std::string::npos) << text << "\n" << lines;
    unsaid.insert(unsaid.end(), {"\\GRAVNOR", "GRAVNOR\\", "\\replays"});
    for (const std::string& text : unsaid) EXPECT_EQ(lines.find(text), std::string::npos) << text << "\n" << lines;
}

// Each line about a saved file the game cannot use names the file on disk, says why, and says
// what the game does without it; a store with no folder names no file.
// Damaged copies of one file are bounded: the newest five stay, and setting a sixth aside removes
// the oldest, said in one line with its path; the copies kept hold what they held.
TEST_F(ContentsStorageTest, TheNewestFiveDamagedCopiesOfAFileAreKept) {
    const std::string stored(kSmallStored);
    constexpr int kSetAside = 7, kKept = 5;
    testing::internal::CaptureStderr();
    for (int n = 1; n <= kSetAside; ++n) {
        Put(kSmallStored, Pattern(kSmallBytes, static_cast<uint8_t>(n)));
        store_.SetAsideDamaged(kSmallName);
    }
    const std::string warned = testing::internal::GetCapturedStderr();
    std::vector<std::vector<uint8_t>> kept;
    for (int copy = 1; copy <= kSetAside + 1; ++copy) {
        const std::string name = shim::online::damaged_copy_name(stored, copy);
        if (account_.Client().file_size(name) >= 0) kept.push_back(Stored(name.c_str()));
    }
    std::vector<std::vector<uint8_t>> newest;
    for (int n = kSetAside - kKept + 1; n <= kSetAside; ++n) newest.push_back(Pattern(kSmallBytes, static_cast<uint8_t>(n)));
    std::sort(kept.begin(), kept.end());
    std::sort(newest.begin(), newest.end());
    EXPECT_EQ(kept, newest);
    for (int copy = 1; copy <= 2; ++copy) {
        const std::string path = account_.Client().file_path(shim::online::damaged_copy_name(stored, copy)).string();
        EXPECT_EQ(gravnor_test::Occurrences(warned, "the oldest kept copy of the saved data, " + path + ", is removed"), 1u) << warned;
    }
}

TEST_F(ContentsStorageTest, EachLineNamesTheFileOnDiskAndWhatTheGameDoes) {
    const auto path = [&](std::string_view name) {
        return account_.Client().file_path(std::string(ContentsStorage::kSaveFolder) + std::string(name)).string();
    };
    // The file cut one byte short, then loaded: the store sets it aside.
    std::vector<uint8_t> buffer(ContentsStorage::kReplayBytes);
    const auto loadCutShort = [&](std::string_view name, int32_t length) {
        Put((std::string(ContentsStorage::kSaveFolder) + std::string(name)).c_str(), Pattern(length - 1, 1));
        ASSERT_TRUE(store_.RequestLoad(name, buffer.data(), length));
        StepToIdle();
    };
    // A data home that is a plain file: the account has no folder.
    const fs::path plainFile = account_.Root() / "home-file";
    { std::ofstream(plainFile) << "not a folder"; }
    shim::online::Client homeless;
    const auto saveProfile = [&] {
        ASSERT_TRUE(store_.RequestSave(ContentsStorage::kProfileName, buffer.data(), ContentsStorage::kProfileBytes));
        StepToIdle();
    };
    const std::string replay = "\\replays\\REPLAY03.INF";
    const std::string progress(ContentsStorage::kProgressName);
    struct Case {
        const char* what;
        std::function<void()> action;
        std::vector<std::string> said;
        std::vector<std::string> unsaid;
    };
    const Case cases[] = {
        {"a damaged replay",
         [&] { loadCutShort(replay, ContentsStorage::kReplayBytes); },
         {"the replay in " + path(replay) + " is damaged; it is kept as " + path(replay + ".damaged") +
          " and the replays page cannot play it."},
         {"defaults"}},
        {"a damaged progress file",
         [&] { loadCutShort(progress, ContentsStorage::kProgressBytes); },
         {"the progress file in " + path(progress) + " is damaged; it is kept as " + path(progress + ".damaged") +
          " and the defaults are used until a fresh one is saved."},
         {}},
        {"a save with no account folder",
         [&] {
             saveProfile();  // a save that succeeds: the next failure is told
             ASSERT_TRUE(homeless.start(shim::online::Config(plainFile, "player")).ok);
             shim::online::set_default_client(homeless);
             saveProfile();
             shim::online::set_default_client(account_.Client());
         },
         {"the profile could not be saved: the game has no account folder; the game goes on without saving it.\n"},
         {"keeps what it held"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectLines(LinesOf(c.action), c.said, c.unsaid);
    }
    homeless.stop();
}

// A data home that cannot be written (a tmpfs mounted again read-only): a failed save names the
// file and the reason, says that the game goes on without it and, only when a file is there, that
// the file keeps what it held; a damaged file that cannot be set aside says so.
TEST(SavedFileLines, AReadOnlyHomeSaysWhatItCouldNotDoAndWhy) {
    const fs::path home = gravnor_test::FreshTestFolder("gravnor-read-only-home");
    if (::geteuid() != 0 || ::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=4m") != 0) {
        fs::remove_all(home);
        GTEST_SKIP() << "a tmpfs cannot be mounted here (it takes root)";
    }
    static shim::online::Client idle;
    // The tmpfs goes with the test, however it ends.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> mounted(&home, [](const fs::path* at) {
        shim::online::set_default_client(idle);
        ::umount(at->c_str());
        fs::remove_all(*at);
    });
    ContentsStorage& store = ContentsStorage::Instance();
    store.Finish();
    std::vector<uint8_t> buffer(ContentsStorage::kReplayBytes);
    const auto save = [&](std::string_view name, int32_t length) {
        ASSERT_TRUE(store.RequestSave(name, buffer.data(), length));
        while (store.IsActive()) store.OnRendererEvent(kStoreFrameEnd);
    };
    const std::string replay = "\\GRAVNOR\\replays\\REPLAY03.INF";
    {
        // Both saves succeed (what failed before is told again); the progress file then goes, and
        // a replay slot is left one byte short.
        shim::online::Client client;
        ASSERT_TRUE(client.start(shim::online::Config(home, "player")).ok);
        shim::online::set_default_client(client);
        save(ContentsStorage::kProfileName, ContentsStorage::kProfileBytes);
        save(ContentsStorage::kProgressName, ContentsStorage::kProgressBytes);
        ASSERT_TRUE(client.delete_file("\\GRAVNOR\\PROGRESS.BIN"));
        ASSERT_TRUE(client.write_file(replay, std::as_bytes(std::span(buffer)).first(buffer.size() - 1)));
        shim::online::set_default_client(idle);
    }
    ASSERT_EQ(0, ::mount(nullptr, home.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr)) << std::strerror(errno);
    shim::online::Client client;
    LinesOf([&] { ASSERT_TRUE(client.start(shim::online::Config(home, "player")).ok); });
    shim::online::set_default_client(client);
    const auto path = [&](const std::string& name) { return client.file_path(name).string(); };
    const std::string lines = LinesOf([&] {
        save(ContentsStorage::kProfileName, ContentsStorage::kProfileBytes);
        save(ContentsStorage::kProgressName, ContentsStorage::kProgressBytes);
        ASSERT_TRUE(store.RequestLoad("\\replays\\REPLAY03.INF", buffer.data(), ContentsStorage::kReplayBytes));
        while (store.IsActive()) store.OnRendererEvent(kStoreFrameEnd);
    });
    const std::string notWritten = ": the account's folder cannot be written; the game goes on without saving it";
    ExpectLines(lines,
                {"the profile could not be saved to " + path("\\GRAVNOR\\PROFILE.DAT") + notWritten +
                     ", and the file there keeps what it held.\n",
                 "the progress file could not be saved to " + path("\\GRAVNOR\\PROGRESS.BIN") + notWritten + ".\n",
                 "the replay in " + path(replay) +
                     " is damaged and cannot be set aside (its folder cannot be written); the game goes on without it"
                     " and does not save over it."},
                {"cannot be read"});
    shim::online::set_default_client(idle);
    client.stop();
}

}  // namespace
}  // namespace application
