// Block-compressed texture decoding: 4x4 blocks of two 5:6:5 end colours and 2-bit indices, with
// explicit 4-bit alpha (DXT3) or two alpha end points and 3-bit indices (DXT5).
#include "dxt.h"

#include <algorithm>

namespace gfx::detail {
namespace {

// Unpacks 4x4 blocks into 32-bit pixels with alpha in the top byte, and separately finds out
// whether a level holds a texel below full alpha. DecodeCompressedLevel has DecodeColorBlock fill
// a 16-pixel scratch array first; for DXT3 and DXT5 an alpha function then overwrites the top
// bytes, so colour has to come before alpha. IsLevelOpaque reads the same bits but stops at the
// first block that is not opaque. End colours are widened by repeating their high bits below, so 0
// stays 0 and 31 becomes 255. Nothing is kept between calls.
uint32_t Expand565(uint16_t c) {
    uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    r = (r << 3) | (r >> 2);
    g = (g << 2) | (g >> 4);
    b = (b << 3) | (b >> 2);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Weighs each colour byte on its own and rounds down; wa + wb must equal div, or a sum could spill
// into the next byte. Channels of 255 and 0 at weights 2 and 1 over 3 give 170. Alpha comes out
// full whatever the inputs hold.
uint32_t Mix(uint32_t a, uint32_t b, int wa, int wb, int div) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t ca = (a >> shift) & 255, cb = (b >> shift) & 255;
        out |= ((ca * wa + cb * wb) / div) << shift;
    }
    return out;
}

// The colour half of a block into 16 pixels. `one_bit_alpha`: DXT1 blocks whose first end colour
// is not greater than the second have a transparent fourth colour.
void DecodeColorBlock(const uint8_t* block, bool one_bit_alpha, uint32_t out[16]) {
    uint16_t c0 = static_cast<uint16_t>(block[0] | block[1] << 8);
    uint16_t c1 = static_cast<uint16_t>(block[2] | block[3] << 8);
    uint32_t palette[4] = {Expand565(c0), Expand565(c1), 0, 0};
    if (c0 > c1 || !one_bit_alpha) {
        palette[2] = Mix(palette[0], palette[1], 2, 1, 3);
        palette[3] = Mix(palette[0], palette[1], 1, 2, 3);
    } else {
        palette[2] = Mix(palette[0], palette[1], 1, 1, 2);
        // All four channels are zero, so a transparent texel also reads as black.
        palette[3] = 0;
    }
    // Bytes 4 to 7 hold one row each, the leftmost texel in the lowest two bits: pixel 6 takes
    // bits 4 and 5 of byte 5.
    for (int i = 0; i < 16; ++i) out[i] = palette[(block[4 + i / 4] >> (2 * (i % 4))) & 3];
}

void ApplyExplicitAlpha(const uint8_t* block, uint32_t px[16]) {
    for (int i = 0; i < 16; ++i) {
        uint32_t a = (block[i / 2] >> (4 * (i % 2))) & 15;
        // Multiplying by 17 repeats the four bits in both halves of the byte: 15 becomes 255 and 8
        // becomes 136.
        px[i] = (px[i] & 0x00FFFFFFu) | ((a * 17) << 24);
    }
}

void ApplyInterpolatedAlpha(const uint8_t* block, uint32_t px[16]) {
    uint32_t a[8] = {block[0], block[1]};
    // The order of the end points selects the ramp, and equal ones take the second branch. From
    // 255 down to 0, a[2] is 6 * 255 / 7 = 218.
    if (a[0] > a[1]) {
        for (int i = 1; i < 7; ++i) a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
    } else {
        for (int i = 1; i < 5; ++i) a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
        a[6] = 0;
        a[7] = 255;
    }
    uint64_t bits = 0;
    // Three-bit indices straddle byte borders, so the six bytes are joined, lowest first, into one
    // 48-bit number before an index is cut out.
    for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) px[i] = (px[i] & 0x00FFFFFFu) | (a[(bits >> (3 * i)) & 7] << 24);
}

// Whether a DXT1 block has no transparent texel: four-colour blocks have none, three-colour ones
// only where an index picks the fourth colour.
bool IsColorBlockOpaque(const uint8_t* block) {
    const uint16_t c0 = static_cast<uint16_t>(block[0] | block[1] << 8);
    const uint16_t c1 = static_cast<uint16_t>(block[2] | block[3] << 8);
    if (c0 > c1) return true;
    for (int i = 0; i < 16; ++i)
        if (((block[4 + i / 4] >> (2 * (i % 4))) & 3) == 3) return false;
    return true;
}

bool IsAlphaBlockOpaque(Format format, const uint8_t* block) {
    if (format == Format::kDxt3) {
        for (int i = 0; i < 8; ++i)
            if (block[i] != 0xFF) return false;
        return true;
    }
    // Colour can stay zero, since only the top byte is tested. Decoding the indices means that an
    // end point below 255 counts only if a texel uses it.
    uint32_t px[16] = {};
    ApplyInterpolatedAlpha(block, px);
    for (uint32_t p : px)
        if ((p >> 24) != 0xFF) return false;
    return true;
}

// Whether every `stride`-th byte from `first` on, in `count` texels, is 0xFF.
bool AllFull(const uint8_t* data, size_t count, size_t stride, size_t first) {
    for (size_t i = 0; i < count; ++i)
        if (data[i * stride + first] != 0xFF) return false;
    return true;
}

}  // namespace

bool IsLevelOpaque(Format format, const uint8_t* data, int width, int height) {
    // A negative side counts as zero texels, for which AllFull answers true.
    const size_t texels = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
    switch (format) {
        case Format::kX8R8G8B8:
        case Format::kL8:
            return true;
        case Format::kA8R8G8B8:
        case Format::kA8B8G8R8:
            return AllFull(data, texels, 4, 3);
        case Format::kA8:
            return AllFull(data, texels, 1, 0);
        case Format::kDxt1:
        case Format::kDxt3:
        case Format::kDxt5:
            break;
        default:
            return false;
    }
    const int pitch = RowPitch(format, width);
    const int block_bytes = DescribeFormat(format).block_bytes;
    for (int by = 0; by < BlockRows(format, height); ++by) {
        for (int bx = 0; bx < (width + 3) / 4; ++bx) {
            const uint8_t* block = data + by * pitch + bx * block_bytes;
            const bool opaque = format == Format::kDxt1 ? IsColorBlockOpaque(block) : IsAlphaBlockOpaque(format, block);
            if (!opaque) return false;
        }
    }
    return true;
}

void DecodeCompressedLevel(Format format, const uint8_t* blocks, int width, int height, uint32_t* out) {
    const int pitch = RowPitch(format, width);
    const int block_bytes = DescribeFormat(format).block_bytes;
    for (int by = 0; by < BlockRows(format, height); ++by) {
        for (int bx = 0; bx < (width + 3) / 4; ++bx) {
            const uint8_t* block = blocks + by * pitch + bx * block_bytes;
            uint32_t px[16];
            if (format == Format::kDxt1) {
                DecodeColorBlock(block, true, px);
            } else {
                // The colour half follows eight bytes of alpha and is read as four-colour whatever
                // the order of its end colours.
                DecodeColorBlock(block + 8, false, px);
                if (format == Format::kDxt3)
                    ApplyExplicitAlpha(block, px);
                else
                    ApplyInterpolatedAlpha(block, px);
            }
            // Pixels beyond the level's edge are decoded but dropped: at width 5 the second block
            // of a row gives only its first column.
            for (int y = 0; y < 4 && by * 4 + y < height; ++y)
                for (int x = 0; x < 4 && bx * 4 + x < width; ++x)
                    out[static_cast<size_t>(by * 4 + y) * width + bx * 4 + x] = px[y * 4 + x];
        }
    }
}

}  // namespace gfx::detail
