// Fighter draw set-up: the standard draw methods and battle light colours that every fighter,
// projectile and shared effect object draws with, the choice of draw method and passes for an
// image layer of a fighter's body, and the pixel-shader constants and textures set before each
// draw: colour flashes, HD glow, the gauge-lid aura, fighter-specific style shading, the hit-effect
// shading of fire, green fire and electric damage, and the dark-smoke pass.
//
// Pixel-shader registers (each four floats): 16 to 18 the diffuse, ambient and specular light, 19
// the dark flag; 24 to 27 the style block; 32 flash and glow, 33 the aura; 40 to 43 a colour
// matrix, 44 to 47 the hit-effect block. Texture stages: 3 the palette, 4 the style texture (or
// effect texture 4 for dark smoke), 5 effect texture 3 (aura), 6 effect texture 0 (hit effects).
#pragma once

#include <array>
#include <cstdint>

#include "scene/draw_method.h"
#include "scene/shader_param.h"

namespace application {

class PlayerClut;

using Float4 = std::array<float, 4>;

// Colour operations, component by component.
Float4 operator+(const Float4& a, const Float4& b);
Float4 operator-(const Float4& a, const Float4& b);
Float4 operator*(const Float4& a, const Float4& b);
Float4 operator*(const Float4& a, float scale);
// b := a + b - a x b.
void ScreenBlend(const Float4& a, Float4& into);

namespace fighter_draw {
inline constexpr uint32_t kLightRegister = 16;
inline constexpr uint32_t kDarkRegister = 19;
inline constexpr uint32_t kStyleRegister = 24;
inline constexpr uint32_t kFlashRegister = 32;
inline constexpr uint32_t kMatrixRegister = 40;
inline constexpr uint32_t kHitEffectRegister = 44;
inline constexpr uint32_t kPaletteStage = 3;
inline constexpr uint32_t kStyleStage = 4;
inline constexpr uint32_t kAuraStage = 5;
inline constexpr uint32_t kHitEffectStage = 6;
inline constexpr uint32_t kPaletteImageKind = 1;
inline constexpr int32_t kDarkSmokeFighterA = 25;
inline constexpr int32_t kDarkSmokeFighterB = 26;
}  // namespace fighter_draw

// Set after a dark-smoke fighter's body drew, cleared by the player port every input frame: the
// light set-up tells the shaders that a dark-smoke fighter was drawn earlier in the frame.
class FighterDarkFlag {
public:
    static bool IsSet();
    static void Set(bool dark);
};

// The standard draw methods and the three battle light colours.
class FighterDrawSet {
public:
    // The methods' names, in slot order; lfx and sfx slots draw into "battle_lfx1" / "battle_sfx1".
    enum Slot {
        kInBattle,
        kFullColour,
        kLight,
        kLightLfx,
        kSolid,
        kSolidSfx,
        kLightHsv,
        kLightHsvLfx,
        kSolidHsv,
        kSolidHsvSfx,
        kEmpty,
        kSlotCount
    };

    // Takes every method and light parameter from the factories (absent ones stay null).
    FighterDrawSet();

    // Type 0: the palette or full-colour method by image kind; types 1 to 4 the light, light on
    // lfx, solid and solid on sfx methods, their hue-modifying variants when |colourModify| > 1;
    // other types the empty slot.
    DrawMethod* Select(float colourModify, int32_t type, uint32_t imageKind) const;
    DrawMethod* Method(Slot slot) const { return methods_[slot].Get(); }
    // Registers 16 to 18 := the lights, register 19 := the dark flag.
    void SetLightColours(vorlin::platform::DeviceBase& device) const;

private:
    std::array<DrawMethodPtr, kSlotCount> methods_;
    std::array<ShaderParamPtr, 3> lights_;  // diffuse, ambient, specular
};

// What a fighter body's draw choice reads of its side.
struct FighterDrawState {
    int32_t fighter = 0;
    bool hasController = false;
    bool alternative = false;
    bool hdActive = false;
    uint32_t styleLevel = 0;  // as seen by the hook
    int32_t lidCount = 0;     // as seen by the hook
    bool flashRunning = false;
    bool effectTimerRunning = false;
    int32_t effectType = 0;
};

// The layer's method choice for one pass of a fighter's body.
enum class FighterPass {
    kNone,          // the layer is not drawn (or no further pass)
    kStandard,      // the standard choice for the type
    kFireDamage,    // "fighter_fire_damage"
    kRedSkin,       // "fighter_redskin"
    kCCModeBase,    // "fighter_ccmode_base"
    kCCModeAlter,   // "fighter_ccmode_alter"
    kDarkSmokeA,    // fighter 25's dark smoke
    kDarkSmokeClut  // "fighter_darksmoke_clut"
};

struct FighterPassChoice {
    FighterPass pass = FighterPass::kNone;
    int32_t type = 0;          // the type the standard choice uses
    bool advance = false;      // the pass counter moves on: the caller asks again
};

// The body's choice for (type, image kind, pass counter).
FighterPassChoice ChooseFighterPass(const FighterDrawState& state, int32_t type, uint32_t imageKind,
                                    int32_t passCounter);

// What the pass-0 shading reads of the fighter and its side.
struct FighterShadingInput {
    int32_t fighter = 0;
    bool burning = false;  // the current method is the fire-damage one
    int32_t flashCountdown = 0;
    Float4 flashColour{0, 0, 0, 0};
    uint32_t styleLevel = 0;
    int32_t styleAge = 0;
    int32_t styleTimer = 0;
    bool hdActive = false;
    float hdRatio = 0;  // value / display maximum
    int32_t lidCount = 0;
    int32_t lidAge = 0;
    int32_t effectType = 0;
    int32_t effectTimer = 0;
    int32_t effectElapsed = 0;
};

// The registers and effect-texture stages of one pass-0 draw; stage textures are effect texture
// numbers, -1 when the stage is left alone.
struct FighterShading {
    std::array<Float4, 4> style{};  // registers 24 to 27
    Float4 flash{};                 // 32
    Float4 aura{};                  // 33
    std::array<float, 16> matrix{}; // 40 to 43
    std::array<Float4, 4> hit{};    // 44 to 47
    bool hitEffect = false;         // the matrix and hit block are written
    int styleTexture = -1;
    int auraTexture = -1;
    int hitTexture = -1;
};

FighterShading ComputeFighterShading(const FighterShadingInput& input);
// Writes the shading's registers and binds its effect textures.
void ApplyFighterShading(vorlin::platform::DeviceBase& device, const FighterShading& shading, const PlayerClut& clut);
// The dark-smoke pass: stage 4 := effect texture 4, register 16 := the scroll of the frame.
void ApplyDarkSmoke(vorlin::platform::DeviceBase& device, int32_t frameCounter, const PlayerClut& clut);

// A fighter body's draw preparation for one pass. Pass 0: a dark-smoke fighter clears the dark
// flag first; the lights when the method is lit (the palette, fire-damage, red-skin or ccmode-base
// one), the shading; then the dark flag tells whether a dark-smoke fighter drew. Pass 2: the dark
// smoke. Pass 1: nothing.
void PrepareFighterBodyDraw(vorlin::platform::DeviceBase& device, const FighterDrawSet& set,
                            const FighterShadingInput& input, bool lit, int32_t pass, int32_t frameCounter,
                            const PlayerClut& clut);

}  // namespace application
