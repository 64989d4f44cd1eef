// The battle profile's score, bonus and arcade-progress operations, the trophy counters' hand-over
// to the progress record, and the online avatar points and fight counts of each side.
#include <algorithm>
#include <array>
#include <string>

#include "base/debug_log.h"
#include "battle/match/battle_profile.h"

namespace application {
namespace {

// Bonus sums above these rank the arcade clear 5, 4, 3 and 2; anything else ranks 1.
struct RankThreshold {
    int64_t above;
    int32_t rank;
};
constexpr RankThreshold kClearRanks[] = {{400'000, 5}, {300'000, 4}, {200'000, 3}, {100'000, 2}};
constexpr int32_t kLowestClearRank = 1;

// The KO classes of the command ranks 0 to 10.
constexpr int32_t kKOClasses[] = {0, 0, 0, 1, 1, 2, 0, 0, 1, 1, 2};

// The trophy counters in the order of the progress record's accumulators; -1 marks the
// accumulator that is not touched.
constexpr int32_t kUntouched = -1;
constexpr std::array<int32_t, 14> kTrophyAccumulatorCounters = {0, 1, 2, 3, 4, 9, 10, 11, 12, kUntouched, 5, 6, 7, 8};

// The trophy counters the online fight count raises.
constexpr size_t kPerfectTrophy = 9;
constexpr size_t kWinnerTrophy = 10;
constexpr size_t kClass1KOTrophy = 11;
constexpr size_t kClass2KOTrophy = 12;

// The action-counter kinds of the online avatar points.
constexpr size_t kTeamUpKind = 0;  // chosen as a team-up member: set, not counted
constexpr int32_t kFightKind = 1;
constexpr int32_t kKOWinKind = 2;
constexpr int32_t kPerfectKind = 3;
constexpr int32_t kClass1KOKind = 4;
constexpr int32_t kClass2KOKind = 5;
constexpr int32_t kFrontFightKind = 9;
// The kinds counting commands by rank.
struct RankKind {
    int32_t rank;
    int32_t kind;
};
constexpr RankKind kCommandRankKinds[] = {{2, 6}, {7, 6}, {3, 7}, {8, 7}, {5, 8}, {10, 8}};

// Points of a fight: a perfect one, and a knock-out by KO class 0, 1 and 2.
constexpr uint32_t kPerfectPoints = 1000;
constexpr uint32_t kKOPoints[] = {500, 1000, 2000};

// The fighter id whose record collects a side without a front member.
constexpr int16_t kNoFrontFighter = -1;
// The seconds of training key recording, at 60 frames each.
constexpr int32_t kKeyRecordSeconds = 10;
constexpr size_t kFramesPerSecond = 60;
constexpr int64_t kSecondsPerMinute = 60;

}  // namespace

int32_t BattleProfile::KOClass(int32_t rank) {
    return rank >= 0 && rank < static_cast<int32_t>(std::size(kKOClasses)) ? kKOClasses[rank] : 0;
}

int32_t BattleProfile::ArcadeClearRank(int side) const {
    const SideRecord& record = Side(side);
    const int64_t sum = int64_t{record.healthBonus} + record.timeBonus + record.perfectBonus + record.chainBonus +
                        int64_t{record.bestComboScore};
    for (const RankThreshold& threshold : kClearRanks) {
        if (sum > threshold.above) return threshold.rank;
    }
    return kLowestClearRank;
}

void BattleProfile::ClearBonusScores() {
    for (SideRecord& record : sides_) {
        if (record.gameState != kPlaying) continue;
        record.healthBonus = record.timeBonus = record.perfectBonus = record.chainBonus = 0;
        record.bestComboScore = 0;
        record.completedTargetActions = 0;
        record.totalScore -= std::min(record.stageScore, record.totalScore);
        record.stageScore = 0;
    }
}

void BattleProfile::ResetAIGameStage(int32_t finalStage) {
    aiGameStage = 1;
    aiGameFinalStage = finalStage;
    aiGameStageOver = false;
    specialKOPossible = true;
    roundTime = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{Rules().TrainingLimit()} * kSecondsPerMinute, INT32_MIN, INT32_MAX));
}

int BattleProfile::WinnerSide() const {
    const bool single = sides_[0].singleBattleWins != 0 || sides_[1].singleBattleWins != 0;
    const bool left0 = TeamMembersLeft(0) > 0;
    const bool left1 = TeamMembersLeft(1) > 0;
    if (!left0 && !left1) return sides_[0].gameState == kPlaying ? 1 : 0;
    if (single) return sides_[1].singleBattleWins >= sides_[0].singleBattleWins ? 1 : 0;
    return left1 ? 1 : 0;
}

void BattleProfile::AddLoseEnemyInfo(int side, int32_t a, int32_t b) {
    if (side != 0 && side != 1) return;
    Side(side).loseEnemyInfoA.push_back(a);
    Side(side).loseEnemyInfoB.push_back(b);
}

void BattleProfile::SaveTrophyParams() {
    std::array<int32_t, kTrophyAccumulatorCounters.size()> values{};
    for (size_t i = 0; i < values.size(); ++i) {
        const int32_t counter = kTrophyAccumulatorCounters[i];
        values[i] = counter == kUntouched ? 0 : trophyCounters[static_cast<size_t>(counter)];
    }
    Rules().AccumulateTrophyParams(values);
}

int16_t BattleProfile::FrontFighterId(int side) const {
    const TeamRecord& team = Side(side).team;
    return team.HasFrontMember() ? team.members[team.frontIndex].fighterId : kNoFrontFighter;
}

OnlinePlayAvatarPoint& BattleProfile::FrontAvatarPoint(int side) {
    return Side(side).avatarPoints[FrontFighterId(side)];
}

void BattleProfile::MarkTeamUpChoice(int side, int16_t fighterId) {
    Side(side).avatarPoints[fighterId].actionCounts[kTeamUpKind] = 1;
    vorlin::DebugLog(vorlin::kLogOnline) << "OnlineTeam up select count. " << std::to_string(side) << " "
                                         << std::to_string(fighterId) << "\n";
}

void BattleProfile::AddFrontAvatarActionByKind(int side, int32_t rank) {
    for (const RankKind& entry : kCommandRankKinds) {
        if (entry.rank == rank) FrontAvatarPoint(side).AddActionCount(entry.kind, 1);
    }
}

void BattleProfile::AddFrontAvatarFightCount(int side) { FrontAvatarPoint(side).AddActionCount(kFrontFightKind, 1); }

void BattleProfile::UpdateOnlineFightCount(int side, bool winner) {
    side &= 1;
    const int other = side ^ 1;
    BattleSides& sides = Sides();
    const bool primary = sides.IsPrimaryUserSide(side);
    OnlinePlayAvatarPoint& record = FrontAvatarPoint(side);
    vorlin::DebugLog(vorlin::kLogOnline) << "BattleProfile::UpdateOnlineFightCount() " << std::to_string(side) << "\n";
    record.AddActionCount(kFightKind, 1);
    if (winner) ++trophyCounters[kWinnerTrophy];
    const BattleSides::Health own = sides.FighterHealth(side);
    if (own.current == own.maximum) {
        record.AddPoints(kPerfectPoints);
        record.AddActionCount(kPerfectKind, 1);
        if (primary) ++trophyCounters[kPerfectTrophy];
    }
    if (sides.FighterHealth(other).current >= 0) return;
    record.AddActionCount(kKOWinKind, 1);
    const int32_t koClass = KOClass(sides.CurrentAttackKind(other));
    record.AddPoints(kKOPoints[koClass]);
    if (koClass == 1) {
        record.AddActionCount(kClass1KOKind, 1);
        if (primary) ++trophyCounters[kClass1KOTrophy];
    } else if (koClass == 2) {
        record.AddActionCount(kClass2KOKind, 1);
        if (primary) ++trophyCounters[kClass2KOTrophy];
    }
}

int32_t BattleProfile::KeyRecordSecondsLeft(int side) const {
    const size_t queued = Sides().KeyRecordsOf(side & 1).queued;
    const size_t used = queued / kFramesPerSecond;
    return used >= kKeyRecordSeconds ? 0 : kKeyRecordSeconds - static_cast<int32_t>(used);
}

}  // namespace application
