// The sound kit's file-location resolver: base folders, full paths and their limits, opens and ring
// reads.
#include "sound/wwise_low_level_io.h"
#include "sound/wwise_io_hook_local.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_folder.h"

namespace {

namespace fs = std::filesystem;
using application::CAkFileLocationBase;
using application::WwiseLowLevelIO;
using snd::Result;

// Path building is tested first on a bare CAkFileLocationBase, which only turns names and flags
// into strings, so those files need not exist. The LowLevelIO fixture then opens and reads real
// files in a temporary folder through WwiseLowLevelIO and its Hook(). A read there takes an entry
// from the process-wide OverlappedPool, the test calls snd::files::wait to have the completion
// delivered, and by then the entry must be back in the pool. The last test checks that preparing a
// device makes that pool large enough for the device's settings.
TEST(FileLocation, BaseFoldersTakeSlashesAndATrailingSlash) {
    struct Case {
        const char* given;
        const char* base;
    } cases[] = {
        {"C:\\game\\data", "C:/game/data/"},
        {"", ""},
        {"data", "data/"},
        {"/opt/gravnor/", "/opt/gravnor/"},
        {"d\xC3\xA9j\xC3\xA0\\", "d\xC3\xA9j\xC3\xA0/"},
    };
    // Backslashes become slashes and one slash is added unless the folder already ends in one. An
    // empty folder stays empty, since a lone slash would turn relative names into paths from the
    // root. Bytes of UTF-8 characters pass through unchanged.
    for (const Case& c : cases) {
        CAkFileLocationBase location;
        location.SetBaseFolder(c.given);
        EXPECT_EQ(location.BaseFolder(), c.base) << c.given;
    }
}

// A resolver with a bank and a language folder (the sound integration's own are checked where
// it starts).
void SetGameFolders(CAkFileLocationBase& location, const char* base) {
    location.SetBaseFolder(base);
    // The folders are given without slashes; the location adds them, so a bank's voice file ends
    // up under "/g/sound/Japanese/".
    location.SetBankFolder("sound");
    location.SetLanguageFolder("Japanese");
}

TEST(FileLocation, FullPathsFollowTheFlags) {
    // The first value decides about the bank folder: 0 puts the file under "sound/", 7 does not.
    // The third adds the language folder. With no flags at all the name goes straight below the
    // base folder.
    const snd::OpenFlags bank{0, 0, false}, voice{0, 4, true}, other{7, 0, true};
    // A ".." that forms a whole path component is refused even where the result would stay inside,
    // as in "ui/..", and a backslash separates components just as a slash does. Dots that are only
    // part of a name, as in "a..b" and "..c", are fine. A leading slash or backslash and a null
    // name are refused too.
    struct Case {
        const char* name;
        const snd::OpenFlags* flags;
        Result result;
        const char* path;
    } cases[] = {
        {"Init.bnk", &bank, Result::ok, "/g/sound/Init.bnk"},
        {"v.ogg", &voice, Result::ok, "/g/sound/Japanese/v.ogg"},
        {"v.ogg", &other, Result::ok, "/g/Japanese/v.ogg"},
        {"script/main.lua", nullptr, Result::ok, "/g/script/main.lua"},
        {"a..b/..c", nullptr, Result::ok, "/g/a..b/..c"},
        // A data file stays inside the data folder.
        {"../secret", nullptr, Result::fail, ""},
        {"ui/../../secret", nullptr, Result::fail, ""},
        {"ui\\..\\x", nullptr, Result::fail, ""},
        {"ui/..", nullptr, Result::fail, ""},
        {"/etc/passwd", nullptr, Result::fail, ""},
        {"\\x", nullptr, Result::fail, ""},
        {nullptr, nullptr, Result::fail, ""},
    };
    CAkFileLocationBase location;
    SetGameFolders(location, "/g");
    for (const Case& c : cases) {
        // The old content shows that a refusal empties the path instead of leaving the caller with
        // an earlier one.
        std::string path = "stale";
        EXPECT_EQ(location.MakeFullPath(c.name, c.flags, snd::OpenMode::read, path), c.result)
            << (c.name ? c.name : "null");
        EXPECT_EQ(path, c.path);
    }
}

// The 260-unit rule counts the path below the base folder (the bank and language folders and the
// name), wherever the base folder lies; the whole path only has to fit the system's limit. A path
// refused for its length is said once, with the limit.
TEST(FileLocation, PathsBelowTheBaseFolderMustFitIn260Units) {
    const snd::OpenFlags bank{0, 0, false};
    // Longer than 260 by itself, so the accepted rows with this base prove that the base folder is
    // not counted.
    const std::string longBase = "/" + std::string(298, 'b') + "/";  // 300 units
    // With a name of 253 bytes, a whole path one byte short of the system's limit.
    const std::string systemBase = "/" + std::string(CAkFileLocationBase::kMaxSystemPathBytes - 256, 'b') + "/";
    // The units are those of UTF-16: 258 letters and a two-byte character make 259 and pass,
    // although they are 260 bytes; with a four-byte character they make 260 and fail. In the
    // system rows the base has the limit minus 254 bytes: a name of 253 leaves one byte for the
    // terminator, one of 254 leaves none. Both names are below 260 units, so only the system's
    // limit can refuse there.
    struct Case {
        std::string base;
        std::string name;
        const snd::OpenFlags* flags;
        Result result;
        const char* said;  // in the refusal's line
    } cases[] = {
        {"/base/", std::string(259, 'a'), nullptr, Result::ok, nullptr},
        {"/base/", std::string(260, 'a'), nullptr, Result::fail, "260 UTF-16 units below the data folder"},
        {longBase, std::string(259, 'a'), nullptr, Result::ok, nullptr},
        {longBase, std::string(260, 'a'), nullptr, Result::fail, "where at most 259 are taken"},
        {longBase, std::string(253, 'a'), &bank, Result::ok, nullptr},  // "sound/" counts: 259
        {longBase, std::string(254, 'a'), &bank, Result::fail, "260 UTF-16 units"},
        // A two-byte character is one unit, a four-byte one two.
        {"/base/", std::string(258, 'a') + "\xC3\xA9", nullptr, Result::ok, nullptr},
        {"/base/", std::string(258, 'a') + "\xF0\x9F\x8E\xAE", nullptr, Result::fail, "260 UTF-16 units"},
        // The whole path against the system's limit, its terminator included.
        {systemBase, std::string(253, 'a'), nullptr, Result::ok, nullptr},
        {systemBase, std::string(254, 'a'), nullptr, Result::fail, "the system takes at most"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.base.size()) + " + " + std::to_string(c.name.size()));
        // A new location for each case, so that what one has already logged cannot silence the
        // next.
        CAkFileLocationBase location;
        location.SetBaseFolder(c.base);
        location.SetBankFolder("sound");
        std::string path;
        testing::internal::CaptureStderr();
        // The same request is made three times on one location: each attempt must give the same
        // result, while the line count below allows a single message for all three.
        for (int attempt = 0; attempt < 3; ++attempt)
            EXPECT_EQ(location.MakeFullPath(c.name.c_str(), c.flags, snd::OpenMode::read, path), c.result);
        const std::string said = testing::internal::GetCapturedStderr();
        // The path is filled exactly when the call succeeds.
        EXPECT_EQ(path.empty(), c.result != Result::ok);
        if (!c.said) {
            EXPECT_EQ(said, "");
            continue;
        }
        // The expected path is put together by hand; the bases here already end in a slash, and
        // flags in this test always mean a bank file.
        const std::string full = c.base + (c.flags ? "sound/" : "") + c.name;
        // Searching backwards from position 0 can match only at the start, so this tests how the
        // message begins.
        EXPECT_EQ(said.rfind("path \"" + full + "\" refused for its length: ", 0), 0u) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

TEST(FileLocation, NumberedFilesAreNamedByCodec) {
    // The second flag value picks the extension: 4 gives .ogg, 3 gives .xma and 0 gives .bnk,
    // while 1 has none and fails. Without flags there is nothing to pick it from, so null fails,
    // although a named file does without them. A first value other than 0 fails as well here,
    // where a named file merely loses the bank folder.
    struct Case {
        bool hasFlags;
        snd::OpenFlags flags;
        Result result;
        const char* path;
    } cases[] = {
        {true, {0, 4, false}, Result::ok, "/g/sound/123.ogg"},
        {true, {0, 4, true}, Result::ok, "/g/sound/Japanese/123.ogg"},
        {true, {0, 3, false}, Result::ok, "/g/sound/123.xma"},
        {true, {0, 0, false}, Result::ok, "/g/sound/123.bnk"},
        {true, {0, 1, false}, Result::fail, ""},
        {true, {1, 4, false}, Result::fail, ""},
        {false, {}, Result::fail, ""},
    };
    CAkFileLocationBase location;
    SetGameFolders(location, "/g");
    for (const Case& c : cases) {
        std::string path;
        // The flags are held by value in the table, so hasFlags says when null is to be passed
        // instead.
        EXPECT_EQ(location.MakeFullPathForId(123, c.hasFlags ? &c.flags : nullptr, snd::OpenMode::read, path),
                  c.result);
        EXPECT_EQ(path, c.path);
    }
}

// Holds a fresh folder with a five-byte file and a subfolder, and a resolver based on it. The
// snd::files configuration belongs to the whole process, not to the fixture, so TearDown has to
// set it for the tests that follow.
class LowLevelIO : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = gravnor_test::FreshTestFolder("gravnor_io");
        fs::create_directories(dir_ / "folder");
        // The temporary stream closes at the end of this statement, so the five bytes are on disk
        // before a test opens the file.
        std::ofstream(dir_ / "five.bin", std::ios::binary) << "12345";
        io_.SetBaseFolder(dir_.string());
        snd::files::configure(0);
    }
    void TearDown() override {
        snd::files::configure(2);
        fs::remove_all(dir_);
    }

    fs::path dir_;
    WwiseLowLevelIO io_;
};

// A missing file and a missing folder give the same not_found. Opening a folder is a plain
// failure, and "../five.bin" fails on the path rule although the name points outside to nothing
// that was looked up.
TEST_F(LowLevelIO, OpenAnswersTheKitResults) {
    struct Case {
        const char* name;
        Result result;
    } cases[] = {
        {"five.bin", Result::ok}, {"missing.bin", Result::not_found}, {"no_folder/five.bin", Result::not_found},
        {"folder", Result::fail}, {"../five.bin", Result::fail},
    };
    io_.Hook().SetDeviceId(3);
    for (const Case& c : cases) {
        // Passed by reference, with true asking for the file to be opened within the call; both it
        // and the descriptor start fresh for each case.
        bool sync = true;
        snd::FileDesc desc;
        EXPECT_EQ(io_.open(c.name, snd::OpenMode::read, nullptr, sync, desc), c.result) << c.name;
        if (c.result != Result::ok) continue;
        EXPECT_EQ(desc.size, 5);
        // The id given to the hook above is stamped on each descriptor it opens.
        EXPECT_EQ(desc.device, 3u);
        EXPECT_NE(desc.handle, snd::files::invalid_handle);
        EXPECT_EQ(io_.Hook().close(desc), Result::ok);
    }
    snd::FileDesc desc;
    // OpenFile checks its arguments first: a null path and a mode value it does not accept give
    // bad_param, and the descriptor is left without a handle.
    EXPECT_EQ(io_.Hook().OpenFile(nullptr, snd::OpenMode::read, desc), Result::bad_param);
    EXPECT_EQ(io_.Hook().OpenFile("x", static_cast<snd::OpenMode>(9), desc), Result::bad_param);
    EXPECT_EQ(desc.handle, snd::files::invalid_handle);
}

TEST_F(LowLevelIO, ADeferredOpenAnswersSuccessWithNoFile) {
    io_.Hook().SetDeviceId(2);
    // With false the open is put off: the file does not exist and the answer is still ok, and the
    // flag stays false to say that nothing has been opened.
    bool sync = false;
    snd::FileDesc desc;
    // Leftover values that the deferred open must replace, so that nobody takes 42 for an open
    // file.
    desc.size = 99;
    desc.handle = 42;
    EXPECT_EQ(io_.open("missing.bin", snd::OpenMode::read, nullptr, sync, desc), Result::ok);
    EXPECT_FALSE(sync);
    EXPECT_EQ(desc.size, 0);
    EXPECT_EQ(desc.handle, snd::files::invalid_handle);
    EXPECT_EQ(desc.device, 2u);
    EXPECT_EQ(io_.Hook().close(desc), Result::ok) << "closing no file succeeds";
}

// Records what a transfer reports. The result starts as ok, so only the count tells a delivered
// success from a completion that never came.
struct Completion {
    int calls = 0;
    Result result = Result::ok;
    // A static function has no object of its own; it finds its Completion through the transfer's
    // shim, which the test must set before the read.
    static void Done(snd::Transfer* t, Result r) {
        auto* c = static_cast<Completion*>(t->shim);
        ++c->calls;
        c->result = r;
    }
};

TEST_F(LowLevelIO, ReadsCompleteThroughTheRingAndCancelledReadsFail) {
    bool sync = true;
    snd::FileDesc desc;
    ASSERT_EQ(io_.open("five.bin", snd::OpenMode::read, nullptr, sync, desc), Result::ok);
    application::OverlappedPool& pool = application::OverlappedPool::Instance();
    // The pool is shared by the process, so the test compares with the count at its start, not
    // with a fixed number.
    const uint32_t free = pool.FreeCount();
    for (bool cancel : {false, true}) {
        // Buffer, completion and transfer live for one round only, so the wait has to come before
        // the round ends, also after a cancel.
        std::vector<char> buffer(2048, 'x');
        Completion completion;
        snd::Transfer t;
        t.position = 0;
        t.buffer_bytes = 2048;
        t.wanted_bytes = 5;
        t.buffer = buffer.data();
        t.done = Completion::Done;
        t.shim = &completion;
        ASSERT_EQ(io_.Hook().read(desc, {}, t), Result::ok);
        EXPECT_EQ(pool.FreeCount(), free - 1);
        if (cancel) {
            bool all = true;
            // Cancelling does not replace the completion: the wait below still has one to deliver,
            // which now carries cancelled, and the pool entry is back after it.
            io_.Hook().cancel(desc, t, all);
        }
        EXPECT_EQ(snd::files::wait(0), 1);
        EXPECT_EQ(completion.calls, 1);
        EXPECT_EQ(completion.result, cancel ? Result::cancelled : Result::ok);
        EXPECT_EQ(pool.FreeCount(), free);
        if (!cancel) {
            // The file has 5 bytes, yet the sixth is expected to be 0 and no longer 'x': the block
            // of 2048 is filled past the end of the file. The explicit length keeps that zero byte
            // in the comparison.
            EXPECT_EQ(std::string(buffer.data(), 6), std::string("12345\0", 6)) << "the whole block is read";
        }
    }
    EXPECT_EQ(io_.Hook().close(desc), Result::ok);
    snd::Transfer t;
    // The refused read must not hold on to a pool entry, which the unchanged count below confirms.
    EXPECT_EQ(io_.Hook().read(desc, {}, t), Result::fail) << "a closed file";
    EXPECT_EQ(pool.FreeCount(), free);
}

TEST(IOHook, PreparingTheDeviceGrowsTheRing) {
    application::WwiseIOHookImpl hook;
    snd::DeviceSettings settings = application::MakeDeviceSettings();
    EXPECT_TRUE(hook.PrepareDevice(settings));
    // At least 12, to match max_transfers below, so each transfer the device may have under way
    // finds an entry. It is a lower bound because the shared pool may already be larger.
    EXPECT_GE(application::OverlappedPool::Instance().Capacity(), 12u);
    // Growing hands out nothing: with no read under way, each entry is free.
    EXPECT_EQ(application::OverlappedPool::Instance().FreeCount(), application::OverlappedPool::Instance().Capacity());
    EXPECT_EQ(settings.granularity, 32768u);
    EXPECT_EQ(settings.max_transfers, 12u);
    EXPECT_EQ(settings.scheduler, snd::Scheduler::deferred);
}

}  // namespace
