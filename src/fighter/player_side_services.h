// What player control asks of its neighbours: the battle profile (game states, scores, teams,
// round), the scene mode and the scene roots that run, the credit line's users and its
// demonstration banner, the camera, the round-time settings and the replay store. The answers
// given here come from those neighbours; a test installs answers of its own.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/input_node.h"

namespace application {

class PlayerSideServices {
public:
    // The battle profile's game state of a side that a human plays.
    static constexpr int32_t kGameStatePlaying = 1;

    virtual ~PlayerSideServices() = default;

    // The installed services, or the neighbours' own answers. Render thread only.
    static PlayerSideServices& Instance();
    // Installs other answers (null goes back to the neighbours'); they must outlive their use.
    static void Install(PlayerSideServices* services);

    // The scene mode test by name.
    virtual bool IsSceneMode(std::string_view name) const;
    // Whether a scene root of the name runs.
    virtual bool IsSceneRunning(std::string_view root) const;

    // The side's game state in the battle profile (0 "ready" to 4 "name_entry").
    virtual int32_t GameState(int side) const;
    // The round number, 1 for the first round.
    virtual int32_t Round() const;
    // The side's team members not yet retired.
    virtual int32_t MembersLeft(int side) const;
    // The round timer's displayed count.
    virtual int32_t RoundTimeCount() const;
    // The arcade score of the side grows (the profile's score rule).
    virtual void AddScore(int side, uint32_t amount);
    // The side's versus battle score grows, capped.
    virtual void AddBattleScore(int side, uint32_t amount);
    // The side's best combo score becomes at least the amount.
    virtual void RaiseBestComboScore(int side, uint32_t amount);
    // The side's team becomes the fighter with the colour, then two random picks, all to fight.
    virtual void ReplaceTeam(int side, int32_t fighterId, int32_t colour);

    // The device index of the side's user in the battle profile, -1 without one.
    virtual int SideUserDevice(int side) const;
    // The credit line's primary user, -1 none.
    virtual int PrimaryUserIndex() const;
    // While the demonstration banner shows, pads do not vibrate.
    virtual bool IsDemonstrationShown() const;
    // The credit line's users: how many, and the user at an index (null outside the list).
    virtual int CreditLineUserCount() const;
    virtual InputUser* CreditLineUser(int index) const;

    // The battle camera's frame step; stopped on paused and stalled frames.
    virtual void UpdateCamera(bool stopped);

    // Seconds per round of the owner settings (0 untimed; 60 until the settings keep it), and the
    // online room's round-time choice (1 until the room settings are read).
    virtual int32_t OwnerRoundTime() const { return 60; }
    virtual int32_t OnlineRoundTimeChoice() const { return 1; }

    // The replay store: playback runs, recording runs, and the round time stored with the replay.
    // No replay runs until the replay store keeps its flags.
    virtual bool IsReplayPlaying() const { return false; }
    virtual bool IsReplayRecording() const { return false; }
    virtual int32_t ReplayRoundTime() const { return 0; }
    // Side 0 recorded (playback false) or played back (true) a replay pair this frame, before its
    // word enters the history: at a round's first pair the replay store takes (or restores) the
    // game's random states.
    virtual void OnReplayPair(bool /*playback*/) {}
    // A battle starts (side 0's battle start): a recording or playback that the last battle left
    // running without its end stops, and both sides' replay queues empty.
    virtual void OnBattleStart() {}
};

}  // namespace application
