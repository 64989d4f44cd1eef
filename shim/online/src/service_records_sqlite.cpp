// The service's records in SQLite, on file or in memory: accounts, statistics, boards with their
// entries, shared files.
#include "service_records_sqlite.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <string>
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
    "SELECT id, name, sort, display FROM boards WHERE name = ?1",
    "SELECT sort, name FROM boards WHERE id = ?1",
    "INSERT INTO boards(name, sort, display) VALUES(?1, ?2, ?3)",
    "UPDATE boards SET sort = ?2, display = ?3 WHERE id = ?1",
    "SELECT count(*) FROM entries WHERE board = ?1",
    // An entry with its owner's name (none for an account forgotten since).
    "SELECT e.score, e.updated, e.details, e.file, a.name FROM entries e LEFT JOIN accounts a ON a.id = e.user"
    " WHERE e.board = ?1 AND e.user = ?2",
    // Ranks are counted through the index on (board, score).
    "SELECT count(*) FROM entries WHERE board = ?1 AND score < ?2",
    "SELECT count(*) FROM entries WHERE board = ?1 AND score > ?2",
    "SELECT count(*) FROM entries WHERE board = ?1 AND score = ?2 AND (updated < ?3 OR (updated = ?3 AND user < ?4))",
    // The entries that are not better, counted when they are fewer than the better ones.
    "SELECT count(*) FROM entries WHERE board = ?1 AND score >= ?2",
    "SELECT count(*) FROM entries WHERE board = ?1 AND score <= ?2",
    // A replaced entry keeps its attached file.
    "INSERT INTO entries(board, user, score, details, file, updated) VALUES(?1, ?2, ?3, ?4, ?5, ?6)"
    " ON CONFLICT(board, user) DO UPDATE SET score = ?3, details = ?4, updated = ?6",
    // The score at a rank, read from the index alone (no row is looked up on the way).
    "SELECT score FROM entries WHERE board = ?1 ORDER BY score LIMIT 1 OFFSET ?2",
    "SELECT score FROM entries WHERE board = ?1 ORDER BY score DESC LIMIT 1 OFFSET ?2",
    // The rows of a download in rank order (the score, then the earlier update, then the lower id),
    // from a score on: only the rows from there are looked up.
    "SELECT e.user, a.name, e.score, e.file, e.details FROM entries e LEFT JOIN accounts a ON a.id = e.user"
    " WHERE e.board = ?1 AND e.score >= ?4 ORDER BY e.score, e.updated, e.user LIMIT ?2 OFFSET ?3",
    "SELECT e.user, a.name, e.score, e.file, e.details FROM entries e LEFT JOIN accounts a ON a.id = e.user"
    " WHERE e.board = ?1 AND e.score <= ?4 ORDER BY e.score DESC, e.updated, e.user LIMIT ?2 OFFSET ?3",
    "UPDATE entries SET file = ?3 WHERE board = ?1 AND user = ?2",
    "SELECT owner FROM files WHERE id = ?1",
    "SELECT id, name FROM files WHERE owner = ?1 ORDER BY created, id",
    "SELECT file FROM entries WHERE user = ?1",
    "INSERT INTO files(owner, name, content, created) VALUES(?1, ?2, ?3, ?4)",
    "DELETE FROM files WHERE id = ?1",
    "SELECT content FROM files WHERE id = ?1",
};

// Ids and times are u64 on the wire and SQLite integers (i64) in the file: the bits are kept.
sqlite3_int64 ToColumn(uint64_t value) { return static_cast<sqlite3_int64>(value); }
uint64_t FromColumn(sqlite3_int64 value) { return static_cast<uint64_t>(value); }

bool BindText(sqlite3_stmt* statement, int index, std::string_view text) {
    if (text.size() > INT_MAX) return false;
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

// The sort and display as the boards table keeps them; anything else reads as none.
constexpr Sort kSortsKept[] = {Sort::ascending, Sort::descending};
constexpr Display kDisplaysKept[] = {Display::number, Display::seconds, Display::milliseconds};

template <class Enum, size_t N>
Enum FromKept(const Enum (&kept)[N], sqlite3_int64 value) {
    for (Enum known : kept)
        if (static_cast<sqlite3_int64>(known) == value) return known;
    return Enum::none;
}

const char* SortText(Sort sort) { return sort == Sort::ascending ? "asc" : sort == Sort::descending ? "desc" : "none"; }
const char* DisplayText(Display display) {
    constexpr const char* kTexts[] = {"none", "number", "seconds", "milliseconds"};
    return kTexts[static_cast<size_t>(display) < std::size(kTexts) ? static_cast<size_t>(display) : 0];
}

// Details are kept as one blob of little-endian i32s.
std::vector<uint8_t> DetailsBlob(std::span<const int32_t> details) {
    std::vector<uint8_t> blob;
    blob.reserve(details.size() * sizeof(int32_t));
    for (int32_t detail : details) {
        const auto bits = static_cast<uint32_t>(detail);
        for (int shift = 0; shift < 32; shift += 8) blob.push_back(static_cast<uint8_t>(bits >> shift));
    }
    return blob;
}

// The details of a blob column; false for a blob that holds no whole list of them.
bool ReadDetails(sqlite3_stmt* statement, int column, std::vector<int32_t>* details) {
    const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(statement, column));
    const auto size = static_cast<size_t>(sqlite3_column_bytes(statement, column));
    details->clear();
    if (size % sizeof(int32_t) != 0 || size / sizeof(int32_t) > wire::kScoreDetailsMax) return false;
    for (size_t at = 0; at < size; at += sizeof(int32_t)) {
        uint32_t bits = 0;
        for (size_t i = 0; i < sizeof(int32_t); ++i) bits |= uint32_t{blob[at + i]} << (8 * i);
        details->push_back(static_cast<int32_t>(bits));
    }
    return true;
}

// A row's user name; an account forgotten since its entry was made reads as its id.
std::string RowName(sqlite3_stmt* statement, int column, OnlineId user) {
    const unsigned char* name = sqlite3_column_text(statement, column);
    if (!name || sqlite3_column_bytes(statement, column) == 0) return std::to_string(user);
    return {reinterpret_cast<const char*>(name), static_cast<size_t>(sqlite3_column_bytes(statement, column))};
}

// Why a board row cannot travel in an ENTRIES message, in the codec's words (the row is judged by
// encoding it in one, as the answer to some request, and decoding that as a client does); nothing
// when it can.
std::optional<std::string> RowFault(uint64_t board, const wire::BoardRow& row) {
    constexpr uint32_t kSomeRequest = 1;
    const wire::Message probe{.request_id = kSomeRequest,
                              .body = wire::Entries{.board = board, .total = 1, .rows = {row}}};
    const std::vector<uint8_t> bytes = wire::encode(probe);
    if (bytes.empty()) return "a field longer than its length can say";
    wire::Decoded decoded = wire::decode(bytes, wire::Direction::service_to_client, wire::channel_of(probe.body));
    if (decoded) return std::nullopt;
    return std::move(decoded.error);
}

// What a report calls a value of each kind but the whole number a score is.
constexpr std::pair<int, const char*> kOtherKinds[] = {
    {SQLITE_FLOAT, "a real number"}, {SQLITE_TEXT, "text"}, {SQLITE_BLOB, "a blob"}, {SQLITE_NULL, "null"}};

// Why a score read from the file cannot travel as a row's score (a value edited into the file past
// the wire's range, or of another kind than a whole number); nothing when it can.
std::optional<std::string> ScoreFault(sqlite3_stmt* statement, int column) {
    using WireScore = decltype(wire::BoardRow::score);
    constexpr sqlite3_int64 kLeast = std::numeric_limits<WireScore>::min();
    constexpr sqlite3_int64 kMost = std::numeric_limits<WireScore>::max();
    const int kind = sqlite3_column_type(statement, column);
    if (kind != SQLITE_INTEGER) {
        const auto* other = std::find_if(std::begin(kOtherKinds), std::end(kOtherKinds),
                                         [&](const auto& known) { return known.first == kind; });
        return std::string("its score is ") + (other != std::end(kOtherKinds) ? other->second : "of no known kind") +
               ", not a whole number";
    }
    const sqlite3_int64 score = sqlite3_column_int64(statement, column);
    if (score >= kLeast && score <= kMost) return std::nullopt;
    return "its score " + std::to_string(score) + " is outside " + std::to_string(kLeast) + ".." +
           std::to_string(kMost);
}

// A name read from the file as a report shows it: a byte outside printable ASCII as "\xNN", so
// that a name edited into the file keeps the report on one line.
std::string ReportedName(std::string_view name) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
            continue;
        }
        out += "\\x";
        out += kHexDigits[byte >> 4];
        out += kHexDigits[byte & 0xF];
    }
    return out;
}

bool BindBlob(sqlite3_stmt* statement, int index, std::span<const uint8_t> blob) {
    if (blob.size() > INT_MAX) return false;
    // An empty blob is bound as a zero-length blob, never as NULL.
    static constexpr uint8_t kNothing = 0;
    return sqlite3_bind_blob(statement, index, blob.empty() ? &kNothing : blob.data(), static_cast<int>(blob.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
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

// Why the records at `path` cannot be written, found on the disk: the file itself or a journal file
// that refuses writes, or the folder, when a journal file is missing and the folder takes no new
// files; each with the system's reason. Nothing when they all take writes.
std::optional<std::string> WriteFailure(const std::string& path) {
    if (path == kInMemoryRecords) return std::nullopt;
    // The system's error for writing a part, 0 when it takes writes.
    const auto refusal = [](const std::filesystem::path& part, int mode) {
        return ::access(part.c_str(), mode) == 0 ? 0 : errno;
    };
    if (const int error = refusal(path, W_OK); error != 0 && error != ENOENT)
        return std::string("cannot be written (") + std::strerror(error) + ")";
    bool journal_missing = false;
    for (const char* suffix : kJournalSuffixes) {
        const std::string journal = path + suffix;
        const int error = refusal(journal, W_OK);
        journal_missing = journal_missing || error == ENOENT;
        if (error != 0 && error != ENOENT)
            return "cannot be written: its journal file " + journal + " refuses writes (" + std::strerror(error) + ")";
    }
    if (!journal_missing) return std::nullopt;
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::absolute(path, ignored).parent_path();
    const int error = refusal(folder, W_OK | X_OK);
    if (error == 0) return std::nullopt;
    return "cannot be written: its folder " + folder.string() + " takes no new files (" + std::strerror(error) +
           "), and SQLite makes the records' journal files there";
}

// Why the records could not be read: when the disk refused SQLite (a full disk, a read-only
// folder), which leaves the file as it was, what refuses the writes SQLite needs, else the system's
// reason; else what SQLite made of the file.
std::string ReadFailure(sqlite3* db, const std::string& path) {
    const int code = sqlite3_errcode(db) & 0xff;
    const bool disk = code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_CANTOPEN ||
                      code == SQLITE_READONLY || code == SQLITE_PERM;
    if (!disk) return std::string("not a records file (") + sqlite3_errmsg(db) + ")";
    if (std::optional<std::string> unwritable = WriteFailure(path)) return std::move(*unwritable);
    const int system = sqlite3_system_errno(db);
    const std::string reason = system != 0 ? std::string(": ") + std::strerror(system) : "";
    return std::string("cannot be read (") + sqlite3_errmsg(db) + reason + ")";
}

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
    // SQLite opens a file it may not write read-only; records that cannot keep a score cannot serve.
    if (sqlite3_db_readonly(db_, "main") == 1)
        return fail(WriteFailure(path_).value_or("cannot be written (SQLite opened it read-only)"));
    sqlite3_int64 version = 0;
    if (!QueryInteger(db_, "PRAGMA user_version", &version)) return fail(ReadFailure(db_, path_));
    sqlite3_int64 objects = 0;
    if (version == 0 && !QueryInteger(db_, "SELECT count(*) FROM sqlite_master", &objects))
        return fail(ReadFailure(db_, path_));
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

    static_assert(std::size(kStatementText) == kStatementCount);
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
        if (onError_) onError_(path_ + ": the account '" + ReportedName(account.name) + "' has a damaged key");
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

// ---- Leaderboards ---------------------------------------------------------------------------------

// One request for the whole file: a board that cannot be kept leaves the others as they were.
bool SqliteServiceRecords::define_boards(std::span<const BoardDef> boards, std::vector<std::string>* changes) {
    Request request(*this, kBeginWrite);
    if (!request.open()) return false;
    std::vector<std::string> changed;
    for (const BoardDef& def : boards) {
        std::optional<BoardRecord> kept;
        {
            sqlite3_stmt* find = statements_[kBoardByName];
            StatementUse use(find);
            if (!BindText(find, 1, def.name)) return report("cannot look up the board '" + def.name + "'"), false;
            const int step = sqlite3_step(find);
            if (step == SQLITE_ROW) {
                kept = BoardRecord{.id = FromColumn(sqlite3_column_int64(find, 0)),
                                   .name = def.name,
                                   .sort = FromKept(kSortsKept, sqlite3_column_int64(find, 2)),
                                   .display = FromKept(kDisplaysKept, sqlite3_column_int64(find, 3)),
                                   .entries = 0};
            } else if (step != SQLITE_DONE) {
                return report("cannot look up the board '" + def.name + "'"), false;
            }
        }
        if (kept && kept->sort == def.sort && kept->display == def.display) continue;
        sqlite3_stmt* write = statements_[kept ? kUpdateBoard : kAddBoard];
        StatementUse use(write);
        const bool bound =
            kept ? sqlite3_bind_int64(write, 1, ToColumn(kept->id)) == SQLITE_OK : BindText(write, 1, def.name);
        if (!bound || sqlite3_bind_int(write, 2, static_cast<int>(def.sort)) != SQLITE_OK ||
            sqlite3_bind_int(write, 3, static_cast<int>(def.display)) != SQLITE_OK ||
            sqlite3_step(write) != SQLITE_DONE)
            return report("cannot keep the board '" + def.name + "'"), false;
        if (kept)
            changed.push_back("board '" + def.name + "' changed from " + SortText(kept->sort) + " " +
                              DisplayText(kept->display) + " to " + SortText(def.sort) + " " +
                              DisplayText(def.display));
    }
    if (!request.commit()) return false;
    if (changes) changes->insert(changes->end(), changed.begin(), changed.end());
    return true;
}

std::optional<BoardRecord> SqliteServiceRecords::find_board(std::string_view name, const BoardDef* create) {
    Request request(*this, create ? kBeginWrite : kBeginRead);
    if (!request.open()) return std::nullopt;
    BoardRecord board;
    {
        sqlite3_stmt* find = statements_[kBoardByName];
        StatementUse use(find);
        if (!BindText(find, 1, name)) return report("cannot look up a board"), std::nullopt;
        const int step = sqlite3_step(find);
        if (step == SQLITE_ROW) {
            board.id = FromColumn(sqlite3_column_int64(find, 0));
            board.sort = FromKept(kSortsKept, sqlite3_column_int64(find, 2));
            board.display = FromKept(kDisplaysKept, sqlite3_column_int64(find, 3));
        } else if (step != SQLITE_DONE) {
            return report("cannot look up a board"), std::nullopt;
        }
    }
    board.name = name;
    if (board.id && (board.sort == Sort::none || board.display == Display::none)) {
        if (onError_) onError_(path_ + ": the board '" + ReportedName(board.name) + "' has a damaged sort or display");
        return std::nullopt;
    }
    if (!board.id && create) {
        sqlite3_stmt* add = statements_[kAddBoard];
        StatementUse use(add);
        if (!BindText(add, 1, name) || sqlite3_bind_int(add, 2, static_cast<int>(create->sort)) != SQLITE_OK ||
            sqlite3_bind_int(add, 3, static_cast<int>(create->display)) != SQLITE_OK ||
            sqlite3_step(add) != SQLITE_DONE)
            return report("cannot add a board"), std::nullopt;
        board.id = FromColumn(sqlite3_last_insert_rowid(db_));
        board.sort = create->sort;
        board.display = create->display;
    }
    if (board.id) {
        const std::optional<uint32_t> count = entry_count(board.id);
        if (!count) return std::nullopt;
        board.entries = *count;
    }
    if (!request.commit()) return std::nullopt;
    return board;
}

std::optional<Sort> SqliteServiceRecords::board_sort(uint64_t board) {
    sqlite3_stmt* statement = statements_[kBoardById];
    StatementUse use(statement);
    if (sqlite3_bind_int64(statement, 1, ToColumn(board)) != SQLITE_OK)
        return report("cannot read a board"), std::nullopt;
    const int step = sqlite3_step(statement);
    if (step == SQLITE_DONE) return Sort::none;
    if (step != SQLITE_ROW) return report("cannot read a board"), std::nullopt;
    const Sort sort = FromKept(kSortsKept, sqlite3_column_int64(statement, 0));
    if (sort == Sort::none && onError_)
        onError_(path_ + ": the board " + std::to_string(board) + " has a damaged sort");
    return sort;
}

// Counted once, then kept: this process is the file's only writer (see entryCounts_).
std::optional<uint32_t> SqliteServiceRecords::entry_count(uint64_t board) {
    if (auto kept = entryCounts_.find(board); kept != entryCounts_.end()) return kept->second;
    sqlite3_stmt* statement = statements_[kEntryCount];
    StatementUse use(statement);
    if (sqlite3_bind_int64(statement, 1, ToColumn(board)) != SQLITE_OK || sqlite3_step(statement) != SQLITE_ROW)
        return report("cannot count a board's entries"), std::nullopt;
    const auto count = static_cast<uint32_t>(sqlite3_column_int64(statement, 0));
    entryCounts_[board] = count;
    return count;
}

// Rank = 1 + the better entries + the equal ones updated earlier (then of lower user ids).
std::optional<int32_t> SqliteServiceRecords::rank_of(uint64_t board, Sort sort, const EntryKey& key) {
    sqlite3_int64 ahead = 0;
    for (const Statement which :
         {sort == Sort::ascending ? kCountBetterAscending : kCountBetterDescending, kCountEqualEarlier}) {
        sqlite3_stmt* statement = statements_[which];
        StatementUse use(statement);
        const bool counted =
            sqlite3_bind_int64(statement, 1, ToColumn(board)) == SQLITE_OK &&
            sqlite3_bind_int64(statement, 2, key.score) == SQLITE_OK &&
            (which != kCountEqualEarlier || (sqlite3_bind_int64(statement, 3, ToColumn(key.updated)) == SQLITE_OK &&
                                             sqlite3_bind_int64(statement, 4, ToColumn(key.user)) == SQLITE_OK)) &&
            sqlite3_step(statement) == SQLITE_ROW;
        if (!counted) return report("cannot rank an entry"), std::nullopt;
        ahead += sqlite3_column_int64(statement, 0);
    }
    return static_cast<int32_t>(1 + ahead);
}

bool SqliteServiceRecords::entry_of(uint64_t board, OnlineId user, std::optional<EntryKey>* key, wire::BoardRow* row,
                                    std::optional<std::string>* score_fault) {
    sqlite3_stmt* statement = statements_[kEntryOf];
    StatementUse use(statement);
    key->reset();
    if (sqlite3_bind_int64(statement, 1, ToColumn(board)) != SQLITE_OK ||
        sqlite3_bind_int64(statement, 2, ToColumn(user)) != SQLITE_OK)
        return report("cannot read an entry"), false;
    const int step = sqlite3_step(statement);
    if (step == SQLITE_DONE) return true;
    if (step != SQLITE_ROW) return report("cannot read an entry"), false;
    // The score's kind is judged before it is read as a number (reading it may convert it).
    std::optional<std::string> fault = ScoreFault(statement, 0);
    *key = EntryKey{.score = sqlite3_column_int64(statement, 0),
                    .updated = FromColumn(sqlite3_column_int64(statement, 1)),
                    .user = user};
    row->user = user;
    row->score = fault ? 0 : static_cast<int32_t>((*key)->score);
    if (score_fault) *score_fault = std::move(fault);
    if (!ReadDetails(statement, 2, &row->details)) report_row_once(board, user, "has damaged details");
    row->file = FromColumn(sqlite3_column_int64(statement, 3));
    row->name = RowName(statement, 4, user);
    return true;
}

// The score at rank `first` is found in the index alone, from whichever end of the board is
// nearer; the rows are then read from that score on, skipping the entries of that score that rank
// ahead of `first`, so that a page deep in a big board looks up only its own rows. That score is
// bound back as the file keeps it, of whatever kind or width, so that the counts and the order
// agree even past a value edited in by hand.
bool SqliteServiceRecords::rows_from(uint64_t board, Sort sort, int64_t first, int64_t count,
                                     std::vector<wire::BoardRow>* rows) {
    const std::optional<uint32_t> total = entry_count(board);
    if (!total) return false;
    if (first > *total) return true;
    const bool ascending = sort == Sort::ascending;
    const bool from_the_top = first - 1 < *total - first;
    std::unique_ptr<sqlite3_value, decltype(&sqlite3_value_free)> from_score(nullptr, sqlite3_value_free);
    {
        sqlite3_stmt* at = statements_[ascending == from_the_top ? kScoreAtAscending : kScoreAtDescending];
        StatementUse use(at);
        if (sqlite3_bind_int64(at, 1, ToColumn(board)) != SQLITE_OK ||
            sqlite3_bind_int64(at, 2, from_the_top ? first - 1 : *total - first) != SQLITE_OK ||
            sqlite3_step(at) != SQLITE_ROW)
            return report("cannot read a board's entries"), false;
        from_score.reset(sqlite3_value_dup(sqlite3_column_value(at, 0)));
        if (!from_score) return report("cannot read a board's entries"), false;
    }
    // Every entry of a better score ranks ahead of `first`; the rest of those ahead share its score.
    int64_t better = 0;
    {
        const Statement which = from_the_top ? (ascending ? kCountBetterAscending : kCountBetterDescending)
                                             : (ascending ? kCountNotBetterAscending : kCountNotBetterDescending);
        sqlite3_stmt* counting = statements_[which];
        StatementUse use(counting);
        if (sqlite3_bind_int64(counting, 1, ToColumn(board)) != SQLITE_OK ||
            sqlite3_bind_value(counting, 2, from_score.get()) != SQLITE_OK || sqlite3_step(counting) != SQLITE_ROW)
            return report("cannot read a board's entries"), false;
        const int64_t counted = sqlite3_column_int64(counting, 0);
        better = from_the_top ? counted : *total - counted;
    }
    const int64_t skipped = first - 1 - better;

    sqlite3_stmt* statement = statements_[ascending ? kRowsAscending : kRowsDescending];
    StatementUse use(statement);
    if (sqlite3_bind_int64(statement, 1, ToColumn(board)) != SQLITE_OK ||
        sqlite3_bind_int64(statement, 2, count) != SQLITE_OK ||
        sqlite3_bind_int64(statement, 3, skipped) != SQLITE_OK ||
        sqlite3_bind_value(statement, 4, from_score.get()) != SQLITE_OK)
        return report("cannot read a board's entries"), false;
    int step;
    for (int64_t rank = first; (step = sqlite3_step(statement)) == SQLITE_ROW; ++rank) {
        wire::BoardRow row;
        row.user = FromColumn(sqlite3_column_int64(statement, 0));
        row.name = RowName(statement, 1, row.user);
        row.rank = static_cast<int32_t>(rank);
        std::optional<std::string> score_fault = ScoreFault(statement, 2);
        if (!score_fault) row.score = static_cast<int32_t>(sqlite3_column_int64(statement, 2));
        row.file = FromColumn(sqlite3_column_int64(statement, 3));
        if (!ReadDetails(statement, 4, &row.details)) report_row_once(board, row.user, "has damaged details");
        if (row_fits_wire(board, row, std::move(score_fault))) rows->push_back(std::move(row));
    }
    if (step != SQLITE_DONE) return report("cannot read a board's entries"), false;
    return true;
}

// Judges the row with the codec once its score is known to fit, and reports one that fails, naming
// the board and the user.
bool SqliteServiceRecords::row_fits_wire(uint64_t board, const wire::BoardRow& row,
                                         std::optional<std::string> score_fault) {
    const std::optional<std::string> fault = score_fault ? std::move(score_fault) : RowFault(board, row);
    if (fault) report_row_once(board, row.user, "is left out of downloads: " + *fault);
    return !fault;
}

void SqliteServiceRecords::report_row_once(uint64_t board, OnlineId user, const std::string& what) {
    if (onError_ && rowsReported_.insert({board, user, what}).second)
        onError_(path_ + ": board '" + board_name(board) + "': the entry of " + std::to_string(user) + " " + what);
}

// The name from the boards table; the board's number when the name cannot be read.
std::string SqliteServiceRecords::board_name(uint64_t board) {
    sqlite3_stmt* statement = statements_[kBoardById];
    StatementUse use(statement);
    if (sqlite3_bind_int64(statement, 1, ToColumn(board)) != SQLITE_OK || sqlite3_step(statement) != SQLITE_ROW ||
        sqlite3_column_type(statement, 1) != SQLITE_TEXT)
        return std::to_string(board);
    return reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
}

std::optional<ScoreRecord> SqliteServiceRecords::upload_score(uint64_t board, OnlineId user, Method method,
                                                              int32_t score, std::span<const int32_t> details,
                                                              uint64_t now_ms) {
    Request request(*this, kBeginWrite);
    if (!request.open()) return std::nullopt;
    const std::optional<Sort> sort = board_sort(board);
    if (!sort || *sort == Sort::none) return std::nullopt;
    const std::optional<uint32_t> count = entry_count(board);
    if (!count) return std::nullopt;
    std::optional<EntryKey> old;
    wire::BoardRow ignored;
    if (!entry_of(board, user, &old, &ignored)) return std::nullopt;
    ScoreRecord outcome;
    if (old) {
        const std::optional<int32_t> rank = rank_of(board, *sort, *old);
        if (!rank) return std::nullopt;
        outcome.old_rank = *rank;
    }
    const bool better = !old || (*sort == Sort::ascending ? score < old->score : score > old->score);
    outcome.changed = method == Method::force || better;
    EntryKey now = old.value_or(EntryKey{});
    if (outcome.changed) {
        now = EntryKey{.score = score, .updated = now_ms, .user = user};
        sqlite3_stmt* put = statements_[kPutEntry];
        StatementUse use(put);
        const bool kept = sqlite3_bind_int64(put, 1, ToColumn(board)) == SQLITE_OK &&
                          sqlite3_bind_int64(put, 2, ToColumn(user)) == SQLITE_OK &&
                          sqlite3_bind_int(put, 3, score) == SQLITE_OK && BindBlob(put, 4, DetailsBlob(details)) &&
                          sqlite3_bind_int64(put, 5, ToColumn(kNoFile)) == SQLITE_OK &&
                          sqlite3_bind_int64(put, 6, ToColumn(now_ms)) == SQLITE_OK && sqlite3_step(put) == SQLITE_DONE;
        if (!kept) return report("cannot keep a score"), std::nullopt;
    }
    const std::optional<int32_t> rank = rank_of(board, *sort, now);
    if (!rank) return std::nullopt;
    outcome.new_rank = *rank;
    outcome.entries = *count + (old ? 0 : 1);
    if (!request.commit()) return std::nullopt;
    entryCounts_[board] = outcome.entries;
    return outcome;
}

// Ranks first..last inclusive from 1 on, at most a download's rows; around_user counts from the
// user's own rank; friends are the user and its friends in rank order.
std::optional<EntriesRecord> SqliteServiceRecords::entries(const EntriesQuery& query) {
    Request request(*this, kBeginRead);
    if (!request.open()) return std::nullopt;
    EntriesRecord answer;
    const std::optional<Sort> sort = board_sort(query.board);
    if (!sort) return std::nullopt;
    if (*sort == Sort::none) {
        if (!request.commit()) return std::nullopt;
        return answer;
    }
    const std::optional<uint32_t> count = entry_count(query.board);
    if (!count) return std::nullopt;
    answer.total = *count;
    const auto rows_max = static_cast<int64_t>(wire::kEntriesMax);

    if (query.range == Range::friends) {
        std::vector<OnlineId> users{query.user};
        for (OnlineId friend_id : query.friends)
            if (std::find(users.begin(), users.end(), friend_id) == users.end()) users.push_back(friend_id);
        for (OnlineId user : users) {
            std::optional<EntryKey> key;
            wire::BoardRow row;
            std::optional<std::string> score_fault;
            if (!entry_of(query.board, user, &key, &row, &score_fault)) return std::nullopt;
            if (!key) continue;
            const std::optional<int32_t> rank = rank_of(query.board, *sort, *key);
            if (!rank) return std::nullopt;
            row.rank = *rank;
            if (row_fits_wire(query.board, row, std::move(score_fault))) answer.rows.push_back(std::move(row));
        }
        std::sort(answer.rows.begin(), answer.rows.end(),
                  [](const wire::BoardRow& a, const wire::BoardRow& b) { return a.rank < b.rank; });
        if (answer.rows.size() > wire::kEntriesMax) answer.rows.resize(wire::kEntriesMax);
    } else {
        int64_t origin = 0;
        if (query.range == Range::around_user) {
            std::optional<EntryKey> key;
            wire::BoardRow row;
            if (!entry_of(query.board, query.user, &key, &row)) return std::nullopt;
            std::optional<int32_t> rank;
            if (key && !(rank = rank_of(query.board, *sort, *key))) return std::nullopt;
            origin = rank.value_or(0);
        }
        if (query.range == Range::global || origin > 0) {
            const int64_t first = std::max<int64_t>(1, origin + query.first);
            const int64_t last = origin + query.last;
            if (last >= first &&
                !rows_from(query.board, *sort, first, std::min(last - first + 1, rows_max), &answer.rows))
                return std::nullopt;
        }
    }
    if (!request.commit()) return std::nullopt;
    return answer;
}

// ---- Shared files -----------------------------------------------------------------------------------

Result SqliteServiceRecords::attach_file(uint64_t board, OnlineId user, uint64_t file) {
    Request request(*this, kBeginWrite);
    if (!request.open()) return Result::failed;
    std::optional<EntryKey> entry;
    wire::BoardRow ignored;
    if (!entry_of(board, user, &entry, &ignored)) return Result::failed;
    if (!entry) return Result::not_found;
    {
        sqlite3_stmt* owner = statements_[kFileOwner];
        StatementUse use(owner);
        if (sqlite3_bind_int64(owner, 1, ToColumn(file)) != SQLITE_OK)
            return report("cannot read a file"), Result::failed;
        const int step = sqlite3_step(owner);
        if (step == SQLITE_DONE) return Result::failed;
        if (step != SQLITE_ROW) return report("cannot read a file"), Result::failed;
        if (FromColumn(sqlite3_column_int64(owner, 0)) != user) return Result::failed;
    }
    sqlite3_stmt* attach = statements_[kAttachFile];
    StatementUse use(attach);
    if (sqlite3_bind_int64(attach, 1, ToColumn(board)) != SQLITE_OK ||
        sqlite3_bind_int64(attach, 2, ToColumn(user)) != SQLITE_OK ||
        sqlite3_bind_int64(attach, 3, ToColumn(file)) != SQLITE_OK || sqlite3_step(attach) != SQLITE_DONE)
        return report("cannot attach a file"), Result::failed;
    return request.commit() ? Result::ok : Result::failed;
}

// The new file goes in first, so that it is the newest of its name; then the owner's oldest files
// that no entry holds and a newer file of their name replaces go, as many as the limit needs.
std::optional<uint64_t> SqliteServiceRecords::share_file(OnlineId owner, std::string_view name,
                                                         std::span<const uint8_t> content, uint64_t now_ms) {
    Request request(*this, kBeginWrite);
    if (!request.open()) return std::nullopt;
    uint64_t added = 0;
    {
        sqlite3_stmt* add = statements_[kAddFile];
        StatementUse use(add);
        if (sqlite3_bind_int64(add, 1, ToColumn(owner)) != SQLITE_OK || !BindText(add, 2, name) ||
            !BindBlob(add, 3, content) || sqlite3_bind_int64(add, 4, ToColumn(now_ms)) != SQLITE_OK ||
            sqlite3_step(add) != SQLITE_DONE)
            return report("cannot keep a shared file"), std::nullopt;
        added = FromColumn(sqlite3_last_insert_rowid(db_));
    }
    std::vector<std::pair<uint64_t, std::string>> files;  // oldest first
    {
        sqlite3_stmt* list = statements_[kFilesOf];
        StatementUse use(list);
        if (sqlite3_bind_int64(list, 1, ToColumn(owner)) != SQLITE_OK) return report("cannot list files"), std::nullopt;
        int step;
        while ((step = sqlite3_step(list)) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(list, 1);
            files.emplace_back(FromColumn(sqlite3_column_int64(list, 0)),
                               std::string(text ? reinterpret_cast<const char*>(text) : "",
                                           static_cast<size_t>(sqlite3_column_bytes(list, 1))));
        }
        if (step != SQLITE_DONE) return report("cannot list files"), std::nullopt;
    }
    size_t excess = files.size() > static_cast<size_t>(kSharedFilesPerUserMax)
                        ? files.size() - static_cast<size_t>(kSharedFilesPerUserMax)
                        : 0;
    if (excess == 0) return request.commit() ? std::optional(added) : std::nullopt;

    std::vector<uint64_t> attached;
    {
        sqlite3_stmt* held = statements_[kFilesAttachedBy];
        StatementUse use(held);
        if (sqlite3_bind_int64(held, 1, ToColumn(owner)) != SQLITE_OK)
            return report("cannot list entries"), std::nullopt;
        int step;
        while ((step = sqlite3_step(held)) == SQLITE_ROW) attached.push_back(FromColumn(sqlite3_column_int64(held, 0)));
        if (step != SQLITE_DONE) return report("cannot list entries"), std::nullopt;
    }
    for (size_t i = 0; i < files.size() && excess > 0; ++i) {
        const uint64_t id = files[i].first;
        const auto& file_name = files[i].second;
        const bool newer_of_name = std::any_of(files.begin() + static_cast<std::ptrdiff_t>(i) + 1, files.end(),
                                               [&](const auto& later) { return later.second == file_name; });
        if (!newer_of_name || std::find(attached.begin(), attached.end(), id) != attached.end()) continue;
        sqlite3_stmt* remove = statements_[kDeleteFile];
        StatementUse use(remove);
        if (sqlite3_bind_int64(remove, 1, ToColumn(id)) != SQLITE_OK || sqlite3_step(remove) != SQLITE_DONE)
            return report("cannot delete an old shared file"), std::nullopt;
        --excess;
    }
    if (excess > 0) return std::nullopt;
    return request.commit() ? std::optional(added) : std::nullopt;
}

Result SqliteServiceRecords::shared_file(uint64_t file, std::vector<uint8_t>* content) {
    Request request(*this, kBeginRead);
    if (!request.open()) return Result::failed;
    sqlite3_stmt* statement = statements_[kFileContent];
    StatementUse use(statement);
    if (sqlite3_bind_int64(statement, 1, ToColumn(file)) != SQLITE_OK)
        return report("cannot read a file"), Result::failed;
    const int step = sqlite3_step(statement);
    if (step == SQLITE_DONE) return request.commit() ? Result::not_found : Result::failed;
    if (step != SQLITE_ROW) return report("cannot read a file"), Result::failed;
    const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0));
    content->assign(blob, blob + sqlite3_column_bytes(statement, 0));
    sqlite3_reset(statement);
    return request.commit() ? Result::ok : Result::failed;
}

void SqliteServiceRecords::report(std::string_view what) {
    if (onError_) onError_(path_ + ": " + std::string(what) + ": " + sqlite3_errmsg(db_));
}

}  // namespace shim::online
