// Rasterising figures, effects and palettes (see raster.h).
#include "sprite_gen/raster.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <utility>

namespace application::sprite_gen {
namespace {

// Pixels of outline around every shape.
constexpr float kOutlineWidth = 2.0f;
// Where the light comes from (up and behind-left of the figure), and how far a surface must turn
// towards it or away from it to take the light or the shadow colour.
constexpr float kLightX = -0.55f;
constexpr float kLightY = 0.83f;
constexpr float kLitThreshold = 0.35f;
// Layers below this one are the far side of the body.
constexpr int kNearLayer = 2;
// The outline colour, a very dark violet.
constexpr uint32_t kOutlineColour = 0x1A1420;
// Shade rows: how much darker the shadow and brighter the light tone is than the base.
constexpr float kShadowScale = 0.62f;
constexpr float kLightScale = 1.22f;
constexpr float kLightLift = 24.0f;
// The shade rows: every entry a quarter and nearly a half darker.
constexpr float kShadeRowScales[] = {1.0f, 0.75f, 0.55f};
static_assert(std::size(kShadeRowScales) == kPaletteRows);

// Each tone's shade of a slot's colour, in tone order: shadow, base, light.
struct Tone {
    float scale;
    float lift;
};
constexpr Tone kTones[] = {{kShadowScale, 0.0f}, {1.0f, 0.0f}, {kLightScale, kLightLift}};
static_assert(std::size(kTones) == kToneCount);

// The customisation choices after choice 0: hues evenly around the wheel at one saturation and
// value, then greys.
constexpr int kHueChoices = 24;
constexpr float kHueSaturation = 0.72f;
constexpr float kHueValue = 0.92f;
constexpr uint32_t kGreyLevels[] = {0xF0, 0xD0, 0xB0, 0x90, 0x70, 0x50};
static_assert(1 + kHueChoices + std::size(kGreyLevels) == kCustomizeChoices);
// A customised entry's colour number counts within its row of 16 palette entries.
constexpr int kEntryRow = 16;

struct Point {
    float x = 0;
    float y = 0;
};

// Each bone's start and end in figure space (y up, origin at the ground point); a grounded pose
// is lifted so that its lowest shape touches the ground.
std::vector<std::pair<Point, Point>> PlaceBones(const Figure& figure, const Pose& pose) {
    std::vector<std::pair<Point, Point>> placed(figure.bones.size());
    if (pose.grounded) {
        Pose unlifted = pose;
        unlifted.rootY = 0;
        unlifted.grounded = false;
        placed = PlaceBones(figure, unlifted);
        float lowest = 0;
        bool any = false;
        for (const Shape& shape : figure.shapes) {
            const auto& [start, end] = placed[static_cast<size_t>(shape.bone)];
            const float low = shape.kind == ShapeKind::kCircle ? end.y - shape.r0
                                                               : std::min(start.y - shape.r0, end.y - shape.r1);
            lowest = any ? std::min(lowest, low) : low;
            any = true;
        }
        for (auto& [start, end] : placed) {
            start.y -= lowest;
            end.y -= lowest;
        }
        return placed;
    }
    for (size_t i = 0; i < figure.bones.size(); ++i) {
        const Bone& bone = figure.bones[i];
        const Point start = bone.parent < 0 ? Point{pose.rootX, pose.rootY} : placed[static_cast<size_t>(bone.parent)].second;
        const float radians = (i < pose.degrees.size() ? pose.degrees[i] : 0.0f) * std::numbers::pi_v<float> / 180.0f;
        placed[i] = {start, {start.x + bone.length * std::cos(radians), start.y + bone.length * std::sin(radians)}};
    }
    return placed;
}

// The palette entry of a surface pixel: outline near the edge, else light, base or shadow by how
// the surface normal (nx, ny) faces the light.
uint8_t SurfaceEntry(const Shape& shape, float depth, float nx, float ny) {
    if (depth < kOutlineWidth) return kOutline;
    const float lit = nx * kLightX + ny * kLightY;
    int tone = lit > kLitThreshold ? 2 : lit < -kLitThreshold ? 0 : 1;
    if (shape.layer < kNearLayer) tone = std::max(0, tone - 1);
    return static_cast<uint8_t>(SlotEntries(shape.slot)[static_cast<size_t>(tone)]);
}

// A pixel row or column of the canvas, held to one beyond either edge (`side` pixels wide), so
// that a shape far off the canvas converts to an int safely.
int PixelBound(float pixel, int side) { return static_cast<int>(std::clamp(pixel, -1.0f, static_cast<float>(side))); }

// Paints one shape over the canvas: every pixel centre inside it.
void PaintShape(const Figure& figure, const Shape& shape, Point a, Point b, Canvas& canvas) {
    const bool capsule = shape.kind == ShapeKind::kCapsule;
    if (!capsule) a = b;
    const float reach = std::max(shape.r0, shape.r1) + 1;
    const float groundX = static_cast<float>(figure.groundX), groundY = static_cast<float>(figure.groundY);
    const int left = PixelBound(std::floor(std::min(a.x, b.x) - reach) + groundX, canvas.width);
    const int right = PixelBound(std::ceil(std::max(a.x, b.x) + reach) + groundX, canvas.width);
    const int top = PixelBound(groundY - std::ceil(std::max(a.y, b.y) + reach), canvas.height);
    const int bottom = PixelBound(groundY - std::floor(std::min(a.y, b.y) - reach), canvas.height);
    const float dx = b.x - a.x, dy = b.y - a.y, span = dx * dx + dy * dy;
    for (int py = std::max(0, top); py <= std::min(canvas.height - 1, bottom); ++py) {
        for (int px = std::max(0, left); px <= std::min(canvas.width - 1, right); ++px) {
            const Point p{static_cast<float>(px - figure.groundX) + 0.5f, static_cast<float>(figure.groundY - py) - 0.5f};
            const float t = span > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / span, 0.0f, 1.0f) : 0.0f;
            const float cx = a.x + dx * t, cy = a.y + dy * t;
            const float radius = shape.r0 + (shape.r1 - shape.r0) * t;
            const float distance = std::hypot(p.x - cx, p.y - cy);
            if (distance > radius) continue;
            const float nx = distance > 0 ? (p.x - cx) / distance : 0, ny = distance > 0 ? (p.y - cy) / distance : 1;
            canvas.texels[static_cast<size_t>(py) * static_cast<size_t>(canvas.width) + static_cast<size_t>(px)] =
                SurfaceEntry(shape, radius - distance, nx, ny);
        }
    }
}

uint8_t Channel(uint32_t colour, int shift) { return static_cast<uint8_t>((colour >> shift) & 0xFF); }

uint8_t Scaled(uint8_t channel, float scale, float lift) {
    return static_cast<uint8_t>(std::clamp(static_cast<float>(channel) * scale + lift, 0.0f, 255.0f));
}

void PutEntry(std::vector<uint8_t>& row, int entry, uint32_t colour, float scale = 1.0f, float lift = 0.0f) {
    uint8_t* at = &row[static_cast<size_t>(entry) * 4];
    at[0] = Scaled(Channel(colour, 16), scale, lift);
    at[1] = Scaled(Channel(colour, 8), scale, lift);
    at[2] = Scaled(Channel(colour, 0), scale, lift);
    at[3] = 0xFF;
}

// A colour between two, t from 0 (a) to 1 (b).
uint32_t Mix(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const float value = Channel(a, shift) + (Channel(b, shift) - Channel(a, shift)) * std::clamp(t, 0.0f, 1.0f);
        out |= static_cast<uint32_t>(std::lround(value)) << shift;
    }
    return out;
}

// A hue of 0 to 360 degrees at kHueSaturation and kHueValue, as RRGGBB.
uint32_t HueColour(float degrees) {
    uint32_t out = 0;
    // Red, green and blue fall from the value as the hue turns away from 0, 120 and 240 degrees.
    for (const auto& [shift, offset] : {std::pair{16, 5.0f}, std::pair{8, 3.0f}, std::pair{0, 1.0f}}) {
        const float k = std::fmod(offset + degrees / 60.0f, 6.0f);
        const float level = kHueValue * (1.0f - kHueSaturation * std::clamp(std::min(k, 4.0f - k), 0.0f, 1.0f));
        out |= static_cast<uint32_t>(std::lround(level * 255.0f)) << shift;
    }
    return out;
}

// The column of a choice that a palette entry's colour is written at: the entry's colour number,
// one to the left in an odd choice, whose colours are read rotated right by one.
int ChoiceColumn(int entry, int choice) {
    const int n = entry % kEntryRow;
    const int colour = n < kChoiceColours ? n : n < kEntryRow - 1 ? n - (kChoiceColours - 1) : 0;
    return choice % 2 == 1 ? (colour + kChoiceColours - 1) % kChoiceColours : colour;
}

// A small fixed sequence of numbers in [0, 1), the same on every run.
struct Scatter {
    uint32_t state;
    float Next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    }
};

// How much of an effect covers a point at distance d and angle a from its centre (0 to 1), and
// how far it lies from the inner colour towards the outer one.
struct Coverage {
    float alpha = 0;
    float mix = 0;
};

Coverage Cover(const Effect& effect, float x, float y, const std::vector<std::array<float, 3>>& puffs) {
    const float size = static_cast<float>(effect.size), d = std::hypot(x, y), a = std::atan2(y, x);
    switch (effect.kind) {
        case EffectKind::kOrb:
            return {std::clamp(1.4f * (1.0f - (d / size) * (d / size)), 0.0f, 1.0f), d / size};
        case EffectKind::kBurst: {
            const float spike = std::pow(std::abs(std::cos(a * static_cast<float>(effect.count) / 2.0f)), 6.0f);
            const float reach = size * (0.3f + 0.7f * spike);
            return {d <= reach ? 1.0f : 0.0f, d / reach};
        }
        case EffectKind::kRing: {
            const float band = std::abs(d - size * 0.75f) / (size * 0.25f);
            return {std::clamp(1.5f * (1.0f - band), 0.0f, 1.0f), band};
        }
        case EffectKind::kDust: {
            Coverage best;
            for (const auto& puff : puffs) {
                const float r = std::hypot(x - puff[0], y - puff[1]) / puff[2];
                if (r < 1.0f) best = {std::max(best.alpha, 0.75f * (1.0f - r * r)), std::max(best.mix, r)};
            }
            return best;
        }
    }
    return {};
}

}  // namespace

Canvas DrawFrame(const Figure& figure, const Pose& pose) {
    Canvas canvas{figure.width, figure.height,
                  std::vector<uint8_t>(static_cast<size_t>(figure.width) * static_cast<size_t>(figure.height), kTransparent)};
    const auto placed = PlaceBones(figure, pose);
    std::vector<const Shape*> order;
    for (const Shape& shape : figure.shapes) order.push_back(&shape);
    std::stable_sort(order.begin(), order.end(), [](const Shape* l, const Shape* r) { return l->layer < r->layer; });
    for (const Shape* shape : order) {
        const auto& [start, end] = placed[static_cast<size_t>(shape->bone)];
        PaintShape(figure, *shape, start, end, canvas);
    }
    return canvas;
}

Canvas DrawEffect(const Effect& effect) {
    const int side = 2 * effect.size + 2;
    Canvas canvas{side, side, std::vector<uint8_t>(static_cast<size_t>(side) * static_cast<size_t>(side) * 4, 0)};
    std::vector<std::array<float, 3>> puffs;
    Scatter scatter{static_cast<uint32_t>(effect.size * 7919 + effect.count)};
    for (int i = 0; i < effect.count && effect.kind == EffectKind::kDust; ++i) {
        const float r = static_cast<float>(effect.size) * 0.45f * scatter.Next();
        const float a = 2.0f * std::numbers::pi_v<float> * scatter.Next();
        puffs.push_back({r * std::cos(a), r * std::sin(a) * 0.6f, static_cast<float>(effect.size) * (0.3f + 0.25f * scatter.Next())});
    }
    const float centre = static_cast<float>(side) / 2.0f;
    for (int py = 0; py < side; ++py)
        for (int px = 0; px < side; ++px) {
            const Coverage c = Cover(effect, static_cast<float>(px) + 0.5f - centre, centre - static_cast<float>(py) - 0.5f, puffs);
            if (c.alpha <= 0) continue;
            const uint32_t colour = Mix(effect.inner, effect.outer, c.mix);
            uint8_t* at = &canvas.texels[(static_cast<size_t>(py) * static_cast<size_t>(side) + static_cast<size_t>(px)) * 4];
            at[0] = Channel(colour, 16);
            at[1] = Channel(colour, 8);
            at[2] = Channel(colour, 0);
            at[3] = static_cast<uint8_t>(std::lround(c.alpha * 255.0f));
        }
    return canvas;
}

std::vector<uint8_t> PaletteRows(const Figure& figure, int set) {
    std::vector<uint8_t> row(static_cast<size_t>(kPaletteEntries) * 4, 0);
    PutEntry(row, kOutline, kOutlineColour);
    const auto found = figure.colours.find(set);
    if (found != figure.colours.end())
        for (size_t slot = 0; slot < found->second.size() && slot < static_cast<size_t>(kMaxSlots); ++slot) {
            const std::array<int, kToneCount> entries = SlotEntries(static_cast<int>(slot));
            for (int tone = 0; tone < kToneCount; ++tone)
                PutEntry(row, entries[tone], found->second[slot], kTones[tone].scale, kTones[tone].lift);
        }
    std::vector<uint8_t> rows;
    for (const float scale : kShadeRowScales) {
        std::vector<uint8_t> shaded = row;
        for (size_t i = 0; i < shaded.size(); i += 4)
            for (size_t k = 0; k < 3; ++k) shaded[i + k] = Scaled(row[i + k], scale, 0);
        rows.insert(rows.end(), shaded.begin(), shaded.end());
    }
    return rows;
}

std::array<int, kToneCount> SlotEntries(int slot) {
    const int first = kFirstSlotEntry + slot * kEntriesPerSlot;
    return {first, first + 1, first + 2};
}

uint32_t ChoiceColour(const Figure& figure, int slot, int choice) {
    if (choice == 0) {
        const auto found = figure.colours.find(0);
        if (found != figure.colours.end() && static_cast<size_t>(slot) < found->second.size())
            return found->second[static_cast<size_t>(slot)];
        choice = 1;  // a slot without a colour in set 0 starts at the first hue
    }
    if (choice <= kHueChoices) return HueColour(360.0f * static_cast<float>(choice - 1) / kHueChoices);
    const uint32_t grey =
        kGreyLevels[std::min<size_t>(static_cast<size_t>(choice - kHueChoices - 1), std::size(kGreyLevels) - 1)];
    return grey << 16 | grey << 8 | grey;
}

std::vector<uint8_t> CustomizeRow(const Figure& figure, int slot) {
    std::vector<uint8_t> row(static_cast<size_t>(kCustomizeWidth) * 4, 0);
    const std::array<int, kToneCount> entries = SlotEntries(slot);
    for (int choice = 0; choice < kCustomizeChoices; ++choice) {
        const uint32_t colour = ChoiceColour(figure, slot, choice);
        const int first = choice * kChoiceColours;
        for (int column = 0; column < kChoiceColours; ++column) PutEntry(row, first + column, colour);
        for (int tone = 0; tone < kToneCount; ++tone)
            PutEntry(row, first + ChoiceColumn(entries[tone], choice), colour, kTones[tone].scale, kTones[tone].lift);
    }
    return row;
}

}  // namespace application::sprite_gen
