// The battle as the replay steps see it: the scene mode, the battle profile's round and teams,
// and the two player controllers' gauges, health, replay queues and input histories.
#pragma once

#include "save/replay_battle.h"

namespace application {

class GameReplayBattle final : public ReplayBattle {
public:
    bool IsSceneMode(std::string_view mode) const override;
    int32_t Round() const override;
    bool IsPlayedOnline(int side) const override;
    bool HasFighterData(int32_t fighter) const override;

    void ReadTeam(int side, std::span<ReplayMemberRecord, kReplayMembers> records) const override;
    void RebuildTeam(int side, std::span<const ReplayMemberRecord, kReplayMembers> records) override;
    int32_t AlignTeam(int side, int32_t membersLeft) override;

    void WriteSideStart(int side, ReplayRoundRecord& round) const override;
    void RestoreGauges(int side, const ReplayRoundRecord& round) override;
    void RestoreHealth(int side, int32_t health) override;

    void ClearReplayQueues(int side) override;
    void ClearHistory(int side) override;
    void QueueInput(int side, std::span<const ReplayInputPair> pairs) override;
    uint32_t StoreInput(int side, std::span<ReplayInputPair> pairs) const override;
};

}  // namespace application
