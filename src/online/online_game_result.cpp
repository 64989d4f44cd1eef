// Building an online match's result from the battle's two sides.
#include "online/online_game_result.h"

#include <algorithm>
#include <string>

#include "base/debug_log.h"

namespace application {
namespace {

// A loss keeps this fraction of each fighter's points, truncated.
constexpr double kLossPointsShare = 0.1;

}  // namespace

OnlineGameResult::Half OnlineResultHalf(const BattleProfile::SideRecord& own, const BattleProfile::SideRecord& other,
                                        int side, bool rankedBonus) {
    OnlineGameResult::Half half;
    // The gathered points go in first, so the bonus and the loss cut below both work on top of
    // them.
    for (const auto& [id, point] : own.avatarPoints) half.fighters[id] = point;
    vorlin::DebugLog(vorlin::kLogOnline) << "OnlineGameResult::SetPlayerInfo() " << std::to_string(side) << "\n";

    const TeamRecord& team = own.team;
    for (uint32_t place = 0; place < TeamRecord::kMaxMembers; ++place) {
        if (place >= team.count) {
            half.team[place] = OnlineGameResult::kNoFighter;
            continue;
        }
        const int32_t fighter = team.members[place].fighterId;
        half.team[place] = fighter;
        // A member who gathered nothing gets an entry here, and a fighter who fills two places
        // earns the bonus twice.
        if (rankedBonus) half.fighters[fighter].AddPoints(kRankedTeamBonusPoints);
    }

    // Both numbers become signed 64-bit before the subtraction, so a front index past the count
    // gives a negative result instead of wrapping to a huge one. A team of 3 with front index 1
    // has 2 left.
    const auto left = [](const TeamRecord& t) {
        return static_cast<int64_t>(t.count) - static_cast<int64_t>(t.frontIndex);
    };
    const int64_t ownLeft = left(team);
    const int64_t otherLeft = left(other.team);
    if (otherLeft < ownLeft) {
        half.kind = kOnlineResultWin;
    } else if (ownLeft < otherLeft) {
        half.kind = kOnlineResultLoss;
        for (auto& [id, point] : half.fighters) {
            // The bonus is cut with the rest: 2'345 gathered plus 1'000 is 3'345, and a tenth of
            // that, 334.5, becomes 334.
            point.points = std::min<uint64_t>(
                static_cast<uint64_t>(static_cast<double>(point.points) * kLossPointsShare), UINT32_MAX);
        }
    } else {
        half.kind = kOnlineResultDraw;
    }
    return half;
}

OnlineGameResult BuildOnlineGameResult(const BattleProfile& profile, bool localIsHost, bool rankedBonus) {
    const int local = localIsHost ? 0 : 1;
    OnlineGameResult result;
    result.halves[0] = OnlineResultHalf(profile.Side(local), profile.Side(local ^ 1), local, rankedBonus);
    // The same sides go in swapped, so a win in one half is a loss in the other.
    result.halves[1] = OnlineResultHalf(profile.Side(local ^ 1), profile.Side(local), local ^ 1, rankedBonus);
    return result;
}

}  // namespace application
