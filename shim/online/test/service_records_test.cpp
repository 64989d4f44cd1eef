// The service's SQLite records: binding, finding and forgetting accounts, in memory and in a file
// that is reopened; files that must be refused, and left as they were.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "service_records_sqlite.h"
#include "test_folder.h"
#include "unprivileged.h"

namespace shim::online {
namespace {
namespace fs = std::filesystem;

AccountRecord MakeAccount(uint32_t serial, const std::string& name, uint8_t key_byte) {
    AccountRecord account;
    account.id = make_user_id(serial);
    account.name = name;
    account.key.fill(key_byte);
    account.created = 1'700'000'000 + serial;
    return account;
}

void ExpectSame(const std::optional<AccountRecord>& found, const AccountRecord& expected) {
    ASSERT_TRUE(found.has_value()) << expected.name;
    EXPECT_EQ(found->id, expected.id);
    EXPECT_EQ(found->name, expected.name);
    EXPECT_EQ(found->key, expected.key);
    EXPECT_EQ(found->created, expected.created);
}

// Runs SQL on the file behind the records' back, as another program (or damage) would.
void RunSql(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

std::string QueryText(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string result;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int columns, char** values, char**) {
            for (int i = 0; i < columns; ++i) *static_cast<std::string*>(out) += std::string(values[i]) + ";";
            return 0;
        },
        &result, nullptr);
    sqlite3_close(db);
    return result;
}

// A scratch folder of the test's own, removed afterwards.
class RecordsFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = gravnor_test::FreshTestFolder("gravnor-records");
        path_ = folder_ / "records.db";
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
    fs::path path_;
};

// Records on file with the descending board "Wins" of three accounts, p1 to p3, scoring 30, 20 and
// 10; the lines the records report are kept.
class ThreeRowBoard : public RecordsFile {
protected:
    void SetUp() override {
        RecordsFile::SetUp();
        std::string error;
        records_ = SqliteServiceRecords::open(path_.string(), &error,
                                              [this](const std::string& line) { reports_.push_back(line); });
        ASSERT_TRUE(records_) << error;
        const BoardDef wins{"Wins", Sort::descending, Display::number};
        board_ = records_->find_board(wins.name, &wins)->id;
        for (uint32_t serial : {1u, 2u, 3u}) {
            ASSERT_TRUE(records_->bind_account(MakeAccount(serial, "p" + std::to_string(serial), 1)));
            ASSERT_TRUE(records_->upload_score(board_, make_user_id(serial), Method::force,
                                               40 - 10 * static_cast<int>(serial), {}, 1000));
        }
    }

    std::vector<std::string> reports_;
    std::unique_ptr<SqliteServiceRecords> records_;
    uint64_t board_ = 0;
};

TEST(ServiceRecords, BindsFindsAndForgetsAccountsRefusingTakenNamesAndIds) {
    std::string error;
    auto records = SqliteServiceRecords::open(kInMemoryRecords, &error);
    ASSERT_TRUE(records) << error;
    const AccountRecord alice = MakeAccount(7, "alice", 0xA1);
    const AccountRecord bob = MakeAccount(9, "bob", 0xB0);
    ASSERT_TRUE(records->bind_account(alice));
    ASSERT_TRUE(records->bind_account(bob));
    ExpectSame(records->account_by_name("alice"), alice);
    ExpectSame(records->account_by_id(bob.id), bob);
    EXPECT_FALSE(records->account_by_name("Alice"));
    EXPECT_FALSE(records->account_by_id(make_user_id(8)));

    // Trust on first use: a bound name or id is never taken over, and the first binding stays.
    EXPECT_FALSE(records->bind_account(MakeAccount(8, "alice", 0xEE)));
    EXPECT_FALSE(records->bind_account(MakeAccount(7, "carol", 0xEE)));
    ExpectSame(records->account_by_name("alice"), alice);
    EXPECT_FALSE(records->account_by_name("carol"));

    // Forgetting frees the name (and the id) for a new key; only a bound name is forgotten.
    EXPECT_TRUE(records->forget_account("alice"));
    EXPECT_FALSE(records->forget_account("alice"));
    EXPECT_FALSE(records->account_by_id(alice.id));
    const AccountRecord new_alice = MakeAccount(7, "alice", 0xA2);
    EXPECT_TRUE(records->bind_account(new_alice));
    ExpectSame(records->account_by_name("alice"), new_alice);
    ExpectSame(records->account_by_name("bob"), bob);
}

TEST(ServiceRecords, NamesThatLookLikeSqlAreKeptAsPlainText) {
    std::string error;
    auto records = SqliteServiceRecords::open(kInMemoryRecords, &error);
    ASSERT_TRUE(records) << error;
    const AccountRecord bob = MakeAccount(1, "bob", 1);
    ASSERT_TRUE(records->bind_account(bob));
    const std::vector<std::string> names = {"x'); DROP TABLE accounts;--", "' OR '1'='1", "%", "a\"b"};
    for (size_t i = 0; i < names.size(); ++i) {
        const AccountRecord account = MakeAccount(10 + static_cast<uint32_t>(i), names[i], 2);
        ASSERT_TRUE(records->bind_account(account)) << names[i];
        ExpectSame(records->account_by_name(names[i]), account);
    }
    EXPECT_FALSE(records->account_by_name("_"));
    EXPECT_TRUE(records->forget_account("' OR '1'='1"));
    ExpectSame(records->account_by_name("bob"), bob);
    ExpectSame(records->account_by_name(names[0]), MakeAccount(10, names[0], 2));
}

TEST_F(RecordsFile, ANewFileIsVersionedInWalModeAndKeepsItsAccountsWhenReopened) {
    const AccountRecord alice = MakeAccount(5, "alice", 0x55);
    {
        std::string error;
        auto records = SqliteServiceRecords::open(path_.string(), &error);
        ASSERT_TRUE(records) << error;
        ASSERT_TRUE(records->bind_account(alice));
    }
    EXPECT_EQ(QueryText(path_, "PRAGMA user_version"), "1;");
    EXPECT_EQ(QueryText(path_, "PRAGMA journal_mode"), "wal;");
    EXPECT_EQ(QueryText(path_, "SELECT name FROM sqlite_master ORDER BY name"),
              "accounts;boards;entries;entries_by_score;files;sqlite_autoindex_accounts_1;"
              "sqlite_autoindex_boards_1;sqlite_autoindex_entries_1;sqlite_autoindex_stats_1;stats;");

    std::string error;
    auto reopened = SqliteServiceRecords::open(path_.string(), &error);
    ASSERT_TRUE(reopened) << error;
    ExpectSame(reopened->account_by_name("alice"), alice);
    EXPECT_FALSE(reopened->bind_account(MakeAccount(6, "alice", 0x66)));
}

TEST_F(RecordsFile, FilesThatCannotServeAreRefusedWithAMessageAndLeftAsTheyWere) {
    struct Case {
        const char* what;
        void (*make)(const fs::path& path);
        const char* message;
    };
    const Case cases[] = {
        {"another version", [](const fs::path& path) { RunSql(path, "CREATE TABLE t(x); PRAGMA user_version = 2"); },
         "records version 2; this service reads version 1"},
        {"another program's file",
         [](const fs::path& path) { RunSql(path, "CREATE TABLE accounts(who TEXT, what TEXT)"); },
         "records version 0; this service reads version 1"},
        {"random bytes",
         [](const fs::path& path) {
             std::mt19937 random(59);
             std::string bytes(8192, '\0');
             for (char& byte : bytes) byte = static_cast<char>(random());
             std::ofstream(path, std::ios::binary) << bytes;
         },
         "not a records file"},
        {"version 1 without its tables", [](const fs::path& path) { RunSql(path, "PRAGMA user_version = 1"); },
         "not a records file of version 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path_);
        c.make(path_);
        const std::string before = gravnor_test::ReadWholeFile(path_);
        std::string error;
        EXPECT_FALSE(SqliteServiceRecords::open(path_.string(), &error));
        EXPECT_EQ(error.rfind(path_.string() + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(gravnor_test::ReadWholeFile(path_) == before) << "the file was changed";
    }

    std::string error;
    EXPECT_FALSE(SqliteServiceRecords::open((folder_ / "missing" / "records.db").string(), &error));
    EXPECT_NE(error.find((folder_ / "missing" / "records.db").string() + ": cannot open"), std::string::npos) << error;
}

TEST_F(RecordsFile, ADamagedRecordIsReportedAndReadAsNoAccount) {
    std::vector<std::string> reports;
    std::string error;
    auto records =
        SqliteServiceRecords::open(path_.string(), &error, [&](const std::string& line) { reports.push_back(line); });
    ASSERT_TRUE(records) << error;
    RunSql(path_, "INSERT INTO accounts VALUES(" + std::to_string(make_user_id(3)) + ", 'eve', x'0102', 0)");
    EXPECT_FALSE(records->account_by_name("eve"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], path_.string() + ": the account 'eve' has a damaged key");
    // The records still serve after the damage.
    EXPECT_TRUE(records->bind_account(MakeAccount(4, "frank", 4)));
    ExpectSame(records->account_by_name("frank"), MakeAccount(4, "frank", 4));
}

// The definitions are kept at every start: a missing board is added, a changed one takes the new
// sort and display and is told, and an unchanged one is left alone; a file reopened keeps them.
TEST_F(RecordsFile, BoardDefinitionsAreAddedAndUpdatedWithALineForEachChange) {
    std::string error;
    {
        auto records = SqliteServiceRecords::open(path_.string(), &error);
        ASSERT_TRUE(records) << error;
        const BoardDef first[] = {{"Wins", Sort::descending, Display::number},
                                  {"Laps", Sort::descending, Display::seconds}};
        std::vector<std::string> changes;
        ASSERT_TRUE(records->define_boards(first, &changes));
        EXPECT_TRUE(changes.empty());
        ASSERT_TRUE(records->upload_score(records->find_board("Laps", nullptr)->id, make_user_id(1), Method::force, 70,
                                          {}, 1000));
    }
    auto records = SqliteServiceRecords::open(path_.string(), &error);
    ASSERT_TRUE(records) << error;
    const BoardDef second[] = {{"Wins", Sort::descending, Display::number},
                               {"Laps", Sort::ascending, Display::milliseconds},
                               {"Total", Sort::descending, Display::number}};
    std::vector<std::string> changes;
    ASSERT_TRUE(records->define_boards(second, &changes));
    EXPECT_EQ(changes, std::vector<std::string>{"board 'Laps' changed from desc seconds to asc milliseconds"});
    const std::optional<BoardRecord> laps = records->find_board("Laps", nullptr);
    ASSERT_TRUE(laps && laps->id);
    EXPECT_EQ(laps->sort, Sort::ascending);
    EXPECT_EQ(laps->display, Display::milliseconds);
    EXPECT_EQ(laps->entries, 1u);
    EXPECT_NE(records->find_board("Total", nullptr)->id, 0u);
    EXPECT_EQ(records->find_board("Wins'--", nullptr)->id, 0u);
}

// A download gives at most 50 rows however wide the range, ranked through the whole board; a
// row of an account forgotten since reads its id as its name.
TEST(ServiceRecords, ADownloadGivesAtMostFiftyRowsAndNamesEveryRow) {
    constexpr int kEntries = 60;
    std::string error;
    auto records = SqliteServiceRecords::open(kInMemoryRecords, &error);
    ASSERT_TRUE(records) << error;
    const BoardDef wins{"Wins", Sort::descending, Display::number};
    const uint64_t board = records->find_board(wins.name, &wins)->id;
    for (int i = 1; i <= kEntries; ++i) {
        const OnlineId user = make_user_id(static_cast<uint32_t>(i));
        ASSERT_TRUE(records->bind_account(MakeAccount(static_cast<uint32_t>(i), "p" + std::to_string(i), 1)));
        ASSERT_TRUE(records->upload_score(board, user, Method::keep_best, i, {}, 1000));
    }
    ASSERT_TRUE(records->forget_account("p60"));
    const std::optional<EntriesRecord> rows =
        records->entries({.board = board, .range = Range::global, .first = -3, .last = 1000, .user = 0, .friends = {}});
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->total, static_cast<uint32_t>(kEntries));
    ASSERT_EQ(rows->rows.size(), wire::kEntriesMax);
    EXPECT_EQ(rows->rows[0].name, std::to_string(make_user_id(60)));
    EXPECT_EQ(rows->rows[1].name, "p59");
    for (size_t i = 0; i < rows->rows.size(); ++i) {
        EXPECT_EQ(rows->rows[i].rank, static_cast<int32_t>(i + 1));
        EXPECT_EQ(rows->rows[i].score, kEntries - static_cast<int32_t>(i));
    }
    const std::optional<EntriesRecord> tail =
        records->entries({.board = board, .range = Range::global, .first = 55, .last = 70, .user = 0, .friends = {}});
    ASSERT_TRUE(tail);
    ASSERT_EQ(tail->rows.size(), 6u);
    EXPECT_EQ(tail->rows.back().rank, kEntries);
}

// An entry whose details are damaged (a blob cut mid-number) still comes, without details, in
// every download; the line that says so is said once, naming the board by its name.
TEST_F(ThreeRowBoard, AnEntryWithDamagedDetailsIsToldOnceNamingItsBoard) {
    const OnlineId damaged = make_user_id(2);
    RunSql(path_, "UPDATE entries SET details = x'010203' WHERE user = " + std::to_string(damaged));
    constexpr int kReads = 6;
    for (int read = 0; read < kReads; ++read) {
        const std::optional<EntriesRecord> answer = records_->entries(
            {.board = board_, .range = Range::global, .first = 1, .last = 10, .user = 0, .friends = {}});
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->rows.size(), 3u);
    }
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0], path_.string() + ": board 'Wins': the entry of " + std::to_string(damaged) +
                               " has damaged details");
}

// A row the wire cannot carry (an account name put in the file by hand, past the 31 bytes a name
// may have) is left out of every download, however often it is read, with one line naming it and
// its board by the board's name; the board's other rows still come, at their own ranks, in an
// answer a client accepts.
TEST_F(ThreeRowBoard, ABoardRowTheWireCannotCarryIsLeftOutAndTheOthersStillCome) {
    constexpr size_t kLongName = 200;
    const OnlineId first = make_user_id(1), damaged = make_user_id(2), third = make_user_id(3);
    RunSql(path_, "UPDATE accounts SET name = '" + std::string(kLongName, 'x') + "' WHERE name = 'p2'");

    const OnlineId friends[] = {damaged, third};
    const EntriesQuery queries[] = {
        {.board = board_, .range = Range::global, .first = 1, .last = 10, .user = first, .friends = {}},
        {.board = board_, .range = Range::around_user, .first = -1, .last = 1, .user = damaged, .friends = {}},
        {.board = board_, .range = Range::friends, .first = 0, .last = 0, .user = first, .friends = friends},
    };
    constexpr int kReads = 11;
    for (int read = 0; read < kReads; ++read) {
        for (const EntriesQuery& query : queries) {
            SCOPED_TRACE(static_cast<int>(query.range) * 100 + read);
            const std::optional<EntriesRecord> answer = records_->entries(query);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->total, 3u);
            ASSERT_EQ(answer->rows.size(), 2u);
            EXPECT_EQ(answer->rows[0].user, first);
            EXPECT_EQ(answer->rows[0].rank, 1);
            EXPECT_EQ(answer->rows[1].user, third);
            EXPECT_EQ(answer->rows[1].rank, 3);

            const wire::Message sent{
                .request_id = 1, .body = wire::Entries{.board = board_, .total = answer->total, .rows = answer->rows}};
            EXPECT_TRUE(
                wire::decode(wire::encode(sent), wire::Direction::service_to_client, wire::channel_of(sent.body)));
        }
    }
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_TRUE(reports_[0].starts_with(path_.string() + ": board 'Wins': the entry of " + std::to_string(damaged) +
                                        " is left out of downloads: "))
        << reports_[0];
    EXPECT_NE(reports_[0].find("name"), std::string::npos) << reports_[0];
}

// A score the wire cannot carry, written into the file by hand (past the 32 bits of a score, or
// not a whole number at all), leaves out only its own row with one line naming it (said at the
// first read that meets it, and again only when the row's fault changes): the other rows
// still come at their ranks, counted past that score as the file orders it, whichever end of the
// board a page is read from.
TEST_F(ThreeRowBoard, AScoreTheWireCannotCarryLeavesOutItsRowAndTheOthersStillCome) {
    struct Case {
        const char* what;
        const char* score;  // as SQL
        int32_t bad_rank;   // the rank of the bad row among the board's order (descending)
        const char* said;
    };
    const Case cases[] = {
        {"past 32 bits", "1099511627781", 1, "its score 1099511627781 is outside -2147483648..2147483647"},
        {"one past the top", "2147483648", 1, "its score 2147483648 is outside"},
        {"one past the bottom", "-2147483649", 3, "its score -2147483649 is outside"},
        {"far below", "-1099511627781", 3, "its score -1099511627781 is outside"},
        {"text", "'lots'", 1, "its score is text, not a whole number"},
        {"a real number", "25.5", 2, "its score is a real number, not a whole number"},
        {"a blob", "x'00'", 1, "its score is a blob, not a whole number"},
    };
    const OnlineId first = make_user_id(1), bad = make_user_id(2), third = make_user_id(3);
    const OnlineId friends[] = {bad, third};
    const EntriesQuery queries[] = {
        {.board = board_, .range = Range::global, .first = 1, .last = 10, .user = first, .friends = {}},
        {.board = board_, .range = Range::global, .first = 2, .last = 10, .user = first, .friends = {}},
        {.board = board_, .range = Range::around_user, .first = -5, .last = 5, .user = third, .friends = {}},
        {.board = board_, .range = Range::friends, .first = 0, .last = 0, .user = first, .friends = friends},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSql(path_, "UPDATE entries SET score = " + std::string(c.score) + " WHERE user = " + std::to_string(bad));
        const int32_t first_rank = c.bad_rank == 1 ? 2 : 1;
        const int32_t third_rank = c.bad_rank == 3 ? 2 : 3;
        reports_.clear();
        bool said = false;
        for (const EntriesQuery& query : queries) {
            SCOPED_TRACE(static_cast<int>(query.range) * 10 + query.first);
            const std::optional<EntriesRecord> answer = records_->entries(query);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->total, 3u);
            const int32_t from_rank = std::max(1, query.range == Range::global ? query.first : 1);
            std::vector<std::pair<OnlineId, int32_t>> expected;
            for (const auto& [user, rank] : {std::pair{first, first_rank}, std::pair{third, third_rank}})
                if (rank >= from_rank) expected.emplace_back(user, rank);
            std::vector<std::pair<OnlineId, int32_t>> got;
            for (const wire::BoardRow& row : answer->rows) got.emplace_back(row.user, row.rank);
            EXPECT_EQ(got, expected);
            said = said || c.bad_rank >= from_rank;
            if (!said) {
                EXPECT_TRUE(reports_.empty()) << reports_[0];
                continue;
            }
            ASSERT_EQ(reports_.size(), 1u);
            EXPECT_TRUE(reports_[0].starts_with(path_.string() + ": board 'Wins': the entry of " + std::to_string(bad) +
                                                " is left out of downloads: " + c.said))
                << reports_[0];
            const wire::Message sent{
                .request_id = 1, .body = wire::Entries{.board = board_, .total = answer->total, .rows = answer->rows}};
            EXPECT_TRUE(
                wire::decode(wire::encode(sent), wire::Direction::service_to_client, wire::channel_of(sent.body)));
        }
    }
}

// Records that exist but cannot be written are refused at open with a line that names what refuses
// the writes (the file, or the folder where SQLite makes its journal files) and the system's reason,
// never a missing file; the file is left as it was. Run as a user without privileges, so that the
// permissions hold.
TEST_F(RecordsFile, RecordsThatCannotBeWrittenAreRefusedNamingWhatRefusesAndWhy) {
    constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    constexpr auto kReadOnlyFolder = kReadOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // One copy of some records in each folder, cleanly closed; and one as a crash leaves them: the
    // file with its write-ahead log, and no shared-memory index.
    const fs::path clean = folder_ / "clean", closed = folder_ / "closed", crashed = folder_ / "crashed";
    {
        std::string error;
        auto records = SqliteServiceRecords::open(path_.string(), &error);
        ASSERT_TRUE(records) << error;
        ASSERT_TRUE(records->bind_account(MakeAccount(1, "alice", 1)));
        fs::create_directories(crashed);
        for (const char* suffix : {"", "-wal"})
            fs::copy_file(path_.string() + suffix, (crashed / "records.db").string() + suffix);
    }
    for (const fs::path& folder : {clean, closed}) {
        fs::create_directories(folder);
        fs::copy_file(path_, folder / "records.db");
    }
    ASSERT_TRUE(gravnor_test::GiveToUnprivilegedUser(folder_));

    struct Case {
        const char* what;
        fs::path made_read_only;  // the file or its folder
        std::string said;         // after "PATH: "
    };
    const Case cases[] = {
        {"a read-only file", clean / "records.db", "cannot be written (Permission denied)"},
        {"a read-only folder", closed,
         "cannot be written: its folder " + closed.string() + " takes no new files (Permission denied)"},
        {"a read-only folder after a crash", crashed,
         "cannot be written: its folder " + crashed.string() + " takes no new files (Permission denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = fs::is_directory(c.made_read_only) ? c.made_read_only / "records.db" : c.made_read_only;
        const std::string before = gravnor_test::ReadWholeFile(path);
        fs::permissions(c.made_read_only, fs::is_directory(c.made_read_only) ? kReadOnlyFolder : kReadOnly);
        const std::string said = gravnor_test::RunUnprivileged([&] {
            std::string error;
            return SqliteServiceRecords::open(path.string(), &error) ? std::string("opened") : error;
        });
        fs::permissions(c.made_read_only, fs::perms::owner_all);
        EXPECT_TRUE(said.starts_with(path.string() + ": " + c.said)) << said;
        EXPECT_EQ(said.find("No such file"), std::string::npos) << said;
        EXPECT_TRUE(gravnor_test::ReadWholeFile(path) == before) << "the file was changed";
    }
}

}  // namespace
}  // namespace shim::online
