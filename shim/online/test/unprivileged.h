// A test's step run in a child process as a user without privileges, so that file permissions
// hold even when the tests run as the superuser (the child then runs as nobody, who is given the
// test's files first).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace gravnor_test {

// The user a superuser's test runs its unprivileged steps as.
inline constexpr uid_t kUnprivilegedUser = 65534;

// Gives `folder` and everything in it to the unprivileged user when the test runs as the
// superuser, so that their permissions then speak for that user as they do for the test's own.
inline bool GiveToUnprivilegedUser(const std::filesystem::path& folder) {
    if (::geteuid() != 0) return true;
    bool given = ::chown(folder.c_str(), kUnprivilegedUser, kUnprivilegedUser) == 0;
    for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(folder))
        given = given && ::chown(entry.path().c_str(), kUnprivilegedUser, kUnprivilegedUser) == 0;
    return given;
}

// Runs `step` in a child process, as the unprivileged user when the test runs as the superuser,
// and answers the text the step answered, or a line that says why the step did not run to its end.
inline std::string RunUnprivileged(const std::function<std::string()>& step) {
    constexpr int kNoUserSwitch = 10;
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return "no pipe to the child";
    const pid_t child = ::fork();
    if (child < 0) return "no child process";
    if (child == 0) {
        ::close(pipe_ends[0]);
        if (::geteuid() == 0 && (::setgid(kUnprivilegedUser) != 0 || ::setuid(kUnprivilegedUser) != 0))
            ::_exit(kNoUserSwitch);
        const std::string said = step();
        for (size_t at = 0; at < said.size();) {
            const ssize_t wrote = ::write(pipe_ends[1], said.data() + at, said.size() - at);
            if (wrote <= 0) break;
            at += static_cast<size_t>(wrote);
        }
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string said;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<size_t>(got));
    ::close(pipe_ends[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return "the child was lost";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended with status " + std::to_string(status) + " (" + std::to_string(kNoUserSwitch) +
               ": it could not become the unprivileged user)";
    return said;
}

}  // namespace gravnor_test
