// The player's online standing mirrored into the online service's statistics: they are read into
// the progress record when they arrive, and written back from the online record after ranked and
// player matches. Render thread (its events arrive at the frame's end).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "save/online_play_record.h"
#include "shim/online/types.h"

namespace shim::online {
class Client;
struct SignInChanged;
struct StatsLoaded;
}  // namespace shim::online

namespace application {

class GameProgress;

class SteamStats {
public:
    // Fighters that have no statistics.
    static constexpr int32_t kFightersWithoutStats[] = {25, 26};

    // The game's statistics, on the process's online client and the progress record; made on first
    // use and kept to the end of the process.
    static SteamStats& Instance();

    SteamStats(shim::online::Client& client, GameProgress& progress);
    ~SteamStats();
    SteamStats(const SteamStats&) = delete;
    SteamStats& operator=(const SteamStats&) = delete;

    // Asks for the statistics, unless an answer is awaited while signed in. Signing in later asks
    // again while they have not arrived.
    void Request();
    // The statistics have arrived at least once since start-up.
    bool IsReceived() const { return received_; }
    // The statistics as they stand read into a progress record: each one the service holds (not 0;
    // the rank points always) replaces its field, then the best fighter by points.
    void ReadInto(GameProgress& progress) const;
    bool IsRequested() const { return requested_; }
    // When a ranked match begins: the started and finished counts, stored (before the statistics
    // arrived too, so that they may already hold them).
    void StoreMatchCounts(const OnlinePlayRecord& record);
    // After a match: every statistic, stored. Nothing before the statistics arrived, so a record
    // filled before them never overwrites the service's, and what it earned meanwhile is added to
    // theirs once only, when they arrive (online_device.cpp).
    void StoreAll(const OnlinePlayRecord& record);

    // The name of a fighter's statistic: the prefix and the id in decimal.
    static std::string FighterStatName(std::string_view prefix, int32_t fighter);
    static bool HasFighterStats(int32_t fighter);

private:
    void OnStatsLoaded(const shim::online::StatsLoaded& event);
    void OnSignInChanged(const shim::online::SignInChanged& event);
    int32_t Read(std::string_view name) const;

    shim::online::Client& client_;
    GameProgress& progress_;
    shim::online::SubscriptionId loaded_ = 0;
    shim::online::SubscriptionId signIn_ = 0;
    bool requested_ = false;
    bool received_ = false;
};

}  // namespace application
