// The delayed events' countdown and the cancel ranks of attack kinds: the pieces of a player
// controller's rules step that stand on their own.
#include "fighter/rules_step.h"

#include <utility>

namespace application {

std::vector<int32_t> TakeDueEvents(std::vector<DelayedEvent>& events) {
    std::vector<int32_t> due;
    std::vector<DelayedEvent> waiting;
    for (const DelayedEvent& entry : events) {
        if (entry.framesLeft <= 0) {
            due.push_back(entry.eventId);
        } else {
            waiting.push_back({entry.eventId, entry.framesLeft - 1});
        }
    }
    events = std::move(waiting);
    return due;
}

int32_t CancelRankOfAttackKind(int32_t attackKind) {
    return attackKind >= 1 && attackKind <= 5 ? attackKind + kCancelRankFloor : attackKind;
}

}  // namespace application
