// The account and its file store: normalised names, atomic writes from many threads, damaged and
// unusable homes.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "account.h"
#include "file_store.h"
#include "shim/online/client.h"
#include "shim/online/whole_file.h"
#include "test_folder.h"

namespace shim::online {
namespace {
namespace fs = std::filesystem;

// A client of the file store only: the account under `data_root`, no service.
Config StoreConfig(const fs::path& data_root, const std::string& account = "player") { return {data_root, account}; }

// This is a view of the caller's string, not a copy, and without a terminating zero: "bindings"
// gives 8 bytes. A temporary made from a literal lives until the end of the full expression, so
// the span may go straight into a call but must not be kept in a variable.
std::span<const std::byte> Bytes(const std::string& text) { return std::as_bytes(std::span(text)); }

// The count that read_file answers becomes the length of the string, so 0 bytes read gives "". The
// buffer holds 64 bytes, which is why the tests that use this helper keep their stored texts
// short; larger files are read through a buffer of their own.
std::string ReadAll(Client& client, const std::string& name) {
    std::vector<std::byte> buffer(64);
    const int32_t n = client.read_file(name, buffer);
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
}

// googletest builds a new fixture for each test, so no test sees another's files. Clients are
// locals of the test bodies and are gone before TearDown removes the tree, also when an ASSERT
// ends the body early.
class TempRoot : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = gravnor_test::FreshTestFolder("gravnor-online");
    }
    void TearDown() override { fs::remove_all(root_); }
    // The data root lies one level below root_, which leaves room beside it for things that must
    // be outside the store, such as the victim file and the plain file that blocks a path.
    Config MakeConfig(const std::string& account = "player") const { return StoreConfig(root_ / "gravnor", account); }

    fs::path root_;
};

// The table fixes the order of the rules: case is lowered, backslashes become slashes and leading
// slashes go, and what is left must be made of proper parts. So "//profile.dat" becomes
// "profile.dat", "///" leaves nothing and is refused, and an empty part further in, as in "a//b",
// is refused and not repaired.
TEST(FileStoreNames, NormalisesOrRejects) {
    const struct {
        const char* given;
        const char* normalised;  // null: rejected
    } kCases[] = {
        {"GRAVNOR\\Input.Config", "gravnor/input.config"},
        {"//profile.dat", "profile.dat"},
        {"a/b/c.bin", "a/b/c.bin"},
        {"", nullptr},
        {"///", nullptr},
        {"a//b", nullptr},
        {"a/./b", nullptr},
        {"../escape", nullptr},
        {"dir/..", nullptr},
        {"with space", nullptr},
        {"colon:name", nullptr},
        {"star*", nullptr},
        {"tab\tname", nullptr},
        {"\xC3\xA9t\xC3\xA9", nullptr},
    };
    for (const auto& c : kCases) {
        const auto got = FileStore::normalise_name(c.given);
        if (c.normalised) {
            // An ASSERT, because the next line dereferences the optional.
            ASSERT_TRUE(got.has_value()) << c.given;
            EXPECT_EQ(*got, c.normalised);
        } else {
            EXPECT_FALSE(got.has_value()) << c.given;
        }
    }
    // The two sides of the length limit: 80 characters pass, 81 do not.
    EXPECT_TRUE(FileStore::normalise_name(std::string(80, 'a')).has_value());
    EXPECT_FALSE(FileStore::normalise_name(std::string(81, 'a')).has_value());
    // On disk the slash is written as %2F, so a name with folders in it is still one plain file
    // name.
    EXPECT_EQ(FileStore::disk_name("gravnor/input.config"), "gravnor%2Finput.config");
    EXPECT_EQ(FileStore::name_from_disk("gravnor%2Finput.config"), "gravnor/input.config");
    // The way back is strict: an escape cut short, or capitals that a normalised name cannot hold,
    // is no stored name. The capital F in %2F belongs to the escape and does pass.
    EXPECT_FALSE(FileStore::name_from_disk("bad%2").has_value());
    EXPECT_FALSE(FileStore::name_from_disk("UPPER").has_value());
}

TEST_F(TempRoot, FilesRoundTripAndAreListedByNormalisedName) {
    Client client;
    ASSERT_TRUE(client.start(MakeConfig()).ok);
    // Names are given here in one spelling and read or listed in another, so these checks pass
    // only if both sides normalise.
    EXPECT_TRUE(client.write_file("Gravnor/Input.config", Bytes("bindings")));
    EXPECT_TRUE(client.write_file("PROFILE.DAT", Bytes("p")));
    EXPECT_EQ(ReadAll(client, "gravnor/input.config"), "bindings");
    EXPECT_EQ(ReadAll(client, "missing"), "");

    ASSERT_EQ(client.file_count(), 2);
    int32_t size = 0;
    // The size comes back through the second argument; 8 is the length of "bindings". Valid
    // indexes run from 0 to file_count() - 1, and index 2, one past the end, gives an empty name.
    EXPECT_EQ(client.file_name_at(0, size), "gravnor/input.config");
    EXPECT_EQ(size, 8);
    EXPECT_EQ(client.file_name_at(1, size), "profile.dat");
    EXPECT_EQ(client.file_name_at(2, size), "");
    // The tolerance covers the time that passes between the write and this question.
    EXPECT_NEAR(client.file_time("profile.dat"), client.server_time(), 5);

    // Writing to a name that exists replaces its content, unlike a rename onto it, which is
    // refused.
    EXPECT_TRUE(client.write_file("profile.dat", Bytes("second")));
    EXPECT_EQ(ReadAll(client, "PROFILE.DAT"), "second");
    EXPECT_TRUE(client.delete_file("profile.dat"));
    // The first delete left nothing at the name, so the second has nothing to remove and says so.
    EXPECT_FALSE(client.delete_file("profile.dat"));
    EXPECT_EQ(client.file_count(), 1);
    EXPECT_FALSE(client.write_file("../outside", Bytes("x")));
    EXPECT_FALSE(fs::exists(root_ / "gravnor" / "accounts" / "outside"));
}

// A rename never replaces a file: a kept copy cannot be lost to a later one.
TEST_F(TempRoot, SizesAndRenamesNeverReplaceAFile) {
    Client client;
    ASSERT_TRUE(client.start(MakeConfig()).ok);
    ASSERT_TRUE(client.write_file("Save.bin", Bytes("first")));
    ASSERT_TRUE(client.write_file("save.bin.kept", Bytes("kept")));
    EXPECT_EQ(client.file_size("SAVE.BIN"), 5);
    // -1 stands both for a missing file and for a name that is refused, which keeps them apart
    // from an empty file of size 0.
    EXPECT_EQ(client.file_size("missing"), -1);
    EXPECT_EQ(client.file_size("../outside"), -1);

    // POSIX rename replaces an existing target without asking, so the refusal must be made on
    // purpose. Both files are read afterwards, since a false answer alone would not show that
    // neither was touched.
    EXPECT_FALSE(client.rename_file("save.bin", "save.bin.kept"));
    EXPECT_EQ(ReadAll(client, "save.bin"), "first");
    EXPECT_EQ(ReadAll(client, "save.bin.kept"), "kept");
    EXPECT_FALSE(client.rename_file("missing", "other"));
    EXPECT_FALSE(client.rename_file("save.bin", "../outside"));

    // With a free target the content moves: the old name then answers -1 and the new one holds the
    // bytes.
    EXPECT_TRUE(client.rename_file("SAVE.BIN", "save.bin.kept-2"));
    EXPECT_EQ(client.file_size("save.bin"), -1);
    EXPECT_EQ(ReadAll(client, "save.bin.kept-2"), "first");
}

// What lies at a stored name and is no file is told apart from a file and from nothing.
TEST_F(TempRoot, WhatIsNoFileIsSaidInWords) {
    Client client;
    ASSERT_TRUE(client.start(MakeConfig()).ok);
    ASSERT_TRUE(client.write_file("file.bin", Bytes("a file")));
    // file_path gives the place on disk of a stored name, which lets the test put things there
    // that the store itself would not make.
    fs::create_directory(client.file_path("folder.bin"));
    // Opening a pipe for reading normally blocks until a writer comes, so a check that simply
    // opened whatever it found could hang here.
    ASSERT_EQ(0, ::mkfifo(client.file_path("pipe.bin").c_str(), 0600));
    // An empty answer does not mean that a file exists: a missing file and a refused name give it
    // too. Words come only for something that is there and is of the wrong kind.
    const std::pair<const char*, const char*> cases[] = {
        {"file.bin", ""},
        {"missing.bin", ""},
        {"../outside", ""},
        {"FOLDER.BIN", "it is a directory"},
        {"pipe.bin", "it is not a regular file"},
    };
    for (const auto& [name, why] : cases) EXPECT_EQ(why, client.why_not_a_file(name)) << name;
}

TEST_F(TempRoot, FailedOrRefusedWriteLeavesThePreviousFile) {
    Client client;
    ASSERT_TRUE(client.start(MakeConfig()).ok);
    ASSERT_TRUE(client.write_file("save.bin", Bytes("old")));

    // One byte over the limit for a single file, the smallest size that must be refused.
    std::string too_big(FileStore::kMaxFileBytes + 1, 'x');
    EXPECT_FALSE(client.write_file("save.bin", Bytes(too_big)));
    EXPECT_EQ(ReadAll(client, "save.bin"), "old");

    // The temporary folder replaced by a plain file: the write cannot even start.
    const fs::path temporary = root_ / "gravnor" / "accounts" / "player" / "storage.tmp";
    // A file in place of the folder stops the write for any user. Taking away permissions would
    // not do, because root ignores them.
    fs::remove_all(temporary);
    std::ofstream(temporary) << "in the way";
    EXPECT_FALSE(client.write_file("save.bin", Bytes("new")));
    EXPECT_EQ(ReadAll(client, "save.bin"), "old");
}

// Damaged copies set aside do not count against the store's quota; every other file does.
TEST_F(TempRoot, TheQuotaCountsNoDamagedCopy) {
    Client client;
    ASSERT_TRUE(client.start(MakeConfig()).ok);
    const fs::path storage = root_ / "gravnor" / "accounts" / "player" / "storage";
    struct Case {
        const char* filler;  // a file of the whole quota's size beside the one written
        bool written;
    };
    // The three fillers have the same size, so the name alone decides. "other.bin" takes up the
    // whole quota and the 3 bytes of "new" no longer fit; the damaged copies, plain or numbered,
    // leave it free.
    const Case cases[] = {{"save.bin.damaged", true}, {"save.bin.damaged-7", true}, {"other.bin", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filler);
        std::ofstream(storage / c.filler).close();
        // Only the length is set and no data is written, so the third case also shows that the
        // quota goes by file length and not by the disk blocks in use.
        fs::resize_file(storage / c.filler, FileStore::kMaxTotalBytes);  // sparse: no disk is used
        std::string why;
        EXPECT_EQ(client.write_file("save.bin", Bytes("new"), &why), c.written) << why;
        EXPECT_EQ(why, c.written ? "" : "the store's quota of files is reached");
        // Without this the filler would still be there in the next case and its size could decide
        // the result.
        fs::remove(storage / c.filler);
    }
}

// No saved file's temporary file is opened through what lies at its name: a link planted there
// (by another user of the folder, say) is never followed, the file it points to keeps what it
// held, and the saved file is written whole, readable by its owner alone.
TEST_F(TempRoot, NoSavedFilesTemporaryNameFollowsALink) {
    const fs::path account = root_ / "gravnor" / "accounts" / "player";
    const fs::path victim = root_ / "victim.txt";
    struct Case {
        const char* what;
        fs::path saved;      // the file written
        fs::path temporary;  // its temporary name, where the link is planted
        std::function<bool()> write;
    };
    // One client serves the whole table, and the order of the cases matters: the first starts it,
    // and the second writes to the store of the account that is then running.
    Client client;
    const Case cases[] = {
        {"the account's identity", account / "account.txt", account / "account.txt.tmp",
         [&] { return client.start(MakeConfig()).ok; }},
        {"a file of the store", account / "storage" / "save.bin", account / "storage.tmp" / "save.bin",
         [&] { return client.write_file("save.bin", Bytes("saved")); }},
        {"a whole file anywhere", root_ / "replay.inf", root_ / "replay.inf.tmp",
         [&] { return write_whole_file(root_ / "replay.inf", Bytes("saved")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(victim) << "the victim's own";
        // The victim gets mode 0744, which differs from the 0600 expected of a saved file. If the
        // link itself were moved into place, the permission check below would read the victim's
        // mode and fail.
        fs::permissions(victim, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        // In the first case the account has not been made yet, so the folder for the link must be
        // created here; where the folder exists this does nothing.
        fs::create_directories(c.temporary.parent_path());
        fs::create_symlink(victim, c.temporary);
        ASSERT_TRUE(c.write());
        std::ifstream kept(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the victim's own");
        // symlink_status looks at the name itself. A plain status would follow a link left at the
        // saved name and report the victim as a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.saved)));
        EXPECT_GT(fs::file_size(c.saved), 0u);
        EXPECT_EQ(fs::status(c.saved).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        // Asked through symlink_status, so that a link left behind would count even if its target
        // were gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.temporary))) << "no temporary file is left";
    }
}

// Four threads write the same name eight times, with 4096 bytes of one letter each. Which letter
// wins is open; the test asks only that the file in the end comes from a single write.
TEST_F(TempRoot, WritersOnSeveralThreadsEachLeaveAWholeFile) {
    Client client;
    ASSERT_TRUE(client.start(MakeConfig()).ok);
    std::vector<std::thread> writers;
    for (char fill : {'a', 'b', 'c', 'd'}) {
        writers.emplace_back([&client, fill] {
            const std::string text(4096, fill);
            for (int i = 0; i < 8; ++i) EXPECT_TRUE(client.write_file("shared.bin", Bytes(text)));
        });
    }
    for (std::thread& writer : writers) writer.join();
    // The buffer is twice the size of one write, so content that had been appended would show as a
    // count above 4096.
    std::vector<std::byte> buffer(8192);
    ASSERT_EQ(client.read_file("shared.bin", buffer), 4096);
    // Comparing with the first byte finds a mix of two writers without knowing which came last.
    for (size_t i = 1; i < 4096; ++i) ASSERT_EQ(buffer[i], buffer[0]) << i;
    EXPECT_EQ(client.file_count(), 1);
}

TEST_F(TempRoot, AccountIsMadeOnceAndHeldByOneGame) {
    OnlineId first_id = 0;
    {
        // The inner scope ends the life of the first client, which gives up its hold on the
        // account; `again` could not start on it otherwise.
        Client client;
        ASSERT_TRUE(client.start(MakeConfig("alice")).ok);
        first_id = client.self_id();
        EXPECT_TRUE(is_user_id(first_id));
        EXPECT_EQ(client.persona_name(), "alice");

        // The second client lives in the same process, so the hold must work between two clients
        // there too. A lock owned by the process, as fcntl's record locks are, would let it
        // through.
        Client second;
        const InitResult busy = second.start(MakeConfig("alice"));
        EXPECT_FALSE(busy.ok);
        EXPECT_NE(busy.message.find("in use by another running game"), std::string::npos);
    }
    Client again;
    ASSERT_TRUE(again.start(MakeConfig("alice")).ok);
    // The same id after a new start shows that it was read back from the folder and not made
    // again.
    EXPECT_EQ(again.self_id(), first_id);
    const auto mode = fs::status(root_ / "gravnor" / "accounts" / "alice").permissions();
    // Mode 0700: other users can neither list nor enter the account's folder.
    EXPECT_EQ(mode & fs::perms::all, fs::perms::owner_all);
}

// A bad account name is an error of the caller and start refuses it, whereas a place that cannot
// be used still gives a running client with a warning.
TEST_F(TempRoot, BadNamesFailStart) {
    Client client;
    EXPECT_FALSE(client.start(MakeConfig("no/slash")).ok);
    EXPECT_FALSE(client.start(MakeConfig(std::string(32, 'a'))).ok);
    EXPECT_FALSE(client.is_running());
}

// A damaged account file is kept under another name beside a new account, and the warning
// names both and what to do; the next start reads the new account without a word.
TEST_F(TempRoot, DamagedAccountFilesAreKeptBesideANewAccount) {
    const fs::path folder = root_ / "gravnor" / "accounts" / "bob";
    const fs::path identity = folder / "account.txt";
    // The order of the cases matters. They share one folder and the copies stay in it, so the
    // first takes the plain name account.txt.damaged and the later ones get -2 and -3.
    const struct {
        const char* text;
        const char* damage;
        const char* kept;
    } kCases[] = {
        {"", "account.txt:0: empty file", "account.txt.damaged"},
        {"gravnor-account 1\nid 12\nname bob\n", "account.txt:2: id is not a user id", "account.txt.damaged-2"},
        {"\x89PNG\r\n\x1a\n\x01\x02", "account.txt:1: expected 'gravnor-account 1'", "account.txt.damaged-3"},
    };
    for (const auto& c : kCases) {
        fs::create_directories(folder);
        // From the second case on, this overwrites the good account file that the case before left
        // behind.
        std::ofstream(identity, std::ios::binary | std::ios::trunc) << c.text;
        Client client;
        const InitResult result = client.start(MakeConfig("bob"));
        ASSERT_TRUE(result.ok) << result.message;
        // Exactly one warning, and an ASSERT, because the next line takes the first element.
        ASSERT_EQ(result.warnings.size(), 1u) << c.damage;
        const std::string& warning = result.warnings[0];
        EXPECT_NE(warning.find(identity.string() + " is damaged (" + c.damage + ")"), std::string::npos) << warning;
        EXPECT_NE(warning.find("kept as " + (folder / c.kept).string()), std::string::npos) << warning;
        EXPECT_NE(warning.find("rename it back to account.txt"), std::string::npos) << warning;
        std::ifstream kept(folder / c.kept, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.text);
        EXPECT_TRUE(is_user_id(client.self_id()));
        EXPECT_TRUE(client.write_file("save.bin", Bytes("kept")));
        const OnlineId made = client.self_id();
        // `client` is still in scope, so it has to let go of the account here; otherwise the next
        // start would find it in use.
        client.stop();

        Client again;
        const InitResult second = again.start(MakeConfig("bob"));
        ASSERT_TRUE(second.ok);
        // The message after << is evaluated only when the check fails, and then there is at least
        // one warning to index.
        EXPECT_TRUE(second.warnings.empty()) << second.warnings[0];
        EXPECT_EQ(again.self_id(), made);
        EXPECT_EQ(ReadAll(again, "save.bin"), "kept");
    }
}

// Whatever stands where the account file should be, or no usable folder at all: the game
// still starts, on an account for this run, and is told why and what to do.
TEST_F(TempRoot, AnUnusableAccountPlaceStartsATemporaryAccountWithAWarning) {
    const fs::path folder = root_ / "gravnor" / "accounts" / "player";
    // create_directories makes account.txt itself a folder, which is what the start then finds in
    // place of the file.
    fs::create_directories(folder / "account.txt");
    Client client;
    InitResult result = client.start(MakeConfig());
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find((folder / "account.txt").string() + " is a folder, not the account file"),
              std::string::npos)
        << result.warnings[0];
    EXPECT_NE(result.warnings[0].find("temporary account"), std::string::npos);
    // What stood in the way is left as it was, and the temporary account can still save while it
    // runs.
    EXPECT_TRUE(fs::is_directory(folder / "account.txt"));
    EXPECT_TRUE(is_user_id(client.self_id()));
    EXPECT_TRUE(client.write_file("save.bin", Bytes("x")));
    client.stop();

    // The data root below a plain file: no folder can be made, nothing is saved.
    fs::create_directories(root_);
    std::ofstream(root_ / "plain") << "file";
    // No folder can be made below a plain file, not even by root, so this start has nowhere to
    // save. The same client is started again after its stop.
    result = client.start(StoreConfig(root_ / "plain" / "gravnor"));
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("cannot be made"), std::string::npos) << result.warnings[0];
    EXPECT_NE(result.warnings[0].find("without saving"), std::string::npos);
    EXPECT_FALSE(client.write_file("save.bin", Bytes("x")));
    EXPECT_EQ(client.file_count(), 0);
    client.stop();

    // No home at all: nothing is read from or written to the working folder.
    const fs::path working = fs::current_path();
    // With an empty data root, paths built from it would be relative and land in the working
    // folder. The test therefore moves into a new, empty one, and anything written there would
    // show in the is_empty check below.
    fs::create_directories(root_ / "cwd");
    fs::current_path(root_ / "cwd");
    testing::internal::CaptureStderr();
    result = client.start(StoreConfig(fs::path()));
    const std::string told = testing::internal::GetCapturedStderr();
    // The old working folder comes back before the first ASSERT. If one failed earlier, the
    // process would stay in a folder that TearDown removes, and later tests would run from there.
    fs::current_path(working);
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("no home folder"), std::string::npos) << result.warnings[0];
    EXPECT_FALSE(client.write_file("save.bin", Bytes("x")));
    EXPECT_TRUE(client.file_path("save.bin").empty());
    EXPECT_TRUE(fs::is_empty(root_ / "cwd"));
    // The whole captured text is compared, so the warning must be printed exactly once and with
    // nothing else.
    EXPECT_EQ(told, "online: " + result.warnings[0] + "\n") << "the player reads the warning on standard error";
}

// A home that cannot be written (the start runs as an unprivileged user in a child process,
// so that permissions hold): the account and its saved files are read, nothing is written, and
// the warning says so.
TEST_F(TempRoot, AReadOnlyHomeRunsWithoutSaving) {
    constexpr uid_t kNobody = 65534;
    OnlineId id = 0;
    {
        // The scope closes the client before the permissions change, so the child finds a finished
        // account that no one holds.
        Client client;
        ASSERT_TRUE(client.start(MakeConfig()).ok);
        ASSERT_TRUE(client.write_file("save.bin", Bytes("progress")));
        id = client.self_id();
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_)) {
        const bool folder = entry.is_directory();
        // Folders keep read and search permission, so this walk can still go down into them after
        // the change, and the child can reach the files; without write permission nothing can be
        // created or removed there.
        fs::permissions(entry.path(), folder ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_read);
        // Root is not bound by permission bits, so under root the files go to the user that the
        // child switches to, and the owner bits then apply to it.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0);
        }
    }
    if (::geteuid() == 0) {
        // The walk above visits what is inside root_ but not root_ itself.
        ASSERT_EQ(::chown(root_.c_str(), kNobody, kNobody), 0);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, since after setuid the process no longer has the right to change
        // it. The child leaves through _exit at each point, so it does not run TearDown or the
        // rest of the test program.
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(10);
        Client client;
        const InitResult result = client.start(MakeConfig());
        if (!result.ok) ::_exit(11);
        // The size is tested first, so warnings[0] is not touched when the list is empty.
        if (result.warnings.size() != 1 || result.warnings[0].find("cannot be written") == std::string::npos ||
            result.warnings[0].find("without saving") == std::string::npos)
            ::_exit(12);
        if (client.self_id() != id) ::_exit(13);
        if (ReadAll(client, "save.bin") != "progress") ::_exit(14);
        // Either call succeeding is a failure: a read-only home must refuse deletes as well as
        // writes.
        if (client.write_file("save.bin", Bytes("lost")) || client.delete_file("save.bin")) ::_exit(15);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The permissions come back before the child's answer is judged, because without write
    // permission on the folders an ordinary user's TearDown could not remove the tree.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_))
        fs::permissions(entry.path(), fs::perms::owner_all);
    // WEXITSTATUS means something only after a normal exit; a child ended by a signal fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 no user switch, 11 refused, 12 warning, 13 id, 14 read, 15 written";
    std::ifstream save(root_ / "gravnor" / "accounts" / "player" / "storage" / "save.bin");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(save), {}), "progress");
}

TEST_F(TempRoot, ConfigReadsTheEnvironment) {
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    ::setenv("GRAVNOR_ACCOUNT", "carol", 1);
    const Config config = Config::from_environment();
    // EXPECT and not ASSERT, so that a failure still reaches the unsetenv calls and the values do
    // not leak into later tests.
    EXPECT_EQ(config.data_root, root_ / "gravnor");
    EXPECT_EQ(config.account, "carol");
    ::unsetenv("GRAVNOR_ACCOUNT");
    ::unsetenv("XDG_DATA_HOME");
}

// Without HOME (or with a relative one, or a relative XDG_DATA_HOME) the home comes from the
// password database, never from the working folder.
TEST_F(TempRoot, TheHomeComesFromThePasswordDatabaseWhenHomeIsUnset) {
    const char* saved = std::getenv("HOME");
    // The text is copied because changing the environment may invalidate the pointer from getenv.
    // After that, `saved` serves only to tell whether HOME was set.
    const std::string home = saved ? saved : "";
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // Built before Config is asked: getpwuid may reuse its storage, so a lookup of its own inside
    // from_environment could overwrite `entry`.
    const fs::path expected = fs::path(entry->pw_dir) / ".local" / "share" / "gravnor";
    ::unsetenv("HOME");
    // This check needs XDG_DATA_HOME to be unset, since an absolute value there decides the data
    // root.
    EXPECT_EQ(Config::from_environment().data_root, expected);
    ::setenv("HOME", "relative/home", 1);
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(Config::from_environment().data_root, expected);
    ::unsetenv("XDG_DATA_HOME");
    // An unset HOME is put back as unset and not as an empty string.
    if (saved) {
        ::setenv("HOME", home.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

}  // namespace
}  // namespace shim::online
