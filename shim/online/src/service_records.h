// What the service keeps beyond a run: the accounts it has bound (name, id and account key, bound
// on an account's first sign-in and never changed by a later one), the leaderboards with one
// entry per user, the shared files, and the mirror of each user's statistics. The service core
// reads and writes through this face, each request in one transaction; `gravnor-service` keeps the
// records in its SQLite file, the local mode in the account folder's, the test hub in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auth.h"
#include "board_defs.h"
#include "shim/online/types.h"
#include "wire.h"

namespace shim::online {

// One bound account.
struct AccountRecord {
    OnlineId id = 0;
    std::string name;
    PublicKey key{};
    uint64_t created = 0;  // server seconds
};

// The service keeps at most this many shared files of one user.
inline constexpr int kSharedFilesPerUserMax = 16;

// A leaderboard with its count of entries; id 0 when there is no such board.
struct BoardRecord {
    uint64_t id = 0;
    std::string name;
    Sort sort = Sort::none;
    Display display = Display::none;
    uint32_t entries = 0;
};

// What an upload did to the user's entry: whether it changed, and the user's rank before (0: no
// entry) and after, with the board's count of entries.
struct ScoreRecord {
    bool changed = false;
    int32_t new_rank = 0;
    int32_t old_rank = 0;
    uint32_t entries = 0;
};

// Which entries a download reads (see Client::download_entries); `friends` are the caller's.
struct EntriesQuery {
    uint64_t board = 0;
    Range range = Range::global;
    int32_t first = 0;
    int32_t last = 0;
    OnlineId user = 0;
    std::span<const OnlineId> friends;
};

// The rows of a download, best first, with the board's count of entries. A board that does not
// exist has none.
struct EntriesRecord {
    uint32_t total = 0;
    std::vector<wire::BoardRow> rows;
};

class ServiceRecords {
public:
    virtual ~ServiceRecords() = default;

    // The account bound to the name, or to the id; nothing when none is (or the records cannot be
    // read: the caller treats that as a refusal, not as a new account).
    virtual std::optional<AccountRecord> account_by_name(std::string_view name) = 0;
    virtual std::optional<AccountRecord> account_by_id(OnlineId id) = 0;
    // Binds a new account; false when its name or id is bound already or the records cannot be
    // written.
    virtual bool bind_account(const AccountRecord& account) = 0;
    // Forgets the account of the name (the operator's way out after a lost key); false when none
    // is bound to it.
    virtual bool forget_account(std::string_view name) = 0;
    // Keeps the user's statistics in the mirror, each replacing the value of its name, all or none;
    // false when the records cannot be written. The program never reads the mirror back. Records
    // that keep no statistics (accounts only) refuse them.
    virtual bool store_stats(OnlineId /*user*/, std::span<const wire::StatValue> /*stats*/) { return false; }

    // ---- Leaderboards and shared files (records that keep none refuse every request) ----

    // Adds the defined boards that are missing and gives the others the defined sort and display,
    // one line in `changes` for each board changed; false when the records cannot be written.
    virtual bool define_boards(std::span<const BoardDef> /*boards*/, std::vector<std::string>* /*changes*/) {
        return false;
    }
    // The board of the name (id 0 when none), added first when it is missing and `create` is
    // given; nothing when the records cannot answer.
    virtual std::optional<BoardRecord> find_board(std::string_view /*name*/, const BoardDef* /*create*/) {
        return std::nullopt;
    }
    // Meets the user's entry with a score at `now_ms` (milliseconds since 1970): keep_best
    // replaces it only with a better score by the board's sort, force always. A replaced entry
    // keeps its attached file. Nothing when the board does not exist or the records cannot answer.
    virtual std::optional<ScoreRecord> upload_score(uint64_t /*board*/, OnlineId /*user*/, Method /*method*/,
                                                    int32_t /*score*/, std::span<const int32_t> /*details*/,
                                                    uint64_t /*now_ms*/) {
        return std::nullopt;
    }
    // The rows a download reads, each with its global rank: 1 + the better entries + the equal
    // entries updated earlier (then those of lower user ids). Nothing when the records cannot
    // answer.
    virtual std::optional<EntriesRecord> entries(const EntriesQuery& /*query*/) { return std::nullopt; }
    // Attaches the user's own shared file to the user's own entry: ok, not_found (no entry) or
    // failed (not the user's file, or the records cannot answer).
    virtual Result attach_file(uint64_t /*board*/, OnlineId /*user*/, uint64_t /*file*/) { return Result::failed; }
    // Keeps a new shared file of the owner and gives its id. When the owner would hold more than
    // kSharedFilesPerUserMax files, the oldest that are neither attached to an entry nor the newest
    // of their name go first; nothing (and nothing changed) when that is not enough or the records
    // cannot answer.
    virtual std::optional<uint64_t> share_file(OnlineId /*owner*/, std::string_view /*name*/,
                                               std::span<const uint8_t> /*content*/, uint64_t /*now_ms*/) {
        return std::nullopt;
    }
    // A shared file's content: ok, not_found (no such file) or failed (the records cannot answer).
    virtual Result shared_file(uint64_t /*file*/, std::vector<uint8_t>* /*content*/) { return Result::failed; }
};

}  // namespace shim::online
