// SIGINT and SIGTERM end the built game through its normal shutdown from any state, a script stuck
// in a loop included: the game runs as a child process (headless, an account folder of its own, a
// copy of the demo data named by its absolute path) and is sent the signal once its log shows the
// state reached. It must then end by itself with exit code 0 and the shutdown steps in order; the
// child's generous time limit only stops a run that hangs. The battle runner, sent SIGTERM mid-match,
// ends its run there, through its normal end. A signal ignored when the game starts stays ignored.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "assets/data_files.h"
#include "child_process.h"
#include "test_folder.h"

namespace {
namespace fs = std::filesystem;

// Far beyond any run that ends by itself, sanitizers included.
constexpr int kChildTimeoutMs = 120000;
// How soon after SIGTERM a run that takes it ends, counted on its own CPU clock and stretched by
// the build's and the runner's factors.
constexpr std::chrono::milliseconds kEndsAfterSignal{1000};

// The signal's disposition while it lives (the children it starts inherit "ignore", and a test
// started in the background by a shell would have SIGINT ignored), the one before afterwards.
class SignalDisposition {
public:
    SignalDisposition(int signal, void (*handler)(int)) : signal_(signal) {
        struct sigaction wanted {};
        wanted.sa_handler = handler;
        ::sigemptyset(&wanted.sa_mask);
        ::sigaction(signal_, &wanted, &previous_);
    }
    ~SignalDisposition() { ::sigaction(signal_, &previous_, nullptr); }
    SignalDisposition(const SignalDisposition&) = delete;
    SignalDisposition& operator=(const SignalDisposition&) = delete;

private:
    int signal_;
    struct sigaction previous_ {};
};

struct SignalledRun {
    bool signalled = false;
    gravnor_test::ChildRun child;
};

// Runs the game with the data folder and sends it the signal once `reached` shows in its output;
// the game starts with the signal's default disposition, whatever the test's.
SignalledRun RunAndSignal(const fs::path& home, const fs::path& data, const std::string& reached, int signal) {
    const SignalDisposition byDefault(signal, SIG_DFL);
    SignalledRun run;
    run.child = gravnor_test::RunChild(
        GRAVNOR_EXECUTABLE, {GRAVNOR_EXECUTABLE, "-w", "-d", data.string() + "/"},
        gravnor_test::ChildEnvironment(home, {"GRAVNOR_LOG_MASK=0x100"}),  // the start-up and shutdown steps
        home, kChildTimeoutMs, [&](pid_t child, const std::string& output) {
            if (run.signalled || output.find(reached) == std::string::npos) return;
            ::kill(child, signal);
            run.signalled = true;
        });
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
         "local uiEvent = KZR.UIEvent\n"
         "function KZR.UIEvent(name, ...)\n"
         "    if name == 'FightCall' then GameDebug.Log('stuck mid-match', 'error') while true do end end\n"
         "    return uiEvent(name, ...)\n"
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
        const SignalledRun signalled = RunAndSignal(home_, data_, c.reached, c.signal);
        const gravnor_test::ChildRun& run = signalled.child;
        ASSERT_TRUE(signalled.signalled) << run.output;
        EXPECT_FALSE(run.hung) << "the game did not end within " << kChildTimeoutMs << " ms\n" << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(ShutdownSteps(run.output), kShutdown) << run.output;
        // The script stopped for the end says nothing of it: no file is at fault.
        EXPECT_EQ(run.output.find("script interrupted: the game is ending"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("the game cannot"), std::string::npos) << run.output;
    }
}

// Whether the signal is in a /proc/PID/status mask line such as "SigIgn:\t0000000000000002".
bool InSignalMask(const std::string& status, const std::string& mask, int signal) {
    const size_t line = status.find(mask + ":");
    if (line == std::string::npos) return false;
    const unsigned long long bits = std::stoull(status.substr(line + mask.size() + 1), nullptr, 16);
    return (bits >> (signal - 1)) & 1;
}

// A game started with SIGINT ignored, as a shell starts one in the background: SIGINT stays
// ignored (the game installs no handler of it, and goes on), and SIGTERM still ends it through its
// normal shutdown.
TEST_F(GameSignal, ASignalIgnoredAtStartStaysIgnored) {
    AppendToMainScript("GameDebug.Log('started in the background', 'error')\n");
    std::string status;
    const SignalDisposition ignored(SIGINT, SIG_IGN), termByDefault(SIGTERM, SIG_DFL);
    const gravnor_test::ChildRun run = gravnor_test::RunChild(
        GRAVNOR_EXECUTABLE, {GRAVNOR_EXECUTABLE, "-w", "-d", data_.string() + "/"},
        gravnor_test::ChildEnvironment(home_, {"GRAVNOR_LOG_MASK=0x100"}), home_, kChildTimeoutMs,
        [&](pid_t child, const std::string& output) {
            if (!status.empty() || output.find("lua:started in the background") == std::string::npos) return;
            status = gravnor_test::ReadWholeFile("/proc/" + std::to_string(child) + "/status");
            ::kill(child, SIGINT);
            ::kill(child, SIGTERM);
        });
    ASSERT_FALSE(status.empty()) << run.output;
    EXPECT_TRUE(InSignalMask(status, "SigIgn", SIGINT)) << status;
    EXPECT_FALSE(InSignalMask(status, "SigCgt", SIGINT)) << status;
    EXPECT_TRUE(InSignalMask(status, "SigCgt", SIGTERM)) << status;
    EXPECT_FALSE(run.hung) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(ShutdownSteps(run.output).empty()) << run.output;
    EXPECT_EQ(run.output.find("stuck for"), std::string::npos) << run.output;
}

// A team match of full-length rounds, sent SIGTERM as its match starts: the runner stops at its
// next frame with its line and exit code 1, within a second of its own CPU time.
TEST_F(GameSignal, EndsTheBattleRunnerMidMatch) {
    constexpr const char* kMatchStarts = "script: first frame of \"main\"";
    std::optional<size_t> signalledAfterLines;
    const SignalDisposition byDefault(SIGTERM, SIG_DFL);
    const gravnor_test::ChildRun run = gravnor_test::RunChild(
        GRAVNOR_BATTLE_RUN,
        {GRAVNOR_BATTLE_RUN, "--teams", "0,1,2/2,1,0", "--seed", "7", "--data", data_.string()},
        gravnor_test::ChildEnvironment(home_, {"GRAVNOR_LOG_MASK=0x101"}), home_, kChildTimeoutMs,
        [&](pid_t child, const std::string& output) {
            if (signalledAfterLines || output.find(kMatchStarts) == std::string::npos) return;
            ::kill(child, SIGTERM);
            signalledAfterLines = static_cast<size_t>(std::count(output.begin(), output.end(), '\n'));
        });
    ASSERT_TRUE(signalledAfterLines && *signalledAfterLines > 0) << run.output;
    ASSERT_FALSE(run.hung) << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const auto said = std::find_if(run.lines.begin(), run.lines.end(), [](const gravnor_test::ChildLine& line) {
        return line.text == "battle_run: asked to end (SIGINT or SIGTERM) before the run was over";
    });
    ASSERT_NE(said, run.lines.end()) << run.output;
    const std::chrono::milliseconds worked = said->cpu - run.lines[*signalledAfterLines - 1].cpu;
    EXPECT_LE(worked, gravnor_test::StuckDeadline(kEndsAfterSignal)) << "worked " << worked.count() << " ms\n"
                                                                     << run.output;
    EXPECT_EQ(run.output.find("digest "), std::string::npos) << run.output;
}

}  // namespace
