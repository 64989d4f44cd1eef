// The credit and status line, as far as start-up needs it: it exists from the start-up list on
// and carries the auto-save switch that the owner-settings start-up load reads. Joining the
// input hooks, users, coins and the status display come with the battle rules.
#pragma once

#include <atomic>

namespace application {

class CoinIndicator {
public:
    static CoinIndicator& Instance() {
        static CoinIndicator instance;
        return instance;
    }

    // Saved data is read and written as it changes; on at start.
    bool IsAutoSave() const { return autoSave_.load(std::memory_order_relaxed); }
    void SetAutoSave(bool on) { autoSave_.store(on, std::memory_order_relaxed); }

private:
    CoinIndicator() = default;

    std::atomic<bool> autoSave_{true};
};

// Start-up list entry: makes sure the credit indicator exists.
inline void InstantiateCoinIndicator() { CoinIndicator::Instance(); }

}  // namespace application
