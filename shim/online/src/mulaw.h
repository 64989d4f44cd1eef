// G.711 mu-law: 16-bit linear samples to 8-bit codes and back, as voice frames carry them.
#pragma once

#include <cstdint>

namespace shim::online {

// The code of one sample; magnitudes past the codec's range are clipped.
uint8_t mulaw_encode(int16_t sample);
// The sample a code stands for (the middle of its step), from a table of all 256 codes.
int16_t mulaw_decode(uint8_t code);

}  // namespace shim::online
