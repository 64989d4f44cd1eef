// The command line: the table of arguments and what each sets, the developer switch and lobby ids.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "test_folder.h"

namespace application {
namespace {

// Runs the command-line reader on argument lists and compares everything it leaves behind. Read
// turns a list of strings into an argv, captures standard error around ReadCommandLine, and
// gathers the state, the lobby ids passed to the callback and the trimmed warnings into one
// Outcome. The argument table and the switch test both go through Read, so they judge values and
// warnings from the same call. The environment switch, the folder normalising and the lobby id
// parser are called directly, so Read's base directories are the ones from before
// NormaliseBaseDirectory.
struct Outcome {
    bool windowed;
    std::string baseDirectory;
    std::vector<int64_t> lobbies;
    std::vector<std::string> warnings;  // what each warning line names
    bool developerMode;
};

// The lines written on standard error, each without "gravnor: " and the " ignored (...)" tail.
std::vector<std::string> Warnings(const std::string& output) {
    // Both texts must match the program's output to the letter: a line that lacks one keeps its
    // other words, and the comparison with the expected warning then fails.
    constexpr std::string_view kHead = "gravnor: ";
    constexpr std::string_view kTail = " ignored (gravnor --help lists the options)";
    std::vector<std::string> warnings;
    size_t start = 0;
    // Only text closed by a newline counts as a line; an unfinished last line is dropped, and
    // empty output gives an empty list.
    for (size_t end = output.find('\n'); end != std::string::npos; end = output.find('\n', start)) {
        std::string_view line = std::string_view(output).substr(start, end - start);
        start = end + 1;
        if (line.starts_with(kHead)) line.remove_prefix(kHead.size());
        if (line.ends_with(kTail)) line.remove_suffix(kTail.size());
        // The view points into output, so the text is copied into a string that outlives it.
        warnings.emplace_back(line);
    }
    return warnings;
}

// Reads the arguments from an array that ends exactly at its last argument (no terminating
// null), so a read past the end is caught by AddressSanitizer.
Outcome Read(const std::vector<std::string>& arguments) {
    // argv needs writable characters, hence the copy. The vector must not grow once pointers are
    // taken, since moving a short string moves its characters too, and it must live until
    // ReadCommandLine returns.
    std::vector<std::string> texts = arguments;
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    CommandLineState state;
    Outcome outcome{};
    // The capture has to begin before the call and be fetched straight after it, as fetching also
    // ends it; a second capture cannot start while one is open.
    testing::internal::CaptureStderr();
    ReadCommandLine(state, static_cast<int>(argv.size()), argv.data(),
                    [&](int64_t lobby) { outcome.lobbies.push_back(lobby); });
    outcome.warnings = Warnings(testing::internal::GetCapturedStderr());
    outcome.windowed = state.windowed;
    outcome.baseDirectory = state.baseDirectory;
    outcome.developerMode = state.developerMode;
    return outcome;
}

// Each skipped argument is named in one warning line; the rest of the line is still read.
TEST(CommandLine, ArgumentTable) {
    using Strings = std::vector<std::string>;
    // The base directory starts as the program path's folder and each relative "-d" is joined to
    // it as plain text: "/g/x" gives "/g/", "a/" makes it "/g/a/", and "b" makes it "/g/a/b", with
    // no "/" added at the end.
    const struct {
        const char* what;
        Strings arguments;
        bool windowed;
        const char* baseDirectory;
        std::vector<int64_t> lobbies;
        Strings warnings;
    } kCases[] = {
        {"only the program path", {"/opt/gravnor/gravnor"}, false, "/opt/gravnor/", {}, {}},
        {"backslashes in the program path", {"C:\\games\\gravnor.exe"}, false, "C:/games/", {}, {}},
        {"program path without a separator", {"gravnor"}, false, "", {}, {}},
        {"-w anywhere",
         {"/g/x", "-t", "-w", "-g"},
         true,
         "/g/",
         {},
         {R"(unknown option "-t")", R"(unknown option "-g")"}},
        {"options are known by their second character",
         {"/g/x", "-wat", "-", "-dx", "sub", "+w"},
         true,
         "/g/sub",
         {},
         {R"("-wat" read as "-w")", R"(unknown option "-")", R"("-dx" read as "-d")", R"(argument "+w")"}},
        {"-d appends without a separator", {"/g/x", "-d", "data\\sub"}, false, "/g/data/sub", {}, {}},
        {"-d twice appends twice", {"/g/x", "-d", "a/", "-d", "b"}, false, "/g/a/b", {}, {}},
        {"-d takes an absolute folder as it is", {"/g/x", "-d", "/srv/data/"}, false, "/srv/data/", {}, {}},
        {"-d absolute, then relative",
         {"/g/x", "-d", "\\srv", "-d", "/data/", "-d", "sub/"},
         false,
         "/data/sub/",
         {},
         {}},
        {"-d as the last argument", {"/g/x", "-w", "-d"}, true, "/g/", {}, {R"("-d" without a folder)"}},
        {"-d takes the next argument whatever it is", {"/g/x", "-d", "-w"}, false, "/g/-w", {}, {}},
        {"invalid arguments are skipped",
         {"/g/x", "junk", "", "+connect", "-w"},
         true,
         "/g/",
         {},
         {R"(argument "junk")", R"(argument "")", R"(argument "+connect")"}},
        {"lobby id", {"/g/x", "+connect_lobby", "109775241254232064", "-w"}, true, "/g/", {109775241254232064}, {}},
        {"lobby id with space and sign", {"/g/x", "+connect_lobby", "  -42"}, false, "/g/", {-42}, {}},
        {"lobby id with a tail",
         {"/g/x", "+connect_lobby", "42xyz"},
         false,
         "/g/",
         {42},
         {R"("+connect_lobby" with "42xyz" read as lobby 42)"}},
        {"lobby id without digits",
         {"/g/x", "+connect_lobby", "abc"},
         false,
         "/g/",
         {0},
         {R"("+connect_lobby" with "abc" read as lobby 0)"}},
        {"lobby id out of range",
         {"/g/x", "+connect_lobby", "99999999999999999999"},
         false,
         "/g/",
         {INT64_MAX},
         {R"("+connect_lobby" with "99999999999999999999" read as lobby 9223372036854775807)"}},
        {"lobby id takes the next argument",
         {"/g/x", "+connect_lobby", "-w"},
         false,
         "/g/",
         {0},
         {R"("+connect_lobby" with "-w" read as lobby 0)"}},
        {"+connect_lobby as the last argument",
         {"/g/x", "-w", "+connect_lobby"},
         true,
         "/g/",
         {},
         {R"("+connect_lobby" without a lobby id)"}},
        {"no arguments at all", {}, false, "", {}, {}},
    };
    for (const auto& c : kCases) {
        // Names the row in each failure message; the checks do not stop the loop, so one run
        // reports every row that differs.
        SCOPED_TRACE(c.what);
        const Outcome outcome = Read(c.arguments);
        EXPECT_EQ(outcome.windowed, c.windowed);
        EXPECT_EQ(outcome.baseDirectory, c.baseDirectory);
        EXPECT_EQ(outcome.lobbies, c.lobbies);
        EXPECT_EQ(outcome.warnings, c.warnings);
    }
}

// The developer switch: "--dev" exactly, anywhere on the line, or GRAVNOR_DEV=1 and nothing else.
TEST(CommandLine, TheDeveloperSwitch) {
    const struct {
        std::vector<std::string> arguments;
        bool on;
    } kLines[] = {
        {{"/g/x", "--dev"}, true},
        {{"/g/x", "-w", "--dev", "-d", "sub"}, true},
        {{"/g/x", "-w"}, false},
        {{"/g/x", "--devx"}, false},
    };
    for (const auto& line : kLines) {
        const Outcome outcome = Read(line.arguments);
        EXPECT_EQ(outcome.developerMode, line.on) << line.arguments.back();
        if (line.on) {
            // The lines with the switch on hold nothing else to complain about, so an empty list
            // shows that "--dev" is not reported as an unknown option.
            EXPECT_TRUE(outcome.warnings.empty());
        }
    }
    // A null value stands for the variable being unset, which is a different case from "", where
    // it is set but empty.
    const struct {
        const char* value;
        bool on;
    } kValues[] = {{"1", true}, {"0", false}, {"yes", false}, {"", false}, {nullptr, false}};
    for (const auto& value : kValues) {
        if (value.value)
            setenv("GRAVNOR_DEV", value.value, 1);
        else
            unsetenv("GRAVNOR_DEV");
        EXPECT_EQ(EnvironmentAsksForDeveloperMode(), value.on) << (value.value ? value.value : "unset");
    }
    // The environment belongs to the whole process, so a value left here would reach tests that
    // run later in it.
    unsetenv("GRAVNOR_DEV");
}

// The data folder's "." and ".." segments and doubled separators are resolved as written, and it
// ends with "/"; where a symbolic link before a ".." leads elsewhere, the folder the file system
// reaches is taken.
TEST(CommandLine, TheBaseDirectoryIsNormalised) {
    const std::filesystem::path root = gravnor_test::FreshTestFolder("gravnor-base-directory");
    std::filesystem::create_directories(root / "real" / "sub");
    std::filesystem::create_directories(root / "real" / "data");
    // This folder is the wrong answer for "link/../data/". Resolved as text that path gives
    // top/data, but link leads to real/sub, whose parent is real, so the file system reaches
    // top/real/data. Both exist, so a mere existence check cannot tell them apart.
    std::filesystem::create_directories(root / "data");
    std::filesystem::create_directory_symlink(root / "real" / "sub", root / "link");
    // The test folder may itself lie behind a symbolic link; taking its real path keeps the
    // expected texts comparable.
    const std::string top = std::filesystem::canonical(root).string();
    // In the first row "/g/build/../../g/data" climbs from build to g and on to the root, then
    // goes down to "/g/data/". A ".." at the root stays there, and an empty folder stays empty
    // instead of turning into "/".
    const struct {
        std::string given;
        std::string normal;
    } kCases[] = {
        {"/g/build/../../g/data", "/g/data/"},
        {"/g/./a//b/", "/g/a/b/"},
        {"/../x/", "/x/"},
        {"rel/../data", "data/"},
        {"data", "data/"},
        {"", ""},
        {top + "/real/sub/../data", top + "/real/data/"},
        {top + "/link/../data/", top + "/real/data/"},
    };
    for (const auto& c : kCases) {
        CommandLineState state;
        state.baseDirectory = c.given;
        NormaliseBaseDirectory(state);
        EXPECT_EQ(state.baseDirectory, c.normal) << c.given;
    }
    // Removes the link itself without following it.
    std::filesystem::remove_all(root);
}

// Twenty nines exceed the 64-bit range, so the result stops at the limit on the side of the sign.
// Empty text gives 0, the same as a written "0", so the result alone cannot tell a caller that
// digits were absent.
TEST(CommandLine, LobbyIdsSaturateLikeTheCLibrary) {
    EXPECT_EQ(ParseLobbyId("99999999999999999999"), INT64_MAX);
    EXPECT_EQ(ParseLobbyId("-99999999999999999999"), INT64_MIN);
    EXPECT_EQ(ParseLobbyId(""), 0);
}

}  // namespace
}  // namespace application
