// The fighters' palette manager, as far as start-up needs it: made by the start-up list, with
// its two flags. Preparing and building the palettes come with the fighters.
#pragma once

#include <atomic>

namespace application {

class PlayerClut {
public:
    static PlayerClut& Instance() {
        static PlayerClut instance;
        return instance;
    }

    // Start-up list entry: makes sure the palette manager exists.
    static void StartUp() { Instance(); }

    // Set once the palette images were asked for.
    bool IsPrepareStarted() const { return prepareStarted_.load(std::memory_order_acquire); }
    // False until every palette image has been loaded and built.
    bool IsReady() const { return ready_.load(std::memory_order_acquire); }

private:
    PlayerClut() = default;

    std::atomic<bool> prepareStarted_{false};
    std::atomic<bool> ready_{false};
};

}  // namespace application
