// The command line of `gravnor-service`, read by a pure parser: the arguments and the data root in,
// the options or a message out. A message names the option and the value it could not use; the
// program then exits with kExitBadArguments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "service_address.h"

namespace shim::online {

// The exit codes of `gravnor-service`.
inline constexpr int kExitNormal = 0;        // stopped by a signal or when idle; a ping answered
inline constexpr int kExitBadArguments = 2;  // bad arguments or defs file
inline constexpr int kExitCannotBind = 3;
inline constexpr int kExitDatabase = 4;

inline constexpr uint32_t kMaxLossPermille = 1000;

// Connections that have not signed in held at once (--unverified-max): the default and the most
// allowed (the service's ENet host has room for them beside the signed-in players).
inline constexpr uint32_t kUnverifiedMaxDefault = 256;
inline constexpr uint32_t kUnverifiedMaxLimit = 2048;

// Seeded faults on every link of the service: each packet that may be lost is lost with
// `loss_permille` / 1000, and each is held DELAY .. DELAY + JITTER ms.
struct ServiceFaults {
    uint32_t loss_permille = 0;
    uint32_t delay_ms = 0;
    uint32_t jitter_ms = 0;
    uint64_t seed = 0;
};

struct ServiceOptions {
    ServiceAddress listen;                      // --listen (port 0: any free port)
    std::filesystem::path db;                   // --db; default <data root>/service/records.db
    std::filesystem::path defs;                 // --defs, the boards definition file
    uint32_t exit_when_idle_s = 0;              // --exit-when-idle; 0 = never
    std::optional<ServiceAddress> ping;         // --ping: only ask whether a service answers there
    bool print_port = false;                    // --print-port: say the port bound
    std::filesystem::path trace;                // --trace: one line per message; empty = none
    std::optional<std::string> forget_account;  // --forget-account NAME
    std::optional<ServiceFaults> faults;        // --faults LOSS,DELAY,JITTER,SEED
    bool help = false;                          // --help: print service_usage() and stop
    // --unverified-max: how many connections that have not signed in are held at once
    uint32_t unverified_max = kUnverifiedMaxDefault;
};

// Reads the arguments after the program name. `data_root` is the account folders' root
// (<XDG_DATA_HOME or ~/.local/share>/gravnor; empty when there is no home), under which the records
// file lives by default. `--defs` is needed unless the run only pings or forgets an account.
bool parse_service_options(std::span<const std::string_view> args, const std::filesystem::path& data_root,
                           ServiceOptions* options, std::string* error);

// The `--help` text.
std::string_view service_usage();

}  // namespace shim::online
