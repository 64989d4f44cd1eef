// stage_gen --events EVENT_LIST --out DIR OBJECT_SCRIPT: draws the demo stage's pictures and writes
// the stage's generated files into the runtime data folder: bg/bg00_panel.pcs (the backdrop, sky,
// hills, floor, the sun's glow and the foreground shade), bg/bg00_object.pcs (a spectator with arms
// down and up, a bird with wings up and down) and bg/bg00_object.lua (a table EVENT of the fighter
// events' ids by name, then the object script; stored with the data files' mask). Every picture is
// computed here from a few shapes and gradients; each becomes one 64 x 64 page of a DXT5 texture
// and one image of a single primitive.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "assets/data_files.h"
#include "assets/pcs_container.h"
#include "pcs/dxt.h"
#include "pcs/pcs_writer.h"
#include "sprite_gen/sprite_gen.h"

namespace {

namespace fs = std::filesystem;
namespace tools = application::pcs_tools;
namespace fmt = application::pcs_format;

constexpr uint32_t kSideLog2 = 6;
constexpr uint32_t kSide = 1u << kSideLog2;

struct Rgba {
    float r, g, b, a;
};

Rgba Mix(const Rgba& x, const Rgba& y, float t) {
    t = std::fmin(std::fmax(t, 0.0f), 1.0f);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// A picture as a function of the texel centre (u, v in 0..1, v downwards).
using Picture = std::function<Rgba(float u, float v)>;

// The picture's texels, RGBA8, row after row.
std::vector<uint8_t> Paint(const Picture& picture) {
    std::vector<uint8_t> texels;
    texels.reserve(kSide * kSide * 4);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            const Rgba c = picture((static_cast<float>(x) + 0.5f) / kSide, (static_cast<float>(y) + 0.5f) / kSide);
            for (float channel : {c.r, c.g, c.b, c.a})
                texels.push_back(static_cast<uint8_t>(std::lround(std::fmin(std::fmax(channel, 0.0f), 1.0f) * 255)));
        }
    return texels;
}

constexpr Rgba kNight = {0.10f, 0.12f, 0.35f, 1};
constexpr Rgba kDusk = {0.95f, 0.55f, 0.30f, 1};
constexpr Rgba kHill = {0.25f, 0.16f, 0.32f, 1};
constexpr Rgba kGrass = {0.22f, 0.42f, 0.18f, 1};
constexpr Rgba kSoil = {0.40f, 0.30f, 0.18f, 1};
constexpr Rgba kClear = {0, 0, 0, 0};

Rgba Sky(float, float v) { return Mix(kNight, kDusk, v); }

// The ridge of the hills: transparent above it.
Rgba Hills(float u, float v) {
    const float ridge = 0.45f + 0.15f * std::sin(u * 6.2832f * 2) + 0.08f * std::sin(u * 6.2832f * 5 + 1);
    return v < ridge ? kClear : Mix(kHill, {0.12f, 0.08f, 0.18f, 1}, (v - ridge) * 2);
}

Rgba Floor(float u, float v) {
    const bool stripe = static_cast<int>(u * 16) % 2 == 0;
    return Mix(stripe ? kGrass : Mix(kGrass, kSoil, 0.3f), kSoil, v);
}

Rgba Backdrop(float u, float v) { return v < 0.55f ? Sky(u, v / 0.55f) : v < 0.7f ? Hills(u, 0.5f + v) : Floor(u, v); }

// The sun: a warm disc fading out to the edges.
Rgba Glow(float u, float v) {
    const float d = std::hypot(u - 0.5f, v - 0.5f) * 2;
    return {1, 0.85f, 0.5f, std::fmax(0.0f, 1 - d) * 0.8f};
}

// The shade multiplies the picture: grey at the bottom, nothing at the top.
Rgba Shade(float, float v) { return {0.35f, 0.3f, 0.4f, v}; }

// A spectator: head, body and two arms, down or raised.
Rgba Spectator(float u, float v, bool armsUp) {
    const Rgba shirt = {0.75f, 0.2f, 0.2f, 1}, skin = {0.9f, 0.75f, 0.6f, 1};
    if (std::hypot(u - 0.5f, v - 0.2f) < 0.12f) return skin;
    if (std::fabs(u - 0.5f) < 0.14f && v > 0.32f && v < 1.0f) return shirt;
    const float armTop = armsUp ? 0.05f : 0.36f, armBottom = armsUp ? 0.4f : 0.75f;
    if (std::fabs(std::fabs(u - 0.5f) - 0.22f) < 0.05f && v > armTop && v < armBottom) return skin;
    return kClear;
}

// A bird: a dark V, wings up or down.
Rgba Bird(float u, float v, bool wingsUp) {
    const float wing = wingsUp ? 0.5f - std::fabs(u - 0.5f) * 0.8f : 0.3f + std::fabs(u - 0.5f) * 0.6f;
    return std::fabs(v - wing) < 0.06f && std::fabs(u - 0.5f) < 0.45f ? Rgba{0.1f, 0.1f, 0.12f, 1} : kClear;
}

// A container of one DXT5 texture with a page per picture and an image per page; each image's
// primitive has its top-left corner at (x, y), counted as the picture's rows are, downwards (the
// container stores the picture with y running upwards, so a picture at (x, -64) stands on the origin).
std::string Container(const std::vector<Picture>& pictures, int32_t x, int32_t y) {
    tools::ContainerSpec spec;
    tools::TextureSpec texture;
    texture.fourCc = fmt::kFourCcDxt5;
    texture.sideLog2 = kSideLog2;
    texture.tileShift = 0;
    for (uint32_t i = 0; i < pictures.size(); ++i) {
        const std::vector<uint8_t> texels = Paint(pictures[i]);
        texture.pages.push_back(tools::EncodeDxt(tools::DxtKind::kDxt5, texels, kSide));
        spec.images.push_back({std::string(fmt::kNormalTag), {{x, y, kSide, kSide, 0, i}}});
    }
    spec.textures.push_back(std::move(texture));
    return tools::WriteContainer(spec);
}

// The object script: the event ids by name (an id is the name's position in the list, counting
// from 1), then the script's text; masked as the runtime folder stores it.
std::string ObjectScript(const std::vector<std::string>& events, const std::string& script, const std::string& name) {
    std::string text = "-- Generated by stage_gen: the fighter events' ids, then the stage's object script.\n\nEVENT = {\n";
    for (size_t i = 0; i < events.size(); ++i) text += "    [\"" + events[i] + "\"] = " + std::to_string(i + 1) + ",\n";
    text += "}\n\n" + script;
    application::UnmaskDataFile(name, reinterpret_cast<uint8_t*>(text.data()), text.size());
    return text;
}

// Writes through a temporary name.
bool WriteBytes(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    fs::rename(temporary, path, ec);
    if (ec) std::fprintf(stderr, "stage_gen: cannot write %s: %s\n", path.c_str(), ec.message().c_str());
    return !ec;
}

// Writes a container that the game's reader accepts.
bool WriteContainerFile(const fs::path& path, const std::string& bytes) {
    const application::PcsParseResult check =
        application::ParsePcsFile(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (!check) {
        std::fprintf(stderr, "stage_gen: %s would be refused: %s\n", path.c_str(), check.error.c_str());
        return false;
    }
    return WriteBytes(path, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 || std::string(argv[1]) != "--events" || std::string(argv[3]) != "--out") {
        std::fprintf(stderr, "usage: stage_gen --events EVENT_LIST --out DIR OBJECT_SCRIPT\n");
        return 2;
    }
    std::vector<std::string> events;
    std::string error;
    if (!application::sprite_gen::ReadEventNames(argv[2], events, error)) {
        std::fprintf(stderr, "stage_gen: %s\n", error.c_str());
        return 1;
    }
    std::ifstream scriptFile(argv[5], std::ios::binary);
    const std::string script((std::istreambuf_iterator<char>(scriptFile)), std::istreambuf_iterator<char>());
    if (!scriptFile || script.empty()) {
        std::fprintf(stderr, "stage_gen: %s: cannot be read\n", argv[5]);
        return 1;
    }
    const fs::path folder = fs::path(argv[4]) / "bg";
    const std::vector<Picture> panels = {Backdrop, Sky, Hills, Floor, Glow, Shade};
    // Objects stand on their origin, centred: the picture spans x -32..32 and rises from y 0.
    const std::vector<Picture> objects = {
        [](float u, float v) { return Spectator(u, v, false); }, [](float u, float v) { return Spectator(u, v, true); },
        [](float u, float v) { return Bird(u, v, true); }, [](float u, float v) { return Bird(u, v, false); }};
    const bool ok =
        WriteContainerFile(folder / "bg00_panel.pcs", Container(panels, 0, 0)) &&
        WriteContainerFile(folder / "bg00_object.pcs",
                           Container(objects, -static_cast<int32_t>(kSide / 2), -static_cast<int32_t>(kSide))) &&
        WriteBytes(folder / "bg00_object.lua", ObjectScript(events, script, "bg/bg00_object.lua"));
    return ok ? 0 : 1;
}
