// The account's statistics and achievements in real temporary account folders: records.txt read at
// start and written back whole, damaged files kept beside a fresh one, unreadable ones left alone,
// the API's limits, the order of what a store tells, and the mirror reaching the service's table
// in local mode.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "shim/online/client.h"
#include "test_folder.h"
#include "unprivileged.h"

namespace shim::online::records_test {
namespace {
namespace fs = std::filesystem;
using gravnor_test::ReadWholeFile;

// Runs a real Client against a temporary account folder and compares what its calls return, warn
// and deliver with the bytes left on disk. The fixture gives each test a fresh folder, and Start
// stops and restarts the one client on it, so a second run has to get its records back from the
// file. Changes made with set_stat and set_achievement reach records.txt at store_stats, and the
// events of a store come out when Deliver runs the callbacks. The tests at the end switch to the
// local service, which keeps a database in the same folder; the last one opens it with SQLite
// after the client has stopped.
constexpr const char* kHeader = "gravnor-records 1\n";

// `count` distinct lines of one kind: "stat s0 0", "stat s1 1", ...
std::string Lines(const std::string& kind, int count) {
    // Lines("ach", 2) gives "ach s0 0\nach s1 1\n". The names must differ, or a long list would
    // break the rule against duplicates before it reached the limit on the count.
    std::string text;
    for (int i = 0; i < count; ++i) text += kind + " s" + std::to_string(i) + " " + std::to_string(i) + "\n";
    return text;
}

class LocalRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = gravnor_test::FreshTestFolder("gravnor-records");
        // The folder is made here and not left to the client, because tests put their own
        // records.txt in it before the first start.
        fs::create_directories(Folder());
    }
    void TearDown() override {
        // The client stops first, so that it is no longer at work in the folder that is about to
        // be removed.
        client_.stop();
        std::error_code ec;
        // A test may end without a records.txt, or with one whose permissions were taken away. The
        // error code takes the failure that would otherwise be thrown here.
        fs::permissions(Records(), fs::perms::owner_all, ec);
        fs::remove_all(root_);
    }

    // An account with its files and no service.
    Config FilesOnly() const { return Config(root_ / "data", "player"); }
    // This path has to agree with FilesOnly: the data folder and the account name "player" given
    // there decide where the client looks.
    fs::path Folder() const { return root_ / "data" / "accounts" / "player"; }
    fs::path Records() const { return Folder() / "records.txt"; }

    InitResult Start(const Config& config) {
        // Stopping first lets a test call Start again as a restart. A failed start is reported but
        // does not end the test, and the result goes back to the caller for its warnings.
        client_.stop();
        InitResult started = client_.start(config);
        EXPECT_TRUE(started.ok) << started.message;
        return started;
    }

    // What run_callbacks delivers of the statistics events, one line each.
    std::vector<std::string> Deliver() {
        // The three handlers write into one list, so the order between events of different types
        // shows as well as their number. A successful load for this account reads "loaded 1 self".
        std::vector<std::string> lines;
        const auto add = [&](std::string line) { lines.push_back(std::move(line)); };
        const SubscriptionId loaded = client_.subscribe<StatsLoaded>([&](const StatsLoaded& e) {
            add("loaded " + std::to_string(static_cast<int>(e.result)) + (e.user == client_.self_id() ? " self" : ""));
        });
        const SubscriptionId stored = client_.subscribe<StatsStored>(
            [&](const StatsStored& e) { add("stored " + std::to_string(static_cast<int>(e.result))); });
        const SubscriptionId achieved = client_.subscribe<AchievementStored>(
            [&](const AchievementStored& e) { add("achievement " + std::to_string(e.app_id) + " " + e.name); });
        client_.run_callbacks();
        // The handlers hold references to `lines`, which ends with this call, so they must not
        // stay subscribed after it.
        for (SubscriptionId id : {loaded, stored, achieved}) client_.unsubscribe(id);
        return lines;
    }

    fs::path root_;
    Client client_;
};

TEST_F(LocalRecordsTest, RecordsSurviveARestartThroughTheFile) {
    Start(FilesOnly());
    // 99 is a value the client would not give by itself, so reading 0 afterwards shows that
    // get_stat wrote to it.
    int32_t value = 99;
    EXPECT_TRUE(client_.get_stat("wins", value));
    EXPECT_EQ(value, 0) << "a name never set reads 0";
    EXPECT_TRUE(client_.set_stat("wins", 7));
    // The two ends of the 32-bit range have to survive being written as decimal text and parsed
    // again.
    EXPECT_TRUE(client_.set_stat("rank_delta", INT32_MIN));
    EXPECT_TRUE(client_.set_stat("best", INT32_MAX));
    EXPECT_TRUE(client_.set_achievement("first_win"));
    EXPECT_TRUE(client_.set_achievement("gone"));
    // Unlocked and cleared before the store, "gone" must leave no trace in the file or in the next
    // run.
    EXPECT_TRUE(client_.clear_achievement("gone"));
    EXPECT_FALSE(fs::exists(Records())) << "nothing is written before a store";
    ASSERT_TRUE(client_.store_stats());
    const uint32_t unlocked = client_.server_time();

    const std::string text = ReadWholeFile(Records());
    // Statistics are written in the order of their names and not of the calls: wins, rank_delta
    // and best were set in that order and come out reversed. The comparison stops before the
    // unlock time, which differs from run to run.
    EXPECT_TRUE(text.starts_with(std::string(kHeader) + "stat best 2147483647\nstat rank_delta -2147483648\n"
                                                        "stat wins 7\nach first_win "))
        << text;
    // Owner read and write alone is mode 0600, so other users of the machine cannot read the
    // records.
    EXPECT_EQ(fs::status(Records()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(Folder() / "records.txt.tmp"));

    const InitResult again = Start(FilesOnly());
    // What the client wrote itself must pass its own reader without a warning.
    EXPECT_TRUE(again.warnings.empty());
    EXPECT_TRUE(client_.get_stat("rank_delta", value));
    EXPECT_EQ(value, INT32_MIN);
    EXPECT_TRUE(client_.get_stat("wins", value));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(client_.achievement_unlocked("first_win"));
    EXPECT_FALSE(client_.achievement_unlocked("gone"));
    // Unlocking again keeps the first time.
    EXPECT_TRUE(client_.set_achievement("first_win"));
    ASSERT_TRUE(client_.store_stats());
    const std::string line = "ach first_win " + std::to_string(unlocked);
    EXPECT_NE(ReadWholeFile(Records()).find(line), std::string::npos) << ReadWholeFile(Records());
}

TEST_F(LocalRecordsTest, DamagedFileIsKeptBesideAFreshOne) {
    struct Case {
        const char* what;
        std::string text;
        const char* message;  // the part of the warning that says what is wrong, with its line
    };
    const std::string name64(64, 'n');
    const std::vector<Case> cases = {
        {"empty", "", "records.txt:1: expected 'gravnor-records 1'"},
        {"bad header", "gravnor-records 2\nstat a 1\n", "records.txt:1: expected 'gravnor-records 1'"},
        {"unknown line", std::string(kHeader) + "stat a 1\nscore a 1\n", "records.txt:3: expected 'stat NAME VALUE'"},
        {"blank line", std::string(kHeader) + "\nstat a 1\n", "records.txt:2:"},
        {"double space", std::string(kHeader) + "stat  a 1\n", "records.txt:2:"},
        {"long name", std::string(kHeader) + "stat " + name64 + " 1\nstat " + name64 + "x 1\n",
         "records.txt:3: expected a name of 1 to 64 bytes"},
        {"bad byte in name", std::string(kHeader) + "ach caf\xc3\xa9 1\n", "records.txt:2: expected a name"},
        {"duplicate stat", std::string(kHeader) + "stat a 1\nach a 2\nstat a 3\n",
         "records.txt:4: expected a statistic not listed before"},
        {"duplicate achievement", std::string(kHeader) + "ach a 1\nach a 2\n",
         "records.txt:3: expected an achievement not listed before"},
        {"257 statistics", kHeader + Lines("stat", 257), "records.txt:258: expected at most 256 statistics"},
        {"257 achievements", kHeader + Lines("ach", 257), "records.txt:258: expected at most 256 achievements"},
        {"number too large", std::string(kHeader) + "stat a 2147483648\n", "records.txt:2: expected a whole number"},
        {"number not a number", std::string(kHeader) + "stat a 1x\n", "records.txt:2: expected a whole number"},
        {"minus alone", std::string(kHeader) + "stat a -\n", "records.txt:2: expected a whole number"},
        {"negative seconds", std::string(kHeader) + "ach a -1\n", "records.txt:2: expected unlock seconds"},
        {"seconds past 32 bits", std::string(kHeader) + "ach a 4294967296\n", "records.txt:2: expected unlock seconds"},
        {"windows line ends", std::string("gravnor-records 1\r\nstat a 1\r\n"), "records.txt:1:"},
        {"too large", kHeader + std::string(70000, '#'), "records.txt:0: expected at most 65536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a new folder the copy kept by the case before would still hold the name
        // records.txt.damaged, and this case's copy would get another one.
        fs::remove_all(Folder());
        fs::create_directories(Folder());
        // Binary mode keeps bytes such as "\r\n" as they are. The unnamed stream closes at the end
        // of the statement, so the text is on disk before the client starts.
        std::ofstream(Records(), std::ios::binary) << c.text;

        const InitResult started = Start(FilesOnly());
        ASSERT_EQ(started.warnings.size(), 1u);
        const std::string& warning = started.warnings[0];
        EXPECT_NE(warning.find(c.message), std::string::npos) << warning;
        EXPECT_NE(warning.find("kept as " + (Folder() / "records.txt.damaged").string()), std::string::npos) << warning;
        EXPECT_NE(warning.find("rename it back to records.txt"), std::string::npos) << warning;
        EXPECT_EQ(ReadWholeFile(Folder() / "records.txt.damaged"), c.text);
        // The fresh file is there right after the start, with the header alone, and does not wait
        // for a store.
        EXPECT_EQ(ReadWholeFile(Records()), kHeader);

        // The client starts empty and works.
        int32_t value = -1;
        // Some cases have a good "stat a 1" before the bad line. Reading 0 shows that a damaged
        // file is dropped whole and not kept up to the damage.
        EXPECT_TRUE(client_.get_stat("a", value));
        EXPECT_EQ(value, 0);
        EXPECT_FALSE(client_.achievement_unlocked("a"));
        EXPECT_TRUE(client_.set_stat("a", 5));
        EXPECT_TRUE(client_.store_stats());
        EXPECT_EQ(ReadWholeFile(Records()), std::string(kHeader) + "stat a 5\n");
    }
}

TEST_F(LocalRecordsTest, EachDamagedFileTakesTheFirstFreeName) {
    // Suffixes count from 2 and gaps are filled. With the plain name and -3 taken, the first
    // damaged file becomes -2 and the second, finding -2 and -3 taken, becomes -4.
    std::ofstream(Folder() / "records.txt.damaged") << "older";
    std::ofstream(Folder() / "records.txt.damaged-3") << "oldest";
    std::ofstream(Records()) << "first damage";
    EXPECT_NE(Start(FilesOnly()).warnings.at(0).find("records.txt.damaged-2"), std::string::npos);
    client_.stop();
    // The first start left a fresh records.txt in place, and opening it for writing here empties
    // it before the second damage goes in.
    std::ofstream(Records()) << "second damage";
    EXPECT_NE(Start(FilesOnly()).warnings.at(0).find("records.txt.damaged-4"), std::string::npos);

    EXPECT_EQ(ReadWholeFile(Folder() / "records.txt.damaged"), "older");
    EXPECT_EQ(ReadWholeFile(Folder() / "records.txt.damaged-2"), "first damage");
    EXPECT_EQ(ReadWholeFile(Folder() / "records.txt.damaged-3"), "oldest");
    EXPECT_EQ(ReadWholeFile(Folder() / "records.txt.damaged-4"), "second damage");
}

// A records file the client cannot read is never written over in that run: the store fails, says
// so, and the file is as it was.
TEST_F(LocalRecordsTest, UnreadableFileIsNotWrittenOver) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*make)(const fs::path& records);
    };
    const std::vector<Case> cases = {
        {"a folder", [](const fs::path& records) { fs::create_directories(records / "inside"); }},
        {"no read permission",
         [](const fs::path& records) {
             // The content goes in before the permissions are taken away, as the file could not be
             // opened for writing afterwards.
             std::ofstream(records) << kHeader << "stat wins 40\n";
             fs::permissions(records, fs::perms::none);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Permission bits do not stop the superuser: the client would read the file and the case
        // would fail for no reason. The folder case still runs.
        if (std::string(c.what) == "no read permission" && ::geteuid() == 0) {
            std::cout << "skipped '" << c.what << "': the superuser reads every file\n";
            continue;
        }
        client_.stop();
        fs::remove_all(Folder());
        fs::create_directories(Folder());
        c.make(Records());
        // Asking for the status needs access to the folder and not to the file, so it works even
        // with no permissions on records.txt.
        const fs::file_status before = fs::status(Records());

        const InitResult started = Start(FilesOnly());
        ASSERT_EQ(started.warnings.size(), 1u);
        EXPECT_NE(started.warnings[0].find("not saved during this run"), std::string::npos) << started.warnings[0];
        std::vector<std::string> warnings;
        // The hook is set after the start, so the list holds what the store says and not the
        // warning already returned by Start.
        client_.set_warning_hook([&](int, std::string_view text) { warnings.emplace_back(text); });
        // The change is accepted in memory. The store is what fails, and it does so both in its
        // return value and in the event "stored 2".
        EXPECT_TRUE(client_.set_stat("wins", 1));
        EXPECT_FALSE(client_.store_stats());
        EXPECT_EQ(Deliver(), std::vector<std::string>{"stored 2"});
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("not written over"), std::string::npos) << warnings[0];

        const fs::file_status after = fs::status(Records());
        EXPECT_EQ(after.type(), before.type());
        EXPECT_EQ(after.permissions(), before.permissions());
        EXPECT_FALSE(fs::exists(Folder() / "records.txt.damaged"));
        // The permissions have to come back before the test can read the file itself.
        fs::permissions(Records(), fs::perms::owner_all);
        if (fs::is_regular_file(Records())) {
            // The value is still 40: the 1 set during this run never reached the file.
            EXPECT_EQ(ReadWholeFile(Records()), std::string(kHeader) + "stat wins 40\n");
        }
    }
}

TEST_F(LocalRecordsTest, NamesAndCountsHaveLimits) {
    Start(FilesOnly());
    int32_t value = 0;
    // A name is 1 to 64 bytes, each printable ASCII and no space. The list breaks this by length
    // at both ends, then with a space, a control byte, 0x7f and bytes above it.
    for (const std::string& bad : {std::string(), std::string(65, 'x'), std::string("two words"), std::string("tab\t"),
                                   std::string("del\x7f"), std::string("caf\xc3\xa9")}) {
        SCOPED_TRACE(bad);
        // A bad name is refused even for reading, unlike a good name that was never set, which
        // reads 0 with success.
        EXPECT_FALSE(client_.get_stat(bad, value));
        EXPECT_FALSE(client_.set_stat(bad, 1));
        EXPECT_FALSE(client_.set_achievement(bad));
        EXPECT_FALSE(client_.achievement_unlocked(bad));
        EXPECT_FALSE(client_.clear_achievement(bad));
    }
    // '~' is 0x7e, the last byte allowed, and the name has the full length. It also counts as the
    // first of the 256 statistics.
    EXPECT_TRUE(client_.set_stat(std::string(64, '~'), 1));

    // Starting at 1 adds 255 names, which with the one above makes exactly 256.
    for (int i = 1; i < 256; ++i) ASSERT_TRUE(client_.set_stat("s" + std::to_string(i), i));
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(client_.set_achievement("a" + std::to_string(i)));
    EXPECT_FALSE(client_.set_stat("one_more", 1));
    EXPECT_FALSE(client_.set_achievement("one_more"));
    EXPECT_TRUE(client_.get_stat("one_more", value)) << "reading a new name is no new name";
    EXPECT_TRUE(client_.set_stat("s1", -1)) << "a set name changes at the limit";
    EXPECT_TRUE(client_.set_achievement("a0"));
    // A cleared achievement makes room for another.
    EXPECT_TRUE(client_.clear_achievement("a0"));
    EXPECT_TRUE(client_.set_achievement("one_more"));

    // What the limits let in is read back whole.
    ASSERT_TRUE(client_.store_stats());
    // The reader's limits match those of the calls, so a file filled to the limit must load
    // without being taken for damaged.
    EXPECT_TRUE(Start(FilesOnly()).warnings.empty());
    EXPECT_TRUE(client_.get_stat("s1", value));
    EXPECT_EQ(value, -1);
    EXPECT_TRUE(client_.achievement_unlocked("one_more"));

    // Without a running client every call says no.
    client_.stop();
    EXPECT_FALSE(client_.request_stats());
    EXPECT_FALSE(client_.set_stat("s1", 1));
    EXPECT_FALSE(client_.store_stats());
}

TEST_F(LocalRecordsTest, StoreTellsTheStoreThenEachNewAchievementInOrder) {
    Start(FilesOnly());
    EXPECT_TRUE(client_.request_stats());
    // The names are unlocked against the alphabet, so that an order by name could not pass for the
    // order of unlocking.
    EXPECT_TRUE(client_.set_achievement("zeta"));
    EXPECT_TRUE(client_.set_achievement("alpha"));
    // An achievement cleared again before the store is not announced.
    EXPECT_TRUE(client_.set_achievement("dropped"));
    EXPECT_TRUE(client_.clear_achievement("dropped"));
    EXPECT_TRUE(client_.set_stat("wins", 1));
    EXPECT_TRUE(client_.store_stats());
    EXPECT_EQ(Deliver(),
              (std::vector<std::string>{"loaded 1 self", "stored 1", "achievement 1 zeta", "achievement 1 alpha"}));

    // Each achievement is told once: a second store has none, unlocking again adds none.
    EXPECT_TRUE(client_.set_achievement("zeta"));
    // Both stores happen before one delivery. The first announces no achievement, because zeta was
    // already unlocked, and the second announces omega alone.
    EXPECT_TRUE(client_.store_stats());
    EXPECT_TRUE(client_.set_achievement("omega"));
    EXPECT_TRUE(client_.store_stats());
    EXPECT_EQ(Deliver(), (std::vector<std::string>{"stored 1", "stored 1", "achievement 1 omega"}));
    EXPECT_TRUE(Deliver().empty());
}

// Local mode on records the game cannot write (a read-only local-service.db): the game plays
// offline, and one line names the file and the system's reason. Run as a user without privileges,
// so that the permissions hold.
TEST_F(LocalRecordsTest, LocalServiceRecordsThatCannotBeWrittenPlayOfflineSayingWhy) {
    // A boards file with nothing but its header is enough for the local service to start and sign
    // the account in.
    std::ofstream(root_ / "boards.txt") << "gravnor-boards 1\n";
    Config config = FilesOnly();
    config.service = Config::kLocalService;
    config.boards_file = root_ / "boards.txt";
    // This first start, with full rights, creates the database that is then made read-only.
    Start(config);
    ASSERT_TRUE(client_.signed_in());
    client_.stop();
    const fs::path database = Folder() / "local-service.db";
    fs::permissions(database, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(gravnor_test::GiveToUnprivilegedUser(root_));

    // The run is gathered into one text, so the exact comparison below also fails on a refused
    // start, a sign-in or a second warning.
    const std::string said = gravnor_test::RunUnprivileged([&] {
        Client client;
        const InitResult started = client.start(config);
        std::string lines = started.ok ? "" : "not started: " + started.message + "\n";
        if (client.signed_in()) lines += "signed in\n";
        for (const std::string& warning : started.warnings) lines += warning + "\n";
        client.stop();
        return lines;
    });
    fs::permissions(database, fs::perms::owner_all);
    EXPECT_EQ(said, database.string() + ": cannot be written (Permission denied); the game plays offline.\n");
}

// Local mode: the service core in the game keeps the mirror in the account's local-service.db.
TEST_F(LocalRecordsTest, ChangedStatisticsReachTheServiceMirror) {
    std::ofstream(root_ / "boards.txt") << "gravnor-boards 1\n";
    // These values are the baseline a change is measured against: loaded goes from 3 to 4 and is
    // sent, while kept is set to the 9 it already has.
    std::ofstream(Records()) << kHeader << "stat loaded 3\nstat kept 9\n";
    Config config = FilesOnly();
    config.service = Config::kLocalService;
    config.boards_file = root_ / "boards.txt";
    Start(config);
    ASSERT_TRUE(client_.signed_in());
    const OnlineId self = client_.self_id();

    // 70 changed statistics take two messages; an unchanged loaded one is not sent.
    for (int i = 0; i < 70; ++i) ASSERT_TRUE(client_.set_stat("s" + std::to_string(i), i));
    EXPECT_TRUE(client_.set_stat("loaded", 4));
    EXPECT_TRUE(client_.set_stat("kept", 9));
    ASSERT_TRUE(client_.store_stats());
    client_.run_callbacks();  // the frame's end hands the link what was sent
    // A later store must replace the value already mirrored, here 0 by -5.
    EXPECT_TRUE(client_.set_stat("s0", -5));
    ASSERT_TRUE(client_.store_stats());
    // Without this call the second store's message would not be handed to the link before the
    // client stops.
    client_.run_callbacks();
    client_.stop();

    sqlite3* db = nullptr;
    // Opened read-only, SQLite does not create a missing database, so its absence fails here
    // instead of showing as an empty table.
    ASSERT_EQ(sqlite3_open_v2((Folder() / "local-service.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT user, name, value FROM stats", -1, &query, nullptr), SQLITE_OK);
    std::map<std::string, int64_t> mirror;
    while (sqlite3_step(query) == SQLITE_ROW) {
        EXPECT_EQ(static_cast<OnlineId>(sqlite3_column_int64(query, 0)), self);
        // SQLite's text pointer holds only until the next step, so the name is copied into the
        // map's key at once.
        mirror[reinterpret_cast<const char*>(sqlite3_column_text(query, 1))] = sqlite3_column_int64(query, 2);
    }
    // The statement has to be finalized first, as sqlite3_close refuses a connection that still
    // has one.
    sqlite3_finalize(query);
    sqlite3_close(db);

    // 70 numbered statistics and loaded make 71, though s0 was sent twice.
    EXPECT_EQ(mirror.size(), 71u);
    EXPECT_EQ(mirror["s0"], -5);
    EXPECT_EQ(mirror["s69"], 69);
    EXPECT_EQ(mirror["loaded"], 4);
    EXPECT_FALSE(mirror.contains("kept"));
}

}  // namespace
}  // namespace shim::online::records_test
