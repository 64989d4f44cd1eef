#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace application {
namespace {

struct Outcome {
    bool windowed;
    std::string baseDirectory;
    std::vector<int64_t> lobbies;
};

// Reads the arguments from an array that ends exactly at its last argument (no terminating
// null), so a read past the end is caught by AddressSanitizer.
Outcome Read(const std::vector<std::string>& arguments) {
    std::vector<std::string> texts = arguments;
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    CommandLineState state;
    Outcome outcome{};
    ReadCommandLine(state, static_cast<int>(argv.size()), argv.data(),
                    [&](int64_t lobby) { outcome.lobbies.push_back(lobby); });
    outcome.windowed = state.windowed;
    outcome.baseDirectory = state.baseDirectory;
    return outcome;
}

TEST(CommandLine, ArgumentTable) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        bool windowed;
        const char* baseDirectory;
        std::vector<int64_t> lobbies;
    } kCases[] = {
        {"only the program path", {"/opt/gravnor/gravnor"}, false, "/opt/gravnor/", {}},
        {"backslashes in the program path", {"C:\\games\\gravnor.exe"}, false, "C:/games/", {}},
        {"program path without a separator", {"gravnor"}, false, "", {}},
        {"-w anywhere", {"/g/x", "-t", "-w", "-g"}, true, "/g/", {}},
        {"other options are accepted silently", {"/g/x", "-t", "-g", "-", "-zzz"}, false, "/g/", {}},
        {"-d appends without a separator", {"/g/x", "-d", "data\\sub"}, false, "/g/data/sub", {}},
        {"-d twice appends twice", {"/g/x", "-d", "a/", "-d", "b"}, false, "/g/a/b", {}},
        {"-d as the last argument", {"/g/x", "-w", "-d"}, true, "/g/", {}},
        {"-d takes the next argument whatever it is", {"/g/x", "-d", "-w"}, false, "/g/-w", {}},
        {"invalid arguments are skipped", {"/g/x", "junk", "", "+connect", "-w"}, true, "/g/", {}},
        {"lobby id", {"/g/x", "+connect_lobby", "109775241254232064", "-w"}, true, "/g/", {109775241254232064}},
        {"lobby id with space, sign and tail", {"/g/x", "+connect_lobby", "  -42xyz"}, false, "/g/", {-42}},
        {"lobby id without digits", {"/g/x", "+connect_lobby", "abc"}, false, "/g/", {0}},
        {"lobby id takes the next argument", {"/g/x", "+connect_lobby", "-w"}, false, "/g/", {0}},
        {"+connect_lobby as the last argument", {"/g/x", "-w", "+connect_lobby"}, true, "/g/", {}},
        {"no arguments at all", {}, false, "", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = Read(c.arguments);
        EXPECT_EQ(outcome.windowed, c.windowed);
        EXPECT_EQ(outcome.baseDirectory, c.baseDirectory);
        EXPECT_EQ(outcome.lobbies, c.lobbies);
    }
}

TEST(CommandLine, LobbyIdsSaturateLikeTheCLibrary) {
    EXPECT_EQ(ParseLobbyId("99999999999999999999"), INT64_MAX);
    EXPECT_EQ(ParseLobbyId("-99999999999999999999"), INT64_MIN);
    EXPECT_EQ(ParseLobbyId(""), 0);
}

}  // namespace
}  // namespace application
