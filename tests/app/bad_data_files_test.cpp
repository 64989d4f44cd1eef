// The table of bad data files: the built game, or the battle runner's match (the game headless,
// its title answering a match), run as a child process against a copy of the built data folder
// with one file removed or replaced. Each run must end by itself with the file's line and exit
// code; the child's generous time limit only stops a run that hangs.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/data_files.h"
#include "test_folder.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;

// Far beyond any run that ends by itself, sanitizers included.
constexpr int kChildTimeoutMs = 240000;
constexpr int kHung = -2;

// How a case is run: the game started with the data folder (it must end before the frames of its
// close request run out), the runner's team match, or the runner's single battle.
enum class Runner { kGame, kMatch, kBattle };

// A case of the table: the data file, its bytes (kAbsent: removed), a fragment of the line the run
// must say once, and the exit code.
constexpr const char* kAbsent = nullptr;
struct BadFile {
    const char* name;
    Runner runner;
    const char* file;
    const char* bytes;
    const char* said;
    int exitCode;
};

// One line a case.
const BadFile kBadFiles[] = {
    {"no command table", Runner::kGame, "fighter/command_table.lua", kAbsent,
     "/fighter/command_table.lua): no such file; every fighter's command table is empty", 0},
    {"no collision table", Runner::kGame, "fighter/collision_table.lua", kAbsent,
     "the game cannot start: script \"fighter/collision_table.lua\" (", 2},
    {"no event list", Runner::kGame, "fighter/Game_event.lua", kAbsent,
     "the game cannot start: script \"fighter/Game_event.lua\" (", 2},
    {"no opponent settings", Runner::kGame, "fighter/ai_config.lua", kAbsent,
     "the game cannot start: script \"fighter/ai_config.lua\" (", 2},
    {"no translations", Runner::kGame, "ui/translate.lua", kAbsent,
     "the game cannot start: script \"ui/translate.lua\" (", 2},
    {"no image positions", Runner::kGame, "ui/image_position.lua", kAbsent,
     "the game cannot start: script \"ui/image_position.lua\" (", 2},
    {"collision table that does not compile", Runner::kGame, "fighter/collision_table.lua", "rect_param = {",
     "cannot start: script \"fighter/collision_table.lua\" (", 2},
    {"event list that fails", Runner::kGame, "fighter/Game_event.lua", "event_table = { \"a\" } local t = nil t.x = 1",
     "fighter/Game_event.lua): it did not run to its end: [string \"Game_event\"]:1: attempt to index local 't'", 2},
    {"command table that fails", Runner::kMatch, "fighter/command_table.lua", "command_table_common = {",
     "the game cannot start: script \"fighter/command_table.lua\" (", 2},
    {"opponent script that fails", Runner::kMatch, "script/ai.lua", "function AIThread( end",
     "the game cannot start: script \"script/ai.lua\" (", 2},
    {"no stage configuration", Runner::kMatch, "bg/bg00_conf.lua", kAbsent,
     "the game cannot go on: script \"bg/bg00_conf.lua\" (", 2},
    {"fighter that is not Lua", Runner::kMatch, "fighter/00.lua", "\x01\x02 not a script (",
     "the game cannot go on: script \"fighter/00.lua\" (", 2},
    {"fighter without a body", Runner::kMatch, "fighter/01.lua", "objects = { other = {} }\n",
     "fighter/01.lua): it defines no fighter body", 2},
    {"no shared effects", Runner::kMatch, "fighter/common_fx.pcs", kAbsent,
     "the game cannot go on: file \"fighter/common_fx.pcs\" (", 2},
    {"battle of a fighter the data lacks", Runner::kBattle, "fighter/05.lua", kAbsent,
     "the game cannot start: script \"fighter/05.lua\" (", 2},
    {"battle with a fighter that is not Lua", Runner::kBattle, "fighter/00.lua", "x = = 1",
     "the game cannot start: script \"fighter/00.lua\" (", 2},
};

struct ChildRun {
    int exitCode = kHung;
    std::string output;  // standard output and standard error
};

// Settings of the caller that would change the run are left out: the child runs headless.
bool Inherited(const char* entry) {
    static const char* const kLeftOut[] = {
        "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "XDG_DATA_HOME=", "GRAVNOR_", "LP_NUM_THREADS="};
    for (const char* prefix : kLeftOut) {
        if (std::strncmp(entry, prefix, std::strlen(prefix)) == 0) return false;
    }
    return true;
}

// Runs the program from the folder with the extra settings; its output until it ends.
ChildRun Spawn(const fs::path& folder, const std::string& program, std::vector<std::string> arguments,
               const std::vector<std::string>& settings) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (Inherited(*entry)) environment.emplace_back(*entry);
    }
    environment.push_back("XDG_DATA_HOME=" + folder.string());
    environment.push_back("LP_NUM_THREADS=0");
    environment.insert(environment.end(), settings.begin(), settings.end());
    arguments.insert(arguments.begin(), program);
    std::vector<char*> envp, argv;
    for (std::string& text : environment) envp.push_back(text.data());
    for (std::string& text : arguments) argv.push_back(text.data());
    envp.push_back(nullptr);
    argv.push_back(nullptr);

    int pipeEnds[2];
    EXPECT_EQ(::pipe(pipeEnds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    ChildRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program;
        ::close(pipeEnds[0]);
        return run;
    }
    pollfd readable{pipeEnds[0], POLLIN, 0};
    char buffer[4096];
    bool hung = false;
    for (;;) {
        if (::poll(&readable, 1, kChildTimeoutMs) <= 0) {
            hung = true;
            ::kill(child, SIGKILL);
            break;
        }
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!hung) run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class BadDataFiles : public ::testing::Test {
protected:
    void SetUp() override { home_ = gravnor_test::FreshTestFolder("gravnor-bad-data"); }
    void TearDown() override { fs::remove_all(home_); }

    // A copy of the built data folder beside the game (its -d folder is taken below the program's
    // folder), with the case's file removed or replaced (masked as the packer stores it).
    fs::path BrokenData(const BadFile& c) {
        const fs::path data = home_ / "data";
        fs::remove_all(data);
        fs::copy(GRAVNOR_DATA_DIR, data, fs::copy_options::recursive);
        const fs::path broken = data / c.file;
        fs::remove(broken);
        if (c.bytes) {
            std::string bytes = c.bytes;
            const uint8_t mask = application::DataFileMask(application::DataFileScrambleName(c.file));
            for (char& byte : bytes) byte = static_cast<char>(byte ^ mask);
            std::ofstream(broken, std::ios::binary) << bytes;
        }
        return data;
    }

    ChildRun Run(const BadFile& c) {
        const fs::path data = BrokenData(c);
        switch (c.runner) {
            case Runner::kGame: {
                // Enough frames to prepare the resources and reach the title: a start-up error ends
                // the game long before the close request.
                const fs::path program = fs::path(GRAVNOR_EXECUTABLE).parent_path();
                return Spawn(home_, GRAVNOR_EXECUTABLE, {"-d", fs::relative(data, program).string() + "/"},
                             {"GRAVNOR_GFX_CLOSE_AFTER_FRAMES=600"});
            }
            case Runner::kMatch:
                return Spawn(home_, GRAVNOR_BATTLE_RUN,
                             {"--teams", "0,1,2/2,1,0", "--seed", "7", "--round-time", "1", "--data", data.string()},
                             {});
            case Runner::kBattle:
                return Spawn(home_, GRAVNOR_BATTLE_RUN,
                             {"--fighters", "0,5", "--colors", "0,1", "--seed", "1", "--frames", "60", "--ai", "3,3",
                              "--data", data.string()},
                             {});
        }
        return {};
    }

    fs::path home_;
};

TEST_F(BadDataFiles, EachEndsWithItsLineAndExitCode) {
    for (const BadFile& c : kBadFiles) {
        SCOPED_TRACE(c.name);
        const ChildRun run = Run(c);
        ASSERT_NE(run.exitCode, kHung) << "still running after " << kChildTimeoutMs << " ms:\n" << run.output;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ(Count(run.output, c.said), 1u) << run.output;
        if (c.exitCode != 0) {
            // The path searched: the copy's own file.
            EXPECT_NE(run.output.find("data/" + std::string(c.file) + "): "), std::string::npos) << run.output;
        }
    }
}

}  // namespace
