// The replay steps' reach into the battle: the battle profile's teams and round, the player
// controllers' round-start state and replay queues, the scene mode and the fighters' data.
#include "game/game_replay_battle.h"

#include <algorithm>

#include "assets/data_files.h"
#include "battle/match/battle_profile.h"
#include "battle/match/scene_mode.h"
#include "core/input_node.h"
#include "fighter/battler_node.h"
#include "fighter/gauges.h"
#include "fighter/player_port.h"

namespace application {

static_assert(PlayerController::kReplayPairLimit == kReplayPairsPerRound,
              "a controller's replay queue holds one round of the body");
static_assert(kReplayHealthLimit == HealthGauge::kFull);
static_assert(kReplayPowerFractionLimit == PowerGauge::kStock);

namespace {

// The colour index's bits in a team member's colour.
constexpr uint32_t kColourIndexMask = 0x7FFF;
// At most one restore and three advances bring a team to the stored members left; a stored count
// the team cannot reach stops the alignment after this many steps.
constexpr int kTeamAlignSteps = 2 * static_cast<int>(TeamRecord::kMaxMembers) + 2;
// A percentage from a ratio.
constexpr float kPercent = 100;

BattleProfile& Profile() { return BattleProfile::Instance(); }
PlayerController& Controller(int side) { return PlayerPort::Instance().Controller(side); }

}  // namespace

bool GameReplayBattle::IsSceneMode(std::string_view mode) const { return IsSceneModeByName(mode); }

int32_t GameReplayBattle::Round() const { return Profile().round; }

// The side's input user is one of the online input node's two users.
bool GameReplayBattle::IsPlayedOnline(int side) const { return IsCustomNodeDevice(Profile().SideButtonDevice(side)); }

bool GameReplayBattle::HasFighterData(int32_t fighter) const {
    return DataFileExists(BattlerNode::FighterBankName(fighter) + ".lua");
}

void GameReplayBattle::ReadTeam(int side, std::span<ReplayMemberRecord, kReplayMembers> records) const {
    const TeamRecord& team = Profile().Side(side).team;
    for (uint32_t m = 0; m < records.size() && m < team.count; ++m) {
        const TeamMember& member = team.members[m];
        records[m].fighterId = member.fighterId;
        records[m].colour = static_cast<int32_t>(member.colour & kColourIndexMask);
        records[m].alternative = member.alternative ? 1 : 0;
    }
}

void GameReplayBattle::RebuildTeam(int side, std::span<const ReplayMemberRecord, kReplayMembers> records) {
    BattleProfile& profile = Profile();
    profile.TeamDisband(side);
    for (const ReplayMemberRecord& record : records) {
        profile.TeamAppendMember(record.fighterId, side, record.colour, false, record.alternative != 0);
    }
    profile.Side(side).team.SortBySelectedOrder();
    profile.TeamRestoreRetiredMember(side);
}

// Members come back (the retired one restored) or go (the front advances) a step at a time.
int32_t GameReplayBattle::AlignTeam(int side, int32_t membersLeft) {
    BattleProfile& profile = Profile();
    BattleProfile::SideRecord& record = profile.Side(side);
    for (int step = 0; step < kTeamAlignSteps && membersLeft != profile.TeamMembersLeft(side); ++step) {
        TeamRecord& team = record.team;
        if (membersLeft < profile.TeamMembersLeft(side)) {
            team.frontIndex = std::min(team.frontIndex + 1, team.count);
            record.teamChanged = true;
        } else {
            team.SortBySelectedOrder();
            profile.TeamRestoreRetiredMember(side);
        }
    }
    return profile.TeamMembersLeft(side);
}

void GameReplayBattle::WriteSideStart(int side, ReplayRoundRecord& round) const {
    const PlayerController& controller = Controller(side);
    const HDGauge& hd = controller.hdGauge;
    round.remainingMembers[side] = Profile().TeamMembersLeft(side);
    round.health[side] = std::max(controller.health.current, 0);
    round.hdRatio[side] = hd.roundMaximum > 0 ? hd.value / hd.roundMaximum : 0;
    round.powerFraction[side] = controller.powerGauge.fraction;
    round.powerStocks[side] = controller.powerGauge.stocks;
}

// The power gauge is refilled from empty, and training's power kept at the same amount.
void GameReplayBattle::RestoreGauges(int side, const ReplayRoundRecord& round) {
    PlayerController& controller = Controller(side);
    controller.SetHDGaugePercentF(round.hdRatio[side] * kPercent);
    const float power = static_cast<float>(round.powerStocks[side]) * PowerGauge::kStock + round.powerFraction[side];
    controller.powerGauge.fraction = 0;
    controller.powerGauge.stocks = 0;
    controller.trainingPower = 0;
    controller.powerGauge.Add(power);
    controller.trainingPower = power;
}

void GameReplayBattle::RestoreHealth(int side, int32_t health) { Controller(side).health.current = health; }

void GameReplayBattle::ClearReplayQueues(int side) { Controller(side).ClearReplayQueues(); }

void GameReplayBattle::ClearHistory(int side) {
    PlayerController& controller = Controller(side);
    if (controller.history) controller.history->Clear();
}

void GameReplayBattle::QueueInput(int side, std::span<const ReplayInputPair> pairs) {
    PlayerController& controller = Controller(side);
    for (const ReplayInputPair& pair : pairs) controller.keyReplayQueue.push_back({pair.word, pair.facingLeft != 0});
}

uint32_t GameReplayBattle::StoreInput(int side, std::span<ReplayInputPair> pairs) const {
    const PlayerController& controller = Controller(side);
    const size_t stored = std::min(controller.keyReplayQueue.size(), pairs.size());
    for (size_t frame = 0; frame < stored; ++frame) {
        const ReplayKey& key = controller.keyReplayQueue[frame];
        pairs[frame].word = key.word;
        pairs[frame].facingLeft = key.facingLeft ? 1 : 0;
    }
    return static_cast<uint32_t>(controller.replayPairCount);
}

}  // namespace application
