// The local link: the service core inside the game, on the account's own records file, with no
// network. What the client sends waits on a queue; Link::poll hands it to the core and the core's
// answers to the client, with no lock held, until nothing is left to do. A dropped connection is
// made again at a poll kSignInRetryMs later, unless the client asked the link to stay down. A
// damaged records file is set aside before the link opens the records.
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "links.h"
#include "service_core.h"
#include "service_records_sqlite.h"
#include "shim/online/client.h"

namespace shim::online {
namespace {

uint64_t SystemMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

uint64_t SteadyMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The address the core is told for the in-process connection.
constexpr const char* kLocalAddress = "local";

class LocalLink final : public Link {
public:
    LocalLink(std::unique_ptr<SqliteServiceRecords> records, RandomSource random)
        : records_(std::move(records)), core_(*records_, std::move(random), SystemMs) {}

    void open(LinkEvents& events) override {
        std::lock_guard lock(mutex_);
        events_ = &events;
        retryAtMs_ = 0;
    }

    void send(int channel, std::vector<uint8_t> bytes) override {
        std::lock_guard lock(mutex_);
        if (connection_) queue_.emplace_back(channel, std::move(bytes));
    }

    void stay_down() override {
        std::lock_guard lock(mutex_);
        stayDown_ = true;
    }

    void resume() override {
        std::lock_guard lock(mutex_);
        stayDown_ = false;
        retryAtMs_ = 0;
    }

    void poll() override {
        if (!events_) return;
        connect_when_due();
        for (;;) {
            std::deque<std::pair<int, std::vector<uint8_t>>> sent;
            bool drop = false;
            {
                std::lock_guard lock(mutex_);
                sent.swap(queue_);
                drop = stayDown_ && connection_;
            }
            for (auto& [channel, bytes] : sent) core_.received(connection_, channel, bytes);
            if (drop) core_.disconnected(connection_);
            const bool answered = hand_over(drop);
            if (sent.empty() && !answered && !drop) break;
        }
        core_.tick();
        hand_over(false);
        events_->link_tick();
    }

    void close() override {
        if (connection_) core_.disconnected(connection_);
        core_.take_output();
        std::lock_guard lock(mutex_);
        connection_ = 0;
        queue_.clear();
        events_ = nullptr;
    }

    // What waits for the next poll.
    size_t waiting_bytes() const override {
        std::lock_guard lock(mutex_);
        size_t bytes = 0;
        for (const auto& [channel, message] : queue_) bytes += message.size();
        return bytes;
    }

    uint64_t now_ms() const override { return SystemMs(); }
    uint64_t monotonic_ms() const override { return SteadyMs(); }

private:
    // Connects when not connected, not told to stay down and the retry time has come.
    void connect_when_due() {
        {
            std::lock_guard lock(mutex_);
            if (connection_ || stayDown_ || SteadyMs() < retryAtMs_) return;
            connection_ = ++lastConnection_;
        }
        core_.connected(connection_, kLocalAddress);
        events_->link_up();
    }

    // Hands the core's output to the client; `dropped_here` says the link itself dropped the
    // connection. Whether anything was handed over.
    bool hand_over(bool dropped_here) {
        std::vector<Outgoing> output = core_.take_output();
        uint32_t reason = 0;
        bool dropped = dropped_here;
        for (Outgoing& out : output) {
            if (out.connection != connection_) continue;
            if (out.drop) {
                dropped = true;
                reason = static_cast<uint32_t>(out.reason);
                break;
            }
            events_->link_received(out.channel, out.bytes);
        }
        if (dropped) {
            {
                std::lock_guard lock(mutex_);
                connection_ = 0;
                queue_.clear();
                retryAtMs_ = SteadyMs() + Client::kSignInRetryMs;
            }
            events_->link_down(reason);
        }
        return !output.empty() || dropped;
    }

    std::unique_ptr<SqliteServiceRecords> records_;
    ServiceCore core_;
    LinkEvents* events_ = nullptr;

    mutable std::mutex mutex_;  // guards the fields below
    std::deque<std::pair<int, std::vector<uint8_t>>> queue_;
    ConnectionId connection_ = 0;
    ConnectionId lastConnection_ = 0;
    bool stayDown_ = false;
    uint64_t retryAtMs_ = 0;
};

// The most set-aside copies of the records file looked for before giving up.
constexpr int kMaxDamagedCopies = 99;

// Whether the records file is there and SQLite finds it damaged: not a database at all, or one
// whose structure fails the quick check. A file that cannot be opened is not judged.
bool IsDamagedRecordsFile(const std::filesystem::path& database) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(database, ec)) return false;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* check = nullptr;
    int code = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr);
    bool damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
    if (code == SQLITE_OK) {
        code = sqlite3_step(check);
        const auto* answer = code == SQLITE_ROW ? sqlite3_column_text(check, 0) : nullptr;
        damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT ||
                  (answer && std::string_view(reinterpret_cast<const char*>(answer)) != "ok");
    }
    sqlite3_finalize(check);
    sqlite3_close(db);
    return damaged;
}

// A damaged records file is kept under the first free NAME.damaged[-N], with its journal files;
// answers the line that tells the player both paths, or nothing when the file is sound (or could
// not be moved: opening it then fails and says why).
std::optional<std::string> SetAsideWhenDamaged(const std::filesystem::path& database) {
    if (!IsDamagedRecordsFile(database)) return std::nullopt;
    std::error_code ec;
    for (int copy = 1; copy <= kMaxDamagedCopies; ++copy) {
        const std::filesystem::path kept = damaged_copy_name(database.string(), copy);
        if (std::filesystem::exists(kept, ec)) continue;
        std::filesystem::rename(database, kept, ec);
        if (ec) return std::nullopt;
        for (const char* suffix : kJournalSuffixes) {
            const std::filesystem::path journal = database.string() + suffix;
            if (std::filesystem::exists(journal, ec)) std::filesystem::rename(journal, kept.string() + suffix, ec);
        }
        return "the local service's records in " + database.string() + " are damaged; they are kept as " +
               kept.string() + " and fresh ones are made. To go back to them, quit the game and rename " +
               kept.string() + " back to " + database.string() + ".";
    }
    return std::nullopt;
}

}  // namespace

std::unique_ptr<Link> make_local_link(const std::filesystem::path& database, std::span<const BoardDef> boards,
                                      RandomSource random, std::string* error, std::vector<std::string>* changes,
                                      std::vector<std::string>* warnings) {
    if (std::optional<std::string> kept = SetAsideWhenDamaged(database)) warnings->push_back(std::move(*kept));
    std::unique_ptr<SqliteServiceRecords> records = SqliteServiceRecords::open(database.string(), error);
    if (!records) return nullptr;
    if (!records->define_boards(boards, changes)) {
        *error = database.string() + ": cannot keep the board definitions";
        return nullptr;
    }
    return std::make_unique<LocalLink>(std::move(records), std::move(random));
}

}  // namespace shim::online
