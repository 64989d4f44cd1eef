// A sample replay body for the tests of the replay store and of shared replays: a complete
// three-round match that passes the store's validity test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "save/replay_body.h"

namespace gravnor_test {

// Side 0 loses its first member in round 1, side 1 in round 0; side 1's third member wears a
// custom colour with its values set, and side 1's name fills all sixteen characters.
inline void MakeValidReplayBody(application::ReplayBody& body) {
    using namespace application;
    std::memset(&body, 0, sizeof body);
    std::memcpy(body.stageId, "ST01", 4);
    body.lastRound = 2;
    body.roundTime = 60;
    for (int s = 0; s < kReplaySides; ++s)
        for (int m = 0; m < kReplayMembers; ++m) {
            ReplayMemberRecord& member = body.members[s][m];
            member.fighterId = 3 * s + m;
            member.colour = m;
            member.alternative = static_cast<uint8_t>(m % 2);
        }
    ReplayMemberRecord& custom = body.members[1][2];
    custom.colour = 12;
    for (size_t k = 0; k < kReplayCustomValues; ++k) custom.customValues[k] = static_cast<int32_t>(k + 5);
    const int32_t remaining[3][2] = {{3, 3}, {3, 2}, {2, 2}};
    for (int r = 0; r <= 2; ++r)
        for (int s = 0; s < kReplaySides; ++s) {
            ReplayRoundRecord& round = body.rounds[r];
            round.remainingMembers[s] = remaining[r][s];
            round.health[s] = 1000 - 100 * r;
            round.hdRatio[s] = 0.25f * static_cast<float>(r);
            round.powerFraction[s] = 40;
            round.powerStocks[s] = static_cast<uint32_t>(r);
        }
    std::memcpy(body.playerName[0], "Alice", 5);
    std::memcpy(body.playerName[1], "SixteenCharName!", 16);
}

}  // namespace gravnor_test
