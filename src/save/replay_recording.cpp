// The replay steps and the battle's per-frame answers: see replay_recording.h. The steps read and
// write the replay store's body, and the battle's teams, round number, round-start state and
// replay input through the installed replay battle.
#include "save/replay_recording.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/debug_log.h"
#include "save/owner_setting.h"
#include "save/replay_battle.h"
#include "save/replay_manager.h"
#include "save/replay_online.h"
#include "script/game_random.h"

namespace application {

static_assert(OwnerSetting::kColourValues == kReplayCustomValues);

namespace {
constinit vorlin::InstallSlot<ReplayBattle> installedReplayBattle;
}  // namespace

ReplayBattle::~ReplayBattle() = default;

vorlin::InstallSlot<ReplayBattle>& ReplayBattle::Slot() { return installedReplayBattle; }

namespace replay_steps {
namespace {

// The round time of a choice outside the table.
constexpr uint32_t kDefaultRoundTime = 60;
// The phases of InitReplayRecordRound.
constexpr int32_t kTeamPhase = 0;
constexpr int32_t kHealthPhase = 1;

ReplayManager& Store() { return ReplayManager::Instance(); }
ReplayBattle& Battle() { return ReplayBattle::Slot().Get(); }

void Log(const std::string& line) { vorlin::DebugLog(vorlin::kLogGeneral) << "Replay: " << line << "\n"; }

bool Recording() { return Battle().IsSceneMode(kRecordMode); }
bool PlayingBack() { return Battle().IsSceneMode(kPlaybackMode); }

// The round the battle is at, as a body's round index; nothing (logged) outside 0..4.
std::optional<int> CurrentRound(const char* step) {
    const int64_t round = int64_t{Battle().Round()} - 1;
    if (round >= 0 && round < kReplayRounds) return static_cast<int>(round);
    Log(std::string(step) + " does nothing: the battle's round " + std::to_string(Battle().Round()) +
        " is not one of a replay's rounds 1 to " + std::to_string(kReplayRounds));
    return std::nullopt;
}

// The pending random-state hand-over of a round: armed by StartReplayRecord, done at side 0's
// first recorded (or played) pair of the round.
struct RandomHandOver {
    bool armed = false;
    bool playback = false;
    int round = 0;
};
RandomHandOver handOver;
// A played body without random states is said once per played match.
bool missingRandomLogged = false;

ReplayGeneratorState StateOf(const GameRandomGenerator& generator) {
    ReplayGeneratorState state{};
    for (int k = 0; k < vorlin::VrMwcGenerator::kLag; ++k) state.words[k] = generator.Word(k);
    state.carry = generator.Carry();
    state.index = generator.Index();
    return state;
}

void Restore(GameRandomGenerator& generator, const ReplayGeneratorState& state) {
    generator.SetState(state.words, state.carry, state.index);
}

// Both sides' replay queues and input histories empty.
void ClearQueuesAndHistories() {
    for (int side = 0; side < kReplaySides; ++side) {
        Battle().ClearReplayQueues(side);
        Battle().ClearHistory(side);
    }
}

// The colour values of a colour-edit member: the peer's for a side the online input node plays
// (when they pass the range check), else the owner settings' set of the fighter's slot.
void WriteCustomValues(int side, int32_t fighter, int32_t colour, ReplayMemberRecord& record) {
    const int32_t slot = colour - kReplayFirstCustomColour;
    if (fighter < 0 || fighter > kReplayFighterLimit || slot < 0 || slot >= OwnerSetting::kColourSlots) return;
    if (Battle().IsPlayedOnline(side)) {
        const auto peer = ReplayOnlineSource::Slot().Get().PeerColourEdit(fighter, slot);
        if (!peer) return;
        const bool valid = std::all_of(peer->begin(), peer->end(),
                                       [](int32_t value) { return value >= 0 && value <= kReplayCustomValueLimit; });
        if (!valid) {
            Log("the peer's colour edit of fighter " + std::to_string(fighter) + " slot " + std::to_string(slot) +
                " holds values outside 0 to " + std::to_string(kReplayCustomValueLimit) + "; not recorded");
            return;
        }
        std::copy(peer->begin(), peer->end(), record.customValues);
        return;
    }
    const OwnerSetting::CustomColour& set = OwnerSetting::Instance().CustomColourSet(fighter, slot);
    std::copy(set.values.begin(), set.values.end(), record.customValues);
}

// Both teams of the battle into the body's member records.
void WriteTeams(ReplayBody& body) {
    for (int side = 0; side < kReplaySides; ++side) {
        for (ReplayMemberRecord& record : body.members[side]) {
            record = ReplayMemberRecord{};
            record.fighterId = kReplayNoMember;
        }
        Battle().ReadTeam(side, body.members[side]);
        for (ReplayMemberRecord& record : body.members[side]) {
            if (record.colour >= kReplayFirstCustomColour)
                WriteCustomValues(side, record.fighterId, record.colour, record);
        }
    }
}

// Both teams rebuilt from the body's member records, side 0 first.
void RebuildTeams(const ReplayBody& body) {
    for (int side = 0; side < kReplaySides; ++side) Battle().RebuildTeam(side, body.members[side]);
}

// Recording a round's start: its input cleared, the last round index, both sides' state.
void WriteRoundStart(ReplayBody& body, int r) {
    ReplayRoundRecord& round = body.rounds[r];
    std::memset(round.input, 0, sizeof(round.input));
    body.lastRound = static_cast<uint32_t>(r);
    for (int side = 0; side < kReplaySides; ++side) Battle().WriteSideStart(side, round);
}

// Playback of a round's start, phase 0: the team brought to the stored members left, then the
// HD and power gauges.
void RestoreTeamAndGauges(const ReplayRoundRecord& round) {
    for (int side = 0; side < kReplaySides; ++side) {
        const int32_t stored = round.remainingMembers[side];
        const int32_t left = Battle().AlignTeam(side, stored);
        if (stored != left) {
            Log("side " + std::to_string(side) + "'s team cannot have " + std::to_string(stored) +
                " members left; it plays with " + std::to_string(left));
        }
        Battle().RestoreGauges(side, round);
    }
}

// Playback: the round's pairs of each side into its replay queue; answers each side's last frame
// with a word.
SideNumbers LoadRoundInput(const ReplayRoundRecord& round) {
    SideNumbers last{};
    for (int side = 0; side < kReplaySides; ++side) {
        Battle().ClearReplayQueues(side);
        Battle().QueueInput(side, round.input[side]);
        for (int32_t frame = 0; frame < kReplayPairsPerRound; ++frame) {
            if (round.input[side][frame].word != 0) last[side] = static_cast<uint32_t>(frame);
        }
    }
    return last;
}

// Recording: the round's input replaced by each side's recorded pairs (at most a round's);
// answers how many pairs each side recorded.
SideNumbers StoreRoundInput(ReplayRoundRecord& round) {
    std::memset(round.input, 0, sizeof(round.input));
    SideNumbers counts{};
    for (int side = 0; side < kReplaySides; ++side) counts[side] = Battle().StoreInput(side, round.input[side]);
    return counts;
}

}  // namespace

uint32_t RoundTimeOfChoice(int32_t choice) {
    constexpr int32_t kDefaultChoice = 1;
    static_assert(kReplayRoundTimes[kDefaultChoice] == kDefaultRoundTime);
    const bool listed = choice >= 0 && choice < static_cast<int32_t>(kReplayRoundTimes.size());
    return listed ? kReplayRoundTimes[static_cast<size_t>(choice)] : kDefaultRoundTime;
}

void InitReplayRecordGame(std::string_view stage) {
    if (!Recording()) return;
    Store().NewBody();
    Store().WriteGameHeader(stage);
}

bool InitReplayRecordAvatar() {
    const bool recording = Recording(), playingBack = PlayingBack();
    if (!recording && !playingBack) return true;
    ReplayBody* body = Store().Body();
    if (!body) return false;
    if (recording) {
        WriteTeams(*body);
    } else {
        missingRandomLogged = false;
        RebuildTeams(*body);
    }
    return true;
}

bool InitReplayRecordRound(int32_t phase) {
    const bool recordsStart = Recording() && phase == kHealthPhase;
    const bool playsStart = PlayingBack() && (phase == kTeamPhase || phase == kHealthPhase);
    if (!recordsStart && !playsStart) return true;
    ReplayBody* body = Store().Body();
    if (!body) return false;
    const std::optional<int> r = CurrentRound("InitReplayRecordRound");
    if (!r) return true;
    if (recordsStart) {
        WriteRoundStart(*body, *r);
    } else if (phase == kTeamPhase) {
        RestoreTeamAndGauges(body->rounds[*r]);
    } else {
        for (int side = 0; side < kReplaySides; ++side) Battle().RestoreHealth(side, body->rounds[*r].health[side]);
    }
    return true;
}

bool StartReplayRecord(SideNumbers& answer) {
    answer = {};
    const bool recording = Recording(), playingBack = PlayingBack();
    if (!recording && !playingBack) return true;
    const ReplayBody* body = Store().Body();
    if (!body) return false;
    const std::optional<int> r = CurrentRound("StartReplayRecord");
    if (!r) return true;
    if (recording) {
        ClearQueuesAndHistories();
    } else {
        answer = LoadRoundInput(body->rounds[*r]);
        for (int side = 0; side < kReplaySides; ++side) Battle().ClearHistory(side);
    }
    Store().SetRecording(true);
    handOver = {true, playingBack, *r};
    return true;
}

bool StopReplayRecord(SideNumbers& answer) {
    answer = {};
    if (PlayingBack()) {
        for (int side = 0; side < kReplaySides; ++side) Battle().ClearReplayQueues(side);
        Store().SetRecording(false);
        handOver.armed = false;
        return true;
    }
    if (!Recording()) return true;
    ReplayBody* body = Store().Body();
    if (!body) return false;
    // The recording ends even when its round cannot be stored.
    Store().SetRecording(false);
    handOver.armed = false;
    const std::optional<int> r = CurrentRound("StopReplayRecord");
    if (!r) return true;
    answer = StoreRoundInput(body->rounds[*r]);
    return true;
}

bool GetRoundResult(std::optional<std::array<int32_t, 2>>& result) {
    result.reset();
    if (!PlayingBack()) return true;
    const ReplayBody* body = Store().Body();
    if (!body) return false;
    const std::optional<int> r = CurrentRound("GetRoundResult");
    if (!r || static_cast<uint32_t>(*r) == body->lastRound || *r + 1 >= kReplayRounds) return true;
    const ReplayRoundRecord& now = body->rounds[*r];
    const ReplayRoundRecord& next = body->rounds[*r + 1];
    if (now.remainingMembers[0] == next.remainingMembers[0]) {
        result = std::array<int32_t, 2>{0, 1};
    } else if (now.remainingMembers[1] == next.remainingMembers[1]) {
        result = std::array<int32_t, 2>{1, 0};
    }
    return true;
}

bool IsReplayRecordFinalRound(std::optional<bool>& finalRound) {
    finalRound.reset();
    if (!PlayingBack()) return true;
    const ReplayBody* body = Store().Body();
    if (!body) return false;
    finalRound = int64_t{Battle().Round()} == int64_t{body->lastRound} + 1;
    return true;
}

bool IsReplayPlaying() { return PlayingBack() && Store().IsRecording(); }

bool IsReplayRecording() { return Store().IsRecording(); }

int32_t ReplayRoundTime() {
    const ReplayBody* body = Store().Body();
    return body ? static_cast<int32_t>(body->roundTime) : 0;
}

void OnReplayPair(bool playback) {
    if (!handOver.armed || handOver.playback != playback) return;
    handOver.armed = false;
    if (!playback) {
        Store().SetRoundRandom(handOver.round, {StateOf(GameRandomA()), StateOf(GameRandomB())});
        return;
    }
    const std::optional<ReplayRoundRandom>& state = Store().RoundRandom(handOver.round);
    if (state) {
        Restore(GameRandomA(), state->a);
        Restore(GameRandomB(), state->b);
    } else if (!missingRandomLogged) {
        missingRandomLogged = true;
        Log("the replay keeps no random states; it plays with the game's own");
    }
}

void OnBattleStart() {
    if (!Store().IsRecording()) return;
    Log("a battle starts while the last one's replay round was not ended; its recording stops");
    Store().SetRecording(false);
    handOver.armed = false;
    for (int side = 0; side < kReplaySides; ++side) Battle().ClearReplayQueues(side);
}

const ReplayMemberRecord* FindReplayMember(int32_t side, int32_t fighter, int32_t colour) {
    const ReplayBody* body = Store().Body();
    if (!body || side < 0 || side >= kReplaySides) return nullptr;
    for (const ReplayMemberRecord& record : body->members[side]) {
        if (record.fighterId == fighter && record.colour == colour) return &record;
    }
    return nullptr;
}

}  // namespace replay_steps

// The match header: the room's round time and its members' names, then the stage's first four
// bytes, each NUL-padded.
void ReplayManager::WriteGameHeader(std::string_view stage) {
    if (!body_) return;
    const ReplayOnlineSource& online = ReplayOnlineSource::Slot().Get();
    body_->roundTime = replay_steps::RoundTimeOfChoice(online.RoomRoundTimeChoice());
    for (int member = 0; member < kReplaySides; ++member) {
        const std::string name = online.RoomMemberName(member);
        char* to = body_->playerName[member];
        std::memset(to, 0, sizeof(body_->playerName[member]));
        std::memcpy(to, name.data(), std::min(name.size(), sizeof(body_->playerName[member])));
    }
    std::memset(body_->stageId, 0, sizeof(body_->stageId));
    std::memcpy(body_->stageId, stage.data(), std::min(stage.size(), sizeof(body_->stageId)));
}

}  // namespace application
