// The command line's options: the base directory, the windowed start, the requested lobby and the
// developer switch.
#include "app/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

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
    "usage: gravnor [-w] [-d FOLDER] [+connect_lobby ID] [--dev]\n"
    "  -w                  play in a window instead of full screen\n"
    "  -d FOLDER           read the game's data from FOLDER: an absolute folder as it is, a\n"
    "                      relative one appended as given to the program's folder, with its\n"
    "                      \"..\" segments resolved\n"
    "                      (default: \"data/\" beside the program)\n"
    "  +connect_lobby ID   join the online lobby ID at start-up\n"
    "  --dev               turn on the developer keys (F1 lists them); GRAVNOR_DEV=1 in the\n"
    "                      environment does the same\n"
    "  --help, -h          print this text and exit\n"
    "Quit with the window's close button or Alt+F4.\n";

// One line on standard error for an argument that is skipped: `what` names it.
void WarnSkipped(std::string_view what) {
    vorlin::DebugLog(vorlin::kLogAlways) << "gravnor: " << what << " ignored (gravnor --help lists the options)\n";
}

// One line on standard error for an argument read otherwise than written: `what` says how.
void WarnReadAs(std::string_view what) { vorlin::DebugLog(vorlin::kLogAlways) << "gravnor: " << what << "\n"; }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The options.
constexpr const char* kDataFolderOption = "-d";
constexpr const char* kWindowedOption = "-w";
constexpr const char* kConnectLobbyOption = "+connect_lobby";
constexpr const char* kDeveloperOption = "--dev";
// The environment variable of the developer switch, and the value that turns it on.
constexpr const char* kDeveloperVariable = "GRAVNOR_DEV";
constexpr std::string_view kDeveloperVariableOn = "1";

// "+connect_lobby"'s value: a lobby id written wholly as a signed decimal number in range, leading
// white space allowed.
bool IsLobbyId(const char* text) {
    const int savedErrno = errno;
    errno = 0;
    char* end = nullptr;
    std::strtoll(text, &end, 10);
    const bool inRange = errno != ERANGE;
    errno = savedErrno;
    return end != text && *end == '\0' && inRange;
}

}  // namespace

void SetBaseDirectory(CommandLineState& state, std::string_view programPath) {
    std::string path = WithForwardSlashes(programPath);
    const size_t slash = path.rfind('/');
    path.resize(slash == std::string::npos ? 0 : slash + 1);
    state.baseDirectory = std::move(path);
}

void AppendBaseDirectory(CommandLineState& state, ArgumentCursor& cursor) {
    if (cursor.current == cursor.end) {
        WarnSkipped(Quoted(kDataFolderOption) + " without a folder");
        return;
    }
    const std::string folder = WithForwardSlashes(*cursor.current);
    if (std::filesystem::path(folder).is_absolute()) {
        state.baseDirectory = folder;
    } else {
        state.baseDirectory += folder;
    }
    state.dataFolderGiven = true;
    ++cursor.current;
}

void UseDefaultDataFolder(CommandLineState& state) {
    if (!state.dataFolderGiven) state.baseDirectory += kDefaultDataFolder;
}

void NormaliseBaseDirectory(CommandLineState& state) {
    if (state.baseDirectory.empty()) return;
    const std::filesystem::path given(state.baseDirectory);
    std::filesystem::path normal = given.lexically_normal();
    std::error_code error;
    if (!std::filesystem::equivalent(given, normal, error) && !error) {
        std::filesystem::path reached = std::filesystem::weakly_canonical(given, error);
        if (!error) normal = std::move(reached);
    }
    state.baseDirectory = normal.string();
    if (state.baseDirectory.back() != '/') state.baseDirectory += '/';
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

bool EnvironmentAsksForDeveloperMode() {
    const char* value = std::getenv(kDeveloperVariable);
    return value && value == kDeveloperVariableOn;
}

// "--dev" is compared exactly; any other option is known by its second character, a longer one
// still read so, and said to be.
// "+connect_lobby" is compared exactly; as the last argument it has no id and requests nothing,
// and an id not wholly a number is read as far as it goes (no digits give lobby 0), and said to be.
void ParseCommandLineArgument(CommandLineState& state, ArgumentCursor& cursor, const LobbyRequest& requestLobby) {
    const char* argument = *cursor.current;
    ++cursor.current;
    if (std::strcmp(argument, kDeveloperOption) == 0) {
        state.developerMode = true;
    } else if (argument[0] == '-') {
        const char kind = argument[1];
        if (kind != kDataFolderOption[1] && kind != kWindowedOption[1]) {
            WarnSkipped("unknown option " + Quoted(argument));
            return;
        }
        const char* option = kind == kDataFolderOption[1] ? kDataFolderOption : kWindowedOption;
        if (argument[2] != '\0') WarnReadAs(Quoted(argument) + " read as " + Quoted(option));
        if (option == kDataFolderOption)
            AppendBaseDirectory(state, cursor);
        else
            state.windowed = true;
    } else if (std::strcmp(argument, kConnectLobbyOption) == 0) {
        if (cursor.current == cursor.end) {
            WarnSkipped(Quoted(kConnectLobbyOption) + " without a lobby id");
            return;
        }
        const char* text = *cursor.current;
        ++cursor.current;
        const int64_t lobby = ParseLobbyId(text);
        if (!IsLobbyId(text))
            WarnReadAs(Quoted(kConnectLobbyOption) + " with " + Quoted(text) + " read as lobby " +
                       std::to_string(lobby));
        if (requestLobby) requestLobby(lobby);
    } else {
        WarnSkipped("argument " + Quoted(argument));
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
