// The signed-in player's online record: player points and level, the rank and its rank points,
// win and loss counters, streaks, the two-bit match history and one points-and-counters entry per
// fighter. The online account owns it; the progress record mirrors it and the statistics, the
// leaderboards and the scripts read it. It stands with the saved data, which keeps its mirror, so
// that all of them reach it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

#include "save/online_play_avatar_point.h"

namespace application {

// The kinds of a side's match result.
enum OnlineResultKind : int32_t {
    kOnlineResultNone = 0,
    kOnlineResultWin = 1,
    kOnlineResultLoss = 2,
    kOnlineResultDraw = 3
};

// The points and counters a side's fighters gathered in one match, by fighter id.
using OnlineFighterPoints = std::map<int32_t, OnlinePlayAvatarPoint>;

// The result of one online match: half 0 the local player's, half 1 the opponent's.
struct OnlineGameResult {
    static constexpr int32_t kNoFighter = -1;
    struct Half {
        int32_t kind = kOnlineResultDraw;
        OnlineFighterPoints fighters;
        std::array<int32_t, 3> team{kNoFighter, kNoFighter, kNoFighter};
    };
    std::array<Half, 2> halves;
};

struct OnlinePlayRecord {
    static constexpr int32_t kFighterCount = 38;
    static constexpr int32_t kTeamSize = 3;
    static constexpr uint32_t kTopRank = 26;
    static constexpr uint32_t kCountLimit = 99'999'999;
    using Team = std::array<uint8_t, kTeamSize>;

    // Zeroes the record but its fighters, takes the team, and marks it set up; ResetAll also
    // zeroes the fighters.
    void Reset(const Team& onlineTeam);
    void ResetAll(const Team& onlineTeam);
    // Adds a match's fighter points and counters to the fighters' entries, then finds the best.
    void MergeFighters(const OnlineFighterPoints& gathered);
    // The best fighter: the entry with the most points, the first on ties.
    void UpdateBestFighter();
    // A ranked match's result (history, streaks, rank points and rank, player points) against an
    // opponent of the rank; the team becomes the owner's online team.
    void ApplyRankedResult(const OnlineGameResult::Half& result, uint32_t opponentRank, const Team& onlineTeam);
    // A player match's result: its counters and the player points; rank and streaks stay.
    void ApplyPlayerMatchResult(const OnlineGameResult::Half& result, const Team& onlineTeam);
    // Ranked matches finished of those started, 0 to 1; 0 when none started.
    float RankedCompletionRatio() const;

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

private:
    void AddPlayerPoints(const OnlineGameResult::Half& result);
};
// The record's card and its fighters, as the peer's copy and the progress file hold them.
static_assert(offsetof(OnlinePlayRecord, fighters) == 104, "the online record's card is 104 bytes");
static_assert(sizeof(OnlinePlayRecord) == 1928, "the online record is 1,928 bytes");

// The rank a player of the rank reaches with the rank points: a rank drops only below the fewest
// points it keeps, and rises one step for each promotion bound passed.
uint32_t RankForPoints(uint32_t rank, uint64_t rankPoints);
// The rank points a ranked result of the kind adds (or takes, below 0) at the own rank against the
// opponent's.
int64_t RankPointChange(uint32_t ownRank, uint32_t opponentRank, int32_t kind);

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
