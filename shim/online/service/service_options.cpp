// Parsing the command line of `gravnor-service` into its options or a message naming the bad one.
#include "service_options.h"

#include <array>
#include <vector>

#include "account.h"

namespace shim::online {
namespace {

// Turns the argument words into a filled ServiceOptions, driven by a table that pairs an option's
// name with the words describing its value and a function that stores it. parse_service_options
// looks each word up there, fetches a value when the rule asks for one and builds its messages
// from the same table, so a new option needs a row and a usage line but no new parsing code.
// Checks that span several options wait until all words are read, so their order is free. After a
// false return the options may be half filled.
constexpr int kFaultFields = 4;  // LOSS,DELAY,JITTER,SEED

// Defaults and limits are spelled out here as plain text, so a change to one of them elsewhere
// must be repeated by hand.
constexpr std::string_view kUsage =
    "usage: gravnor-service --defs PATH [options]\n"
    "       gravnor-service --ping HOST:PORT\n"
    "The lobby and relay service of Gravnor's online play.\n"
    "  --listen HOST:PORT         where to serve (default 127.0.0.1:47310; port 0: any free port)\n"
    "  --db PATH                  the records file (default $XDG_DATA_HOME/gravnor/service/records.db)\n"
    "  --defs PATH                the boards definition file (required to serve)\n"
    "  --exit-when-idle SECONDS   stop after this long with no client (0, the default: never)\n"
    "  --ping HOST:PORT           exit 0 when a service there answers within 1 s, else 1\n"
    "  --print-port               print the port served on (with port 0)\n"
    "  --trace FILE               write one line per message: time, user, type, size, verdict\n"
    "  --forget-account NAME      unbind the account NAME (after a lost key) and exit\n"
    "  --faults LOSS,DELAY,JITTER,SEED\n"
    "                             lose LOSS per mille of the packets that may be lost and hold\n"
    "                             each DELAY..DELAY+JITTER ms, drawn from SEED\n"
    "  --unverified-max N         hold at most N connections that have not signed in (default 256,\n"
    "                             at most 2048); past that the oldest go\n"
    "  --help                     print this text\n"
    "Exit codes: 0 stopped, 2 bad arguments or defs file, 3 cannot bind, 4 records error.\n";

// Refuses an empty path because an empty db, defs or trace later means that the option was not
// given.
bool ParsePath(std::string_view text, std::filesystem::path* path) {
    if (text.empty()) return false;
    *path = std::filesystem::path(text);
    return true;
}

bool ParseFaults(std::string_view text, ServiceFaults* faults) {
    std::array<std::string_view, kFaultFields> fields;
    for (int i = 0; i < kFaultFields; ++i) {
        const size_t comma = text.find(',');
        // A comma must follow every field but the last: "5,20,10" fails at the third field, which
        // has none, and "5,20,10,7,1" at the fourth, which still has one.
        if ((comma == std::string_view::npos) != (i == kFaultFields - 1)) return false;
        fields[i] = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    uint64_t loss = 0, delay = 0, jitter = 0;
    // The seed is 64 bits wide and is parsed straight into place; the other three go through
    // 64-bit locals, and the limits given here are what make the narrowing casts below lossless.
    if (!parse_decimal(fields[0], kMaxLossPermille, &loss) || !parse_decimal(fields[1], UINT32_MAX, &delay) ||
        !parse_decimal(fields[2], UINT32_MAX, &jitter) || !parse_decimal(fields[3], UINT64_MAX, &faults->seed))
        return false;
    faults->loss_permille = static_cast<uint32_t>(loss);
    faults->delay_ms = static_cast<uint32_t>(delay);
    faults->jitter_ms = static_cast<uint32_t>(jitter);
    return true;
}

// One option: its name, what its value must be (empty for a flag) and how it is taken.
struct OptionRule {
    std::string_view name;
    // Must read well after both "needs" and "is not", since the two error messages are built from
    // it.
    std::string_view value;
    // A plain function pointer, so the lambdas in the table cannot capture; false means the value
    // was refused.
    bool (*take)(std::string_view value, ServiceOptions* options);
};

constexpr OptionRule kOptions[] = {
    {"--listen", "HOST:PORT",
     [](std::string_view value, ServiceOptions* options) {
         return parse_service_address(value, /*allow_any_port=*/true, &options->listen);
     }},
    {"--db", "a path", [](std::string_view value, ServiceOptions* options) { return ParsePath(value, &options->db); }},
    {"--defs", "a path",
     [](std::string_view value, ServiceOptions* options) { return ParsePath(value, &options->defs); }},
    {"--exit-when-idle", "a number of seconds",
     [](std::string_view value, ServiceOptions* options) {
         uint64_t seconds = 0;
         if (!parse_decimal(value, UINT32_MAX, &seconds)) return false;
         options->exit_when_idle_s = static_cast<uint32_t>(seconds);
         return true;
     }},
    {"--ping", "HOST:PORT with a port from 1",
     [](std::string_view value, ServiceOptions* options) {
         ServiceAddress address;
         // Port 0 is refused here, unlike for --listen, because a ping has to name a real port to
         // connect to.
         if (!parse_service_address(value, /*allow_any_port=*/false, &address)) return false;
         options->ping = address;
         return true;
     }},
    {"--print-port", "",
     [](std::string_view, ServiceOptions* options) {
         options->print_port = true;
         return true;
     }},
    {"--trace", "a path",
     [](std::string_view value, ServiceOptions* options) { return ParsePath(value, &options->trace); }},
    {"--forget-account", "an account name (1 to 31 letters, digits, '_' or '-')",
     [](std::string_view value, ServiceOptions* options) {
         if (!Account::valid_name(std::string(value))) return false;
         options->forget_account = std::string(value);
         return true;
     }},
    {"--faults", "LOSS,DELAY,JITTER,SEED (LOSS 0..1000 per mille, DELAY and JITTER ms, SEED a u64)",
     [](std::string_view value, ServiceOptions* options) {
         ServiceFaults faults;
         // Parsed into a local, so a refused value leaves options->faults unset.
         if (!ParseFaults(value, &faults)) return false;
         options->faults = faults;
         return true;
     }},
    {"--unverified-max", "a number from 1 to 2048",
     [](std::string_view value, ServiceOptions* options) {
         uint64_t count = 0;
         // The parser is given only an upper limit, so zero is turned away separately;
         // ServiceHost::listen expects at least 1.
         if (!parse_decimal(value, kUnverifiedMaxLimit, &count) || count == 0) return false;
         options->unverified_max = static_cast<uint32_t>(count);
         return true;
     }},
    {"--help", "",
     [](std::string_view, ServiceOptions* options) {
         // Parsing goes on after this, so a bad argument following --help still ends in an error.
         options->help = true;
         return true;
     }},
};

}  // namespace

// Takes the options in order, each at most once; then fills in the defaults and checks that a
// serving run has its defs file.
bool parse_service_options(std::span<const std::string_view> args, const std::filesystem::path& data_root,
                           ServiceOptions* options, std::string* error) {
    *options = ServiceOptions();
    // Runs parallel to kOptions: the same index marks a rule as used.
    std::vector<bool> seen(std::size(kOptions), false);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        size_t rule = 0;
        while (rule < std::size(kOptions) && kOptions[rule].name != arg) ++rule;
        // Names match only in full, so "--db=x" is reported as an unknown option.
        if (rule == std::size(kOptions)) {
            *error = arg.starts_with("-") ? "unknown option '" + std::string(arg) + "' (see --help)"
                                          : "unexpected argument '" + std::string(arg) + "' (see --help)";
            return false;
        }
        const OptionRule& option = kOptions[rule];
        if (seen[rule]) {
            *error = std::string(option.name) + " is given more than once";
            return false;
        }
        seen[rule] = true;
        std::string_view value;
        if (!option.value.empty()) {
            if (i + 1 == args.size()) {
                *error = std::string(option.name) + " needs " + std::string(option.value);
                return false;
            }
            // The next word is taken as it stands, even if it looks like an option: "--db --defs"
            // makes "--defs" the records path. The increment keeps the loop from reading it again.
            value = args[++i];
        }
        if (!option.take(value, options)) {
            *error = std::string(option.name) + ": '" + std::string(value) + "' is not " + std::string(option.value);
            return false;
        }
    }
    // Neither help nor a ping touches the records or the boards, so both work without a data
    // folder or --defs.
    if (options->help || options->ping) return true;
    if (options->db.empty()) {
        if (data_root.empty()) {
            *error = "--db is needed: there is no home folder for the default records file (set XDG_DATA_HOME or HOME)";
            return false;
        }
        options->db = data_root / "service" / "records.db";
    }
    // Forgetting an account opens the records but reads no boards, so it may go without --defs.
    if (options->defs.empty() && !options->forget_account) {
        *error = "--defs is needed: the boards definition file to serve";
        return false;
    }
    return true;
}

std::string_view service_usage() { return kUsage; }

}  // namespace shim::online
