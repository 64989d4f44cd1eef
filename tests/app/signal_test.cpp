// SIGINT and SIGTERM end the built game through its normal shutdown from any state, a script stuck
// in a loop included: the game runs as a child process (headless, an account folder of its own, a
// copy of the demo data named by its absolute path) and is sent the signal once its log shows the
// state reached. It must then end by itself with exit code 0 and the shutdown steps in order; the
// child's generous time limit only stops a run that hangs.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
constexpr int kChildTimeoutMs = 120000;

struct SignalledRun {
    bool signalled = false;
    bool hung = false;
    int exitCode = -1;
    std::string output;  // standard output and standard error
};

// Settings of the caller that would change the run are left out.
bool Inherited(const char* entry) {
    static const char* const kLeftOut[] = {
        "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "XDG_DATA_HOME=", "GRAVNOR_", "LP_NUM_THREADS="};
    return std::none_of(std::begin(kLeftOut), std::end(kLeftOut),
                        [entry](const char* prefix) { return std::strncmp(entry, prefix, std::strlen(prefix)) == 0; });
}

// Runs the game with the data folder and sends it the signal once `reached` shows in its output.
SignalledRun RunAndSignal(const fs::path& home, const fs::path& data, const std::string& reached, int signal) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (Inherited(*entry)) environment.emplace_back(*entry);
    environment.push_back("XDG_DATA_HOME=" + home.string());
    environment.push_back("GRAVNOR_LOG_MASK=0x100");  // the start-up and shutdown steps
    environment.push_back("LP_NUM_THREADS=0");
    std::vector<std::string> arguments = {GRAVNOR_EXECUTABLE, "-w", "-d", data.string() + "/"};
    std::vector<char*> envp, argv;
    for (std::string& text : environment) envp.push_back(text.data());
    for (std::string& text : arguments) argv.push_back(text.data());
    envp.push_back(nullptr);
    argv.push_back(nullptr);

    SignalledRun run;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
    pid_t child = 0;
    const int spawned = posix_spawn(&child, GRAVNOR_EXECUTABLE, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << GRAVNOR_EXECUTABLE;
        ::close(pipeEnds[0]);
        return run;
    }
    pollfd readable{pipeEnds[0], POLLIN, 0};
    char buffer[4096];
    for (;;) {
        if (::poll(&readable, 1, kChildTimeoutMs) <= 0) {
            run.hung = true;
            ::kill(child, SIGKILL);
            break;
        }
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.output.append(buffer, static_cast<size_t>(n));
        if (!run.signalled && run.output.find(reached) != std::string::npos) {
            ::kill(child, signal);
            run.signalled = true;
        }
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The steps the normal shutdown writes, in order, after the main loop has ended.
std::vector<std::string> ShutdownSteps(const std::string& output) {
    std::vector<std::string> steps;
    size_t start = output.find("shutdown: main loop ended");
    while (start != std::string::npos) {
        const size_t end = output.find('\n', start);
        const std::string line = output.substr(start, end - start);
        if (line.starts_with("shutdown: ")) steps.push_back(line);
        start = end == std::string::npos ? end : end + 1;
    }
    return steps;
}

class GameSignal : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = gravnor_test::FreshTestFolder("gravnor-signal");
        data_ = home_ / "data";
        fs::copy(fs::path(GRAVNOR_EXECUTABLE).parent_path() / "data", data_, fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(home_); }

    // Adds Lua text to the end of the demo's main script, stored scrambled as the packer stores it.
    void AppendToMainScript(const std::string& text) {
        const char* kFile = "script/main.lua";
        const fs::path path = data_ / kFile;
        const uint8_t mask = application::DataFileMask(application::DataFileScrambleName(kFile));
        std::string bytes = gravnor_test::ReadWholeFile(path);
        application::UnmaskDataFile(kFile, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        bytes += "\n" + text;
        for (char& byte : bytes) byte = static_cast<char>(byte ^ mask);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    fs::path home_;
    fs::path data_;
};

// A script stuck in a loop while the game loads its start-up scripts, and one stuck in the middle
// of a match of two computer-driven teams: each signal ends the game through its normal shutdown.
TEST_F(GameSignal, EndsTheGameThroughItsShutdownEvenWithAScriptStuckInALoop) {
    const struct {
        const char* what;
        const char* script;
        const char* reached;
        int signal;
    } kCases[] = {
        {"stuck at start-up, SIGTERM", "GameDebug.Log('stuck at start-up', 'error')\nwhile true do end\n",
         "lua:stuck at start-up", SIGTERM},
        {"stuck mid-match, SIGINT",
         "function Title() return {computer = 2, teams = {{0, 1, 2}, {2, 0, 1}}} end\n"
         "local play = Match.Play\n"
         "function Match.Play(options)\n"
         "    local draw, frames = options.draw, 0\n"
         "    options.draw = function(status)\n"
         "        frames = frames + 1\n"
         "        if frames == 600 then GameDebug.Log('stuck mid-match', 'error') while true do end end\n"
         "        if draw then draw(status) end\n"
         "    end\n"
         "    return play(options)\n"
         "end\n",
         "lua:stuck mid-match", SIGINT},
    };
    const std::vector<std::string> kShutdown = {
        "shutdown: main loop ended", "shutdown: loading tasks", "shutdown: io job queue",     "shutdown: online match",
        "shutdown: online service",  "shutdown: io threads",    "shutdown: device and sound",
    };
    const std::string mainScript = gravnor_test::ReadWholeFile(data_ / "script/main.lua");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::ofstream(data_ / "script/main.lua", std::ios::binary | std::ios::trunc) << mainScript;
        AppendToMainScript(c.script);
        const SignalledRun run = RunAndSignal(home_, data_, c.reached, c.signal);
        ASSERT_TRUE(run.signalled) << run.output;
        EXPECT_FALSE(run.hung) << "the game did not end within " << kChildTimeoutMs << " ms\n" << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(ShutdownSteps(run.output), kShutdown) << run.output;
        EXPECT_NE(run.output.find("script interrupted: the game is ending"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("the game cannot"), std::string::npos) << run.output;
    }
}

}  // namespace
