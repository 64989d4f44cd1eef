// The headless team match: the demo's own match script ("script/match.lua") plays two teams of
// three against each other, both sides driven by the demo's computer opponents (seeded), on the
// recording device. The script starts and disposes the battle scene through a table the runner gives it, so
// each bout builds the fighters then at the front. One trace line a frame:
//
//   FRAME r=ROUND t=COUNT | SIDE0 | SIDE1
//   SIDE: f=FIGHTER hp=HEALTH pw=STOCKS:FRACTION x=X a=ACTION   ("-" while no battle runs)
//
// The digest is that of battle_run's trace (64-bit FNV-1a of the whole text).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace application::battle_run {

// The most frames a match may take before the run gives up.
inline constexpr int64_t kMatchFrameLimit = 2'000'000;

struct MatchOptions {
    std::array<std::array<int32_t, 3>, 2> teams{};
    uint32_t seed = 0;
    std::array<int32_t, 2> aiLevels{4, 4};
    int32_t roundTime = 0;  // seconds of a round; 0: the owner settings' length
    std::string traceFile;  // empty: no trace file
    std::string dataFolder;
};

// Whether the arguments ask for a team match (they name --teams).
bool AsksForMatch(const std::vector<std::string>& arguments);

// Reads --teams A,B,C/D,E,F --seed S [--ai A,B] [--round-time N] [--trace FILE] [--data DIR].
// False with a reason on the first bad argument: fighters 0 to 2 (the demo's), opponent levels 1
// to 8, a round of 1 to 99 seconds.
bool ParseMatchArguments(const std::vector<std::string>& arguments, MatchOptions& options, std::string& error);

struct MatchResult {
    std::optional<int> winner;  // the winning side; none when both teams ran out together
    int64_t frames = 0;
    std::string trace;
};

// Plays the match; false with a reason when a file cannot be read, the script fails or the match
// does not end within the frame limit.
bool RunMatch(const MatchOptions& options, MatchResult& result, std::string& error);

}  // namespace application::battle_run
