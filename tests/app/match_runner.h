// The battle runner's team match run as a process of its own, as a player of the tools runs it:
// its command line for a match and a trace file, and the run itself.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "battle_run/match_run.h"

namespace gravnor_test {

// "battle_run --teams A,B,C/D,E,F --seed S [--round-time N] --trace FILE > OUT 2>&1".
inline std::string MatchRunnerCommand(const application::battle_run::MatchOptions& options,
                                      const std::filesystem::path& trace, const std::filesystem::path& output) {
    std::string command = std::string(GRAVNOR_BATTLE_RUN) + " --teams ";
    for (size_t side = 0; side < 2; ++side) {
        const auto& team = options.teams[side];
        command += std::to_string(team[0]) + "," + std::to_string(team[1]) + "," + std::to_string(team[2]) +
                   (side == 0 ? "/" : "");
    }
    command += " --seed " + std::to_string(options.seed);
    if (options.roundTime > 0) command += " --round-time " + std::to_string(options.roundTime);
    return command + " --trace " + trace.string() + " > " + output.string() + " 2>&1";
}

// Runs the match; true when the runner ended it (exit status 0).
inline bool RunMatchRunner(const application::battle_run::MatchOptions& options, const std::filesystem::path& trace,
                           const std::filesystem::path& output) {
    return std::system(MatchRunnerCommand(options, trace, output).c_str()) == 0;
}

}  // namespace gravnor_test
