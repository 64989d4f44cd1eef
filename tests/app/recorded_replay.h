// A replay in a data home's account, recorded by the battle runner as the game saves one: one
// match of two computer-driven teams on random input, for the tests that watch replays. The test
// program defines GRAVNOR_BATTLE_RUN, GRAVNOR_DATA_DIR and GRAVNOR_ONLINE_BOARDS.
#pragma once

#include <filesystem>
#include <string>

#include "child_process.h"

namespace gravnor_test {

// How long the battle runner may stay silent while it records before it counts as hung.
constexpr int kRecordTimeoutMs = 300000;

// Records the match into the account of the data home `home` (its replay file also kept as
// home/recorded.inf); the run has ended.
inline ChildRun RecordReplayToAccount(const std::filesystem::path& home) {
    return RunChild(GRAVNOR_BATTLE_RUN,
                    {GRAVNOR_BATTLE_RUN, "--teams", "0,1,2/2,0,1", "--seed", "3", "--input", "random:3",
                     "--record-replay", (home / "recorded.inf").string(), "--to-account", "--data", GRAVNOR_DATA_DIR},
                    ChildEnvironment(home, {std::string("GRAVNOR_BOARDS=") + GRAVNOR_ONLINE_BOARDS}), home,
                    kRecordTimeoutMs);
}

}  // namespace gravnor_test
