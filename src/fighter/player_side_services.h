// What player control asks of the layers beside and above it: the battle profile (game states,
// scores, teams, round), the scene mode, the credit line's users, the camera, the round-time
// settings and the replay store. The battle rules install the real answers; until then every
// question has a neutral answer (nobody plays, no mode, no users, no replay) and every request
// does nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/input_tree.h"

namespace application {

class PlayerSideServices {
public:
    // The battle profile's game state of a side that a human plays.
    static constexpr int32_t kGameStatePlaying = 1;

    virtual ~PlayerSideServices() = default;

    // The installed services, or the neutral ones. Render thread only.
    static PlayerSideServices& Instance();
    // Installs the services (null goes back to the neutral ones); they must outlive their use.
    static void Install(PlayerSideServices* services);

    // The scene mode test by name.
    virtual bool IsSceneMode(std::string_view /*name*/) const { return false; }
    // Whether a scene root of the name runs.
    virtual bool IsSceneRunning(std::string_view /*root*/) const { return false; }

    // The side's game state in the battle profile (0 "ready" to 4 "name_entry").
    virtual int32_t GameState(int /*side*/) const { return 0; }
    // The round number, 1 for the first round.
    virtual int32_t Round() const { return 1; }
    // The side's team members not yet retired.
    virtual int32_t MembersLeft(int /*side*/) const { return 0; }
    // The round timer's displayed count.
    virtual int32_t RoundTimeCount() const { return 0; }
    // The arcade score of the side grows (the profile's score rule).
    virtual void AddScore(int /*side*/, uint32_t /*amount*/) {}
    // The side's versus battle score grows, capped.
    virtual void AddBattleScore(int /*side*/, uint32_t /*amount*/) {}
    // The side's best combo score becomes at least the amount.
    virtual void RaiseBestComboScore(int /*side*/, uint32_t /*amount*/) {}
    // The side's team becomes the fighter with the colour, then two random picks.
    virtual void ReplaceTeam(int /*side*/, int32_t /*fighterId*/, int32_t /*colour*/) {}

    // The device index of the side's user in the battle profile, -1 without one.
    virtual int SideUserDevice(int /*side*/) const { return kNoDeviceIndex; }
    // The credit line's primary user, -1 none.
    virtual int PrimaryUserIndex() const { return -1; }
    // While the demonstration banner shows, pads do not vibrate.
    virtual bool IsDemonstrationShown() const { return false; }
    // The credit line's users: how many, and the user at an index (null outside the list).
    virtual int CreditLineUserCount() const { return 0; }
    virtual InputUser* CreditLineUser(int /*index*/) const { return nullptr; }

    // The battle camera's frame step; stopped on paused and stalled frames.
    virtual void UpdateCamera(bool /*stopped*/) {}

    // Seconds per round of the owner settings (0 untimed), and the online room's round-time choice.
    virtual int32_t OwnerRoundTime() const { return 60; }
    virtual int32_t OnlineRoundTimeChoice() const { return 1; }

    // The replay store: playback runs, recording runs, and the round time stored with the replay.
    virtual bool IsReplayPlaying() const { return false; }
    virtual bool IsReplayRecording() const { return false; }
    virtual int32_t ReplayRoundTime() const { return 0; }
};

}  // namespace application
