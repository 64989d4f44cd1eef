// gravnor-service as the online benchmarks run it: a child process on a free loopback port, with
// its records and board definitions in a folder of the benchmark's, stopped when destroyed.
// GRAVNOR_SERVICE_PROGRAM names the program.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench_support {

// How long the service may take to say its port.
inline constexpr int kServicePortWaitMs = 5000;
inline constexpr double kNsPerSecond = 1e9;
// The service serves only with board definitions; one board is enough.
inline constexpr const char* kServiceBoardsText = "gravnor-boards 1\nboard \"Player Rank\" desc number\n";

// gravnor-service on a free loopback port, with a records file and board definitions in `home`;
// stopped by SIGTERM when destroyed.
class ServiceChild {
public:
    bool start(const std::filesystem::path& home, std::string& error) {
        const std::filesystem::path defs = home / "boards.txt";
        std::ofstream(defs) << kServiceBoardsText;
        std::vector<std::string> arguments = {
            GRAVNOR_SERVICE_PROGRAM,        "--listen", "127.0.0.1:0", "--print-port", "--db",
            (home / "records.db").string(), "--defs",   defs.string()};
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) {
            error = "no pipe for the service";
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int spawned = posix_spawn(&pid_, GRAVNOR_SERVICE_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            pid_ = -1;
            ::close(out[0]);
            error = "cannot start " GRAVNOR_SERVICE_PROGRAM;
            return false;
        }
        port_ = read_port(out[0]);
        ::close(out[0]);
        if (port_.empty()) error = "the service said no port within " + std::to_string(kServicePortWaitMs) + " ms";
        return !port_.empty();
    }

    ~ServiceChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

    pid_t pid() const { return pid_; }
    const std::string& port() const { return port_; }

    // The service's CPU seconds so far, to the nanosecond: the first field of its scheduler
    // statistics (the service runs on one thread).
    double cpu_seconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/schedstat");
        double on_cpu_ns = 0;
        stat >> on_cpu_ns;
        return on_cpu_ns / kNsPerSecond;
    }

private:
    // The first line of the service's output: its port.
    static std::string read_port(int fd) {
        std::string line;
        pollfd readable{fd, POLLIN, 0};
        char c = 0;
        while (::poll(&readable, 1, kServicePortWaitMs) > 0 && ::read(fd, &c, 1) == 1) {
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }

    pid_t pid_ = -1;
    std::string port_;
};

}  // namespace bench_support
