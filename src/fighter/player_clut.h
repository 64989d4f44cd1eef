// The fighters' palette manager, as far as start-up needs it: made by the start-up list, with
// its two flags. Preparing and building the palettes come with the fighters.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace application {

class PlayerClut {
public:
    static PlayerClut& Instance();

    // Set once the palette images were asked for.
    bool IsPrepareStarted() const { return prepareStarted_.load(std::memory_order_acquire); }
    void SetPrepareStarted() { prepareStarted_.store(true, std::memory_order_release); }
    // False until every palette image has been loaded and built.
    bool IsReady() const { return ready_.load(std::memory_order_acquire); }

    // The colour-customisation mask palette: the values set since it was last cleared.
    using MaskEntry = std::array<int32_t, 3>;
    const std::vector<MaskEntry>& CustomizeMaskPalette() const { return customizeMask_; }
    void ClearCustomizeMaskPalette();
    void SetCustomizeMaskPalette(int32_t a, int32_t b, int32_t c);

private:
    PlayerClut() = default;

    std::atomic<bool> prepareStarted_{false};
    std::atomic<bool> ready_{false};
    std::vector<MaskEntry> customizeMask_;  // render thread only
};

}  // namespace application
