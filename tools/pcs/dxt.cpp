// DXT1, DXT3 and DXT5 block encoding of RGBA8 pages and the decoder the writer's checks use.
#include "pcs/dxt.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace application::pcs_tools {

namespace {

using Texel = std::array<uint8_t, 4>;  // r, g, b, a
using Block = std::array<Texel, 16>;

uint16_t To565(const Texel& c) {
    return static_cast<uint16_t>(((c[0] * 31 + 127) / 255) << 11 | ((c[1] * 63 + 127) / 255) << 5 |
                                 ((c[2] * 31 + 127) / 255));
}

Texel From565(uint16_t v) {
    const int r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    return {static_cast<uint8_t>(r * 255 / 31), static_cast<uint8_t>(g * 255 / 63), static_cast<uint8_t>(b * 255 / 31),
            255};
}

Texel Mix(const Texel& a, const Texel& b, int wa, int wb) {
    Texel out{};
    for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>((a[i] * wa + b[i] * wb) / (wa + wb));
    out[3] = 255;
    return out;
}

// The four colours a colour block selects from; three and transparent black when c0 <= c1 in DXT1.
std::array<Texel, 4> ColourPalette(uint16_t c0, uint16_t c1, bool allowTransparent) {
    const Texel a = From565(c0), b = From565(c1);
    if (c0 > c1 || !allowTransparent) return {a, b, Mix(a, b, 2, 1), Mix(a, b, 1, 2)};
    return {a, b, Mix(a, b, 1, 1), Texel{0, 0, 0, 0}};
}

int Distance(const Texel& a, const Texel& b) {
    int sum = 0;
    for (int i = 0; i < 3; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum;
}

void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
}

// The block's colour endpoints: the extremes of its texels along their principal axis, found by
// a few power iterations on the colour covariance. Texels cut out by punch-through are skipped.
void FitEndpoints(const Block& block, bool punchThrough, Texel& high, Texel& low, bool& transparent) {
    float mean[3] = {}, count = 0;
    transparent = false;
    for (const Texel& t : block) {
        if (punchThrough && t[3] < 128) {
            transparent = true;
            continue;
        }
        for (int i = 0; i < 3; ++i) mean[i] += t[i];
        ++count;
    }
    high = low = Texel{0, 0, 0, 255};
    if (count == 0) return;
    for (float& m : mean) m /= count;
    float covariance[3][3] = {};
    for (const Texel& t : block) {
        if (punchThrough && t[3] < 128) continue;
        const float d[3] = {t[0] - mean[0], t[1] - mean[1], t[2] - mean[2]};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) covariance[i][j] += d[i] * d[j];
    }
    float axis[3] = {1, 1, 1};
    for (int step = 0; step < 8; ++step) {
        float next[3] = {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) next[i] += covariance[i][j] * axis[j];
        const float length = std::max({std::abs(next[0]), std::abs(next[1]), std::abs(next[2])});
        if (length == 0) break;
        for (int i = 0; i < 3; ++i) axis[i] = next[i] / length;
    }
    float least = 1e30f, most = -1e30f;
    for (const Texel& t : block) {
        if (punchThrough && t[3] < 128) continue;
        const float along = (t[0] - mean[0]) * axis[0] + (t[1] - mean[1]) * axis[1] + (t[2] - mean[2]) * axis[2];
        if (along < least) least = along, low = t;
        if (along > most) most = along, high = t;
    }
}

// An 8-byte colour block: endpoints from the principal axis, the nearest of four (or three and
// transparent) colours for each texel.
void EncodeColour(const Block& block, bool punchThrough, std::string& out) {
    Texel high, low;
    bool transparent;
    FitEndpoints(block, punchThrough, high, low, transparent);
    uint16_t c0 = To565(high), c1 = To565(low);
    if (transparent) {
        if (c0 > c1) std::swap(c0, c1);  // three-colour mode with a transparent index
    } else if (c0 < c1) {
        std::swap(c0, c1);
    }
    const bool threeColour = c0 <= c1;
    const auto palette = ColourPalette(c0, c1, threeColour);
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        uint32_t best = 0;
        if (transparent && block[i][3] < 128) {
            best = 3;
        } else {
            int bestDistance = Distance(block[i], palette[0]);
            for (uint32_t p = 1; p < (threeColour ? 3u : 4u); ++p) {
                const int d = Distance(block[i], palette[p]);
                if (d < bestDistance) bestDistance = d, best = p;
            }
        }
        indices |= best << (2 * i);
    }
    Put16(out, c0);
    Put16(out, c1);
    Put16(out, indices & 0xFFFF);
    Put16(out, indices >> 16);
}

// DXT3 alpha: sixteen explicit 4-bit values.
void EncodeExplicitAlpha(const Block& block, std::string& out) {
    for (int i = 0; i < 16; i += 2)
        out.push_back(static_cast<char>((block[i][3] * 15 + 127) / 255 | ((block[i + 1][3] * 15 + 127) / 255) << 4));
}

// The eight alpha values of a DXT5 alpha block.
std::array<int, 8> AlphaPalette(int a0, int a1) {
    std::array<int, 8> values{a0, a1};
    if (a0 > a1) {
        for (int i = 1; i < 7; ++i) values[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i < 5; ++i) values[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        values[6] = 0;
        values[7] = 255;
    }
    return values;
}

// The nearest of the eight alpha values for each texel, and the summed error.
uint64_t PickAlpha(const Block& block, const std::array<int, 8>& values, int& error) {
    uint64_t bits = 0;
    error = 0;
    for (int i = 0; i < 16; ++i) {
        uint64_t best = 0;
        for (uint64_t p = 1; p < 8; ++p)
            if (std::abs(values[p] - block[i][3]) < std::abs(values[best] - block[i][3])) best = p;
        error += std::abs(values[best] - block[i][3]);
        bits |= best << (3 * i);
    }
    return bits;
}

// DXT5 alpha: eight values between the block's extremes, or six between the extremes of the
// texels that are neither 0 nor 255 (those two then come exactly); whichever errs less.
void EncodeInterpolatedAlpha(const Block& block, std::string& out) {
    int low = 255, high = 0, innerLow = 255, innerHigh = 0;
    for (const Texel& t : block) {
        low = std::min<int>(low, t[3]), high = std::max<int>(high, t[3]);
        if (t[3] != 0 && t[3] != 255)
            innerLow = std::min<int>(innerLow, t[3]), innerHigh = std::max<int>(innerHigh, t[3]);
    }
    if (innerLow > innerHigh) innerLow = innerHigh = 0;
    int eightError, sixError;
    const uint64_t eight = PickAlpha(block, AlphaPalette(high, low), eightError);
    const uint64_t six = PickAlpha(block, AlphaPalette(innerLow, innerHigh), sixError);
    const bool useSix = sixError < eightError;
    const uint64_t bits = useSix ? six : eight;
    out.push_back(static_cast<char>(useSix ? innerLow : high));
    out.push_back(static_cast<char>(useSix ? innerHigh : low));
    for (int i = 0; i < 6; ++i) out.push_back(static_cast<char>(bits >> (8 * i)));
}

size_t BlockBytes(DxtKind kind) { return kind == DxtKind::kDxt1 ? 8 : 16; }

// Calls visit(block x, block y) for every 4 x 4 block of a page; a page under 4 texels has one.
template <class Visit>
void ForEachBlock(uint32_t side, Visit visit) {
    const uint32_t blocks = std::max(1u, side / 4);
    for (uint32_t by = 0; by < blocks; ++by)
        for (uint32_t bx = 0; bx < blocks; ++bx) visit(bx, by);
}

}  // namespace

std::string EncodeDxt(DxtKind kind, std::span<const uint8_t> rgba, uint32_t side) {
    std::string out;
    ForEachBlock(side, [&](uint32_t bx, uint32_t by) {
        Block block{};
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t x = std::min(bx * 4 + i % 4, side - 1), y = std::min(by * 4 + i / 4, side - 1);
            std::copy_n(&rgba[(size_t{y} * side + x) * 4], 4, block[i].begin());
        }
        if (kind == DxtKind::kDxt3) EncodeExplicitAlpha(block, out);
        if (kind == DxtKind::kDxt5) EncodeInterpolatedAlpha(block, out);
        EncodeColour(block, kind == DxtKind::kDxt1, out);
    });
    return out;
}

std::vector<uint8_t> DecodeDxt(DxtKind kind, std::span<const uint8_t> blocks, uint32_t side) {
    std::vector<uint8_t> rgba(size_t{side} * side * 4);
    const uint8_t* in = blocks.data();
    const uint8_t* end = blocks.data() + blocks.size();
    ForEachBlock(side, [&](uint32_t bx, uint32_t by) {
        if (static_cast<size_t>(end - in) < BlockBytes(kind)) return;
        std::array<int, 16> alpha;
        alpha.fill(255);
        if (kind == DxtKind::kDxt3) {
            for (int i = 0; i < 16; ++i) alpha[i] = ((in[i / 2] >> (4 * (i % 2))) & 15) * 17;
            in += 8;
        } else if (kind == DxtKind::kDxt5) {
            const auto values = AlphaPalette(in[0], in[1]);
            uint64_t bits = 0;
            for (int i = 0; i < 6; ++i) bits |= uint64_t{in[2 + i]} << (8 * i);
            for (int i = 0; i < 16; ++i) alpha[i] = values[(bits >> (3 * i)) & 7];
            in += 8;
        }
        const uint16_t c0 = static_cast<uint16_t>(in[0] | in[1] << 8), c1 = static_cast<uint16_t>(in[2] | in[3] << 8);
        const uint32_t indices = uint32_t{in[4]} | uint32_t{in[5]} << 8 | uint32_t{in[6]} << 16 | uint32_t{in[7]} << 24;
        const auto palette = ColourPalette(c0, c1, kind == DxtKind::kDxt1);
        in += 8;
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
            if (x >= side || y >= side) continue;
            Texel t = palette[(indices >> (2 * i)) & 3];
            if (kind != DxtKind::kDxt1) t[3] = static_cast<uint8_t>(alpha[i]);
            std::copy(t.begin(), t.end(), &rgba[(size_t{y} * side + x) * 4]);
        }
    });
    return rgba;
}

}  // namespace application::pcs_tools
