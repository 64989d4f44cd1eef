// Drawing a figure's frames as palette indices, its effect sprites as full colour, its palettes
// as the rows the fighters' palette images hold, and its colour slots' customisation rows.
//
// Palette layout: entry 0 is transparent, entry 1 the outline; colour slot s owns entries
// 16 + 4s (shadow), 17 + 4s (base) and 18 + 4s (light).
//
// Customisation: colour slot p is the colour edit's part p. Its image is one row of 31 choices of
// 8 colours; a palette entry e of the part takes the choice's colour n = e mod 16 mapped as
// 0..7 -> n, 8..14 -> n - 7, 15 -> 0, and an odd choice's eight colours are read rotated right by
// one (the last first). The game's mask lists (GameConfig.CustomizeMask) name each part's entries.
#pragma once

#include <array>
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
// A slot's tones, in entry order from its first entry.
inline constexpr int kToneCount = 3;
// The parts a fighter's palette is customised in, the choices of a part and the colours of a choice.
inline constexpr int kCustomizeParts = 24;
inline constexpr int kCustomizeChoices = 31;
inline constexpr int kChoiceColours = 8;
inline constexpr int kCustomizeWidth = kCustomizeChoices * kChoiceColours;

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

// The palette entries of a colour slot: shadow, base and light.
std::array<int, kToneCount> SlotEntries(int slot);

// Choice 0 to 30 of a colour slot as RRGGBB: 0 the slot's colour in set 0 (so that a fresh edit
// looks like colour 0), then 24 hues around the wheel, then six greys from light to dark.
uint32_t ChoiceColour(const Figure& figure, int slot, int choice);

// The customisation image of a colour slot: one row of kCustomizeWidth RGBA pixels, each choice
// holding its colour's shadow, base and light shades (as the palette rows shade a slot) at the
// colours the slot's entries take, and the base shade at the rest.
std::vector<uint8_t> CustomizeRow(const Figure& figure, int slot);

}  // namespace application::sprite_gen
