// What describes an online room: its kind, its options and their "any" values, as the room's
// owner publishes them and a searcher asks for them. The matching front and the voice chat both
// read them.
#pragma once

#include <cstdint>
#include <string>

namespace application {

// The kind of a room ("matching_type").
enum RoomKind : int32_t {
    kRoomRanked = 0,    // completion and region filters, leaderboards; ends when a member leaves
    kRoomStandard = 1,  // the guest takes the room over when the owner leaves
    kRoomPrivate = 2,   // by invitation only
    kRoomNone = 3,      // no room (the front's default); none can be created
    kRoomUnknown = 4,   // a lobby without the key
};

// The "any" value of each option.
inline constexpr int32_t kAnyRoundTime = 4;
inline constexpr int32_t kAnyPlayerLevel = 2;
inline constexpr int32_t kAnyNetLevel = 4;
inline constexpr int32_t kAnyVoice = 2;

// What describes a room: what the owner publishes and a searcher asks for.
struct RoomOptions {
    std::string name;
    int32_t kind = kRoomNone;
    int32_t roundTime = kAnyRoundTime;      // 0..3 (45, 60, 75, 99 s)
    int32_t playerLevel = kAnyPlayerLevel;  // 0 or 1
    int32_t netLevel = kAnyNetLevel;        // 0..3
    int32_t voice = kAnyVoice;              // 0 or 1
    int32_t battleComplete = 1;             // 0 or 1
    int32_t region = 1;                     // 1: no distance filter on a ranked search
    uint8_t friendsOnly = 0;
    int32_t betaVersion = 0;  // read from a found lobby

    bool operator==(const RoomOptions&) const = default;
};

}  // namespace application
