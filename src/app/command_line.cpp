// The command line's options: the base directory, the windowed start and the requested lobby.
#include "app/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/debug_log.h"

namespace application {
namespace {

std::string WithForwardSlashes(std::string_view text) {
    std::string result(text);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

// The spellings that ask for the usage.
constexpr const char* kUsageOptions[] = {"--help", "-help", "-h"};

constexpr const char* kUsage =
    "usage: gravnor [-w] [-d FOLDER] [+connect_lobby ID]\n"
    "  -w                  play in a window instead of full screen\n"
    "  -d FOLDER           read the game's data from FOLDER, appended as given to the program's\n"
    "                      folder (default: \"data/\" beside the program)\n"
    "  +connect_lobby ID   join the online lobby ID at start-up\n"
    "  --help, -h          print this text and exit\n"
    "Quit with the window's close button or Alt+F4.\n";

// One line on standard error for an argument that is skipped.
void WarnSkipped(const char* what, const char* argument) {
    vorlin::DebugLog(vorlin::kLogAlways) << "gravnor: " << what << " \"" << argument
                                         << "\" ignored (gravnor --help lists the options)\n";
}

}  // namespace

void SetBaseDirectory(CommandLineState& state, std::string_view programPath) {
    std::string path = WithForwardSlashes(programPath);
    const size_t slash = path.rfind('/');
    path.resize(slash == std::string::npos ? 0 : slash + 1);
    state.baseDirectory = std::move(path);
}

void AppendBaseDirectory(CommandLineState& state, ArgumentCursor& cursor) {
    if (cursor.current == cursor.end) return;
    state.baseDirectory += WithForwardSlashes(*cursor.current);
    state.dataFolderGiven = true;
    ++cursor.current;
}

void UseDefaultDataFolder(CommandLineState& state) {
    if (!state.dataFolderGiven) state.baseDirectory += kDefaultDataFolder;
}

bool AsksForUsage(int argc, char** argv) {
    for (int i = 1; argv && i < argc; ++i) {
        for (const char* option : kUsageOptions) {
            if (std::strcmp(argv[i], option) == 0) return true;
        }
    }
    return false;
}

const char* UsageText() { return kUsage; }

// "+connect_lobby" as the last argument has no id to read: nothing is requested. An option is
// known by its second character.
void ParseCommandLineArgument(CommandLineState& state, ArgumentCursor& cursor, const LobbyRequest& requestLobby) {
    const char* argument = *cursor.current;
    if (argument[0] == '-') {
        ++cursor.current;
        switch (argument[1]) {
            case 'd':
                AppendBaseDirectory(state, cursor);
                break;
            case 'w':
                state.windowed = true;
                break;
            default:
                WarnSkipped("unknown option", argument);
                break;
        }
    } else if (std::strcmp(argument, "+connect_lobby") == 0) {
        ++cursor.current;
        if (cursor.current == cursor.end) return;
        const int64_t lobby = ParseLobbyId(*cursor.current);
        ++cursor.current;
        if (requestLobby) requestLobby(lobby);
    } else {
        WarnSkipped("argument", argument);
        ++cursor.current;
    }
}

void ReadCommandLine(CommandLineState& state, int argc, char** argv, const LobbyRequest& requestLobby) {
    if (argc <= 0 || !argv) return;
    SetBaseDirectory(state, argv[0]);
    ArgumentCursor cursor{argv + 1, argv + argc};
    while (cursor.current != cursor.end) ParseCommandLineArgument(state, cursor, requestLobby);
}

// Out-of-range ids saturate, as the conversion of the C library does.
int64_t ParseLobbyId(const char* text) {
    const int savedErrno = errno;
    const long long value = std::strtoll(text, nullptr, 10);
    errno = savedErrno;
    return static_cast<int64_t>(value);
}

}  // namespace application
