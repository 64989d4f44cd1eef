// The signed-in player's online record: player points and level, the rank and its rank points,
// win and loss counters, streaks, the two-bit match history and one points-and-counters entry per
// fighter. The online account owns it; the progress record mirrors it and the statistics, the
// leaderboards and the scripts read it. It stands in this layer so that all of them reach it.
#pragma once

#include <array>
#include <cstdint>

#include "core/online_play_avatar_point.h"

namespace application {

struct OnlinePlayRecord {
    static constexpr int32_t kFighterCount = 38;
    static constexpr int32_t kTeamSize = 3;

    uint64_t playerPoints = 0;  // 0 to 4,294,967,295
    uint32_t rankPoints = 0;
    uint32_t rank = 0;  // 0 to 26
    uint32_t bestFighterPoints = 0;
    uint32_t bestFighterId = 0;
    uint32_t monthlyWins = 0;
    uint32_t rankedWins = 0;
    uint32_t rankedLosses = 0;
    uint32_t bestWinStreak = 0;
    uint32_t currentWinStreak = 0;
    uint32_t rankedStarted = 0;
    uint32_t rankedFinished = 0;
    uint32_t matchHistory = 0;    // two bits a ranked match, newest lowest: 1 win, 2 loss, 3 draw
    int32_t streakIndicator = 0;  // -5 to 5
    uint32_t playerMatchWins = 0;
    uint32_t playerMatchLosses = 0;
    uint32_t playerMatches = 0;
    std::array<uint8_t, kTeamSize> team{};  // the owner setting's online team
    uint8_t initialised = 0;
    uint64_t lastGain = 0;       // player points the last match added
    int64_t lastRankChange = 0;  // rank points the last ranked match added or took
    uint32_t rankChange = 0;     // 0 same rank, 1 promoted, 2 demoted
    uint8_t levelChanged = 0;
    std::array<OnlinePlayAvatarPoint, kFighterCount> fighters{};
};

// The player level of a points total, 0 to 98: how many levels L of 1 to 98 the points reach,
// level L needing 5,000 x L x (L + 1) points.
constexpr int32_t PlayerLevelFromPoints(uint64_t points) {
    constexpr int32_t kTopLevel = 98;
    constexpr uint64_t kLevelStep = 5'000;
    int32_t level = 0;
    while (level < kTopLevel) {
        const uint64_t next = static_cast<uint64_t>(level) + 1;
        if (points < kLevelStep * next * (next + 1)) break;
        ++level;
    }
    return level;
}

}  // namespace application
