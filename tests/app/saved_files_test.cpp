// The player's saved files as the built game meets them at start: a seed run writes the profile,
// the progress file (with the replay index), the key bindings and the local service's records;
// each later run starts on a copy of that account with every file damaged one way, and the game
// must keep each one aside as NAME.damaged with one line naming both paths, and play on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_folder.h"

namespace saved_files_test {
namespace {
namespace fs = std::filesystem;

constexpr int kTimeoutMs = 120000;
// Frames enough for the start-up scripts to load and write every saved file.
constexpr const char* kFrames = "GRAVNOR_GFX_CLOSE_AFTER_FRAMES=600";

using Bytes = std::vector<char>;

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A saved file of the account and whether the game can tell each damage in it. The files are
// scrambled with a repeating XOR key, so a bit flipped on disk is the same bit flipped in the
// plain bytes: byte 1 lies in the first record's name, byte 20 in its value.
struct SavedFile {
    const char* what;
    fs::path relative;
    bool recordsFile;  // name/value records (the service's records are SQLite's own)
};

struct Damage {
    const char* what;
    bool recordsOnly;  // a damage only records files can show
    std::function<void(Bytes&)> apply;
};

class SavedFilesGame : public ::testing::Test {
protected:
    // The seed account is made once, by the first test that runs (the folder helper names it after
    // a running test).
    void SetUp() override {
        if (!seed_.empty()) return;
        seed_ = gravnor_test::FreshTestFolder("gravnor-saved-seed");
        seedOutput_ = Run(seed_).output;
    }
    static void TearDownTestSuite() {
        if (!seed_.empty()) fs::remove_all(seed_);
    }

    static gravnor_test::ChildRun Run(const fs::path& home) {
        return gravnor_test::RunChild(GRAVNOR_EXECUTABLE, {GRAVNOR_EXECUTABLE, "-d", "data"},
                                      gravnor_test::ChildEnvironment(home, {kFrames}), home, kTimeoutMs);
    }
    static fs::path Account(const fs::path& home) { return home / "gravnor" / "accounts" / "player"; }

    static inline fs::path seed_;
    static inline std::string seedOutput_;
};

const SavedFile kFiles[] = {
    {"progress and replay index", "storage/gravnor%2Fprogress.bin", true},
    {"profile", "storage/gravnor%2Fprofile.dat", true},
    {"key bindings", "storage/gravnor%2Finput.config", true},
    {"local service's records", "local-service.db", false},
};

const Damage kDamages[] = {
    {"truncated", false, [](Bytes& b) { b.resize(b.size() / 2 + 12); }},
    {"a bit flipped in a name", true, [](Bytes& b) { b[1] ^= 0x04; }},
    {"a bit flipped in a value", true, [](Bytes& b) { b[20] ^= 0x01; }},
    {"all garbage", false,
     [](Bytes& b) {
         unsigned n = 0;
         std::generate(b.begin(), b.end(), [&n] { return static_cast<char>(n++ * 131 + 7); });
     }},
    {"all zero", false, [](Bytes& b) { std::fill(b.begin(), b.end(), 0); }},
};

TEST_F(SavedFilesGame, EachDamagedFileIsKeptAsideNamedAndTheGamePlaysOn) {
    for (const SavedFile& file : kFiles)
        ASSERT_TRUE(fs::exists(Account(seed_) / file.relative)) << file.what << " not written by the seed run\n"
                                                              << seedOutput_;
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.what);
        const fs::path home = gravnor_test::FreshTestFolder("gravnor-saved-damaged");
        fs::copy(seed_, home, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        std::vector<std::pair<const SavedFile*, Bytes>> damaged;
        for (const SavedFile& file : kFiles) {
            if (damage.recordsOnly && !file.recordsFile) continue;
            const fs::path path = Account(home) / file.relative;
            Bytes bytes = ReadAll(path);
            damage.apply(bytes);
            WriteAll(path, bytes);
            fs::remove(path.string() + "-wal");
            fs::remove(path.string() + "-shm");
            damaged.emplace_back(&file, std::move(bytes));
        }
        const gravnor_test::ChildRun run = Run(home);
        EXPECT_FALSE(run.hung);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        for (const auto& [file, bytes] : damaged) {
            SCOPED_TRACE(file->what);
            const fs::path path = Account(home) / file->relative;
            const fs::path kept = path.string() + ".damaged";
            EXPECT_EQ(ReadAll(kept), bytes) << "kept as it was, untouched by the saves after it";
            EXPECT_EQ(Count(run.output, " in " + path.string() + " is damaged; it is kept as " + kept.string()) +
                          Count(run.output, " in " + path.string() + " are damaged; they are kept as " + kept.string()),
                      1u)
                << run.output;
            EXPECT_FALSE(fs::exists(path.string() + ".damaged-2"));
        }
        // The game wrote fresh ones where it saves at start.
        EXPECT_TRUE(fs::exists(Account(home) / "storage/gravnor%2Fprofile.dat"));
        EXPECT_TRUE(fs::exists(Account(home) / "local-service.db"));
        fs::remove_all(home);
    }
}

// A first start says nothing of the files it has not written yet.
TEST_F(SavedFilesGame, AFirstStartIsQuietAboutFilesNotYetWritten) {
    EXPECT_EQ(seedOutput_.find("Occurred Error"), std::string::npos) << seedOutput_;
    EXPECT_EQ(seedOutput_.find("FileRead() failed"), std::string::npos) << seedOutput_;
}

}  // namespace
}  // namespace saved_files_test
