// A program run as a child process with its standard output and standard error on one pipe, read
// as it runs, each line stamped with when it arrived: the tests that run the built game or its
// tools as a player or a script would.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_folder.h"
#include "wait_until.h"

extern char** environ;

namespace gravnor_test {

// One line of a child's output and when it arrived (the read that brought its end), counted from
// the spawn, with the child's CPU time at that read: a busy machine runs the wall clock on while
// the child waits its turn, but not the child's own clock.
struct ChildLine {
    std::chrono::milliseconds at;
    std::string text;  // without its newline
    std::chrono::milliseconds cpu{};
};

// How a child's run ended.
struct ChildRun {
    bool hung = false;                  // silent past the stuck deadline, and killed
    int exitCode = -1;                  // -1 when it ended by a signal
    std::string output;                 // standard output and standard error
    std::vector<ChildLine> lines;       // the output's lines as they arrived
    std::chrono::milliseconds ended{};  // when the child had ended, from the spawn
    std::chrono::milliseconds cpu{};    // the CPU time the child's threads used in all
};

// The CPU time a running child's threads have used so far (its clock, which a busy machine does
// not run forward while the child waits its turn); zero when it cannot be read.
inline std::chrono::milliseconds ProcessCpuTime(pid_t child) {
    const std::string text = ReadWholeFile("/proc/" + std::to_string(child) + "/stat");
    const size_t nameEnd = text.rfind(')');  // the name in brackets may hold spaces
    if (nameEnd == std::string::npos) return {};
    std::istringstream fields(text.substr(nameEnd + 1));
    // After the name: the state, then fields 4 to 13, then user and system time in clock ticks.
    constexpr int kFieldsBeforeTimes = 11;
    std::string skipped;
    for (int i = 0; i < kFieldsBeforeTimes; ++i) fields >> skipped;
    unsigned long long user = 0, system = 0;
    if (!(fields >> user >> system)) return {};
    return std::chrono::milliseconds((user + system) * 1000 / static_cast<unsigned long long>(::sysconf(_SC_CLK_TCK)));
}

// The caller's environment less the settings that would change the child's run (the display, the
// data home, the game's own settings, Mesa's thread count, SDL's sound driver), then the child's
// data home and `settings`: the child runs headless with an account folder of its own, on SDL's
// dummy sound driver unless `settings` name another.
inline std::vector<std::string> ChildEnvironment(const std::filesystem::path& home,
                                                 const std::vector<std::string>& settings) {
    static const char* const kLeftOut[] = {
        "DISPLAY=",           "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=",
        "SDL_DISKAUDIOFILE=", "XDG_DATA_HOME=",   "GRAVNOR_",         "LP_NUM_THREADS="};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const bool leftOut = std::any_of(std::begin(kLeftOut), std::end(kLeftOut), [entry](const char* prefix) {
            return std::strncmp(*entry, prefix, std::strlen(prefix)) == 0;
        });
        if (!leftOut) environment.emplace_back(*entry);
    }
    environment.push_back("XDG_DATA_HOME=" + home.string());
    // Mesa draws on the calling thread: its own workers are invisible to ThreadSanitizer.
    environment.push_back("LP_NUM_THREADS=0");
    const auto names = [&settings](std::string_view variable) {
        return std::any_of(settings.begin(), settings.end(),
                           [variable](const std::string& setting) { return setting.starts_with(variable); });
    };
    // The online client plays on the service inside the game unless a test names another: a
    // test never signs in to a service that happens to run on the machine.
    if (!names("GRAVNOR_SERVICE=")) environment.push_back("GRAVNOR_SERVICE=local");
    // The machine's sound system is not the test's: SDL's ALSA driver, tried first otherwise,
    // watches for devices from a thread that the game's exit must join, and under the sanitizers
    // on a busy machine one look of that thread lasts over a minute.
    if (!names("SDL_AUDIODRIVER=")) environment.push_back("SDL_AUDIODRIVER=dummy");
    environment.insert(environment.end(), settings.begin(), settings.end());
    return environment;
}

// Runs `executable` with `arguments` (the first is what it is told its path is) in `folder` until
// it ends, or until it is stuck: silent for `timeoutMs` stretched by the build's and the runner's
// factors (wait_until.h); then it is killed and its output ends with a line saying so. `onOutput`
// sees the output so far after each read, with the child's id, and may signal it.
inline ChildRun RunChild(const std::string& executable, std::vector<std::string> arguments,
                         std::vector<std::string> environment, const std::filesystem::path& folder, int timeoutMs,
                         const std::function<void(pid_t, const std::string&)>& onOutput = {}) {
    std::vector<char*> envp, argv;
    for (std::string& text : environment) envp.push_back(text.data());
    for (std::string& text : arguments) argv.push_back(text.data());
    envp.push_back(nullptr);
    argv.push_back(nullptr);

    ChildRun run;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "no pipe for " << executable;
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = 0;
    const int spawned = posix_spawn(&child, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << executable;
        ::close(pipeEnds[0]);
        return run;
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point spawnedAt = Clock::now();
    const auto sinceSpawn = [spawnedAt] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - spawnedAt);
    };
    size_t lineStart = 0;  // of the first line not yet complete
    const auto silence = StuckDeadline(std::chrono::milliseconds(timeoutMs));
    pollfd readable{pipeEnds[0], POLLIN, 0};
    char buffer[4096];
    for (;;) {
        if (::poll(&readable, 1, static_cast<int>(silence.count())) <= 0) {
            run.hung = true;
            ::kill(child, SIGKILL);
            run.output += "\n[stuck: " + executable + " said nothing for " + std::to_string(silence.count()) +
                          " ms and was killed]\n";
            break;
        }
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.output.append(buffer, static_cast<size_t>(n));
        const std::chrono::milliseconds cpuAtRead = ProcessCpuTime(child);
        for (size_t end = run.output.find('\n', lineStart); end != std::string::npos;
             end = run.output.find('\n', lineStart)) {
            run.lines.push_back({sinceSpawn(), run.output.substr(lineStart, end - lineStart), cpuAtRead});
            lineStart = end + 1;
        }
        if (onOutput) onOutput(child, run.output);
    }
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    run.ended = sinceSpawn();
    const auto microseconds = [](const timeval& time) {
        return std::chrono::microseconds(time.tv_sec * 1'000'000LL + time.tv_usec);
    };
    run.cpu = std::chrono::duration_cast<std::chrono::milliseconds>(microseconds(usage.ru_utime) +
                                                                    microseconds(usage.ru_stime));
    if (lineStart < run.output.size()) run.lines.push_back({run.ended, run.output.substr(lineStart), run.cpu});
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace gravnor_test
