// Pieces of a player controller's rules step that stand on their own: the countdown of fighter
// events requested a number of frames later, and the cancel ranks that a command must beat to
// cancel an action of its own skill group.
#pragma once

#include <cstdint>
#include <vector>

namespace application {

// An action requested on the fighter after a number of rules steps.
struct DelayedEvent {
    int32_t eventId = 0;
    int32_t framesLeft = 0;
};

// One rules step of the delayed events: takes out the entries already at 0 (oldest first) and
// answers their events, then counts the rest down. An event queued with n frames is requested on
// rules step n + 1 after it was queued.
std::vector<int32_t> TakeDueEvents(std::vector<DelayedEvent>& events);

// A command rank above this marks a cancel command.
inline constexpr int32_t kCancelRankFloor = 5;

// The rank that a cancel command must exceed to cancel the current attack kind: attack kinds 1 to
// 5 map to 6 to 10, the others stay.
int32_t CancelRankOfAttackKind(int32_t attackKind);

}  // namespace application
