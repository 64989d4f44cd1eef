// The game measured in a child process of its benchmark, and the data folder with one movie
// emptied.
//
// The game runs once per process, so a benchmark that sets two runs of it side by side (the demo
// as it is, and the demo with one movie showing nothing) starts this program again for each run:
// the child gets the data folder to play and a file for its figures, measures in-process and
// writes one "name value" line per figure, or one "error TEXT" line.
//
// The emptied movie: a copy of the built data folder in which "ui/NAME.gfx" is a movie of one
// empty frame and the screen script "ui/NAME.lua" does nothing. The game then runs the same code,
// the same scenes and the same movie node, and only what that movie draws and asks is gone.
#pragma once

#include <lauxlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "app/application_main.h"
#include "assets/data_files.h"
#include "script/lua_state.h"
#include "script/script_host.h"

extern char** environ;

namespace bench_child {

namespace fs = std::filesystem;

using Figures = std::map<std::string, double>;
// Measures one run of the game on the data folder: true with the figures, else false with why.
using Measure = std::function<bool(const std::string& dataFolder, Figures& figures, std::string& error)>;

inline constexpr const char* kChildArgument = "--measure-in-child";
inline constexpr const char* kErrorLine = "error";

// A movie of one empty frame at the demo's stage size, and a screen script that does nothing.
inline constexpr const char* kEmptyMovie = "gfx 1\nstage 1280 720 fps 60\nroot frames 1\nend\n";
inline constexpr const char* kEmptyScreenScript = "-- A screen script that does nothing.\n";

// Whether the game's main script has been loaded (its "main" is defined), so that a probe can
// take the title's place before the first call of it.
inline bool MainScriptLoaded() {
    if (!application::MainLuaState) return false;
    lua_State* L = application::MainLuaState->MainState();
    lua_getglobal(L, "main");
    const bool loaded = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return loaded;
}

// The game as the player runs it, in this process, until it stops: the program of the folder,
// windowed at its own size on SDL's offscreen driver and the software rasteriser, on its real
// frame loop, on the data folder. False with why when the program's folder is missing.
inline bool RunWindowedGame(const std::string& programDir, const std::string& dataFolder, std::string& error) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (chdir(programDir.c_str()) != 0) {
        error = "the program's folder is missing";
        return false;
    }
    std::string program = programDir + "/gravnor", windowed = "-w", dataFlag = "-d", data = dataFolder;
    char* argv[] = {program.data(), windowed.data(), dataFlag.data(), data.data(), nullptr};
    application::ApplicationMain(4, argv);
    return true;
}

// Whether this process is a child started by MeasureInChild.
inline bool IsChild(int argc, char** argv) { return argc == 4 && std::strcmp(argv[1], kChildArgument) == 0; }

// The child's side: measures on the data folder it was given and writes the figures or the
// error. Answers the exit code.
inline int RunChild(char** argv, const Measure& measure) {
    Figures figures;
    std::string error;
    const bool measured = measure(argv[2], figures, error);
    std::ofstream out(argv[3]);
    if (!measured) {
        out << kErrorLine << ' ' << error << '\n';
        return 1;
    }
    out.precision(17);
    for (const auto& [name, value] : figures) out << name << ' ' << value << '\n';
    return out ? 0 : 1;
}

// Reads the child's file: the figures, or false with the child's error.
inline bool ReadFigures(const fs::path& file, Figures& figures, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "the measuring child wrote no figures";
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name == kErrorLine) {
            std::getline(words >> std::ws, error);
            return false;
        }
        double value = 0;
        if (words >> value) figures[name] = value;
    }
    if (figures.empty()) error = "the measuring child wrote no figures";
    return !figures.empty();
}

// Starts this program again as a child measuring on the data folder and waits for it; its
// figures, or false with why.
inline bool MeasureInChild(const std::string& dataFolder, const fs::path& scratch, Figures& figures,
                           std::string& error) {
    const fs::path file = scratch / "child_figures.txt";
    fs::remove(file);
    std::error_code missing;
    std::string self = fs::read_symlink("/proc/self/exe", missing).string(), flag = kChildArgument, folder = dataFolder,
                out = file.string();
    char* argv[] = {self.data(), flag.data(), folder.data(), out.data(), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) != 0) {
        error = "the measuring child could not be started";
        return false;
    }
    int status = 0;
    waitpid(child, &status, 0);
    const bool read = ReadFigures(file, figures, error);
    if (read && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        error = "the measuring child failed";
        return false;
    }
    return read;
}

// Copies the data folder to `copy`, the movie `name` below "ui/" emptied (its screen script
// scrambled as the data packer stores scripts); false with why.
inline bool CopyDataWithEmptyMovie(const fs::path& data, const fs::path& copy, const std::string& name,
                                   std::string& error) {
    std::error_code failed;
    fs::remove_all(copy, failed);
    fs::copy(data, copy, fs::copy_options::recursive, failed);
    if (failed) {
        error = "the data folder could not be copied: " + failed.message();
        return false;
    }
    const std::string movie = "ui/" + name + ".gfx", script = "ui/" + name + ".lua";
    if (!fs::exists(copy / movie) || !fs::exists(copy / script)) {
        error = "the data folder has no movie " + movie + " with its script";
        return false;
    }
    std::string scrambled = kEmptyScreenScript;
    application::UnmaskDataFile(script, reinterpret_cast<uint8_t*>(scrambled.data()), scrambled.size());
    std::ofstream movieFile(copy / movie, std::ios::binary | std::ios::trunc);
    std::ofstream scriptFile(copy / script, std::ios::binary | std::ios::trunc);
    movieFile << kEmptyMovie;
    scriptFile << scrambled;
    if (!movieFile || !scriptFile) error = "the empty movie could not be written into " + copy.string();
    return movieFile && scriptFile;
}

}  // namespace bench_child
