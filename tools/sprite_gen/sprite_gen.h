// The sprite generator: turns a figure manifest into an object bank (its .pcs container and its
// .lua script) and the figure's palette and customisation images, written below a data folder.
//
// The container holds the frames as palette-index images (kind DBLPLT, both textures the same
// 8-bit page and tile; each primitive a whole number of the 1/8-tile steps in which the palette
// kinds' texture coordinates count, padded with transparent texels) and the effects as full-colour images (kind NORMAL, DXT5 pages), frames
// first, in manifest order. The script starts with two generated tables, IMAGE (image name to
// image index) and EVENT (fighter event name to id, from the event list), followed by the
// manifest's scripts in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pcs/pcs_writer.h"
#include "sprite_gen/figure.h"

namespace application::sprite_gen {

// Reads the quoted names of an event list file ("fighter/Game_event.lua") in order.
bool ReadEventNames(const std::string& path, std::vector<std::string>& names, std::string& error);

// The container of the figure's frames and effects.
pcs_tools::ContainerSpec BuildContainer(const Figure& figure);

// A contact sheet of every frame in colour set 0 and every effect, on a light background: RGBA
// pixels, `columns` frames a row.
struct Sheet {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};
Sheet ContactSheet(const Figure& figure, int columns);

// The result screen's bust-up of a fighter: the upper part of its pose "win_1" in colour set 0,
// kBustUpWidth x kBustUpHeight RGBA pixels with a clear background; empty when the figure has no
// such pose or draws nothing in it.
inline constexpr uint32_t kBustUpWidth = 400;
inline constexpr uint32_t kBustUpHeight = 440;
inline constexpr const char* kBustUpFormat = "ui/bustup/%02x.png";
Sheet BustUp(const Figure& figure);

// The generated head of the bank script.
std::string ScriptHead(const Figure& figure, const std::vector<std::string>& events);

struct Output {
    std::string folder;  // the data folder written into
    bool mask = false;   // store the script with the data files' mask, as the runtime folder wants
    std::string preview; // when set, a contact sheet of each bank is written into this folder
};

// Builds everything of the manifest at `manifest` and writes it below the output folder: the
// bank's .pcs and .lua, "palette/%04X_%02X.png" for each colour set, "customize/%04X_%02X.png"
// for each colour slot (the colour edit's parts, at most 24) and the bust-up (kBustUpFormat, stored
// scrambled as the UI's pictures are). Files whose bytes are already in place are left untouched.
// Answers false with a reason on the first error.
bool Generate(const std::string& manifest, const std::vector<std::string>& events, const Output& output,
              std::string& error);

}  // namespace application::sprite_gen
