// Drawing a figure's frames as palette indices, its effect sprites as full colour, and its
// palettes as the rows the fighters' palette images hold.
//
// Palette layout: entry 0 is transparent, entry 1 the outline; colour slot s owns entries
// 16 + 4s (shadow), 17 + 4s (base) and 18 + 4s (light).
#pragma once

#include <cstdint>
#include <vector>

#include "sprite_gen/figure.h"

namespace application::sprite_gen {

inline constexpr int kPaletteEntries = 256;
inline constexpr int kPaletteRows = 3;  // the colours and the two shade rows
inline constexpr uint8_t kTransparent = 0;
inline constexpr uint8_t kOutline = 1;
inline constexpr int kFirstSlotEntry = 16;
inline constexpr int kEntriesPerSlot = 4;
inline constexpr int kMaxSlots = (kPaletteEntries - kFirstSlotEntry) / kEntriesPerSlot;

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> texels;  // one byte a pixel (indices) or four (R, G, B, A)
};

// The pose drawn on the figure's canvas, one palette index a pixel.
Canvas DrawFrame(const Figure& figure, const Pose& pose);

// An effect on a square canvas with its centre in the middle, RGBA.
Canvas DrawEffect(const Effect& effect);

// Colour set `set` as kPaletteRows rows of kPaletteEntries RGBA entries: the colours, then the
// two shade rows, each a darker copy.
std::vector<uint8_t> PaletteRows(const Figure& figure, int set);

}  // namespace application::sprite_gen
