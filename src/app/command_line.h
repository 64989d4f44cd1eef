// The command line: "-w" starts windowed; "-d" followed by a folder appends it to the base
// directory, or takes its place when the folder is absolute (without it the data folder is "data/"
// beside the program), and the result's ".." segments are resolved; "+connect_lobby" followed by a
// lobby id asks for that lobby's data at start-up; "--dev" turns the developer switch on (as
// GRAVNOR_DEV=1 in the environment does); "--help" (or "-h") prints the usage. Other than "--dev",
// an option is known by its second character ("-wat" is read as "-w", and said to be). Anything else and an option without its
// value are skipped with a one-line warning on standard error; a lobby id that is not wholly a
// number is read as far as it goes, and said to be.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace application {

// What the command line sets; read by the window settings and the sound integration.
struct CommandLineState {
    bool windowed = false;
    // True once "-d" appended a folder to the base directory.
    bool dataFolderGiven = false;
    // "--dev": the developer switch.
    bool developerMode = false;
    // "/"-separated; ends with "/" unless empty (a program path without any separator).
    std::string baseDirectory;
};

// A pair {current, end} over the argument array.
struct ArgumentCursor {
    char** current;
    char** end;
};

// What "+connect_lobby" does with its lobby id.
using LobbyRequest = std::function<void(int64_t lobby)>;

// The base directory of the program path: "\" becomes "/" and everything after the last "/" is
// dropped (all of it when there is none).
void SetBaseDirectory(CommandLineState& state, std::string_view programPath);
// Handles the argument at the cursor, and the one it takes with it, and moves past them.
void ParseCommandLineArgument(CommandLineState& state, ArgumentCursor& cursor, const LobbyRequest& requestLobby);
// Appends the next argument, with "\" turned into "/", to the base directory (an absolute folder
// replaces it) and moves past it; with no next argument nothing changes but a warning.
void AppendBaseDirectory(CommandLineState& state, ArgumentCursor& cursor);
// The program path, then every further argument in order. With no arguments nothing is read.
void ReadCommandLine(CommandLineState& state, int argc, char** argv, const LobbyRequest& requestLobby);

// The folder appended to the base directory when no "-d" named one.
inline constexpr const char* kDefaultDataFolder = "data/";
// Appends kDefaultDataFolder unless "-d" gave a folder.
void UseDefaultDataFolder(CommandLineState& state);
// Resolves the base directory's "." and ".." segments and doubled separators and ends it with "/"
// (an empty one stays empty): as written, unless a symbolic link before a ".." makes that name
// another folder than the file system reaches, which then takes its place.
void NormaliseBaseDirectory(CommandLineState& state);

// True when the environment turns the developer switch on: GRAVNOR_DEV is "1".
bool EnvironmentAsksForDeveloperMode();

// True when an argument after the program path asks for the usage ("--help", "-help" or "-h").
bool AsksForUsage(int argc, char** argv);
// The usage text, several lines ending with a line break.
const char* UsageText();

// The lobby id of "+connect_lobby": signed decimal with leading white space and a sign allowed,
// read up to the first other character; 0 when no digits come first.
int64_t ParseLobbyId(const char* text);

}  // namespace application
