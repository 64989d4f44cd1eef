// The battle the frame benchmarks time: the demo's first two fighters in their first colours, the
// seeded stand-in opponents on both sides at level 3, through the battle runner's own session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "battle_run/battle_run.h"

namespace bench_support {

// The battle of the seed on the data folder; null (with the reason) when it cannot start.
inline std::unique_ptr<application::battle_run::BattleSession> StartDemoBattle(uint32_t seed,
                                                                               const std::string& dataFolder,
                                                                               std::string& error) {
    constexpr int kOpponentLevel = 3;
    application::battle_run::RunOptions options;
    options.fighters = {0, 1};
    options.colours = {0, 1};
    options.seed = seed;
    options.aiLevels = {kOpponentLevel, kOpponentLevel};
    options.dataFolder = dataFolder;
    auto session = std::make_unique<application::battle_run::BattleSession>();
    if (!session->Start(options, error)) return nullptr;
    return session;
}

}  // namespace bench_support
