// Plain types of the online services.
#pragma once

#include <cstdint>

namespace shim::online {

// A u64 id: bits 0-31 serial (never 0), 32-51 instance, 52-55 kind, 56-63 realm (always 1).
using OnlineId = uint64_t;

inline constexpr uint64_t kRealm = 1;
inline constexpr uint64_t kUserKind = 1;
inline constexpr uint64_t kUserInstance = 1;
inline constexpr uint64_t kLobbyKind = 8;
inline constexpr uint64_t kLobbyInstance = 0x40000;

constexpr OnlineId make_id(uint64_t kind, uint64_t instance, uint32_t serial) {
    return kRealm << 56 | (kind & 0xF) << 52 | (instance & 0xFFFFF) << 32 | serial;
}
constexpr OnlineId make_user_id(uint32_t serial) { return make_id(kUserKind, kUserInstance, serial); }

constexpr bool is_user_id(OnlineId id) {
    return (id >> 56) == kRealm && ((id >> 52) & 0xF) == kUserKind && ((id >> 32) & 0xFFFFF) == kUserInstance &&
           static_cast<uint32_t>(id) != 0;
}
constexpr bool is_lobby_id(OnlineId id) {
    return (id >> 56) == kRealm && ((id >> 52) & 0xF) == kLobbyKind && ((id >> 32) & 0xFFFFF) == kLobbyInstance &&
           static_cast<uint32_t>(id) != 0;
}

// How a leaderboard orders its scores and how its scores read (none: not known).
enum class Sort : uint8_t { none = 0, ascending = 1, descending = 2 };
enum class Display : uint8_t { none = 0, number = 1, seconds = 2, milliseconds = 3 };

// Handle of one event subscription; never 0.
using SubscriptionId = uint64_t;

// Where platform notifications would appear; there is no overlay, so it only is recorded.
enum class Corner : int { top_left = 0, top_right = 1, bottom_left = 2, bottom_right = 3 };

// Events, delivered only inside Client::run_callbacks.

// A lobby's data (subject = the lobby) or a member's data (subject = the member) arrived or
// changed; success is false when the lobby could not be read.
struct LobbyDataChanged {
    OnlineId lobby = 0;
    OnlineId subject = 0;
    bool success = false;
};

}  // namespace shim::online
