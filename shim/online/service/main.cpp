// `gravnor-service`: the lobby and relay service of online play, over ENet, with its records in a
// SQLite file. Reads its options, then either pings a service, forgets an account, or loads the
// boards definitions into the records (adding missing boards, updating changed ones with a
// warning) and serves until a signal or the idle time stops it. Every failure is one
// line on stderr and its exit code (see service_options.h).
#include <enet/enet.h>
#include <sodium.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "board_defs.h"
#include "random_source.h"
#include "service_core.h"
#include "service_host.h"
#include "service_options.h"
#include "service_records_sqlite.h"
#include "shim/online/client.h"
#include "wire.h"

namespace {

using namespace shim::online;

constexpr const char* kProgram = "gravnor-service";
// The exit code of a ping that no service answered.
constexpr int kExitNoAnswer = 1;

volatile std::sig_atomic_t gStopRequested = 0;

void RequestStop(int) { gStopRequested = 1; }

// SIGINT and SIGTERM end the serving loop at its next wait; no restart, so a wait ends at once.
void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM}) sigaction(signal_number, &action, nullptr);
}

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return code;
}

void Warn(const std::string& message) { std::fprintf(stderr, "%s: warning: %s\n", kProgram, message.c_str()); }

uint64_t WallClockMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Opens the records file, making its folder first. Null with the message on failure.
std::unique_ptr<SqliteServiceRecords> OpenRecords(const std::filesystem::path& path, std::string* error) {
    std::error_code folder_error;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), folder_error);
    if (folder_error) {
        *error = path.parent_path().string() + ": " + folder_error.message();
        return nullptr;
    }
    return SqliteServiceRecords::open(path.string(), error, [](const std::string& line) { Warn(line); });
}

int ForgetAccount(SqliteServiceRecords& records, const std::string& name) {
    if (!records.forget_account(name)) return Fail(kExitBadArguments, "no account named '" + name + "' is bound");
    std::fprintf(stderr, "%s: forgot the account '%s'\n", kProgram, name.c_str());
    return kExitNormal;
}

// Closes the trace file on every way out of Serve.
struct TraceFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TraceFile = std::unique_ptr<std::FILE, TraceFileCloser>;

// Writes one line per message: milliseconds since 1970, the user (0 before sign-in), "in" or "out",
// the type's name (its number when it has none), the size in bytes and the verdict.
ServiceCore::Trace WriteTraceTo(std::FILE* file) {
    return [file](const TraceLine& line) {
        const std::string_view name = wire::type_name(line.type);
        const std::string type = name.empty() ? std::to_string(line.type) : std::string(name);
        std::fprintf(file, "%llu %llu %s %s %zu %.*s\n", static_cast<unsigned long long>(line.time_ms),
                     static_cast<unsigned long long>(line.user), line.received ? "in" : "out", type.c_str(), line.size,
                     static_cast<int>(line.verdict.size()), line.verdict.data());
    };
}

int Serve(const ServiceOptions& options, SqliteServiceRecords& records) {
    if (sodium_init() < 0) return Fail(kExitDatabase, "the crypto library cannot start");
    ServiceCore core(records, system_random_source(), WallClockMs);
    TraceFile trace;
    if (!options.trace.empty()) {
        trace.reset(std::fopen(options.trace.c_str(), "a"));
        if (!trace) return Fail(kExitBadArguments, "cannot write the trace file " + options.trace.string());
        std::setvbuf(trace.get(), nullptr, _IOLBF, 0);
        core.set_trace(WriteTraceTo(trace.get()));
    }
    std::string error;
    std::unique_ptr<ServiceHost> host = ServiceHost::listen(
        options.listen, core, options.faults ? &*options.faults : nullptr, options.unverified_max, &error);
    if (!host) return Fail(kExitCannotBind, error);
    host->set_warning(Warn);
    if (options.faults)
        Warn("faults on relayed traffic: " + std::to_string(options.faults->loss_permille) + " per mille lost, held " +
             std::to_string(options.faults->delay_ms) + ".." +
             std::to_string(uint64_t{options.faults->delay_ms} + options.faults->jitter_ms) + " ms, seed " +
             std::to_string(options.faults->seed));
    if (options.print_port) {
        std::printf("%u\n", static_cast<unsigned>(host->port()));
        std::fflush(stdout);
    }
    host->serve([] { return gStopRequested != 0; }, options.exit_when_idle_s);
    return kExitNormal;
}

int Run(int argc, char** argv) {
    CatchStopSignals();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    ServiceOptions options;
    std::string error;
    if (!parse_service_options(args, Config::from_environment().data_root, &options, &error))
        return Fail(kExitBadArguments, error);
    if (options.help) {
        std::fwrite(service_usage().data(), 1, service_usage().size(), stdout);
        return kExitNormal;
    }
    if (enet_initialize() != 0) return Fail(kExitCannotBind, "the network library cannot start");
    if (options.ping) return ping_service(*options.ping) ? kExitNormal : kExitNoAnswer;

    std::vector<BoardDef> boards;
    if (!options.forget_account && !read_board_defs(options.defs, &boards, &error))
        return Fail(kExitBadArguments, error);
    std::unique_ptr<SqliteServiceRecords> records = OpenRecords(options.db, &error);
    if (!records)
        return Fail(kExitDatabase, error + "; the service stops (exit code " + std::to_string(kExitDatabase) + ")");
    if (options.forget_account) return ForgetAccount(*records, *options.forget_account);
    std::vector<std::string> changes;
    if (!records->define_boards(boards, &changes))
        return Fail(kExitDatabase, options.db.string() + ": cannot keep the boards of " + options.defs.string());
    for (const std::string& change : changes) Warn(options.defs.string() + ": " + change);
    return Serve(options, *records);
}

}  // namespace

int main(int argc, char** argv) {
    const int code = Run(argc, argv);
    enet_deinitialize();
    return code;
}
