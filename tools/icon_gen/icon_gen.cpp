// icon_gen --out DIR: draws the pictures of the image-resource movie ui/online_icons.gfx into the
// runtime data folder: ui/online_icons/icon_versus.png (two crossed bars), icon_player.png (a head
// and shoulders) and icon_computer.png (a screen on its stand), each a 32 x 32 round badge, stored
// with the data files' mask as the file opener expects. Every picture is computed here from a few
// shapes, four by four samples a pixel for smooth edges.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "assets/data_files.h"
#include "base/png_codec.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSide = 32;
constexpr int kSamples = 4;
constexpr const char* kFolder = "ui/online_icons/";

struct Rgba {
    float r, g, b, a;
};

constexpr Rgba kClear = {0, 0, 0, 0};
constexpr Rgba kBadge = {0.10f, 0.16f, 0.35f, 1};
constexpr Rgba kRim = {0.95f, 0.95f, 0.95f, 1};
constexpr Rgba kMark = {1.00f, 0.85f, 0.30f, 1};

// A picture as a function of a point (u, v in -1..1 across the badge, v downwards).
using Picture = std::function<Rgba(float u, float v)>;

// The badge under every icon: a disc with a rim, the mark inside it.
Rgba Badge(float u, float v, bool mark) {
    const float d = std::hypot(u, v);
    if (d > 0.97f) return kClear;
    if (d > 0.84f) return kRim;
    return mark ? kMark : kBadge;
}

// Distance from (u, v) to the segment from (x0, y0) to (x1, y1).
float SegmentDistance(float u, float v, float x0, float y0, float x1, float y1) {
    const float dx = x1 - x0, dy = y1 - y0;
    const float t = std::clamp(((u - x0) * dx + (v - y0) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(u - (x0 + t * dx), v - (y0 + t * dy));
}

Rgba Versus(float u, float v) {
    const bool bar = SegmentDistance(u, v, -0.5f, -0.5f, 0.5f, 0.5f) < 0.13f ||
                     SegmentDistance(u, v, -0.5f, 0.5f, 0.5f, -0.5f) < 0.13f;
    return Badge(u, v, bar);
}

Rgba Player(float u, float v) {
    const bool head = std::hypot(u, v + 0.25f) < 0.24f;
    const bool shoulders = v > 0.12f && std::hypot(u / 1.4f, v - 0.62f) < 0.42f;
    return Badge(u, v, head || shoulders);
}

Rgba Computer(float u, float v) {
    const bool frame = std::fabs(u) < 0.55f && v > -0.5f && v < 0.2f;
    const bool screen = std::fabs(u) < 0.42f && v > -0.38f && v < 0.08f;
    const bool stand =
        (std::fabs(u) < 0.1f && v >= 0.2f && v < 0.4f) || (std::fabs(u) < 0.35f && v >= 0.4f && v < 0.5f);
    return Badge(u, v, (frame && !screen) || stand);
}

// The picture's pixels, RGBA8 rows from the top, each the mean of its samples.
std::vector<uint8_t> Paint(const Picture& picture) {
    std::vector<uint8_t> pixels;
    pixels.reserve(kSide * kSide * 4);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            Rgba sum = kClear;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const float u = ((static_cast<float>(x) + (sx + 0.5f) / kSamples) / kSide) * 2 - 1;
                    const float v = ((static_cast<float>(y) + (sy + 0.5f) / kSamples) / kSide) * 2 - 1;
                    const Rgba c = picture(u, v);
                    // Colours weighted by coverage, so that edges do not darken.
                    sum = {sum.r + c.r * c.a, sum.g + c.g * c.a, sum.b + c.b * c.a, sum.a + c.a};
                }
            const float alpha = sum.a / (kSamples * kSamples);
            const float weight = sum.a > 0 ? sum.a : 1;
            for (float channel : {sum.r / weight, sum.g / weight, sum.b / weight, alpha})
                pixels.push_back(static_cast<uint8_t>(std::lround(std::clamp(channel, 0.0f, 1.0f) * 255)));
        }
    return pixels;
}

// Encodes, masks and writes the picture through a temporary name.
bool WriteIcon(const fs::path& root, const std::string& name, const Picture& picture) {
    const std::vector<uint8_t> pixels = Paint(picture);
    std::vector<uint8_t> bytes;
    if (!vorlin::EncodePng({kSide, kSide, vorlin::PngPixelFormat::kRgba, pixels.data(), {}}, bytes)) {
        std::fprintf(stderr, "icon_gen: cannot encode %s\n", name.c_str());
        return false;
    }
    const std::string relative = kFolder + name + ".png";
    application::UnmaskDataFile(relative, bytes.data(), bytes.size());
    const fs::path path = root / relative;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "icon_gen: cannot write %s\n", temporary.c_str());
            return false;
        }
    }
    fs::rename(temporary, path, ec);
    if (ec) std::fprintf(stderr, "icon_gen: cannot write %s: %s\n", path.c_str(), ec.message().c_str());
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--out") {
        std::fprintf(stderr, "usage: icon_gen --out DIR\n");
        return 2;
    }
    const fs::path root = argv[2];
    const bool ok = WriteIcon(root, "icon_versus", Versus) && WriteIcon(root, "icon_player", Player) &&
                    WriteIcon(root, "icon_computer", Computer);
    return ok ? 0 : 1;
}
