// The service's records in a SQLite file: `gravnor-service` keeps them in its records file, the
// local mode in the account folder's `local-service.db`, the test hub in memory (":memory:").
//
// The file is in WAL mode and carries `PRAGMA user_version = 1`; a new file is given the tables of
// every record the service keeps (accounts, boards, entries, files, statistics), and a file of any
// other version, or one that is not a records file at all, is refused when it is opened. Every
// statement is prepared once at open and takes its values as bound parameters only; each request
// runs in one transaction. A request that the file cannot answer is reported through the error
// hook and answered as the face of ServiceRecords says (nothing found, nothing bound), never
// asserted; a board row that the wire cannot carry (an account name edited into the file past its
// limits, or a score past the wire's 32 bits or not a whole number, say) is left out of the
// download, and the other rows still go; it is reported once, naming the board by its name.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "service_records.h"

struct sqlite3;
struct sqlite3_stmt;

namespace shim::online {

// The records file of the local mode, in the account folder.
inline constexpr const char* kLocalServiceDbFile = "local-service.db";
// The version the records file carries (`PRAGMA user_version`).
inline constexpr int kServiceRecordsVersion = 1;
// The path that keeps the records in memory only.
inline constexpr const char* kInMemoryRecords = ":memory:";
// The journal files SQLite keeps beside a records file (the file's path and these), which go
// where it goes.
inline constexpr std::array<const char*, 2> kJournalSuffixes = {"-wal", "-shm"};

class SqliteServiceRecords final : public ServiceRecords {
public:
    // Called with a line that says what a request could not do and why, naming the file.
    using ErrorHook = std::function<void(const std::string&)>;

    // Opens the records at `path`, creating a new file with its tables; `kInMemoryRecords` keeps
    // them in memory. Null with a message naming the file when it cannot be opened or created,
    // cannot be written (then naming what refuses the writes, the file, a journal file or the
    // folder, and the system's reason), is not a records file, or carries another version.
    static std::unique_ptr<SqliteServiceRecords> open(const std::string& path, std::string* error,
                                                      ErrorHook on_error = {});

    ~SqliteServiceRecords() override;
    SqliteServiceRecords(const SqliteServiceRecords&) = delete;
    SqliteServiceRecords& operator=(const SqliteServiceRecords&) = delete;

    std::optional<AccountRecord> account_by_name(std::string_view name) override;
    std::optional<AccountRecord> account_by_id(OnlineId id) override;
    bool bind_account(const AccountRecord& account) override;
    bool forget_account(std::string_view name) override;
    bool store_stats(OnlineId user, std::span<const wire::StatValue> stats) override;
    bool define_boards(std::span<const BoardDef> boards, std::vector<std::string>* changes) override;
    std::optional<BoardRecord> find_board(std::string_view name, const BoardDef* create) override;
    std::optional<ScoreRecord> upload_score(uint64_t board, OnlineId user, Method method, int32_t score,
                                            std::span<const int32_t> details, uint64_t now_ms) override;
    std::optional<EntriesRecord> entries(const EntriesQuery& query) override;
    Result attach_file(uint64_t board, OnlineId user, uint64_t file) override;
    std::optional<uint64_t> share_file(OnlineId owner, std::string_view name, std::span<const uint8_t> content,
                                       uint64_t now_ms) override;
    Result shared_file(uint64_t file, std::vector<uint8_t>* content) override;

private:
    // The statements prepared at open, by their place in `statements_`.
    enum Statement {
        kBeginRead,
        kBeginWrite,
        kCommit,
        kRollback,
        kAccountByName,
        kAccountById,
        kBindAccount,
        kForgetAccount,
        kStoreStat,
        kBoardByName,
        kBoardById,
        kAddBoard,
        kUpdateBoard,
        kEntryCount,
        kEntryOf,
        kCountBetterAscending,
        kCountBetterDescending,
        kCountEqualEarlier,
        kCountNotBetterAscending,
        kCountNotBetterDescending,
        kPutEntry,
        kScoreAtAscending,
        kScoreAtDescending,
        kRowsAscending,
        kRowsDescending,
        kAttachFile,
        kFileOwner,
        kFilesOf,
        kFilesAttachedBy,
        kAddFile,
        kDeleteFile,
        kFileContent,
        kStatementCount
    };
    class Request;
    // An entry's place in its board's order.
    struct EntryKey {
        int64_t score = 0;  // at the width the file keeps, which may be past the wire's
        uint64_t updated = 0;
        OnlineId user = 0;
    };

    SqliteServiceRecords(sqlite3* db, std::string path, ErrorHook on_error);
    // Makes the tables of a new file, or checks the version of an old one; prepares every
    // statement. False with the message when the file cannot serve.
    bool prepare(std::string* error);
    // Runs a bound account look-up and reads its one row.
    std::optional<AccountRecord> find_account(sqlite3_stmt* statement, Request& request);
    // The board's sort (Sort::none when there is no such board); nothing when it cannot be read.
    std::optional<Sort> board_sort(uint64_t board);
    // The board's count of entries; nothing when it cannot be read.
    std::optional<uint32_t> entry_count(uint64_t board);
    // The rank of an entry at `key` on a board of `sort`; nothing when it cannot be counted.
    std::optional<int32_t> rank_of(uint64_t board, Sort sort, const EntryKey& key);
    // The user's entry on the board: its place, details and file; nothing when the user has none,
    // false when it cannot be read. `score_fault` is given why the row cannot travel when its score
    // is none the wire can carry (the row then holds no score).
    bool entry_of(uint64_t board, OnlineId user, std::optional<EntryKey>* key, wire::BoardRow* row,
                  std::optional<std::string>* score_fault = nullptr);
    // Up to `count` rows from the rank `first` on, in the board's order, less those that cannot
    // travel; false when they cannot be read.
    bool rows_from(uint64_t board, Sort sort, int64_t first, int64_t count, std::vector<wire::BoardRow>* rows);
    // Whether a row read from the file can travel to a client within the wire's limits (a score in
    // the wire's range, a user id, a name of 1..31 printable bytes, a file handle); one that cannot
    // is reported once while these records are open, naming the board by its name. `score_fault` is
    // what reading its score found wrong, if anything.
    bool row_fits_wire(uint64_t board, const wire::BoardRow& row, std::optional<std::string> score_fault);
    // Reports what is wrong with a board's entry ("has damaged details"), naming the board by its
    // name: once while these records are open, and again only when what is wrong changes.
    void report_row_once(uint64_t board, OnlineId user, const std::string& what);
    // The board's name, as the definitions give it.
    std::string board_name(uint64_t board);
    // Reports a failed step of a request: "PATH: WHAT: SQLITE MESSAGE".
    void report(std::string_view what);

    sqlite3* db_ = nullptr;
    std::string path_;
    ErrorHook onError_;
    std::array<sqlite3_stmt*, kStatementCount> statements_{};
    // Each board's count of entries once counted (counting a big board takes milliseconds). Only
    // uploads add entries, and this process is the file's only writer while it serves.
    std::map<uint64_t, uint32_t> entryCounts_;
    // The entries reported by report_row_once: board, user and what is wrong. An entry is said once
    // however often it is read, and again only when what is wrong changes.
    std::set<std::tuple<uint64_t, OnlineId, std::string>> rowsReported_;
};

}  // namespace shim::online
