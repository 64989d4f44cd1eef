// The sound kit's file reads: open errors, buffer fills, cancel and close, completions on the
// issuing thread.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "snd/stream.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;
using snd::Result;
using snd::files::ReadStatus;

// Every test starts with its own folder, holding a ten-byte file and a subfolder, and with
// `configure(0)`, under which the tests expect a completion to run only when they call `wait`;
// that is what makes the exact counts possible.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = gravnor_test::FreshTestFolder("snd_files");
        fs::create_directories(dir_ / "folder");
        std::ofstream(dir_ / "ten.bin", std::ios::binary) << "0123456789";
        snd::files::configure(0);
    }
    void TearDown() override {
        // The setting is global to `snd::files`, so it outlives the fixture: each test leaves 2
        // behind, whatever it ran with.
        snd::files::configure(2);
        fs::remove_all(dir_);
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    snd::files::FileHandle OpenTen() {
        snd::files::FileHandle h = snd::files::invalid_handle;
        // Starts at a value no file has, so a size that `open` never wrote cannot pass.
        int64_t size = -1;
        EXPECT_EQ(snd::files::open(Path("ten.bin").c_str(), snd::OpenMode::read, &h, &size), Result::ok);
        EXPECT_EQ(size, 10);
        return h;
    }

    fs::path dir_;
};

// What one read's completion reported. Its address travels as the read's `user` pointer, so it
// must stay put until the `wait` that runs the completion.
struct Done {
    int calls = 0;
    ReadStatus status{};
    uint32_t got = 0;
    std::thread::id thread;
    static void Record(ReadStatus s, uint32_t got, void* user) {
        Done& d = *static_cast<Done*>(user);
        ++d.calls;
        d.status = s;
        d.got = got;
        d.thread = std::this_thread::get_id();
    }
};

TEST_F(Files, OpenErrorsAreClassified) {
    struct Case {
        std::string path;
        int mode;
        Result expected;
    } cases[] = {
        {Path("missing.bin"), 0, Result::not_found},
        {Path("no_folder/ten.bin"), 0, Result::not_found},
        {Path("folder"), 0, Result::fail},
        {Path("ten.bin"), 7, Result::bad_param},
    };
    for (const Case& c : cases) {
        // A marker that tells two failures apart: an unknown mode leaves the handle at 123, while
        // a path that cannot be opened sets it to `invalid_handle`.
        snd::files::FileHandle h = 123;
        EXPECT_EQ(snd::files::open(c.path.c_str(), static_cast<snd::OpenMode>(c.mode), &h, nullptr), c.expected)
            << c.path;
        EXPECT_EQ(h, c.mode == 7 ? 123 : snd::files::invalid_handle);
    }
    snd::files::FileHandle h;
    EXPECT_EQ(snd::files::open(nullptr, snd::OpenMode::read, &h, nullptr), Result::bad_param);
}

TEST_F(Files, ReadsFillTheBufferAndReportTheEnd) {
    struct Case {
        uint64_t offset;
        uint32_t bytes;
        ReadStatus status;
        uint32_t got;
        const char* data;  // the whole buffer afterwards
    } cases[] = {
        {0, 4, ReadStatus::ok, 4, "0123"},
        {8, 4, ReadStatus::ok, 2, "89\0\0"},  // short read zero-fills
        {10, 4, ReadStatus::end_of_file, 0, "\0\0\0\0"},
        {50, 2, ReadStatus::end_of_file, 0, "\0\0"},
    };
    snd::files::FileHandle h = OpenTen();
    for (const Case& c : cases) {
        // The `x` fill proves that the read itself writes the zeros: 4 bytes from offset 8 give
        // `89`, then two zero bytes over the old `xx`, with `got` at 2.
        std::vector<char> buffer(c.bytes, 'x');
        Done done;
        ASSERT_EQ(snd::files::read_async(h, c.offset, buffer.data(), c.bytes, Done::Record, &done), Result::ok);
        EXPECT_EQ(done.calls, 0) << "a completion runs only inside a wait";
        EXPECT_EQ(snd::files::wait(0), 1);
        EXPECT_EQ(done.calls, 1);
        EXPECT_EQ(done.status, c.status) << c.offset;
        EXPECT_EQ(done.got, c.got);
        EXPECT_EQ(std::memcmp(buffer.data(), c.data, c.bytes), 0) << c.offset;
    }
    EXPECT_EQ(snd::files::close(h), Result::ok);
    Done done;
    char byte;
    EXPECT_EQ(snd::files::read_async(h, 0, &byte, 1, Done::Record, &done), Result::fail);
    EXPECT_EQ(snd::files::close(h), Result::fail);
}

TEST_F(Files, CancelAndCloseAbortPendingReadsWhoseCompletionsStillArrive) {
    snd::files::FileHandle h = OpenTen();
    char a[4], b[4];
    Done first, second;
    ASSERT_EQ(snd::files::read_async(h, 0, a, 4, Done::Record, &first), Result::ok);
    // Covers only the reads already issued; the handle stays open, so the next read is accepted
    // and it is `close` that aborts that one.
    ASSERT_EQ(snd::files::cancel(h), Result::ok);
    ASSERT_EQ(snd::files::read_async(h, 0, b, 4, Done::Record, &second), Result::ok);
    ASSERT_EQ(snd::files::close(h), Result::ok);
    // Both aborted reads are still delivered here, so `a`, `b` and the two `Done` records have to
    // outlive the close.
    EXPECT_EQ(snd::files::wait(0), 2);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(first.status, ReadStatus::aborted);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.status, ReadStatus::aborted);
}

TEST_F(Files, ReaderThreadsCompleteOnTheIssuingThread) {
    snd::files::configure(2);
    snd::files::FileHandle h = OpenTen();
    constexpr int kReads = 32;
    // Sized up front, as pending reads hold pointers into both vectors and growth would move the
    // elements.
    std::vector<Done> done(kReads);
    std::vector<char> buffer(kReads * 2);
    for (int i = 0; i < kReads; ++i)
        ASSERT_EQ(snd::files::read_async(h, i % 5 * 2, &buffer[i * 2], 2, Done::Record, &done[i]), Result::ok);
    int ran = 0;
    // One `wait` may run only some of the completions, so the counts are summed; the limit on
    // tries keeps a lost completion from hanging the test.
    for (int tries = 0; ran < kReads && tries < 1000; ++tries) ran += snd::files::wait(100);
    ASSERT_EQ(ran, kReads);
    for (int i = 0; i < kReads; ++i) {
        EXPECT_EQ(done[i].calls, 1);
        EXPECT_EQ(done[i].thread, std::this_thread::get_id());
        // Offsets cycle through 0, 2, 4, 6 and 8, within the ten bytes, and each byte is its own
        // offset's digit: read 7 starts at 4 and finds `4`.
        EXPECT_EQ(buffer[i * 2], '0' + i % 5 * 2);
    }
    snd::files::close(h);
}

}  // namespace
