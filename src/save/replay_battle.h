// What the replay steps and the script library "Replay" read and write of the battle: the scene
// mode, the battle's round, both teams, each side's state at a round's start, its replay input and
// whether the game's data holds a fighter. The save layer owns this interface and its neutral
// answers (no scene mode, round 0, no team, no input, every fighter held); the game installs the
// battle's. Render thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/installable.h"
#include "save/replay_body.h"

namespace application {

class ReplayBattle {
public:
    virtual ~ReplayBattle();

    // Whether the scene mode is the one named.
    virtual bool IsSceneMode(std::string_view /*mode*/) const { return false; }
    // The battle's round number, 1 for the first.
    virtual int32_t Round() const { return 0; }
    // Whether the side's input comes through the online lockstep, as the peer's does.
    virtual bool IsPlayedOnline(int /*side*/) const { return false; }
    // Whether the game's data holds the fighter's bank script.
    virtual bool HasFighterData(int32_t /*fighter*/) const { return true; }

    // The fighter, colour index and alternative of each of the side's members into its records,
    // in team order; the records past the team's count stay as they are.
    virtual void ReadTeam(int /*side*/, std::span<ReplayMemberRecord, kReplayMembers> /*records*/) const {}
    // The side's team rebuilt from the member records, in their selected order.
    virtual void RebuildTeam(int /*side*/, std::span<const ReplayMemberRecord, kReplayMembers> /*records*/) {}
    // Brings the side's team as close as it can to the members left; answers its members left then.
    virtual int32_t AlignTeam(int /*side*/, int32_t /*membersLeft*/) { return 0; }

    // The side's members left, health, HD gauge ratio and power gauge into the round record.
    virtual void WriteSideStart(int /*side*/, ReplayRoundRecord& /*round*/) const {}
    // The side's HD and power gauges from the round record.
    virtual void RestoreGauges(int /*side*/, const ReplayRoundRecord& /*round*/) {}
    virtual void RestoreHealth(int /*side*/, int32_t /*health*/) {}

    // The side's replay queues empty; its input history empty.
    virtual void ClearReplayQueues(int /*side*/) {}
    virtual void ClearHistory(int /*side*/) {}
    // The pairs join the end of the side's replay queue.
    virtual void QueueInput(int /*side*/, std::span<const ReplayInputPair> /*pairs*/) {}
    // The side's queued pairs into the pairs (as many as both hold); answers how many pairs the
    // side recorded, beyond the queue's room too.
    virtual uint32_t StoreInput(int /*side*/, std::span<ReplayInputPair> /*pairs*/) const { return 0; }

    // The slot of the installed battle (the neutral one until the game installs its own).
    static vorlin::InstallSlot<ReplayBattle>& Slot();
};

}  // namespace application
