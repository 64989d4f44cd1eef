// Fighter draw set-up: standard methods and lights, the body's pass choice and the shading
// registers of each draw.
#include "fighter/objects/fighter_draw.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "fighter/objects/player_clut.h"
#include "scene/named_render_target.h"
#include "scene/scene_manager.h"

namespace application {
namespace {

using namespace fighter_draw;

constexpr float kPi = std::numbers::pi_v<float>;
// Length in frames of the fade in and out shared by the style block and the aura.
constexpr float kRampFrames = 30;
// The flash strength is the countdown divided by this, so a countdown of 36 gives full colour and
// 18 gives half.
constexpr float kFlashFrames = 36;
// The countdown modulo this runs over 0 to 3, and ComputeFighterShading divides it by 3 to reach
// the full range, so the two numbers must change together.
constexpr int32_t kFlashFlicker = 4;

// The standard methods by slot, with the render target the slot binds ("" for the method's own).
struct SlotDecl {
    const char* method;
    const char* target;
};
// Row n fills methods_[n], so the rows must keep the order of the Slot values. Select adds type -
// 1 to the first slot of a group of four, which makes the order inside each group matter too.
constexpr SlotDecl kSlotDecls[FighterDrawSet::kSlotCount] = {
    {"fighter_in_battle", ""},        {"fighter_full_color", ""},
    {"fx_light0_na", ""},             {"fx_light0_na", "battle_lfx1"},
    {"fx_solid0_na", ""},             {"fx_solid0_na", "battle_sfx1"},
    {"fx_light0_na_modify_hsv", ""},  {"fx_light0_na_modify_hsv", "battle_lfx1"},
    {"fx_solid0_na_modify_hsv", ""},  {"fx_solid0_na_modify_hsv", "battle_sfx1"},
    {nullptr, nullptr},
};
// The index is also the register offset: SetLightColours writes light i to kLightRegister + i.
constexpr const char* kLightNames[] = {"battle_light_color_diffuse", "battle_light_color_ambient",
                                       "battle_light_color_specular"};

// Fighters whose style level shows as red skin.
constexpr int32_t kRedSkinFighters[] = {0, 1, 2, 13, 14, 16, 23, 24, 26};

bool DarkSmokeFighter(int32_t fighter) { return fighter == kDarkSmokeFighterA || fighter == kDarkSmokeFighterB; }

// State shared by the draws of all fighters. PrepareFighterBodyDraw writes it around each body's
// first pass, and SetLightColours turns it into a shader constant, so the order of the draws
// decides who sees it.
bool darkSmokeDrawn = false;

// Fighter 13's style colours by style level.
constexpr Float4 kLevelColours[] = {{1, 0, 0, 0},   {1, 0, 0, 0.2f},   {1, 0, 0, 0.4f},  {1, 0, 0, 0.6f},
                                    {0.5f, 0, 0.5f, 0.6f}, {0, 0, 1, 0.6f}, {0.5f, 0.5f, 1, 0.6f}};

constexpr std::array<float, 16> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// The three colour rows are equal and their weights sum to 1, so a grey input keeps its
// brightness. The last row passes the fourth component through.
constexpr std::array<float, 16> kGreyscale = {0.299f, 0.587f, 0.114f, 0, 0.299f, 0.587f, 0.114f, 0,
                                              0.299f, 0.587f, 0.114f, 0, 0,      0,      0,      1};

// The style block by fighter: the ramps and pulses of the style level's age.
void FillStyle(const FighterShadingInput& in, FighterShading& out) {
    const int32_t a = in.styleAge;
    // The smallest of age, remaining timer and 30 sets the fade, so it rises at the start and
    // falls at the end. Age 15 with timer 200 gives 0.5; age 100 with timer 6 gives 0.2.
    const float d = static_cast<float>(std::min({a, in.styleTimer, static_cast<int32_t>(kRampFrames)})) / kRampFrames;
    // A pulse between 0 and 1 every 64 frames: 0.5 at age 0, 1 at age 16, 0 at age 48. The next
    // line does the same over 128 frames.
    const float p = std::sin(static_cast<float>(a % 64) / 32 * kPi) * 0.5f + 0.5f;
    const float q = std::sin(static_cast<float>(a % 128) / 64 * kPi) * 0.5f + 0.5f;
    const Float4 scroll = {0, static_cast<float>(a % 64) / 64, 0, 0};
    auto& s = out.style;
    // Fighters 0, 1, 2, 24 and 26 skip their style while burning. Fighters 13, 14, 16 and 23
    // choose no style texture and fill their registers either way.
    switch (in.fighter) {
        case 0:
            if (in.burning) break;
            out.styleTexture = 1;
            // The pulse takes away at most a quarter, so the last component swings between 0.75
            // and 1 times the fade.
            s[2] = {0.9f, 0.9f, 1.0f, (1 - q / 4) * d};
            s[3] = scroll;
            break;
        case 1:
            if (in.burning) break;
            out.styleTexture = 2;
            s[2] = {0, 0, 0, (1 - p / 4) * d};
            s[3] = scroll;
            break;
        case 2:
            if (in.burning) break;
            out.styleTexture = 2;
            s[2] = {1, 0.5f, 0, (1 - p / 8) * d};
            s[3] = scroll;
            // The flash was computed before this call, so the orange pulse is blended over it. At
            // full pulse and fade it brings 0.25 red and 0.125 green to a black flash.
            ScreenBlend({p * d / 4, p * d / 8, 0, 0}, out.flash);
            break;
        case 13: {
            // Keeps the index inside the seven colours; levels above 6 use the last one.
            const int32_t k = static_cast<int32_t>(std::min<uint32_t>(in.styleLevel, 6));
            // Crossfades over 12 frames from the colour of the level below. At level 5 and age 3
            // the weight is 0.25, which gives {0.375, 0, 0.625, 0.6}.
            const float w = static_cast<float>(std::min(a, 12)) / 12;
            s[0] = kLevelColours[std::max(k - 1, 0)] * (1 - w) + kLevelColours[k] * w;
            break;
        }
        case 14: {
            const float x = static_cast<float>(in.styleLevel) / 5;
            s[0] = {std::max(1 - 0.3f * x, 0.0f), 0, 0.5f * x, x};
            break;
        }
        case 16: s[0] = {0.7f, 0.25f, 0.9f, 0.4f * static_cast<float>(std::min(a, 30)) / 30}; break;
        case 23: {
            // Unlike the common fade, the timer is ignored for the first 30 frames; after that the
            // value stays 1 until the timer falls below 30.
            const float r = a <= 30 ? static_cast<float>(a) / 30 : static_cast<float>(std::min(in.styleTimer, 30)) / 30;
            s[3] = {0, 0, 0, r};
            break;
        }
        case 24:
            if (in.burning) break;
            out.styleTexture = 1;
            s[1] = {static_cast<float>(a % 4) / 3, 0, 0, 1};
            s[2] = {0, 1, 0, (1 - q / 4) * d};
            s[3] = scroll;
            break;
        case 26:
            if (in.burning) break;
            out.styleTexture = 1;
            s[1] = {0, 0, 0, 0.4f};
            // This drops the flash computed so far, but the tint for hdActive comes later in
            // ComputeFighterShading and can still colour it.
            out.flash = {0, 0, 0, 0};  // no flash shows
            break;
        default: break;
    }
}

// The hit-effect block of the effect type; alpha fades the last 32 frames of the timer.
void FillHitEffect(const FighterShadingInput& in, FighterShading& out) {
    out.hitEffect = true;
    out.hitTexture = 0;
    // Peaks at 32 / 48, two thirds, and not at 1; a timer of 16 gives one third.
    const float alpha = static_cast<float>(std::min(in.effectTimer, 32)) / 48;
    const int32_t e = in.effectElapsed;
    // One wave every 8 frames, split below into its positive half q and negative half w, so the
    // two colours take turns. Frame 0 gives q = 1 and w = 0, frame 4 the reverse.
    const float c = std::cos(static_cast<float>(e % 8) * kPi / 4);
    const float q = std::max(c, 0.0f), w = std::max(-c, 0.0f);
    const float cycle = static_cast<float>(e % 32) * 0.03125f;
    out.matrix = kGreyscale;
    auto& h = out.hit;
    switch (in.effectType) {
        case 3: {
            // t and u swap between 0 and 1 each frame while i steps through 0, 0.5 and 1, so the
            // whole pattern repeats every 6 frames.
            const float t = static_cast<float>(e % 2), u = 1 - t, i = static_cast<float>(e % 3) * 0.5f;
            out.matrix = kIdentity;
            h = {Float4{t, t, t, alpha}, Float4{u, u, u, 0}, Float4{0, i, 1, 1}, Float4{0, 0, 0, 0}};
            break;
        }
        case 5:
            h = {Float4{q, q, q, alpha}, Float4{w, w, w, 0}, Float4{0, 0, 0, 0.75f},
                 Float4{0.1f, 0.1f, 0.1f, static_cast<float>(e % 16) * 0.03125f}};
            break;
        case 6:
            // Rises by a sixteenth per frame until alpha caps it. With a long timer, frame 10
            // gives 0.625 and from frame 11 on it holds at two thirds.
            h = {Float4{1, 1, 1, std::min(static_cast<float>(std::min(e, 16)) * 0.0625f, alpha)}, Float4{0, 0, 0, 0},
                 Float4{0, 0, 1, 1}, Float4{0, 0, 0, 0}};
            break;
        case 2:
            h = {Float4{q, q, q, alpha}, Float4{0, w, 0, alpha}, Float4{0, 1, 0, 1}, Float4{0, 1, 0, cycle}};
            break;
        case 1:
            h = {Float4{q, q, q, alpha}, Float4{w, w, 0, alpha}, Float4{1, 0, 0, 0.75f}, Float4{1, 0.5f, 0, cycle}};
            break;
        // Type 7 counts as fire in ChooseFighterPass but has no case of its own, so it takes these
        // colours.
        default:
            h = {Float4{q, q, q, alpha}, Float4{w, w, 0, alpha}, Float4{1, 0, 1, 0.75f}, Float4{1, 0, 1, cycle}};
            break;
    }
}

// Binds effect texture index to the stage; index -1 leaves the stage alone.
void BindEffectTexture(vorlin::platform::DeviceBase& device, uint32_t stage, int index, const PlayerClut& clut) {
    if (index < 0) return;
    // The indices in use are 0 for the hit effect, 1 and 2 for styles, 3 for the aura and 4 for
    // dark smoke. Each must yield a texture, since the result is dereferenced.
    const vorlin::platform::TexturePtr texture = clut.GetEffectTexture(index);
    device.BindTexture(stage, *texture);
}

}  // namespace

// ---- Colour operations ----

Float4 operator+(const Float4& a, const Float4& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }
Float4 operator-(const Float4& a, const Float4& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; }
Float4 operator*(const Float4& a, const Float4& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]}; }
Float4 operator*(const Float4& a, float scale) { return {a[0] * scale, a[1] * scale, a[2] * scale, a[3] * scale}; }
void ScreenBlend(const Float4& a, Float4& into) { into = a + into - a * into; }

bool FighterDarkFlag::IsSet() { return darkSmokeDrawn; }
void FighterDarkFlag::Set(bool dark) { darkSmokeDrawn = dark; }

// ---- The standard draw set ----

FighterDrawSet::FighterDrawSet() {
    DrawMethodFactory& methods = DrawMethodFactory::Instance();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const SlotDecl& decl = kSlotDecls[slot];
        // This test must come before the target is read, because the row without a method has a
        // null target as well.
        if (!decl.method) continue;
        if (*decl.target == '\0') {
            methods_[slot] = methods.GetDrawMethod(decl.method);
        } else {
            const int32_t target = NamedRTFactory::Instance().FindIndex(decl.target);
            // A negative index from the lookup falls back to target 0.
            methods_[slot] = methods.GetDrawMethodForTarget(decl.method, std::max(target, 0));
        }
    }
    SceneManager& scenes = SceneManager::Instance();
    // The lookup is done once and the pointers are kept, so they must stay valid as long as this
    // set is used. SetLightColours skips null entries.
    for (size_t i = 0; i < lights_.size(); ++i) lights_[i] = scenes.FindShaderFloat4(kLightNames[i]);
}

// Types 8 to 10 yield kEmpty here unless ChooseFighterPass has first rewritten them. A colour
// modifier of exactly 1 or -1 still takes the plain methods; type 3 with -1.5 takes kLightHsv + 2.
DrawMethod* FighterDrawSet::Select(float colourModify, int32_t type, uint32_t imageKind) const {
    if (type == 0) return Method(imageKind == kPaletteImageKind ? kInBattle : kFullColour);
    if (type < 1 || type > 4) return Method(kEmpty);
    const int offset = type - 1;
    return Method(static_cast<Slot>((std::fabs(colourModify) > 1.0f ? kLightHsv : kLight) + offset));
}

void FighterDrawSet::SetLightColours(vorlin::platform::DeviceBase& device) const {
    for (size_t i = 0; i < lights_.size(); ++i)
        if (lights_[i]) lights_[i]->SetPixelShaderConstants(device, kLightRegister + static_cast<uint32_t>(i));
    // The flag is read at the moment of upload, so it must hold its value for this draw before the
    // call.
    const float dark = FighterDarkFlag::IsSet() ? 1.0f : 0.0f;
    const Float4 flag = {dark, dark, dark, dark};
    device.SetPixelShaderVectors(kDarkRegister, flag.data(), 1);
}

// ---- The body's passes ----

FighterPassChoice ChooseFighterPass(const FighterDrawState& state, int32_t type, uint32_t imageKind,
                                    int32_t passCounter) {
    const bool alternative = state.hasController && state.alternative;
    const bool hdActive = state.hasController && state.hdActive;
    const FighterPassChoice none{FighterPass::kNone, type, false};
    // The standard choice draws in pass 0 alone, so layers without special passes are not drawn
    // again in later ones.
    const FighterPassChoice standard{passCounter == 0 ? FighterPass::kStandard : FighterPass::kNone, type, false};

    // The layer's type decides whether the passes apply.
    switch (type) {
        case 0:
            if ((state.fighter == 25 && imageKind == 2) ||
                ((state.fighter == 0 || state.fighter == 3) && alternative && imageKind == kPaletteImageKind))
                return none;
            break;
        case 2:
        case 3:
            if (state.fighter == 3 && alternative && imageKind == 2) return none;
            return standard;
        case 8:
        case 9:
        case 10:
            if (!alternative) return standard;
            // Types 8, 9 and 10 become 0, 3 and 2 and go on to the pass switch, whose drawing
            // results carry the new type. The image checks of those types above are not applied to
            // them.
            type = type == 8 ? 0 : type == 9 ? 3 : 2;
            break;
        default: return standard;
    }

    switch (passCounter) {
        case 0: {
            if (imageKind != kPaletteImageKind) return {FighterPass::kStandard, type, false};
            FighterPass pass = FighterPass::kStandard;
            const bool fire = state.effectTimerRunning && state.effectType >= 1 && state.effectType <= 7 &&
                              state.effectType != 4;
            const bool redSkin = std::find(std::begin(kRedSkinFighters), std::end(kRedSkinFighters), state.fighter) !=
                                 std::end(kRedSkinFighters);
            // The order is the priority: fire hides red skin, and kCCModeBase needs style level 0.
            // A fighter outside the red skin list with a non-zero level therefore stays standard.
            if (fire) pass = FighterPass::kFireDamage;
            else if (state.hasController && state.styleLevel != 0 && redSkin) pass = FighterPass::kRedSkin;
            else if (state.hasController && state.styleLevel == 0 && (hdActive || state.lidCount != 0 || state.flashRunning))
                pass = FighterPass::kCCModeBase;
            return {pass, type, true};
        }
        case 1: return {hdActive ? FighterPass::kCCModeAlter : FighterPass::kNone, type, true};
        case 2:
            if (state.fighter == kDarkSmokeFighterA) return {FighterPass::kDarkSmokeA, type, false};
            if (state.fighter == kDarkSmokeFighterB) return {FighterPass::kDarkSmokeClut, type, false};
            return none;
        default: return none;
    }
}

// ---- Shading ----

FighterShading ComputeFighterShading(const FighterShadingInput& in) {
    FighterShading out;
    if (in.flashCountdown > 0) {
        // Brightness steps with the countdown: 36 gives 1, 35 gives 0, 34 a third and 33 two
        // thirds, each then scaled by the linear fade t.
        const float k = 1 - static_cast<float>(in.flashCountdown % kFlashFlicker) / 3;
        const float t = static_cast<float>(in.flashCountdown) / kFlashFrames;
        out.flash = {in.flashColour[0] * k * t, in.flashColour[1] * k * t, in.flashColour[2] * k * t, 0};
    }
    // Must follow the flash above, because the styles of fighters 2 and 26 change the flash
    // already in place.
    if (in.styleLevel != 0) FillStyle(in, out);
    if (in.hdActive) {
        const float g = in.hdRatio;
        if (g > 0.4f) ScreenBlend({0, 0.125f, 0.125f, 0}, out.flash);
        else if (g > 0.2f) out.flash = {0.125f, 0.125f, 0, 0};
        else if (g > 0) ScreenBlend({0.125f, 0, 0, 0}, out.flash);
    }
    if (in.lidCount != 0) {
        out.auraTexture = 3;
        // The count limits the ramp as well as the age, so the aura fades in by age and out as the
        // count runs down. A count of 3 gives 0.1 however old it is.
        const int32_t ramp = std::min({in.lidCount, in.lidAge, static_cast<int32_t>(kRampFrames)});
        out.aura = {0, -static_cast<float>(in.lidAge % 256) / 256, 0, static_cast<float>(ramp) / kRampFrames};
    }
    if (in.burning) FillHitEffect(in, out);
    return out;
}

void ApplyFighterShading(vorlin::platform::DeviceBase& device, const FighterShading& shading, const PlayerClut& clut) {
    BindEffectTexture(device, kStyleStage, shading.styleTexture, clut);
    BindEffectTexture(device, kAuraStage, shading.auraTexture, clut);
    // Written even when no style was filled, so values from the previous body do not linger. The
    // four vectors are read in one run from style[0].
    device.SetPixelShaderVectors(kStyleRegister, shading.style[0].data(), 4);
    const std::array<Float4, 2> flashAndAura = {shading.flash, shading.aura};
    device.SetPixelShaderVectors(kFlashRegister, flashAndAura[0].data(), 2);
    // Without a hit effect its stage, matrix and registers keep whatever they held.
    if (!shading.hitEffect) return;
    BindEffectTexture(device, kHitEffectStage, shading.hitTexture, clut);
    device.SetPixelShaderMatrices(kMatrixRegister, shading.matrix.data(), 1);
    device.SetPixelShaderVectors(kHitEffectRegister, shading.hit[0].data(), 4);
}

// Reuses the style stage and the first light register, so what pass 0 put there is gone afterwards
// and the next lit body must upload its lights again.
void ApplyDarkSmoke(vorlin::platform::DeviceBase& device, int32_t frameCounter, const PlayerClut& clut) {
    BindEffectTexture(device, kStyleStage, 4, clut);
    // The scroll wraps every 128 frames and the last component is 1 for one frame in 64. Frame 192
    // gives 0.5 and 1.
    const Float4 scroll = {0, static_cast<float>(frameCounter % 128) / 128, 0.5f, frameCounter % 64 == 0 ? 1.0f : 0.0f};
    device.SetPixelShaderVectors(kLightRegister, scroll.data(), 1);
}


void PrepareFighterBodyDraw(vorlin::platform::DeviceBase& device, const FighterDrawSet& set,
                            const FighterShadingInput& input, bool lit, int32_t pass, int32_t frameCounter,
                            const PlayerClut& clut) {
    if (pass == 2) {
        ApplyDarkSmoke(device, frameCounter, clut);
        return;
    }
    // Pass 1 uploads nothing and draws with the registers that pass 0 left, so pass 0 must come
    // first.
    if (pass != 0) return;
    const bool darkSmoke = DarkSmokeFighter(input.fighter);
    // Cleared before the light upload, so a dark smoke fighter's own body does not get the dark
    // constant.
    if (darkSmoke) FighterDarkFlag::Set(false);
    if (lit) set.SetLightColours(device);
    ApplyFighterShading(device, ComputeFighterShading(input), clut);
    // Set only after the upload, for the draws that follow. The next other fighter's lit body
    // still uploads 1, then clears the flag here.
    FighterDarkFlag::Set(darkSmoke);
}

}  // namespace application
