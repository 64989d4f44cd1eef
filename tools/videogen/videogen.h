// The video generator: turns the video sources (`*.video`) into the runtime data folder's videos,
// `video/<name>.wmv` (ASF, wmv2 video at yuv420p, wmav2 sound at 44.1 kHz stereo), through the
// media generator's synthesiser and Windows Media writer; the same sources give the same bytes.
//
// A source holds one declaration a line, `#` comments:
//   video <name> size=<w>x<h> fps=<n> seconds=<s> pattern=bars|counter|stripes audio=<recipe>|none
// Patterns: `bars`, eight vertical colour bars sliding sideways; `counter`, the frame number in
// blocks on grey; `stripes`, the bars over the top two thirds with the counter in their corner and
// a black band below (room for captions). The recipe is the media generator's (e.g.
// "melody:C4,E4,G4*2@120").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mediagen/mediagen.h"

namespace application::videogen {

using mediagen::OutputFile;
using mediagen::Source;

// The videos of the sources, in declaration order. False with the first error as
// "<source>:<line>: <message>".
bool Generate(std::span<const Source> sources, std::vector<OutputFile>& files, std::string& error);

}  // namespace application::videogen
