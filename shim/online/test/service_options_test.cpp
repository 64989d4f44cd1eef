// The command line of gravnor-service: the defaults, good lines read in full, and each bad value
// refused with a message that names the option and the value.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "service_options.h"

namespace shim::online {
namespace {

// The cases hand argument lists to parse_service_options through ParseLine and look at the two
// things it fills: the options when it returns true, the error text when it returns false. No file
// is opened by the tests, so the paths are plain values to compare. The data root is passed in
// rather than read from the environment, which lets a case take it away with an empty path.
const std::filesystem::path kDataRoot = "/home/player/.local/share/gravnor";

// The list holds the arguments alone, without a program name in front. The default data root
// stands for a user with a home folder.
bool ParseLine(std::vector<std::string_view> args, ServiceOptions* options, std::string* error,
               const std::filesystem::path& data_root = kDataRoot) {
    return parse_service_options(args, data_root, options, error);
}

TEST(ServiceOptions, TheDefaultsNeedOnlyTheDefsFile) {
    ServiceOptions options;
    std::string error;
    ASSERT_TRUE(ParseLine({"--defs", "online/boards.txt"}, &options, &error)) << error;
    EXPECT_EQ(options.listen.host, "127.0.0.1");
    EXPECT_EQ(options.listen.port, 47310);
    // Built from the data root, giving /home/player/.local/share/gravnor/service/records.db here.
    EXPECT_EQ(options.db, kDataRoot / "service" / "records.db");
    EXPECT_EQ(options.defs, "online/boards.txt");
    EXPECT_EQ(options.exit_when_idle_s, 0u);
    EXPECT_FALSE(options.ping);
    EXPECT_FALSE(options.print_port);
    EXPECT_TRUE(options.trace.empty());
    EXPECT_FALSE(options.forget_account);
    EXPECT_FALSE(options.faults);
    EXPECT_EQ(options.unverified_max, kUnverifiedMaxDefault);
    EXPECT_FALSE(options.help);
}

TEST(ServiceOptions, ReadsEveryOptionOfAGoodLine) {
    ServiceOptions options;
    std::string error;
    // Most numbers sit at the top of their range: 1000 per mille, the largest 32-bit jitter, the
    // largest 64-bit seed and 2048 unverified. Port 0 is good for --listen, though --ping refuses
    // it below.
    ASSERT_TRUE(ParseLine(
        {"--listen", "0.0.0.0:0", "--db", "/tmp/r.db", "--defs", "b.txt", "--exit-when-idle", "300", "--print-port",
         "--trace", "t.log", "--faults", "1000,40,4294967295,18446744073709551615", "--unverified-max", "2048"},
        &options, &error))
        << error;
    EXPECT_EQ(options.listen.host, "0.0.0.0");
    EXPECT_EQ(options.listen.port, 0);
    EXPECT_EQ(options.db, "/tmp/r.db");
    EXPECT_EQ(options.exit_when_idle_s, 300u);
    EXPECT_TRUE(options.print_port);
    EXPECT_EQ(options.trace, "t.log");
    // The optional must hold a value before the lines below dereference it.
    ASSERT_TRUE(options.faults);
    EXPECT_EQ(options.faults->loss_permille, 1000u);
    EXPECT_EQ(options.faults->delay_ms, 40u);
    EXPECT_EQ(options.faults->jitter_ms, 4294967295u);
    EXPECT_EQ(options.faults->seed, 18446744073709551615u);
    // Ties the constant to the 2048 given above, the same limit that the refusal message spells
    // out.
    EXPECT_EQ(options.unverified_max, kUnverifiedMaxLimit);

    // A ping or a forgetting run does not serve, so it needs no defs file; a ping no records.
    ASSERT_TRUE(ParseLine({"--ping", "localhost:47310"}, &options, &error, {})) << error;
    ASSERT_TRUE(options.ping);
    EXPECT_EQ(options.ping->host, "localhost");
    EXPECT_EQ(options.ping->port, 47310);
    ASSERT_TRUE(ParseLine({"--forget-account", "bob-2_x"}, &options, &error)) << error;
    // The name uses a letter, a digit, a dash and an underscore, one of each kind that account
    // names allow.
    EXPECT_EQ(options.forget_account, "bob-2_x");
    // The same options object held /tmp/r.db after the first line. Finding the default here shows
    // that a parse does not carry over values from an earlier line.
    EXPECT_EQ(options.db, kDataRoot / "service" / "records.db");
    ASSERT_TRUE(ParseLine({"--help"}, &options, &error, {})) << error;
    EXPECT_TRUE(options.help);
    // Keeps the usage text in step with the four-part form that the parser reads.
    EXPECT_NE(service_usage().find("--faults LOSS,DELAY,JITTER,SEED"), std::string_view::npos);
}

TEST(ServiceOptions, EachBadValueIsRefusedNamingTheOptionAndTheValue) {
    struct Case {
        std::vector<std::string_view> args;
        std::string message;
    };
    // Starts with the closing quote, because each case puts the option and the refused value in
    // front of it.
    const std::string faults =
        "' is not LOSS,DELAY,JITTER,SEED (LOSS 0..1000 per mille, DELAY and JITTER ms, SEED a u64)";
    // Several numbers are one past the end of their range: port 65536, 4294967296 seconds, seed
    // 18446744073709551616, loss 1001 and 2049 unverified. Many lines also lack --defs, yet the
    // message expected is about the bad value, so a value error has to be reported before a
    // missing option. The last line has a good --listen, and there the missing --defs is what
    // remains to report.
    const Case cases[] = {
        {{"--listen", "127.0.0.1"}, "--listen: '127.0.0.1' is not HOST:PORT"},
        {{"--listen", ":47310"}, "--listen: ':47310' is not HOST:PORT"},
        {{"--listen", "host:65536"}, "--listen: 'host:65536' is not HOST:PORT"},
        {{"--listen", "host:-1"}, "--listen: 'host:-1' is not HOST:PORT"},
        {{"--listen", "ho st:1"}, "--listen: 'ho st:1' is not HOST:PORT"},
        {{"--listen", "host:"}, "--listen: 'host:' is not HOST:PORT"},
        {{"--ping", "host:0"}, "--ping: 'host:0' is not HOST:PORT with a port from 1"},
        {{"--db", ""}, "--db: '' is not a path"},
        {{"--exit-when-idle", "-1"}, "--exit-when-idle: '-1' is not a number of seconds"},
        {{"--exit-when-idle", "+5"}, "--exit-when-idle: '+5' is not a number of seconds"},
        {{"--exit-when-idle", "4294967296"}, "--exit-when-idle: '4294967296' is not a number of seconds"},
        {{"--forget-account", "a/b"},
         "--forget-account: 'a/b' is not an account name (1 to 31 letters, digits, '_' or '-')"},
        {{"--faults", "1001,0,0,0"}, "--faults: '1001,0,0,0" + faults},
        {{"--faults", "10,0,0"}, "--faults: '10,0,0" + faults},
        {{"--faults", "10,0,0,0,0"}, "--faults: '10,0,0,0,0" + faults},
        {{"--faults", "10,,0,0"}, "--faults: '10,,0,0" + faults},
        {{"--faults", "10,0,0,18446744073709551616"}, "--faults: '10,0,0,18446744073709551616" + faults},
        {{"--unverified-max", "0"}, "--unverified-max: '0' is not a number from 1 to 2048"},
        {{"--unverified-max", "2049"}, "--unverified-max: '2049' is not a number from 1 to 2048"},
        {{"--defs", "b.txt", "--trace"}, "--trace needs a path"},
        {{"--defs", "a.txt", "--defs", "b.txt"}, "--defs is given more than once"},
        {{"--defs", "b.txt", "--port", "1"}, "unknown option '--port' (see --help)"},
        {{"--defs", "b.txt", "extra"}, "unexpected argument 'extra' (see --help)"},
        {{"--listen", "127.0.0.1:0"}, "--defs is needed: the boards definition file to serve"},
    };
    for (const Case& c : cases) {
        // New for each case, so a message left by the previous one cannot satisfy the comparison.
        ServiceOptions options;
        std::string error;
        EXPECT_FALSE(ParseLine(c.args, &options, &error)) << c.message;
        // The whole text is compared, so rewording a message in the parser means changing this
        // table too.
        EXPECT_EQ(error, c.message);
    }

    // With no home folder the records file must be named.
    ServiceOptions options;
    std::string error;
    // The empty path means there is no data root to build the default from. The same line is
    // accepted when kDataRoot is passed.
    EXPECT_FALSE(ParseLine({"--defs", "b.txt"}, &options, &error, {}));
    // rfind from position 0 can match only at the start, so this is a prefix test and the rest of
    // the message is free to change.
    EXPECT_EQ(error.rfind("--db is needed", 0), 0u) << error;
}

}  // namespace
}  // namespace shim::online
