// The result of one online match, built from the battle's two sides when the match ends: each
// half the side's result, the points and counters its fighters gathered, and its three fighters.
#pragma once

#include "battle/match/battle_profile.h"
#include "save/online_play_record.h"

namespace application {

// A ranked room's fighters each earn this many points for being in the team.
inline constexpr int64_t kRankedTeamBonusPoints = 1'000;

// One half from a side (and the other side, whose members left decide win, loss or draw): the
// side's gathered fighter points, its team (-1 for an empty place, with the ranked bonus for each
// filled one), and a loss's points cut to a tenth.
OnlineGameResult::Half OnlineResultHalf(const BattleProfile::SideRecord& own, const BattleProfile::SideRecord& other,
                                        int side, bool rankedBonus);
// Both halves: half 0 the local player's side (side 0 for the room's host, 1 for the guest).
OnlineGameResult BuildOnlineGameResult(const BattleProfile& profile, bool localIsHost, bool rankedBonus);

}  // namespace application
