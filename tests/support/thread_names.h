// The names of the process's threads as debuggers and `top -H` show them (/proc/self/task/*/comm).
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wait_until.h"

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

// Threads that name themselves once they run may not have done so yet: waits for `count` threads
// of the name (only a stuck wait ends sooner), and answers how many there are.
inline long ThreadsNamedOnceStarted(const std::string& name, long count) {
    long named = 0;
    WaitUntil(
        "threads named " + name, [&] { return (named = ThreadsNamed(name)) >= count; }, PauseALook,
        [&] { return std::to_string(named) + " of " + std::to_string(count); });
    return named;
}

}  // namespace gravnor_test
