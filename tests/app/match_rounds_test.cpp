// The demo's team match as the computer opponents fight it, read from the battle runner's traces
// of seeds 1 to 20 (the demo's teams, the settings' round length): every round starts both
// fighters afresh where the rules put them, they stay on the stage and on one screen, and most
// rounds end by knock-out.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "battle/view/battle_camera.h"
#include "battle_run/match_run.h"
#include "fighter/collision_engine.h"
#include "match_runner.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;
namespace run = application::battle_run;

constexpr uint32_t kFirstSeed = 1;
constexpr uint32_t kLastSeed = 20;
// The action every fighter body is built in.
constexpr int kStartAction = 1;
// GameParams.Player.distance_round_start of the demo: side 0 stands this far left of the centre,
// side 1 this far right.
constexpr float kRoundStartDistance = 180;
// Frames after the fight call within which both computer-driven fighters must have moved.
constexpr size_t kFirstMoveFrames = 60;
// The share of rounds that must end by knock-out.
constexpr double kKnockOutShareWanted = 0.6;

// One side of a trace line; no body while the battle scene is (re)built.
struct SideLine {
    bool present = false;
    int fighter = -1;
    int health = 0;
    float x = 0;
    int action = -1;
};

struct TraceLine {
    int round = 0;
    bool locked = false;
    std::array<SideLine, 2> sides;
};

// A round: the lines of one round number between the same two fighters, with bodies.
struct Round {
    uint32_t seed = 0;
    std::vector<TraceLine> lines;

    bool KnockedOut(int side) const {
        return std::any_of(lines.begin(), lines.end(),
                           [side](const TraceLine& line) { return line.sides[static_cast<size_t>(side)].health <= 0; });
    }
    bool EndedByKnockOut() const { return KnockedOut(0) || KnockedOut(1); }
    // Nobody won it: a double knock-out, or time over on equal health.
    bool Drawn() const {
        if (EndedByKnockOut()) return KnockedOut(0) && KnockedOut(1);
        return lines.back().sides[0].health == lines.back().sides[1].health;
    }
};

// "f=0 hp=1000 pw=0:0.00 x=-180.000 a=1", or "-".
SideLine ParseSide(const std::string& text) {
    SideLine side;
    side.present = std::sscanf(text.c_str(), " f=%d hp=%d pw=%*u:%*f x=%f a=%d", &side.fighter, &side.health, &side.x,
                               &side.action) == 4;
    return side;
}

// "FRAME r=ROUND t=COUNT lk=LOCKED | SIDE0 | SIDE1"
bool ParseLine(const std::string& text, TraceLine& line) {
    const size_t first = text.find(" | ");
    const size_t second = first == std::string::npos ? first : text.find(" | ", first + 3);
    if (second == std::string::npos) return false;
    int locked = 0;
    if (std::sscanf(text.c_str(), "%*d r=%d t=%*d lk=%d", &line.round, &locked) != 2) return false;
    line.locked = locked != 0;
    line.sides[0] = ParseSide(text.substr(first + 3, second - first - 3));
    line.sides[1] = ParseSide(text.substr(second + 3));
    return true;
}

// The rounds of one match's trace, in order.
std::vector<Round> ReadRounds(uint32_t seed, const fs::path& trace) {
    std::vector<Round> rounds;
    std::ifstream in(trace);
    for (std::string text; std::getline(in, text);) {
        TraceLine line;
        if (!ParseLine(text, line) || !line.sides[0].present || !line.sides[1].present) continue;
        const bool sameRound = !rounds.empty() && rounds.back().lines.back().round == line.round &&
                               rounds.back().lines.back().sides[0].fighter == line.sides[0].fighter &&
                               rounds.back().lines.back().sides[1].fighter == line.sides[1].fighter;
        if (!sameRound) rounds.push_back({seed, {}});
        rounds.back().lines.push_back(line);
    }
    return rounds;
}

// The matches of every seed, run side by side on the machine's cores, each match read as its
// rounds; the traces in a folder of the run's own, removed after.
std::vector<std::vector<Round>> PlaySeededMatches() {
    const fs::path folder = gravnor_test::FreshTestFolder("match_rounds");
    auto trace = [&folder](uint32_t seed) { return folder / ("seed" + std::to_string(seed) + ".trace"); };
    auto output = [&folder](uint32_t seed) { return folder / ("seed" + std::to_string(seed) + ".out"); };
    const size_t matches = kLastSeed - kFirstSeed + 1;
    std::vector<char> ended(matches);
    const size_t workers = std::max(1u, std::thread::hardware_concurrency());
    for (size_t begin = 0; begin < matches; begin += workers) {
        std::vector<std::thread> batch;
        for (size_t index = begin; index < std::min(begin + workers, matches); ++index) {
            batch.emplace_back([index, &ended, &trace, &output] {
                run::MatchOptions options;
                options.teams = {{{0, 1, 2}, {2, 0, 1}}};
                options.seed = kFirstSeed + static_cast<uint32_t>(index);
                ended[index] = gravnor_test::RunMatchRunner(options, trace(options.seed), output(options.seed));
            });
        }
        for (std::thread& worker : batch) worker.join();
    }
    std::vector<std::vector<Round>> rounds;
    for (size_t index = 0; index < matches; ++index) {
        const uint32_t seed = kFirstSeed + static_cast<uint32_t>(index);
        EXPECT_TRUE(ended[index]) << "seed " << seed << ": " << gravnor_test::ReadWholeFile(output(seed));
        rounds.push_back(ReadRounds(seed, trace(seed)));
    }
    fs::remove_all(folder);
    return rounds;
}

// Until the fight call both stand in their start action at their places, their health as the
// round began; once the players may steer, both move within kFirstMoveFrames.
void ExpectFreshStart(const Round& round) {
    const std::string where = "seed " + std::to_string(round.seed) + ", round " +
                              std::to_string(round.lines.front().round) + " of fighters " +
                              std::to_string(round.lines.front().sides[0].fighter) + " and " +
                              std::to_string(round.lines.front().sides[1].fighter);
    const auto fight =
        std::find_if(round.lines.begin(), round.lines.end(), [](const TraceLine& line) { return !line.locked; });
    ASSERT_NE(fight, round.lines.begin()) << where << ": no round call";
    ASSERT_NE(fight, round.lines.end()) << where << ": the players never steered";
    for (auto line = round.lines.begin(); line != fight; ++line) {
        for (size_t side = 0; side < 2; ++side) {
            const float place = side == 0 ? -kRoundStartDistance : kRoundStartDistance;
            ASSERT_EQ(line->sides[side].action, kStartAction) << where << ", side " << side;
            ASSERT_EQ(line->sides[side].x, place) << where << ", side " << side;
            ASSERT_EQ(line->sides[side].health, round.lines.front().sides[side].health) << where;
        }
    }
    const auto firstMoves = fight + static_cast<long>(std::min<size_t>(kFirstMoveFrames, round.lines.end() - fight));
    for (size_t side = 0; side < 2; ++side) {
        const auto moved = std::find_if(fight, firstMoves, [side, &fight](const TraceLine& line) {
            return line.sides[side].x != fight->sides[side].x || line.sides[side].action != kStartAction;
        });
        EXPECT_NE(moved, firstMoves) << where << ": side " << side << " did not move after the fight call";
    }
}

// No fighter leaves the stage, and the two never stand further apart than the camera lets a
// fighter walk from its centre on either side.
void ExpectOnStageAndOneScreen(const Round& round) {
    for (const TraceLine& line : round.lines) {
        for (const SideLine& side : line.sides)
            ASSERT_LE(std::fabs(side.x), application::kStageHalfWidth) << "seed " << round.seed;
        ASSERT_LE(std::fabs(line.sides[1].x - line.sides[0].x), 2 * application::BattleCamera::kWalkHalfWidth)
            << "seed " << round.seed;
    }
}

// One run of the twenty matches serves every check (each match takes seconds).
TEST(MatchRoundsTest, RoundsStartAfreshKeepTheFightersInViewAndMostlyEndByKnockOut) {
    const std::vector<std::vector<Round>> matches = PlaySeededMatches();
    size_t rounds = 0;
    size_t knockOuts = 0;
    for (const std::vector<Round>& match : matches) {
        ASSERT_FALSE(match.empty());
        for (const Round& round : match) {
            ExpectFreshStart(round);
            ExpectOnStageAndOneScreen(round);
        }
        rounds += match.size();
        knockOuts += static_cast<size_t>(
            std::count_if(match.begin(), match.end(), [](const Round& round) { return round.EndedByKnockOut(); }));
        EXPECT_FALSE(std::all_of(match.begin(), match.end(), [](const Round& round) { return round.Drawn(); }))
            << "seed " << match.front().seed << ": every round drawn";
    }
    const double share = static_cast<double>(knockOuts) / static_cast<double>(rounds);
    std::printf("knock-outs: %zu of %zu rounds (%.0f%%) over seeds %u to %u\n", knockOuts, rounds, share * 100,
                kFirstSeed, kLastSeed);
    EXPECT_GE(share, kKnockOutShareWanted);
}

// A trace file that cannot be written is refused before the match is played (exit 2, no winner).
TEST(MatchRoundsTest, ATraceFileThatCannotBeWrittenIsRefusedBeforeTheMatch) {
    const fs::path folder = gravnor_test::FreshTestFolder("gravnor-match-trace");
    const fs::path trace = folder / "missing" / "trace.txt";
    const fs::path output = folder / "output.txt";
    run::MatchOptions options;
    options.teams = {{{0, 1, 2}, {2, 0, 1}}};
    options.seed = kFirstSeed;
    const int status = std::system(gravnor_test::MatchRunnerCommand(options, trace, output).c_str());
    const std::string said = gravnor_test::ReadWholeFile(output);
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 2) << said;
    EXPECT_NE(said.find("battle_run: cannot write the trace file " + trace.string() + ": No such file or directory"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("winner"), std::string::npos) << said;
    fs::remove_all(folder);
}

}  // namespace
