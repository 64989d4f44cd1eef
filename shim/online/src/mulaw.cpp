// G.711 mu-law. A sample's magnitude, plus a bias, falls in one of eight segments, each twice as
// wide as the one before; the code holds the sign, the segment and four bits of the step inside
// it, all inverted. Decoding gives the middle of the step.
#include "mulaw.h"

#include <array>
#include <bit>

namespace shim::online {
namespace {

// Added to the magnitude so that every segment starts on a power of two.
constexpr int kBias = 0x84;
// The largest magnitude the codec represents.
constexpr int kClip = 32635;
// The code's sign bit (set for negative samples before the inversion).
constexpr int kSignBit = 0x80;
// Where the segment sits in a code, and the step inside it.
constexpr int kSegmentShift = 4;
constexpr int kSegmentMask = 0x70;
constexpr int kStepMask = 0x0F;
// The biased magnitude's bits under the smallest segment's start.
constexpr int kSegmentBaseShift = 7;
// The step bits sit this far over the segment's step size.
constexpr int kStepShift = 3;

constexpr int16_t DecodeCode(uint8_t code) {
    const int inverted = ~code & 0xFF;
    const int segment = (inverted & kSegmentMask) >> kSegmentShift;
    const int magnitude = ((((inverted & kStepMask) << kStepShift) + kBias) << segment) - kBias;
    return static_cast<int16_t>((inverted & kSignBit) ? -magnitude : magnitude);
}

constexpr std::array<int16_t, 256> MakeDecodeTable() {
    std::array<int16_t, 256> table{};
    for (int code = 0; code < 256; ++code) table[code] = DecodeCode(static_cast<uint8_t>(code));
    return table;
}

constexpr std::array<int16_t, 256> kDecodeTable = MakeDecodeTable();

}  // namespace

// The segment is the position of the biased magnitude's top bit over the smallest segment's start.
uint8_t mulaw_encode(int16_t sample) {
    int magnitude = sample;
    int sign = 0;
    if (magnitude < 0) {
        magnitude = -magnitude;
        sign = kSignBit;
    }
    if (magnitude > kClip) magnitude = kClip;
    magnitude += kBias;
    const int segment = std::bit_width(static_cast<unsigned>(magnitude >> kSegmentBaseShift)) - 1;
    const int step = (magnitude >> (segment + kStepShift)) & kStepMask;
    return static_cast<uint8_t>(~(sign | (segment << kSegmentShift) | step));
}

int16_t mulaw_decode(uint8_t code) { return kDecodeTable[code]; }

}  // namespace shim::online
