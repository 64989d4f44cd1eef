// Pieces of a player controller's rules step that stand on their own: the queue of fighter
// events requested a number of frames later, and the cancel ranks that a command must beat to
// cancel an action of its own skill group.
#pragma once

#include <cstdint>
#include <vector>

namespace application {

// Fighter events waiting their frames. Each rules step first requests and removes the entries
// already at 0, then counts the rest down: an event queued with n frames is requested on rules
// step n + 1 after it was queued.
class DelayedEvents {
public:
    struct Entry {
        int32_t event = -1;
        int32_t framesLeft = 0;
    };

    // Frames below 0 count as 0.
    void Queue(int32_t event, int32_t frames);
    // One rules step: the events due, oldest first; the others one frame nearer.
    std::vector<int32_t> Step();
    void Clear() { entries_.clear(); }
    bool IsEmpty() const { return entries_.empty(); }
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

// The rank that a cancel command must exceed to cancel the current attack kind: attack kinds 1 to
// 5 map to 6 to 10, the others stay.
int32_t CancelRankOfAttackKind(int32_t attackKind);

}  // namespace application
