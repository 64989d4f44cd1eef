// The player's saved files as the built game meets them at start: a seed run writes the profile,
// the progress file (with the replay index), the key bindings and the local service's records;
// each later run starts on a copy of that account with every file damaged one way, and the game
// must keep each one aside as NAME.damaged with one line naming both paths, and play on. (A saved
// replay is read only when it is played: saved_replay_test.cpp plays a damaged one.)
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "test_folder.h"
#include "text_lines.h"

namespace saved_files_test {
namespace {
namespace fs = std::filesystem;
using gravnor_test::Occurrences;

constexpr int kTimeoutMs = 120000;
// Frames enough for the start-up scripts to load and write every saved file.
constexpr const char* kFrames = "GRAVNOR_GFX_CLOSE_AFTER_FRAMES=600";

using Bytes = std::vector<char>;

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Where a bit flip hits a file: a byte of a name in it, or of a value.
enum class Hit { kName, kValue };

// A saved file of the account and the byte a flip in a name or a value hits.
struct SavedFile {
    const char* what;
    fs::path relative;
    std::function<size_t(const Bytes&, Hit)> at;
};

// The settings-record files are scrambled with a repeating XOR key, so a bit flipped on disk is
// the same bit flipped in the plain bytes: byte 1 lies in the first record's name, byte 20 in its
// value.
size_t RecordByte(const Bytes&, Hit hit) { return hit == Hit::kName ? 1 : 20; }

// The service's records are SQLite's: the name is the accounts table's in the schema's text, the
// value its root page number in the schema's record, just before that text.
size_t SchemaByte(const Bytes& bytes, Hit hit) {
    const std::string_view schema = "CREATE TABLE accounts";
    const auto found = std::search(bytes.begin(), bytes.end(), schema.begin(), schema.end());
    if (found == bytes.end()) {
        ADD_FAILURE() << "no accounts table in the records";
        return 0;
    }
    const size_t at = static_cast<size_t>(found - bytes.begin());
    return hit == Hit::kName ? at + schema.find("accounts") + 1 : at - 1;
}

struct Damage {
    const char* what;
    std::function<void(Bytes&, const SavedFile&)> apply;
};

class SavedFilesGame : public ::testing::Test {
protected:
    // The seed account is made once a suite, by its first test that runs (the folder helper names
    // it after a running test).
    void SetUp() override {
        if (!seed_.empty()) return;
        seed_ = gravnor_test::FreshTestFolder("gravnor-saved-seed");
        seedOutput_ = Run(seed_).output;
    }
    // Each suite of the file makes the seed again (a suite may run alone, in a process of its own).
    static void TearDownTestSuite() {
        if (!seed_.empty()) fs::remove_all(seed_);
        seed_.clear();
        seedOutput_.clear();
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
    {"progress and replay index", "storage/gravnor%2Fprogress.bin", RecordByte},
    {"profile", "storage/gravnor%2Fprofile.dat", RecordByte},
    {"key bindings", "storage/gravnor%2Finput.config", RecordByte},
    {"local service's records", "local-service.db", SchemaByte},
};

const Damage kDamages[] = {
    {"truncated", [](Bytes& b, const SavedFile&) { b.resize(b.size() / 2 + 12); }},
    {"a bit flipped in a name", [](Bytes& b, const SavedFile& f) { b[f.at(b, Hit::kName)] ^= 0x04; }},
    {"a bit flipped in a value", [](Bytes& b, const SavedFile& f) { b[f.at(b, Hit::kValue)] ^= 0x01; }},
    {"all garbage",
     [](Bytes& b, const SavedFile&) {
         unsigned n = 0;
         std::generate(b.begin(), b.end(), [&n] { return static_cast<char>(n++ * 131 + 7); });
     }},
    {"all zero", [](Bytes& b, const SavedFile&) { std::fill(b.begin(), b.end(), 0); }},
};

// Each way of damage is a test of its own: ctest runs them side by side.
class SavedFilesDamaged : public SavedFilesGame, public ::testing::WithParamInterface<Damage> {};

TEST_P(SavedFilesDamaged, EachDamagedFileIsKeptAsideNamedAndTheGamePlaysOn) {
    for (const SavedFile& file : kFiles)
        ASSERT_TRUE(fs::exists(Account(seed_) / file.relative)) << file.what << " not written by the seed run\n"
                                                                << seedOutput_;
    const Damage& damage = GetParam();
    const fs::path home = gravnor_test::FreshTestFolder("gravnor-saved-damaged");
    fs::copy(seed_, home, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::vector<std::pair<const SavedFile*, Bytes>> damaged;
    for (const SavedFile& file : kFiles) {
        const fs::path path = Account(home) / file.relative;
        Bytes bytes = ReadAll(path);
        damage.apply(bytes, file);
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
        EXPECT_EQ(
            Occurrences(run.output, " in " + path.string() + " is damaged; it is kept as " + kept.string()) +
                Occurrences(run.output, " in " + path.string() + " are damaged; they are kept as " + kept.string()),
            1u)
            << run.output;
        EXPECT_FALSE(fs::exists(path.string() + ".damaged-2"));
    }
    // The game wrote fresh ones where it saves at start.
    EXPECT_TRUE(fs::exists(Account(home) / "storage/gravnor%2Fprofile.dat"));
    EXPECT_TRUE(fs::exists(Account(home) / "local-service.db"));
    fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(Ways, SavedFilesDamaged, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             return gravnor_test::CaseName(info.param.what);
                         });

// A first start says nothing of the files it has not written yet.
TEST_F(SavedFilesGame, AFirstStartIsQuietAboutFilesNotYetWritten) {
    EXPECT_EQ(seedOutput_.find("Occurred Error"), std::string::npos) << seedOutput_;
    EXPECT_EQ(seedOutput_.find("FileRead() failed"), std::string::npos) << seedOutput_;
}

// A data home on a small tmpfs, full, then read-only, with the profile gone so that the start saves
// it: the game plays, says once which file it could not save and why, and keeps every other file
// whole; the service's records it cannot open leave it playing offline.
TEST_F(SavedFilesGame, AFullOrReadOnlyHomePlaysAndSaysOnceWhatWasNotSaved) {
    const fs::path home = gravnor_test::FreshTestFolder("gravnor-saved-small-home");
    if (::geteuid() != 0 || ::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=512k") != 0) {
        fs::remove_all(home);
        GTEST_SKIP() << "a tmpfs cannot be mounted here (it takes root)";
    }
    // The tmpfs goes with the test, however it ends.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> mounted(&home, [](const fs::path* at) {
        ::umount(at->c_str());
        fs::remove_all(*at);
    });
    fs::copy(seed_, home, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const fs::path profile = Account(home) / "storage/gravnor%2Fprofile.dat";
    fs::remove(profile);
    fs::remove(Account(home) / "lock");
    std::vector<std::pair<fs::path, Bytes>> whole;
    for (const char* relative :
         {"storage/gravnor%2Fprogress.bin", "storage/gravnor%2Finput.config", "local-service.db"})
        whole.emplace_back(Account(home) / relative, ReadAll(Account(home) / relative));
    {
        std::ofstream filler(home / "filler", std::ios::binary);
        const Bytes block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    struct Case {
        const char* what;
        std::vector<std::string> said;  // each said once
    };
    const std::string notSaved = "could not be saved to " + profile.string() + ": ";
    const Case cases[] = {
        {"full",
         {notSaved + "No space left on device", "local-service.db: cannot be read (", "the game plays offline"}},
        {"read-only",
         {"the account folder " + Account(home).string() + " cannot be written (Read-only file system)",
          notSaved + "the account's folder cannot be written"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string_view(c.what) == "read-only") {
            ASSERT_EQ(0, ::mount(nullptr, home.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr))
                << std::strerror(errno);
        }
        const gravnor_test::ChildRun run = Run(home);
        EXPECT_FALSE(run.hung);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        for (const std::string& line : c.said)
            EXPECT_EQ(Occurrences(run.output, line), 1u) << line << "\n" << run.output;
        EXPECT_FALSE(fs::exists(profile));
        for (const auto& [path, bytes] : whole) EXPECT_EQ(ReadAll(path), bytes) << path << " is not kept whole";
    }
}

}  // namespace
}  // namespace saved_files_test
