// Recording a match into the replay store's body and playing it back: the steps the script table
// "Replay" runs around each match and round (they branch on the scene mode: "online" records,
// "replay" plays back, any other mode does nothing), and the answers the player controllers and the
// battle's palettes take from the replay store every frame. Recording fills the body's match
// header, both teams and, per round, the state of both sides at the round's start and every
// frame's input pair of both sides; playback puts teams, round-start state and input back so that
// the battle runs the match again. Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "save/replay_body.h"

namespace application::replay_steps {

// The scene modes that record and play back.
inline constexpr std::string_view kRecordMode = "online";
inline constexpr std::string_view kPlaybackMode = "replay";

// One number per side (side 0 first).
using SideNumbers = std::array<uint32_t, kReplaySides>;

// The round time in seconds of a room's round-time choice: 0 45, 2 75, 3 99, any other 60.
uint32_t RoundTimeOfChoice(int32_t choice);

// Each step below answers false, and changes nothing, when it needs the body in the scene mode
// now and the store holds none. A battle profile round number outside 1..5 makes a step that
// reads or writes a round do nothing (logged); its answers are then those of "nothing happened".

// Recording only: a new body with the match header (the room's round time and member names, the
// stage's first four bytes).
void InitReplayRecordGame(std::string_view stage);
// Recording: both teams into the body. Playback: both teams rebuilt from the body.
[[nodiscard]] bool InitReplayRecordAvatar();
// Recording, phase 1: the round's input cleared and both sides' round-start state stored.
// Playback, phase 0: team and gauges; phase 1: health.
[[nodiscard]] bool InitReplayRecordRound(int32_t phase);
// Recording: both sides' queues and histories cleared, the recording flag set; answers 0 and 0.
// Playback: the round's input into the replay queues, the histories cleared, the flag set;
// answers each side's last frame with input (0 without any).
[[nodiscard]] bool StartReplayRecord(SideNumbers& answer);
// Recording: the flag cleared and each side's recorded pairs (at most a round's) stored; answers
// how many pairs each side recorded, beyond the round's room too. Playback: queues and flag
// cleared; answers 0 and 0.
[[nodiscard]] bool StopReplayRecord(SideNumbers& answer);
// Playback, before the last recorded round: {0, 1} when side 1 lost a member in this round,
// {1, 0} when side 0 did; nothing otherwise and outside playback.
[[nodiscard]] bool GetRoundResult(std::optional<std::array<int32_t, 2>>& result);
// Playback: whether the round is the last recorded one; nothing outside playback.
[[nodiscard]] bool IsReplayRecordFinalRound(std::optional<bool>& finalRound);

// ---- What the battle asks every frame ----

// The scene mode plays back and the recording flag is set.
bool IsReplayPlaying();
// The recording flag is set.
bool IsReplayRecording();
// The body's round time; 0 without a body.
int32_t ReplayRoundTime();
// Side 0 recorded or played a pair: at the round's first, the game's random states are stored
// into the round (recording) or taken from it when the body has them (playback).
void OnReplayPair(bool playback);
// A battle starts: a recording or playback left running by the last battle (no StopReplayRecord)
// ends there, and both controllers' replay queues empty (logged).
void OnBattleStart();
// The first of the side's three member records in the body with the fighter and the colour; null
// without a body or such a member.
const ReplayMemberRecord* FindReplayMember(int32_t side, int32_t fighter, int32_t colour);

}  // namespace application::replay_steps
