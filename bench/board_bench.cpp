// A leaderboard download from gravnor-service on loopback, measured through one of the game's
// clients over the udp link, with the service as a child process on a records file that holds a
// board of kBoardEntries entries (written straight into the file before the service starts).
//
// BM_Download50Rows/<first rank>: one download_entries of ranks first..first + 49, from the call
// until its EntriesDownloaded is delivered (the client's callbacks are pumped every kPollUs): the
// time per request, the service's count, rank and read of 50 rows included. Requests start at most
// kRequestsPerSecond a second, under the service's limit of a user's messages (what is over it is
// dropped); the waits between them are not timed. The goal is at most 5 ms a request.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "bench_support.h"
#include "service_child.h"
#include "shim/online/client.h"

namespace {

namespace online = shim::online;

constexpr int kBoardEntries = 100'000;
constexpr int kRows = online::Client::kEntriesMax;
// The board the service's definitions hold (bench_support::kServiceBoardsText).
constexpr const char* kBoard = "Player Rank";
constexpr uint32_t kSignInWaitMs = 5000;
constexpr double kAnswerWaitSeconds = 5;
constexpr int kPollUs = 20;
// Below the service's 200 messages a second of one user.
constexpr double kRequestsPerSecond = 150;
// Scores repeat every kScoreSpread entries, so that ties are ranked by their update and user.
constexpr int kScoreSpread = 40'000;
constexpr uint64_t kUpdatedMs = 1'700'000'000'000;

// Writes kBoardEntries accounts with an entry each on the board into the records file the service
// made; false with the reason.
bool FillBoard(const std::filesystem::path& records, std::string& error) {
    sqlite3* db = nullptr;
    if (sqlite3_open(records.c_str(), &db) != SQLITE_OK) {
        error = "cannot open " + records.string();
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* account = nullptr;
    sqlite3_stmt* entry = nullptr;
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "INSERT INTO accounts(id, name, key, created) VALUES(?1, ?2, zeroblob(32), 0)", -1,
                                 &account, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db,
                                 "INSERT INTO entries(board, user, score, details, file, updated)"
                                 " SELECT id, ?1, ?2, x'01000000', -1, ?3 FROM boards WHERE name = ?4",
                                 -1, &entry, nullptr) == SQLITE_OK;
    for (int i = 1; ok && i <= kBoardEntries; ++i) {
        const auto user = static_cast<sqlite3_int64>(online::make_user_id(static_cast<uint32_t>(i)));
        std::string name = "p";
        name += std::to_string(i);
        ok = sqlite3_bind_int64(account, 1, user) == SQLITE_OK &&
             sqlite3_bind_text(account, 2, name.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
             sqlite3_step(account) == SQLITE_DONE && sqlite3_reset(account) == SQLITE_OK &&
             sqlite3_bind_int64(entry, 1, user) == SQLITE_OK &&
             sqlite3_bind_int(entry, 2, i % kScoreSpread) == SQLITE_OK &&
             sqlite3_bind_int64(entry, 3, static_cast<sqlite3_int64>(kUpdatedMs) + i) == SQLITE_OK &&
             sqlite3_bind_text(entry, 4, kBoard, -1, SQLITE_STATIC) == SQLITE_OK &&
             sqlite3_step(entry) == SQLITE_DONE && sqlite3_changes(db) == 1 && sqlite3_reset(entry) == SQLITE_OK;
    }
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) error = std::string("cannot fill the board: ") + sqlite3_errmsg(db);
    sqlite3_finalize(account);
    sqlite3_finalize(entry);
    sqlite3_close(db);
    return ok;
}

// The result of one call, pumping the client's callbacks until it is delivered.
template <class Result>
std::optional<Result> Await(online::Client& client, online::CallId call) {
    std::optional<Result> result;
    client.await_result<Result>(call, [&](const Result& got) { result = got; });
    const double give_up = bench_support::WallSeconds() + kAnswerWaitSeconds;
    while (!result && bench_support::WallSeconds() < give_up) {
        client.run_callbacks();
        if (!result) std::this_thread::sleep_for(std::chrono::microseconds(kPollUs));
    }
    if (!result) client.cancel_await(call);
    return result;
}

// The service on a filled board and one signed-in client that found the board.
struct BoardRig {
    std::filesystem::path home = bench_support::MakeDataHome("board_bench");
    std::unique_ptr<bench_support::ServiceChild> service;
    online::Client client;
    online::BoardHandle board = 0;

    // The first service makes the records file and its board; the board is filled while no service
    // runs, and a second service serves it.
    bool start(std::string& error) {
        service = std::make_unique<bench_support::ServiceChild>();
        if (!service->start(home, error)) return false;
        service.reset();
        if (!FillBoard(home / "records.db", error)) return false;
        service = std::make_unique<bench_support::ServiceChild>();
        if (!service->start(home, error)) return false;
        online::Config config;
        config.data_root = home;
        config.account = "reader";
        config.service = "127.0.0.1:" + service->port();
        config.sign_in_timeout_ms = kSignInWaitMs;
        const online::InitResult started = client.start(config);
        if (!started.ok || !client.signed_in()) {
            error = "the reader did not sign in: " + started.message;
            return false;
        }
        const std::optional<online::BoardFound> found = Await<online::BoardFound>(client, client.find_board(kBoard));
        if (!found || !found->found) {
            error = std::string("the board '") + kBoard + "' was not found";
            return false;
        }
        board = found->board;
        return true;
    }

    ~BoardRig() {
        client.stop();
        service.reset();
        std::filesystem::remove_all(home);
    }
};

void BM_Download50Rows(benchmark::State& state) {
    const int first = static_cast<int>(state.range(0));
    BoardRig rig;
    std::string error;
    if (!rig.start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    double next_start = bench_support::WallSeconds();
    for (auto _ : state) {
        const double wait = next_start - bench_support::WallSeconds();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        const double started = bench_support::WallSeconds();
        next_start = started + 1 / kRequestsPerSecond;
        const std::optional<online::EntriesDownloaded> got = Await<online::EntriesDownloaded>(
            rig.client, rig.client.download_entries(rig.board, online::Range::global, first, first + kRows - 1));
        state.SetIterationTime(bench_support::WallSeconds() - started);
        if (!got || got->count != kRows) {
            state.SkipWithError("a download did not give 50 rows");
            return;
        }
    }
    state.counters["entries"] = rig.client.board_entry_count(rig.board);
}
BENCHMARK(BM_Download50Rows)
    ->Arg(1)
    ->Arg(kBoardEntries / 2)
    ->Arg(kBoardEntries - kRows + 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
