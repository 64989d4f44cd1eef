// The data-file face and its stream-manager route: descrambling, packed files, seeks, big files and
// failures.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data_device_fixture.h"
#include "test_folder.h"
#include "assets/data_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The same size and seed always give the same bytes, because the standard fixes the output of
// mt19937. A test can therefore build its expected data again instead of storing it.
Bytes RandomBytes(size_t n, uint32_t seed) {
    Bytes v(n);
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// The stream is a temporary that closes at the end of the statement, so the bytes are on disk when
// the function returns.
void WriteFile(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The whole road a data file takes: the stream manager with the game's device settings, the
// resolver on a scratch data folder, and an opener.
class DataFiles : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = gravnor_test::FreshTestFolder("gravnor_opener");
        fs::create_directories(root_ / "data");
        // A fatal failure inside Start only leaves Start itself; the wrapper makes it end the
        // setup too, before an opener is created on a device that did not start.
        ASSERT_NO_FATAL_FAILURE(device_.Start(root_ / "data"));
        opener_ = application::GFxFileOpenerAkStream::Create(48);
        ASSERT_TRUE(opener_);
    }
    // The installed opener is process-wide and is cleared first, so it cannot reach later tests.
    // The folder goes last, once the device that reads from it has stopped.
    void TearDown() override {
        application::InstallDataFileOpener(nullptr);
        device_.Stop();
        fs::remove_all(root_);
    }

    // Writes source files and packs them into the data folder as the build does.
    void Pack(const std::vector<std::pair<std::string, Bytes>>& files) {
        // Sources stay in the folder between calls, so a second Pack in the same test packs the
        // earlier files again along with the new ones.
        for (const auto& [name, bytes] : files) WriteFile(root_ / "source" / name, bytes);
        std::string command = std::string(PACK_DATA_EXE) + " '" + (root_ / "source").string() + "' '" +
                              (root_ / "data").string() + "' > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // Reads until a call returns 0 at the end of the file. A negative answer is reported and also
    // ends the loop, so a failing file cannot keep it spinning.
    Bytes ReadWhole(uikit::File& file, int32_t piece = 32 << 10) {
        Bytes out;
        std::vector<uint8_t> buffer(static_cast<size_t>(piece));
        for (;;) {
            int32_t n = file.read(buffer.data(), piece);
            EXPECT_GE(n, 0);
            if (n <= 0) return out;
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        }
    }

    fs::path root_;
    assets_test::DataDevice device_;
    uikit::Ref<application::GFxFileOpenerAkStream> opener_;
};

TEST_F(DataFiles, ScrambledKindsAreDescrambledByName) {
    struct Case {
        // The mask is XORed onto each stored byte, and 0 means the file reads as stored. The rows
        // show that the extension's case counts (.png against .PNG, .lua against .LUA) and that
        // the folder can count too: title.png is masked under ui/menu but not under image.
        const char* name;
        uint8_t mask;
    } cases[] = {
        {"ui/menu/title.png", application::kKzrMask},
        {"ui/menu/title.PNG", 0},
        {"image/title.png", 0},
        {"script/a.lua", application::kLuaMask},
        {"pcs/a.kzr", application::kKzrMask},
        {"script/a.LUA", 0},
        {"shader/a.vso", 0},
    };
    for (const Case& c : cases) {
        Bytes stored = RandomBytes(100, c.mask);
        // Written straight into the data folder, past the packer, so the test knows the exact
        // stored bytes.
        WriteFile(root_ / "data" / c.name, stored);
        uikit::Ref<uikit::File> file = opener_->open(c.name);
        ASSERT_TRUE(file->is_valid()) << c.name;
        Bytes got = ReadWhole(*file);
        ASSERT_EQ(got.size(), stored.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], stored[i] ^ c.mask) << c.name << " byte " << i;
        // The in-place unmasking must agree with what the opener gives for the same name, since
        // both choose the mask from it.
        Bytes unmasked = stored;
        application::UnmaskDataFile(c.name, unmasked.data(), unmasked.size());
        EXPECT_EQ(unmasked, got) << c.name;
    }
}

TEST_F(DataFiles, TheFaceReadsThroughTheInstalledRoute) {
    const Bytes script = RandomBytes(70000, 1), shader = RandomBytes(10, 2);
    Pack({{"script/main.lua", script}, {"shader/a.vso", shader}, {"empty.lua", {}}});

    // No route installed: nothing opens, nothing exists, nothing reads.
    EXPECT_FALSE(application::OpenDataFile("script/main.lua"));
    EXPECT_FALSE(application::DataFileExists("script/main.lua"));
    EXPECT_FALSE(application::ReadWholeDataFile("script/main.lua"));

    application::InstallDataFileOpener(opener_);
    EXPECT_EQ(application::ReadWholeDataFile("script/main.lua"), script);
    EXPECT_EQ(application::ReadWholeDataFile("shader/a.vso"), shader);
    // An empty file is a successful read of no bytes and must stay distinct from the false answer
    // for a missing file.
    EXPECT_EQ(application::ReadWholeDataFile("empty.lua"), Bytes{});
    EXPECT_TRUE(application::DataFileExists("shader/a.vso"));
    EXPECT_FALSE(application::DataFileExists("shader/missing.vso"));
    EXPECT_FALSE(application::ReadWholeDataFile("shader/missing.vso"));
    // With a route installed, a missing file still gives a file object, which carries the reason;
    // without one, the open itself gives nothing.
    EXPECT_EQ(application::OpenDataFile("shader/missing.vso")->error_code(), uikit::file_not_found);
}

TEST_F(DataFiles, AWholeReadStopsWhenCancelled) {
    const Bytes script = RandomBytes(3 * application::kDataFileReadPiece + 5, 1);
    Pack({{"script/main.lua", script}});
    int tests = 0;
    // Answers false on calls 1 and 2 and true on call 3. The count of 3 afterwards shows that the
    // read did not ask again once it was told to stop.
    auto cancelAfterTwoPieces = [&tests] { return ++tests > 2; };
    EXPECT_FALSE(application::ReadWholeFile(*opener_->open("script/main.lua"), cancelAfterTwoPieces));
    EXPECT_EQ(tests, 3);
    EXPECT_EQ(application::ReadWholeFile(*opener_->open("script/main.lua"), [] { return false; }), script);
}

// A file past 4 GiB (sparse on disk) keeps its whole length: the 32-bit answers stop at their
// largest value instead of wrapping to the few bytes past 4 GiB, its last bytes read back from
// their 64-bit position, and a whole read does not stop after those few bytes.
TEST_F(DataFiles, FilesPastFourGiBKeepTheirLength) {
    constexpr int64_t kLength = (int64_t{4} << 30) + 10;
    const std::string tail = "tail bytes";
    {
        std::ofstream out(root_ / "data" / "big.bin", std::ios::binary);
        // Seeking before the write leaves a hole in front of the tail. The tail is 10 bytes long,
        // so it starts at exactly 4 GiB, a position that 32 bits cannot hold.
        out.seekp(kLength - static_cast<int64_t>(tail.size()));
        out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
    ASSERT_EQ(static_cast<int64_t>(fs::file_size(root_ / "data" / "big.bin")), kLength);
    uikit::Ref<uikit::File> file = opener_->open("big.bin");
    ASSERT_TRUE(file->is_valid());
    EXPECT_EQ(file->length64(), kLength);
    EXPECT_EQ(file->length(), INT32_MAX);
    EXPECT_EQ(file->bytes_available(), INT32_MAX);
    EXPECT_EQ(file->seek64(-static_cast<int64_t>(tail.size()), uikit::seek_end), kLength - 10);
    EXPECT_EQ(file->tell(), INT32_MAX);
    char buffer[16] = {};
    ASSERT_EQ(file->read(buffer, sizeof buffer), 10);
    EXPECT_EQ(std::string(buffer, 10), tail);
    // This position lies 10 bytes below 4 GiB. Skipping 5 leads to 4 GiB - 5, which is kLength -
    // 15.
    EXPECT_EQ(file->seek64(-20, uikit::seek_end), kLength - 20);
    EXPECT_EQ(file->skip(5), 5);
    EXPECT_EQ(file->tell64(), kLength - 15);

    int pieces = 0;
    // Cancelling keeps the test from reading 4 GiB. A length cut down to 10 would end the read
    // before the third call, so reaching 3 shows that the full length was used.
    auto cancelAfterTwoPieces = [&pieces] { return ++pieces > 2; };
    EXPECT_FALSE(application::ReadWholeFile(*opener_->open("big.bin"), cancelAfterTwoPieces));
    EXPECT_EQ(pieces, 3) << "the read went on past the length's low 32 bits";
}

TEST_F(DataFiles, PackedFilesReadBackAsTheirSources) {
    std::vector<std::pair<std::string, Bytes>> files = {
        {"script/main.lua", RandomBytes(70000, 1)},
        {"ui/a.png", RandomBytes(10, 2)},
        {"ui/a.kzr", RandomBytes(10, 3)},
        {"video/a.wmv", RandomBytes(10, 4)},
        {"empty.lua", {}},
    };
    Pack(files);
    // Guards the comparison below: an all-zero source would also match a read that gave nothing
    // but zeros.
    EXPECT_NE(RandomBytes(10, 2), Bytes(10, 0));
    for (const auto& [name, bytes] : files) {
        uikit::Ref<uikit::File> file = opener_->open(name.c_str());
        ASSERT_TRUE(file->is_valid()) << name;
        EXPECT_EQ(file->length64(), static_cast<int64_t>(bytes.size()));
        // The opener unmasks by name, so this holds only if the packer stored the masked kinds
        // with the same mask applied.
        EXPECT_EQ(ReadWhole(*file), bytes) << name;
    }
}

TEST_F(DataFiles, RepackingRemovesDeletedSourcesButNotOtherToolsFiles) {
    Pack({{"script/old.lua", RandomBytes(10, 1)}, {"script/kept.lua", RandomBytes(10, 2)}});
    WriteFile(root_ / "data" / "sound" / "1.bnk", RandomBytes(10, 3));  // written by another tool
    fs::remove(root_ / "source" / "script" / "old.lua");
    // Adds no sources and only runs the packer again over what is left, which is kept.lua.
    Pack({});
    EXPECT_FALSE(fs::exists(root_ / "data" / "script" / "old.lua"));
    EXPECT_TRUE(fs::exists(root_ / "data" / "script" / "kept.lua"));
    EXPECT_TRUE(fs::exists(root_ / "data" / "sound" / "1.bnk"));
    EXPECT_EQ(opener_->open("script/old.lua")->error_code(), uikit::file_not_found);
}

TEST_F(DataFiles, RandomPiecesAndSeeksGiveThePlainBytes) {
    // 165074 bytes, and reads ask for up to 49999, so one read can cross several 32 KiB boundaries
    // and the last ones can run into the end.
    const Bytes plain = RandomBytes(5 * 32768 + 1234, 7);
    Pack({{"script/main.lua", plain}});
    // Fixed seeds make a failing sequence of seeks and reads repeat exactly.
    for (uint32_t seed : {1u, 2u, 3u}) {
        uikit::Ref<uikit::File> file = opener_->open("script/main.lua");
        ASSERT_TRUE(file->is_valid());
        std::mt19937 rng(seed);
        int64_t pos = 0;
        for (int step = 0; step < 200; ++step) {
            if (rng() % 4 == 0) {
                int origin = static_cast<int>(rng() % 3);
                int64_t target = static_cast<int64_t>(rng() % (plain.size() + 1));
                // Indexed by origin: start, current, end. The offset is chosen so that all three
                // land on the target: at position 1000 with target 400, a seek from the current
                // position uses -600.
                const int64_t bases[] = {0, pos, static_cast<int64_t>(plain.size())};
                ASSERT_EQ(file->seek64(target - bases[origin], origin), target);
                pos = target;
            }
            int32_t count = static_cast<int32_t>(rng() % 50000);
            // The 16 extra bytes and the unread part of the buffer hold 0xCD, so the loop below
            // catches a read that writes past the count it returns.
            std::vector<uint8_t> buffer(static_cast<size_t>(count) + 16, 0xCD);
            int32_t n = file->read(buffer.data(), count);
            // Near the end the read comes up short: at 165000, a request for 500 bytes gives 74.
            int32_t expected = static_cast<int32_t>(std::min<int64_t>(count, plain.size() - pos));
            ASSERT_EQ(n, expected) << "at " << pos;
            ASSERT_EQ(std::memcmp(buffer.data(), plain.data() + pos, static_cast<size_t>(n)), 0) << "at " << pos;
            for (size_t i = static_cast<size_t>(n); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xCD);
            pos += n;
            ASSERT_EQ(file->tell64(), pos);
        }
        EXPECT_EQ(file->error_code(), uikit::file_ok);
    }
}

TEST_F(DataFiles, ReadsAtAndPastTheEnd) {
    WriteFile(root_ / "data" / "ten.bin", Bytes(10, 1));
    uikit::Ref<uikit::File> file = opener_->open("ten.bin");
    uint8_t buffer[16];
    EXPECT_EQ(file->read(buffer, 0), 0);
    EXPECT_EQ(file->bytes_available(), 10);
    EXPECT_EQ(file->read(buffer, 16), 10);
    EXPECT_EQ(file->read(buffer, 16), 0);
    EXPECT_EQ(file->bytes_available(), 0);
    // A seek past the end is accepted and gives 10 + 10 = 20. From there, bytes_available stops at
    // 0 instead of going negative, and reads give 0 without an error.
    EXPECT_EQ(file->seek64(10, uikit::seek_end), 20);
    EXPECT_EQ(file->tell64(), 20);
    EXPECT_EQ(file->bytes_available(), 0);
    EXPECT_EQ(file->read(buffer, 16), 0);
    // 20 - 15 = 5, and skipping 3 leads to 8, so the next read gets the last 2 bytes.
    EXPECT_EQ(file->seek(-15, uikit::seek_current), 5);
    EXPECT_EQ(file->skip(3), 3);
    EXPECT_EQ(file->read(buffer, 16), 2);
    EXPECT_EQ(file->error_code(), uikit::file_ok);
    EXPECT_TRUE(file->flush());
}

TEST_F(DataFiles, ANegativeSeekLeavesAStickyError) {
    WriteFile(root_ / "data" / "ten.bin", Bytes(10, 1));
    uikit::Ref<uikit::File> file = opener_->open("ten.bin");
    uint8_t buffer[4];
    ASSERT_EQ(file->read(buffer, 4), 4);
    // From position 4 this would land on -1. The error then sticks: even a seek to the start,
    // legal in itself, is refused.
    EXPECT_EQ(file->seek64(-5, uikit::seek_current), -1);
    EXPECT_EQ(file->error_code(), uikit::file_io_error);
    EXPECT_EQ(file->read(buffer, 4), -1);
    EXPECT_EQ(file->seek64(0, uikit::seek_start), -1);
    EXPECT_EQ(file->bytes_available(), -1);
    EXPECT_FALSE(file->flush());
    // is_valid tells whether the file is open, not whether it has failed, so it stays true until
    // close.
    EXPECT_TRUE(file->is_valid());
    EXPECT_EQ(file->error_code(), uikit::file_io_error);
    EXPECT_TRUE(file->close());
    EXPECT_FALSE(file->is_valid());
}

TEST_F(DataFiles, FailedOpensGiveInvalidFilesThatCloseCleanly) {
    fs::create_directories(root_ / "data" / "folder");
    // This file exists, one level above the data folder. The I/O error for its two paths, instead
    // of file_not_found, shows that the path itself is refused.
    WriteFile(root_ / "secret.lua", Bytes(4, 1));
    const std::string absolute = (root_ / "secret.lua").string();
    struct Case {
        const char* name;
        int32_t error;
    } cases[] = {
        {"missing.lua", uikit::file_not_found},   {"no_folder/missing.lua", uikit::file_not_found},
        {"folder", uikit::file_io_error},         {"../secret.lua", uikit::file_io_error},
        {absolute.c_str(), uikit::file_io_error},
    };
    for (const Case& c : cases) {
        uikit::Ref<uikit::File> file = opener_->open(c.name);
        ASSERT_TRUE(file) << c.name;
        EXPECT_FALSE(file->is_valid()) << c.name;
        EXPECT_EQ(file->error_code(), c.error) << c.name;
        uint8_t buffer[4];
        EXPECT_EQ(file->read(buffer, 4), -1);
        EXPECT_TRUE(file->close());
        // open gives an object even on failure, while open_checked gives null for the same name.
        EXPECT_EQ(opener_->open_checked(c.name, nullptr).get(), nullptr);
    }
}

TEST_F(DataFiles, WritesAreRefused) {
    WriteFile(root_ / "data" / "ten.bin", Bytes(10, 1));
    uikit::Ref<uikit::File> file = opener_->open("ten.bin");
    EXPECT_FALSE(file->is_writable());
    EXPECT_EQ(file->write("x", 1), -1);
    EXPECT_EQ(file->error_code(), uikit::file_write_refused);
    uint8_t buffer[4];
    // The refused write leaves a sticky error, so a read that would otherwise succeed now fails
    // too.
    EXPECT_EQ(file->read(buffer, 4), -1);
    EXPECT_EQ(fs::file_size(root_ / "data" / "ten.bin"), 10u);
}

TEST_F(DataFiles, FourIOThreadsReadAtOnce) {
    std::vector<Bytes> plain;
    for (int i = 0; i < 4; ++i) {
        // The sizes differ by 100 bytes and the seeds differ too, so data mixed up between threads
        // shows as a mismatch.
        plain.push_back(RandomBytes(3 * 32768 + 100 * i, 20 + i));
        WriteFile(root_ / "data" / ("f" + std::to_string(i) + ".kzr"), plain.back());
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round) {
                // Threads start on different files and move on by one each round: thread 1 reads
                // 1, 2, 3, 0, 1, 2. Over six rounds they share all four files.
                int i = (t + round) % 4;
                uikit::Ref<uikit::File> file = opener_->open(("f" + std::to_string(i) + ".kzr").c_str());
                Bytes got = ReadWhole(*file, 7000 + 1000 * t);
                // A copy, because the mask is applied in place and the other threads read the same
                // source.
                Bytes want = plain[static_cast<size_t>(i)];
                application::ApplyDataFileMask(application::kKzrMask, want.data(), want.size());
                if (got != want) ++mismatches;
            }
        });
    }
    // Joining comes before the count is read, and it keeps the locals the threads hold by
    // reference alive until they finish.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
