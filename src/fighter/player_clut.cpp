// The fighters' palette manager.
#include "fighter/player_clut.h"

namespace application {

PlayerClut& PlayerClut::Instance() {
    static PlayerClut instance;
    return instance;
}

void PlayerClut::ClearCustomizeMaskPalette() { customizeMask_.clear(); }

// Appends rather than replaces: equal triples are kept twice, in call order, until
// ClearCustomizeMaskPalette empties the list.
void PlayerClut::SetCustomizeMaskPalette(int32_t a, int32_t b, int32_t c) { customizeMask_.push_back({a, b, c}); }

}  // namespace application
