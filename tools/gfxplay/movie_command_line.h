// The command line of the movie tools (gfxplay, gfxshot): a movie, how many frames to play, the
// script functions to call after them with their arguments, the folder movies are opened under
// and, for the tools that write a file, where to. A tool that plays screens takes a screen script
// in place of the movie, with the data folder and a chunk for the main Lua state.
#pragma once

#include <string>
#include <vector>

#include "uikit/value.h"

namespace movie_tools {

inline constexpr long kMaxFrames = 1000000;
// Frames a movie may catch up within one advance; one frame interval never needs it.
inline constexpr int kMaxCatchup = 2;

// A script function to call by path, with its arguments as given.
struct Invoke {
    std::string path;
    std::vector<std::string> args;
};

struct Options {
    std::string movie;
    std::string root = ".";
    long frames = 1;
    std::vector<Invoke> invokes;
    std::string out;  // --out FILE, for the tools that take it
    // --screen NAME.lua (below "ui/" of the data folder), --data DIR, --lua CHUNK: for the tools
    // that play screens; the movie is then empty.
    std::string screen;
    std::string dataFolder;  // empty: the tool's default
    std::string luaChunk;
};

// What one tool takes: its name for messages, its usage line, whether it wants --out and whether
// it plays screens (--screen, --data, --lua).
struct CommandLine {
    const char* tool;
    const char* usage;
    bool wantsOut;
    bool playsScreens;
};

// The command line; false (after one message on standard error) when it is wrong.
bool ParseOptions(const CommandLine& line, int argc, char** argv, Options& options);

// An argument of the command line as a value: a number, true, false, null, undefined, or else a
// string, which points into the argument.
uikit::Value ArgumentValue(const std::string& text);

}  // namespace movie_tools
