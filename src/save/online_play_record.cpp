// The online record's rules: the rank steps, rank points by rank difference, player points and
// level, streaks, the match history and the merge of a match's fighter points.
#include "save/online_play_record.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace application {
namespace {

// ---- The rank table ----------------------------------------------------------------------------

struct RankStep {
    uint64_t keepFrom;   // the fewest rank points with which a player stays at the rank
    uint64_t promoteAt;  // the rank points at which the rank moves up
};

// The largest signed 64-bit value, far above any 32-bit rank points. RankForPoints stops at the
// top rank before it compares this bound.
constexpr uint64_t kNeverPromoted = std::numeric_limits<int64_t>::max();

// Indexed by rank, 0 to 26. Each promoteAt must be at least the next rank's keepFrom, or
// RankForPoints would step up and down without end. From rank 6 on it lies 999 above: rank 7 is
// reached at 10,000 points and kept down to 9,001, so one small loss does not undo a promotion.
// Ranks 0 to 6 keep from 0 and never drop.
constexpr RankStep kRankSteps[OnlinePlayRecord::kTopRank + 1] = {
    {0, 500},        {0, 1000},        {0, 2000},
    {0, 3000},       {0, 5000},        {0, 7000},
    {0, 10000},      {9001, 13000},    {12001, 16000},
    {15001, 19000},  {18001, 22000},   {21001, 26000},
    {25001, 30000},  {29001, 34000},   {33001, 38000},
    {37001, 43000},  {42001, 48000},   {47001, 53000},
    {52001, 58000},  {57001, 64000},   {63001, 70000},
    {69001, 76000},  {75001, 82000},   {81001, 90000},
    {89001, 120000}, {119001, 150000}, {149001, kNeverPromoted},
};

// Rank points a result moves, by the rank difference 0..7.
constexpr int64_t kRankPointSteps[] = {250, 200, 150, 100, 75, 50, 25, 10};
constexpr int64_t kLowRankWinPoints = 300;
constexpr uint32_t kLowRankWinBelow = 4;
constexpr int64_t kWinOverHigherRankPoints = 250;
// Positive, so a loss below rank 7 still adds rank points.
constexpr int64_t kLowRankLossPoints = 50;
constexpr uint32_t kLowRankLossBelow = 7;
// A loss takes this share of the step, in percent.
constexpr int64_t kLossSharePercent = 80;

constexpr int32_t kStreakIndicatorLimit = 5;
constexpr uint32_t kHistoryBitsPerMatch = 2;
// A loss's points count a tenth.
constexpr uint64_t kLossPointsDivisor = 10;

// The step of a rank difference, at most the table's last.
int64_t StepOf(int64_t difference) {
    // Only the upper end is bounded, so callers must pass a difference of 0 or more. A difference
    // of 12 reads entry 7 and gives 10.
    const int64_t last = static_cast<int64_t>(std::size(kRankPointSteps)) - 1;
    return kRankPointSteps[std::min(difference, last)];
}

// A counter raised by one, held at the counters' limit.
void Count(uint32_t& counter) { counter = std::min(counter + 1, OnlinePlayRecord::kCountLimit); }

}  // namespace

// ---- Ranks and rank points ------------------------------------------------------------------------

uint32_t RankForPoints(uint32_t rank, uint64_t rankPoints) {
    uint32_t r = std::min(rank, OnlinePlayRecord::kTopRank);
    // Drops as far as needed, then climbs one rank per pass. Rank 0 with 1,200 points passes 500
    // and 1,000 and stops at rank 2, as 1,200 is below 2,000; rank 8 with 11,500 drops to 7 and
    // stays there.
    for (;;) {
        while (r > 0 && rankPoints < kRankSteps[r].keepFrom) --r;
        if (r >= OnlinePlayRecord::kTopRank || rankPoints < kRankSteps[r].promoteAt) return r;
        ++r;
    }
}

int64_t RankPointChange(uint32_t ownRank, uint32_t opponentRank, int32_t kind) {
    const auto own = static_cast<int64_t>(ownRank);
    const auto opponent = static_cast<int64_t>(opponentRank);
    if (kind == kOnlineResultWin) {
        if (ownRank < kLowRankWinBelow) return kLowRankWinPoints;
        if (opponent > own) return kWinOverHigherRankPoints;
        // The opponent is not higher here, so the difference is never negative. Rank 10 beating
        // rank 8 gains 150, and beating an equal gains 250.
        return StepOf(own - opponent);
    }
    if (kind == kOnlineResultLoss) {
        if (ownRank < kLowRankLossBelow) return kLowRankLossPoints;
        // The distance counts in either direction: rank 10 losing to rank 8 or to rank 12 takes
        // 150 x 80 / 100 = 120 points.
        return -(StepOf(std::abs(own - opponent)) * kLossSharePercent / 100);
    }
    return 0;
}

// ---- The record ------------------------------------------------------------------------------------

void OnlinePlayRecord::Reset(const Team& onlineTeam) {
    // Copied out first, because the assignment below overwrites the whole record, fighters
    // included.
    const std::array<OnlinePlayAvatarPoint, kFighterCount> kept = fighters;
    *this = OnlinePlayRecord{};
    fighters = kept;
    team = onlineTeam;
    initialised = 1;
}

void OnlinePlayRecord::ResetAll(const Team& onlineTeam) {
    Reset(onlineTeam);
    fighters = {};
}

void OnlinePlayRecord::MergeFighters(const OnlineFighterPoints& gathered) {
    for (const auto& [id, gain] : gathered) {
        if (id < 0 || id >= kFighterCount) continue;
        OnlinePlayAvatarPoint& entry = fighters[static_cast<size_t>(id)];
        // Capped before the cast: a huge unsigned total would otherwise turn negative and
        // AddPoints would count it as 0.
        entry.AddPoints(static_cast<int64_t>(std::min<uint64_t>(gain.points, UINT32_MAX)));
        for (int32_t kind = 0; kind < OnlinePlayAvatarPoint::kActionKindCount; ++kind) {
            entry.AddActionCount(kind, gain.actionCounts[static_cast<size_t>(kind)]);
        }
    }
    UpdateBestFighter();
}

void OnlinePlayRecord::UpdateBestFighter() {
    // The array is never empty, so the result can always be dereferenced. With no points anywhere,
    // fighter 0 is the best with 0.
    const auto best = std::max_element(fighters.begin(), fighters.end(),
                                       [](const auto& a, const auto& b) { return a.points < b.points; });
    bestFighterId = static_cast<uint32_t>(best - fighters.begin());
    bestFighterPoints = static_cast<uint32_t>(std::min<uint64_t>(best->points, UINT32_MAX));
}

void OnlinePlayRecord::ApplyRankedResult(const OnlineGameResult::Half& result, uint32_t opponentRank,
                                         const Team& onlineTeam) {
    if (result.kind == kOnlineResultNone) return;
    // Older results move up two bits and the 32 bits hold the last 16 matches. A win followed by a
    // loss on an empty history gives binary 0110, or 6.
    matchHistory = matchHistory << kHistoryBitsPerMatch | (static_cast<uint32_t>(result.kind) & 3u);
    Count(rankedFinished);
    if (result.kind == kOnlineResultWin) {
        Count(currentWinStreak);
        bestWinStreak = std::max(bestWinStreak, currentWinStreak);
        Count(rankedWins);
        Count(monthlyWins);
        // A win after losses only returns the indicator to 0; the next win starts counting up.
        // From -3, two wins give 0 and then 1. A draw changes neither this nor the win streak.
        streakIndicator = streakIndicator < 0 ? 0 : std::min(streakIndicator + 1, kStreakIndicatorLimit);
    } else if (result.kind == kOnlineResultLoss) {
        currentWinStreak = 0;
        Count(rankedLosses);
        streakIndicator = streakIndicator > 0 ? 0 : std::max(streakIndicator - 1, -kStreakIndicatorLimit);
    }
    // The change is worked out from the rank held before the match, which also serves below to
    // tell promotion from demotion.
    const uint32_t before = std::min(rank, kTopRank);
    const int64_t change = RankPointChange(before, opponentRank, result.kind);
    lastRankChange = change;
    // Added in signed 64 bits so that a loss larger than the points left ends at 0 instead of
    // wrapping.
    rankPoints = static_cast<uint32_t>(std::clamp<int64_t>(int64_t{rankPoints} + change, 0, UINT32_MAX));
    rank = RankForPoints(before, rankPoints);
    rankChange = rank > before ? 1 : rank < before ? 2 : 0;
    AddPlayerPoints(result);
    team = onlineTeam;
}

void OnlinePlayRecord::ApplyPlayerMatchResult(const OnlineGameResult::Half& result, const Team& onlineTeam) {
    Count(playerMatches);
    if (result.kind == kOnlineResultWin) Count(playerMatchWins);
    if (result.kind == kOnlineResultLoss) Count(playerMatchLosses);
    AddPlayerPoints(result);
    team = onlineTeam;
}

// The match's points of every fighter (none for a draw, a tenth for a loss) join the player points.
void OnlinePlayRecord::AddPlayerPoints(const OnlineGameResult::Half& result) {
    uint64_t sum = 0;
    if (result.kind != kOnlineResultDraw) {
        for (const auto& [id, gain] : result.fighters) {
            if (id >= 0 && id < kFighterCount) sum = std::min<uint64_t>(sum + gain.points, UINT64_MAX / 2);
        }
    }
    // Whole-number division drops the remainder: 12,345 points on a loss become 1,234.
    if (result.kind == kOnlineResultLoss) sum /= kLossPointsDivisor;
    // Read before the points change, for the comparison below. Going from 9,500 to 10,734 points
    // crosses the 10,000 of level 1 and sets levelChanged.
    const int32_t levelBefore = PlayerLevelFromPoints(playerPoints);
    lastGain = std::min<uint64_t>(sum, UINT32_MAX);
    playerPoints = SaturatingAddU32(playerPoints, static_cast<int64_t>(lastGain));
    levelChanged = PlayerLevelFromPoints(playerPoints) != levelBefore ? 1 : 0;
}

float OnlinePlayRecord::RankedCompletionRatio() const {
    if (rankedStarted == 0) return 0.0f;
    // The clamp holds the ratio at 1 should more matches be finished than started.
    return std::clamp(static_cast<float>(rankedFinished) / static_cast<float>(rankedStarted), 0.0f, 1.0f);
}

}  // namespace application
