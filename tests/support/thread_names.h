// The names of the process's threads as debuggers and `top -H` show them (/proc/self/task/*/comm).
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace gravnor_test {

// The name of every thread of the process; a thread that ends while they are read is left out.
inline std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) names.push_back(name);
    }
    return names;
}

// How many threads of the process carry the name.
inline long ThreadsNamed(const std::string& name) {
    const std::vector<std::string> names = ThreadNames();
    return std::count(names.begin(), names.end(), name);
}

// Threads that name themselves once they run may not have done so yet: waits up to two seconds
// for `count` threads of the name, and answers how many there are.
inline long ThreadsNamedOnceStarted(const std::string& name, long count) {
    long named = ThreadsNamed(name);
    for (int tries = 0; named < count && tries < 2000; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        named = ThreadsNamed(name);
    }
    return named;
}

}  // namespace gravnor_test
