// Describing a .pcs container as text: its chunk tree, then its textures and images as the
// reader sees them (or the reason the reader refuses the container).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace application::pcs_tools {

// Answers false when the reader refuses the container; the text then ends with the reason.
bool DumpContainer(std::span<const uint8_t> bytes, std::string& text);

}  // namespace application::pcs_tools
