// What the progress record reads of the online device: whether a playable account is signed in,
// that account's online record, and whether the statistics service has received the player's
// statistics in this run. The save layer owns this interface and its neutral answer (no playable
// account, no record, nothing received); the application installs the real one. Render thread.
#pragma once

#include <optional>

#include "base/installable.h"
#include "save/online_play_record.h"

namespace application {

class OnlineProgressSource {
public:
    virtual ~OnlineProgressSource();

    // A signed-in account can play online.
    virtual bool IsAccountPlayable() const { return false; }
    // The signed-in player's online record, when there is one.
    virtual std::optional<OnlinePlayRecord> GetPlayRecord() const { return std::nullopt; }
    // The statistics service has received the player's statistics in this run.
    virtual bool IsStatisticsReceived() const { return false; }

    // The slot of the installed source (the neutral one until the application installs its own).
    static vorlin::InstallSlot<OnlineProgressSource>& Slot();
};

}  // namespace application
