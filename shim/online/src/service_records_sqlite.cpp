#include "service_records_sqlite.h"

#include <sqlite3.h>

#include <climits>
#include <cstring>
#include <utility>

namespace shim::online {
namespace {

// How long a request waits for another process that holds the file (two services started at
// once on one records file) before it fails.
constexpr int kBusyTimeoutMs = 1000;

// The tables of a new records file, made in this order.
constexpr const char* kTables[] = {
    "CREATE TABLE accounts(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, key BLOB NOT NULL,"
    " created INTEGER NOT NULL)",
    "CREATE TABLE boards(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, sort INTEGER NOT NULL,"
    " display INTEGER NOT NULL)",
    "CREATE TABLE entries(board INTEGER NOT NULL, user INTEGER NOT NULL, score INTEGER NOT NULL,"
    " details BLOB NOT NULL, file INTEGER NOT NULL, updated INTEGER NOT NULL, PRIMARY KEY(board, user))",
    "CREATE INDEX entries_by_score ON entries(board, score)",
    "CREATE TABLE files(id INTEGER PRIMARY KEY, owner INTEGER NOT NULL, name TEXT NOT NULL,"
    " content BLOB NOT NULL, created INTEGER NOT NULL)",
    "CREATE TABLE stats(user INTEGER NOT NULL, name TEXT NOT NULL, value INTEGER NOT NULL,"
    " PRIMARY KEY(user, name))",
};

// The text of each prepared statement, by its place in SqliteServiceRecords::Statement.
constexpr const char* kStatementText[] = {
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SELECT id, name, key, created FROM accounts WHERE name = ?1",
    "SELECT id, name, key, created FROM accounts WHERE id = ?1",
    "INSERT INTO accounts(id, name, key, created) VALUES(?1, ?2, ?3, ?4)",
    "DELETE FROM accounts WHERE name = ?1",
    "INSERT INTO stats(user, name, value) VALUES(?1, ?2, ?3) ON CONFLICT(user, name) DO UPDATE SET value = ?3",
};

// Ids and times are u64 on the wire and SQLite integers (i64) in the file: the bits are kept.
sqlite3_int64 ToColumn(uint64_t value) { return static_cast<sqlite3_int64>(value); }
uint64_t FromColumn(sqlite3_int64 value) { return static_cast<uint64_t>(value); }

bool BindText(sqlite3_stmt* statement, int index, std::string_view text) {
    if (text.size() > INT_MAX) return false;
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

// Clears a statement's bindings and makes it ready for its next use when the scope ends.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
    ~StatementUse() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* statement_;
};

// Runs one statement without parameters that answers one integer (a pragma or a count).
bool QueryInteger(sqlite3* db, const char* sql, sqlite3_int64* value) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return false;
    const bool ok = sqlite3_step(statement) == SQLITE_ROW;
    if (ok) *value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return ok;
}

// Runs one statement without parameters that answers one text (the journal mode).
bool QueryText(sqlite3* db, const char* sql, std::string* value) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return false;
    const bool ok = sqlite3_step(statement) == SQLITE_ROW;
    if (ok) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        *value = text ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(statement);
    return ok;
}

}  // namespace

// One request's transaction: begun when made, rolled back unless committed.
class SqliteServiceRecords::Request {
public:
    Request(SqliteServiceRecords& records, Statement begin) : records_(records) {
        StatementUse use(records_.statements_[begin]);
        open_ = sqlite3_step(records_.statements_[begin]) == SQLITE_DONE;
        if (!open_) records_.report("cannot begin a request");
    }
    ~Request() {
        if (!open_) return;
        StatementUse use(records_.statements_[kRollback]);
        sqlite3_step(records_.statements_[kRollback]);
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    bool open() const { return open_; }

    // Ends the request; false (reported) when its changes could not be kept.
    bool commit() {
        StatementUse use(records_.statements_[kCommit]);
        if (sqlite3_step(records_.statements_[kCommit]) != SQLITE_DONE) {
            records_.report("cannot finish a request");
            return false;
        }
        open_ = false;
        return true;
    }

private:
    SqliteServiceRecords& records_;
    bool open_ = false;
};

// Opens the file, refuses one that cannot serve, and hands back the records.
std::unique_ptr<SqliteServiceRecords> SqliteServiceRecords::open(const std::string& path, std::string* error,
                                                                 ErrorHook on_error) {
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
        *error = path + ": cannot open the records: " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(opened));
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<SqliteServiceRecords> records(new SqliteServiceRecords(db, path, std::move(on_error)));
    if (!records->prepare(error)) return nullptr;
    return records;
}

SqliteServiceRecords::SqliteServiceRecords(sqlite3* db, std::string path, ErrorHook on_error)
    : db_(db), path_(std::move(path)), onError_(std::move(on_error)) {}

SqliteServiceRecords::~SqliteServiceRecords() {
    for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
}

// Checks the version and the tables before anything is written, so a file of another kind is left
// as it was; the file turns to write-ahead logging last.
bool SqliteServiceRecords::prepare(std::string* error) {
    const auto fail = [&](const std::string& why) {
        *error = path_ + ": " + why;
        return false;
    };
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_int64 version = 0;
    if (!QueryInteger(db_, "PRAGMA user_version", &version))
        return fail(std::string("not a records file (") + sqlite3_errmsg(db_) + ")");
    sqlite3_int64 objects = 0;
    if (version == 0 && !QueryInteger(db_, "SELECT count(*) FROM sqlite_master", &objects))
        return fail(std::string("not a records file (") + sqlite3_errmsg(db_) + ")");
    if (version != kServiceRecordsVersion && (version != 0 || objects != 0))
        return fail("records version " + std::to_string(version) + "; this service reads version " +
                    std::to_string(kServiceRecordsVersion));

    if (version == 0) {
        // Another process may make the tables at the same moment: the version is read again once
        // the file is held.
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail(std::string("cannot create the records (") + sqlite3_errmsg(db_) + ")");
        if (!QueryInteger(db_, "PRAGMA user_version", &version)) version = -1;
        bool made = version == kServiceRecordsVersion;
        if (version == 0) {
            made = true;
            for (const char* table : kTables)
                made = made && sqlite3_exec(db_, table, nullptr, nullptr, nullptr) == SQLITE_OK;
            const std::string stamp = "PRAGMA user_version = " + std::to_string(kServiceRecordsVersion);
            made = made && sqlite3_exec(db_, stamp.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        made = made && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!made) {
            const std::string why = sqlite3_errmsg(db_);
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return fail("cannot create the records (" + why + ")");
        }
    }

    for (int i = 0; i < kStatementCount; ++i) {
        if (sqlite3_prepare_v3(db_, kStatementText[i], -1, SQLITE_PREPARE_PERSISTENT, &statements_[i], nullptr) !=
            SQLITE_OK)
            return fail(std::string("not a records file of version ") + std::to_string(kServiceRecordsVersion) + " (" +
                        sqlite3_errmsg(db_) + ")");
    }

    std::string mode;
    if (!QueryText(db_, "PRAGMA journal_mode = WAL", &mode))
        return fail(std::string("cannot use write-ahead logging (") + sqlite3_errmsg(db_) + ")");
    if (mode != "wal" && path_ != kInMemoryRecords) return fail("cannot use write-ahead logging (mode " + mode + ")");
    return true;
}

std::optional<AccountRecord> SqliteServiceRecords::account_by_name(std::string_view name) {
    sqlite3_stmt* statement = statements_[kAccountByName];
    StatementUse use(statement);
    Request request(*this, kBeginRead);
    if (!request.open()) return std::nullopt;
    if (!BindText(statement, 1, name)) {
        report("cannot look up an account by name");
        return std::nullopt;
    }
    return find_account(statement, request);
}

std::optional<AccountRecord> SqliteServiceRecords::account_by_id(OnlineId id) {
    sqlite3_stmt* statement = statements_[kAccountById];
    StatementUse use(statement);
    Request request(*this, kBeginRead);
    if (!request.open()) return std::nullopt;
    if (sqlite3_bind_int64(statement, 1, ToColumn(id)) != SQLITE_OK) {
        report("cannot look up an account by id");
        return std::nullopt;
    }
    return find_account(statement, request);
}

// A row whose key is not a whole public key is damaged: reported, and read as no account.
std::optional<AccountRecord> SqliteServiceRecords::find_account(sqlite3_stmt* statement, Request& request) {
    const int step = sqlite3_step(statement);
    if (step == SQLITE_DONE) {
        request.commit();
        return std::nullopt;
    }
    if (step != SQLITE_ROW) {
        report("cannot read an account");
        return std::nullopt;
    }
    AccountRecord account;
    account.id = FromColumn(sqlite3_column_int64(statement, 0));
    const unsigned char* name = sqlite3_column_text(statement, 1);
    account.name.assign(name ? reinterpret_cast<const char*>(name) : "",
                        static_cast<size_t>(sqlite3_column_bytes(statement, 1)));
    const void* key = sqlite3_column_blob(statement, 2);
    if (!key || sqlite3_column_bytes(statement, 2) != static_cast<int>(account.key.size())) {
        if (onError_) onError_(path_ + ": the account '" + account.name + "' has a damaged key");
        sqlite3_reset(statement);
        return std::nullopt;
    }
    std::memcpy(account.key.data(), key, account.key.size());
    account.created = FromColumn(sqlite3_column_int64(statement, 3));
    sqlite3_reset(statement);
    if (!request.commit()) return std::nullopt;
    return account;
}

// A name or id that is bound already is the ordinary refusal, not an error.
bool SqliteServiceRecords::bind_account(const AccountRecord& account) {
    sqlite3_stmt* statement = statements_[kBindAccount];
    StatementUse use(statement);
    Request request(*this, kBeginWrite);
    if (!request.open()) return false;
    const bool bound =
        sqlite3_bind_int64(statement, 1, ToColumn(account.id)) == SQLITE_OK && BindText(statement, 2, account.name) &&
        sqlite3_bind_blob(statement, 3, account.key.data(), static_cast<int>(account.key.size()), SQLITE_TRANSIENT) ==
            SQLITE_OK &&
        sqlite3_bind_int64(statement, 4, ToColumn(account.created)) == SQLITE_OK;
    if (!bound) {
        report("cannot bind the account '" + account.name + "'");
        return false;
    }
    const int step = sqlite3_step(statement);
    if ((step & 0xff) == SQLITE_CONSTRAINT) return false;
    if (step != SQLITE_DONE) {
        report("cannot bind the account '" + account.name + "'");
        return false;
    }
    return request.commit();
}

bool SqliteServiceRecords::forget_account(std::string_view name) {
    sqlite3_stmt* statement = statements_[kForgetAccount];
    StatementUse use(statement);
    Request request(*this, kBeginWrite);
    if (!request.open()) return false;
    if (!BindText(statement, 1, name) || sqlite3_step(statement) != SQLITE_DONE) {
        report("cannot forget the account '" + std::string(name) + "'");
        return false;
    }
    const bool forgotten = sqlite3_changes(db_) > 0;
    return request.commit() && forgotten;
}

// One request for the whole message: a statistic that cannot be kept leaves the others out too.
bool SqliteServiceRecords::store_stats(OnlineId user, std::span<const wire::StatValue> stats) {
    sqlite3_stmt* statement = statements_[kStoreStat];
    Request request(*this, kBeginWrite);
    if (!request.open()) return false;
    for (const wire::StatValue& stat : stats) {
        StatementUse use(statement);
        const bool stored =
            sqlite3_bind_int64(statement, 1, ToColumn(user)) == SQLITE_OK && BindText(statement, 2, stat.name) &&
            sqlite3_bind_int(statement, 3, stat.value) == SQLITE_OK && sqlite3_step(statement) == SQLITE_DONE;
        if (!stored) {
            report("cannot keep the statistic '" + stat.name + "'");
            return false;
        }
    }
    return request.commit();
}

void SqliteServiceRecords::report(std::string_view what) {
    if (onError_) onError_(path_ + ": " + std::string(what) + ": " + sqlite3_errmsg(db_));
}

}  // namespace shim::online
