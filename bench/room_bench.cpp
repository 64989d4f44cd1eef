// Online rooms on a gravnor-service child on loopback.
//
// BM_RoomSearch: the service's answer to a room search with kRooms rooms open, or as many as it
// lets one machine open. Owners fill it with standard rooms, each with the lobby data the game's
// room front publishes; then a searcher times the round trip of the front's standard-room search
// (find_lobbies with its filters, from the call until run_callbacks delivers the list, looking
// every kPollUs), kSearches times: `search_ms_p50`, `search_ms_p99`, `listed` (the rooms each
// answer lists: the query's most) and `rooms` (the rooms open). The goal is search_ms_p50 at most
// 1 with 500 rooms open. The service's limits cap what one machine can open: kRoomsPerOwner
// lobbies a user and kPeersPerAddress connections an address, so from loopback, the searcher
// being one of them, 124 rooms.
//
// BM_PairMeets: battle_run's online room pair, two processes with accounts of their own: the host
// creates a room, the guest (started once the host said "created") finds it, joins it and both
// connect the session; timed from the host's start until both have ended, kPairs times:
// `pair_s_p50`, `pair_s_max`. The goal is pair_s_p50 at most 3.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "online/online_matching.h"
#include "online/online_matching_local.h"
#include "service_child.h"
#include "shim/online/client.h"

extern char** environ;

namespace {

namespace online = shim::online;
using application::OnlineMatchingImpl;

constexpr int kRooms = 500;
// The service's limits: lobbies per user, and connections from one address.
constexpr int kRoomsPerOwner = 4;
constexpr int kPeersPerAddress = 32;
// The owners of the rooms, all on loopback beside the searcher.
constexpr int kOwners = std::min((kRooms + kRoomsPerOwner - 1) / kRoomsPerOwner, kPeersPerAddress - 1);
constexpr int kOwnersRooms = kOwners * kRoomsPerOwner;
constexpr int kRoomsOpened = std::min(kRooms, kOwnersRooms);
constexpr int kSearches = 200;
// How often the searcher looks for its answer: a searcher that spins takes a core from the
// threads it waits for.
constexpr int kPollUs = 20;
// How long the clients may take to sign in, and the service to answer, before the benchmark
// gives up.
constexpr uint32_t kSignInWaitMs = 5000;
constexpr double kAnswerWaitSeconds = 5;

constexpr int kPairs = 5;
// How long one side of a pair may take, and the host to say its room is created.
constexpr int kSideWaitMs = 20'000;
constexpr int kCreatedWaitMs = 10'000;

// ---- Clients ----

// A client of the benchmark's own on the service, signed in; null (with why) when it is not.
std::unique_ptr<online::Client> SignIn(const std::filesystem::path& home, const std::string& port,
                                       const std::string& account, std::string& error) {
    auto client = std::make_unique<online::Client>();
    online::Config config;
    config.data_root = home;
    config.account = account;
    config.service = "127.0.0.1:" + port;
    config.sign_in_timeout_ms = kSignInWaitMs;
    const online::InitResult started = client->start(config);
    if (!started.ok || !client->signed_in()) {
        error = account + " did not sign in: " + started.message;
        return nullptr;
    }
    return client;
}

// Pumps the clients' callbacks until `done` holds; false after kAnswerWaitSeconds.
template <class Done>
bool PumpUntil(const std::vector<online::Client*>& clients, Done done) {
    const double give_up = bench_support::WallSeconds() + kAnswerWaitSeconds;
    while (!done()) {
        if (bench_support::WallSeconds() >= give_up) return false;
        for (online::Client* client : clients) client->run_callbacks();
        std::this_thread::sleep_for(std::chrono::microseconds(kPollUs));
    }
    return true;
}

// The lobby data of a standard room as the room front publishes it (any round time, voice, levels).
void PublishStandardRoom(online::Client& owner, online::OnlineId lobby, int number) {
    owner.set_lobby_data(lobby, OnlineMatchingImpl::kRoomNameKey, "room" + std::to_string(number));
    owner.set_lobby_data(lobby, OnlineMatchingImpl::kBetaVersionKey, std::to_string(OnlineMatchingImpl::kBetaVersion));
    owner.set_lobby_data(lobby, OnlineMatchingImpl::kRoundTimeKey, "1");
    owner.set_lobby_data(lobby, OnlineMatchingImpl::kOwnerIdKey, std::to_string(owner.self_id()));
    owner.set_lobby_data(lobby, OnlineMatchingImpl::kKindKey, std::to_string(application::kRoomStandard));
}

// The front's search of standard rooms with every option "any".
online::LobbyQuery StandardRoomSearch() {
    online::LobbyQuery query;
    query.filters.push_back(
        {std::string(OnlineMatchingImpl::kKindKey), true, application::kRoomStandard, {}, online::Compare::equal});
    query.filters.push_back({std::string(OnlineMatchingImpl::kBetaVersionKey),
                             true,
                             OnlineMatchingImpl::kBetaVersion,
                             {},
                             online::Compare::equal});
    query.distance = online::Distance::worldwide;
    return query;
}

// The service, its rooms' owners and the searcher, in a data home of their own.
struct RoomRig {
    std::filesystem::path home = bench_support::MakeDataHome("room_bench");
    bench_support::ServiceChild service;
    std::vector<std::unique_ptr<online::Client>> owners;
    std::unique_ptr<online::Client> searcher;

    // The service with kRoomsOpened standard rooms; false with why.
    bool start(std::string& error) {
        if (!service.start(home, error)) return false;
        for (int i = 0; i < kOwners; ++i) {
            std::unique_ptr<online::Client> owner = SignIn(home, service.port(), "owner" + std::to_string(i), error);
            if (!owner) return false;
            owners.push_back(std::move(owner));
        }
        int created = 0;
        int failed = 0;
        for (int room = 0; room < kRoomsOpened; ++room) {
            online::Client& owner = *owners[static_cast<size_t>(room / kRoomsPerOwner)];
            owner.await_result<online::LobbyCreated>(
                owner.create_lobby(online::Visibility::public_lobby, OnlineMatchingImpl::kRoomMembers),
                [&owner, &created, &failed, room](const online::LobbyCreated& result) {
                    if (result.transport_failed || result.result != online::Result::ok) {
                        ++failed;
                        return;
                    }
                    PublishStandardRoom(owner, result.lobby, room);
                    ++created;
                });
        }
        std::vector<online::Client*> pumped;
        for (const auto& owner : owners) pumped.push_back(owner.get());
        if (!PumpUntil(pumped, [&] { return created + failed == kRoomsOpened; }) || failed > 0) {
            error = std::to_string(created) + " of " + std::to_string(kRoomsOpened) + " rooms were created";
            return false;
        }
        searcher = SignIn(home, service.port(), "searcher", error);
        return searcher && lastRoomListed(error);
    }

    // The last room's data reached the service: a search for its name lists it.
    bool lastRoomListed(std::string& error) {
        online::LobbyQuery query = StandardRoomSearch();
        query.filters.push_back({std::string(OnlineMatchingImpl::kRoomNameKey), false, 0,
                                 "room" + std::to_string(kRoomsOpened - 1), online::Compare::equal});
        std::optional<online::LobbyList> list;
        searcher->await_result<online::LobbyList>(searcher->find_lobbies(query),
                                                  [&list](const online::LobbyList& answer) { list = answer; });
        if (PumpUntil({searcher.get()}, [&] { return list.has_value(); }) && list->count == 1) return true;
        error = "the last room is not listed";
        return false;
    }

    ~RoomRig() {
        if (searcher) searcher->stop();
        for (const auto& owner : owners) owner->stop();
        owners.clear();
        searcher.reset();
        std::filesystem::remove_all(home);
    }
};

// ---- The pair's processes ----

// A side of the pair: battle_run in the online room mode with its account in `home`, its standard
// output on a pipe.
struct Side {
    pid_t pid = -1;
    int output = -1;

    bool start(const std::filesystem::path& home, const std::string& account, const std::string& role,
               const std::string& port, const std::string& room) {
        std::vector<std::string> arguments = {GRAVNOR_BATTLE_RUN_PROGRAM,
                                              "--online",
                                              role,
                                              "--service",
                                              "127.0.0.1:" + port,
                                              "--room",
                                              room,
                                              "--frames",
                                              "0"};
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            if (std::strncmp(*entry, "GRAVNOR_", 8) != 0 && std::strncmp(*entry, "XDG_DATA_HOME=", 14) != 0)
                environment.emplace_back(*entry);
        }
        environment.push_back("XDG_DATA_HOME=" + home.string());
        environment.push_back("GRAVNOR_ACCOUNT=" + account);
        std::vector<char*> argv, envp;
        for (std::string& text : arguments) argv.push_back(text.data());
        for (std::string& text : environment) envp.push_back(text.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        int ends[2];
        if (::pipe(ends) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        if (spawned != 0) {
            pid = -1;
            ::close(ends[0]);
            return false;
        }
        output = ends[0];
        return true;
    }

    // Reads the output until a line is `line`; false at its end or after `wait_ms` of silence.
    bool says(const std::string& line, int wait_ms) {
        std::string text;
        pollfd readable{output, POLLIN, 0};
        char c = 0;
        while (::poll(&readable, 1, wait_ms) > 0 && ::read(output, &c, 1) == 1) {
            if (c != '\n') {
                text += c;
            } else if (text == line) {
                return true;
            } else {
                text.clear();
            }
        }
        return false;
    }

    // Its exit code once it ended; killed and -1 when it still runs after `wait_ms`.
    int finish(int wait_ms) {
        int status = 0;
        const double give_up = bench_support::WallSeconds() + wait_ms / 1000.0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (bench_support::WallSeconds() >= give_up) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pid = -1;
        return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ~Side() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (output >= 0) ::close(output);
    }
};

// ---- Benchmarks ----

void BM_RoomSearch(benchmark::State& state) {
    RoomRig rig;
    std::string error;
    if (!rig.start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    online::Client& searcher = *rig.searcher;
    const online::LobbyQuery query = StandardRoomSearch();
    for (auto _ : state) {
        std::vector<double> round_trips_ms;
        int listed = 0;
        for (int search = 0; search < kSearches; ++search) {
            std::optional<online::LobbyList> list;
            const double asked = bench_support::WallSeconds();
            searcher.await_result<online::LobbyList>(searcher.find_lobbies(query),
                                                     [&list](const online::LobbyList& answer) { list = answer; });
            if (!PumpUntil({&searcher}, [&] { return list.has_value(); }) || list->transport_failed) {
                state.SkipWithError("a search was not answered");
                return;
            }
            round_trips_ms.push_back((bench_support::WallSeconds() - asked) * 1000);
            listed = list->count;
        }
        state.SetIterationTime(bench_support::Median(round_trips_ms) / 1000);
        state.counters["search_ms_p50"] = bench_support::Median(round_trips_ms);
        state.counters["search_ms_p99"] = bench_support::Percentile(round_trips_ms, 0.99);
        state.counters["listed"] = listed;
        state.counters["rooms"] = kRoomsOpened;
    }
}
BENCHMARK(BM_RoomSearch)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PairMeets(benchmark::State& state) {
    const std::filesystem::path home = bench_support::MakeDataHome("room_bench_pair");
    bench_support::ServiceChild service;
    std::string error;
    if (!service.start(home, error)) {
        state.SkipWithError(error.c_str());
        std::filesystem::remove_all(home);
        return;
    }
    for (auto _ : state) {
        std::vector<double> pairs_s;
        for (int pair = 0; pair < kPairs && error.empty(); ++pair) {
            const std::string room = "arena" + std::to_string(pair);
            Side host;
            Side guest;
            const double start = bench_support::WallSeconds();
            if (!host.start(home, "hana", "host", service.port(), room) ||
                !host.says("created " + room, kCreatedWaitMs)) {
                error = "the host created no room";
            } else if (!guest.start(home, "goro", "guest", service.port(), room)) {
                error = "the guest did not start";
            } else if (const int code = guest.finish(kSideWaitMs); code != 0) {
                error = "the guest exited " + std::to_string(code);
            } else if (const int code = host.finish(kSideWaitMs); code != 0) {
                error = "the host exited " + std::to_string(code);
            }
            pairs_s.push_back(bench_support::WallSeconds() - start);
        }
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(bench_support::Median(pairs_s));
        state.counters["pair_s_p50"] = bench_support::Median(pairs_s);
        state.counters["pair_s_max"] = bench_support::Percentile(pairs_s, 1.0);
    }
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_PairMeets)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
