// Fighter draw set-up: the passes a fighter body's layer gets, the shading registers of flashes,
// HD glow, aura, style and hit effects, and the dark flag handed from a dark-smoke fighter to the
// lights of the draws after it.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/renderer.h"
#include "fake_platform_device.h"
#include "fighter/objects/fighter_draw.h"
#include "fighter/objects/player_clut.h"

namespace fighter_test {
namespace {

using application::ChooseFighterPass;
using application::ComputeFighterShading;
using application::FighterDrawState;
using application::FighterPass;
using application::FighterShadingInput;
using application::Float4;

// Kind values passed to ChooseFighterPass; the table below also uses a bare 2 as a kind.
constexpr uint32_t kPalette = 1;
constexpr uint32_t kFullColour = 0;

// The passes a layer gets: the choices until the counter stops advancing.
std::vector<FighterPass> Passes(const FighterDrawState& state, int32_t type, uint32_t kind) {
    // The pass is stored before advance is tested, so the choice that ends the loop still counts.
    // A kNone choice adds nothing but may still advance. The bound of 8 ends the loop even if
    // advance never turns false, so such a bug shows as a wrong list and not as a hang.
    std::vector<FighterPass> passes;
    for (int32_t counter = 0; counter < 8; ++counter) {
        const application::FighterPassChoice choice = ChooseFighterPass(state, type, kind, counter);
        if (choice.pass != FighterPass::kNone) passes.push_back(choice.pass);
        if (!choice.advance) break;
    }
    return passes;
}

TEST(FighterPassTest, PaletteLayersGetTheSpecialPassesOfTheirState) {
    // Each state differs from the plain one in a few fields, so a changed pass list can be traced
    // to them. Fields left out take their defaults.
    FighterDrawState hd{.fighter = 5, .hasController = true, .hdActive = true};
    FighterDrawState plain{.fighter = 5, .hasController = true};
    FighterDrawState burning{.fighter = 5, .hasController = true, .effectTimerRunning = true, .effectType = 1};
    // Copied from burning so that the effect type alone differs: type 1 gives the fire pass, type
    // 4 the standard one.
    FighterDrawState frozen = burning;
    frozen.effectType = 4;
    FighterDrawState styled{.fighter = 13, .hasController = true, .styleLevel = 2};
    FighterDrawState styledOther{.fighter = 5, .hasController = true, .styleLevel = 2};
    FighterDrawState darkSmoke{.fighter = 26, .hasController = true, .hdActive = true};
    FighterDrawState lid{.fighter = 5, .hasController = true, .lidCount = 3};
    // Both HD and a lid count are set here, yet the expected result is one standard pass: without
    // a controller neither has a say.
    FighterDrawState noController{.fighter = 5, .hdActive = true, .lidCount = 3};
    FighterDrawState alternative{.fighter = 3, .hasController = true, .alternative = true};

    using P = FighterPass;
    struct Case {
        const char* name;
        FighterDrawState state;
        int32_t type;
        uint32_t kind;
        std::vector<FighterPass> passes;
    };
    // An empty list means that the layer is not drawn at all. The order of the passes matters too,
    // since whole vectors are compared.
    const Case cases[] = {
        {"HD draws twice", hd, 0, kPalette, {P::kCCModeBase, P::kCCModeAlter}},
        {"full colour once", hd, 0, kFullColour, {P::kStandard}},
        {"plain", plain, 0, kPalette, {P::kStandard}},
        {"burning", burning, 0, kPalette, {P::kFireDamage}},
        {"effect type 4 never burns", frozen, 0, kPalette, {P::kStandard}},
        {"style of a red-skin fighter", styled, 0, kPalette, {P::kRedSkin}},
        {"style of another fighter", styledOther, 0, kPalette, {P::kStandard}},
        {"dark smoke adds a third pass", darkSmoke, 0, kPalette,
         {P::kCCModeBase, P::kCCModeAlter, P::kDarkSmokeClut}},
        {"a lid shows the aura", lid, 0, kPalette, {P::kCCModeBase}},
        {"no controller: no HD", noController, 0, kPalette, {P::kStandard}},
        {"alternative 3 hides its palette body", alternative, 0, kPalette, {}},
        {"alternative 3 hides kind 2 of type 2", alternative, 2, 2, {}},
        {"type 9 of the alternative counts as 3", alternative, 9, kPalette, {P::kStandard}},
        {"type 8 without the alternative", plain, 8, kPalette, {P::kStandard}},
        {"effects have one pass", hd, 1, kPalette, {P::kStandard}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.passes, Passes(c.state, c.type, c.kind)) << c.name;
    // Passes drops the type that the choice carries, so the remapping is checked directly: 9
    // becomes 3 under the alternative, while 8 stays 8 without it.
    EXPECT_EQ(3, ChooseFighterPass(alternative, 9, kPalette, 0).type);
    EXPECT_EQ(8, ChooseFighterPass(plain, 8, kPalette, 0).type);
}

TEST(FighterShadingTest, FlashesFlickerAndFadeAndTheHDGlowFollowsTheRatio) {
    FighterShadingInput input{.fighter = 5, .flashCountdown = 36, .flashColour = {1, 0.5f, 0, 0}};
    EXPECT_EQ((Float4{1, 0.5f, 0, 0}), ComputeFighterShading(input).flash);  // a multiple of 4: full
    input.flashCountdown = 35;                                               // 35 mod 4 = 3: nothing
    EXPECT_EQ((Float4{0, 0, 0, 0}), ComputeFighterShading(input).flash);
    // 18 mod 4 = 2 halves the flash on top of the fade, so red is 1 * 1/2 * 1/3. A third has no
    // exact float, hence the tolerance.
    input.flashCountdown = 18;  // half-way, k = 1/3
    EXPECT_NEAR(0.5f / 3, ComputeFighterShading(input).flash[0], 1e-6);

    // Assigning a whole new input also resets the flash countdown and colour, so the next two
    // results are the glow alone. The ratios 0.4 and 0.41 lie on either side of a colour change,
    // and 0.4 itself still belongs to the lower band.
    input = {.fighter = 5, .hdActive = true, .hdRatio = 0.4f};
    EXPECT_EQ((Float4{0.125f, 0.125f, 0, 0}), ComputeFighterShading(input).flash);
    input.hdRatio = 0.41f;
    EXPECT_EQ((Float4{0, 0.125f, 0.125f, 0}), ComputeFighterShading(input).flash);
    // At this ratio the glow is 0.125 in red only. Screened with the full flash it gives 0.5 +
    // 0.125 - 0.5 * 0.125 = 0.5625.
    input.hdRatio = 0.1f;
    input.flashCountdown = 36;
    input.flashColour = {0.5f, 0, 0, 0};
    EXPECT_EQ((Float4{0.5625f, 0, 0, 0}), ComputeFighterShading(input).flash);  // screen-blended
    // HD is still active, but a ratio of 0 adds no glow, so the flash comes through unchanged.
    input.hdRatio = 0;
    EXPECT_EQ((Float4{0.5f, 0, 0, 0}), ComputeFighterShading(input).flash);
}

TEST(FighterShadingTest, TheAuraStyleAndHitEffectsFillTheirRegisters) {
    // The age wraps at 256: 300 leaves 44, which gives the offset -44/256. A count of 40 gives
    // full strength; the device test below gets 0.5 from 20.
    FighterShadingInput lid{.fighter = 5, .lidCount = 40, .lidAge = 300};
    application::FighterShading shading = ComputeFighterShading(lid);
    EXPECT_EQ(3, shading.auraTexture);
    EXPECT_EQ((Float4{0, -44.0f / 256, 0, 1}), shading.aura);

    // A countdown of 36 would show at full strength on fighter 5, so the zero flash below comes
    // from the fighter and not from the flicker.
    FighterShadingInput style{.fighter = 26, .flashCountdown = 36, .flashColour = {1, 1, 1, 0}, .styleLevel = 1};
    shading = ComputeFighterShading(style);
    EXPECT_EQ(1, shading.styleTexture);
    EXPECT_EQ((Float4{0, 0, 0, 0.4f}), shading.style[1]);
    EXPECT_EQ((Float4{0, 0, 0, 0}), shading.flash);  // no flash shows on fighter 26
    style.burning = true;
    EXPECT_EQ(-1, ComputeFighterShading(style).styleTexture);  // not while burning

    FighterShadingInput level{.fighter = 13, .styleLevel = 9, .styleAge = 6};
    EXPECT_EQ((Float4{0.25f, 0.25f, 1, 0.6f}), ComputeFighterShading(level).style[0]);  // half-way to level 6

    FighterShadingInput fire{.fighter = 5, .burning = true, .effectType = 1, .effectTimer = 60, .effectElapsed = 32};
    shading = ComputeFighterShading(fire);
    EXPECT_TRUE(shading.hitEffect);
    EXPECT_EQ(0, shading.hitTexture);
    EXPECT_EQ((Float4{1, 1, 1, 32.0f / 48}), shading.hit[0]);  // cos(0) = 1
    EXPECT_EQ((Float4{0, 0, 0, 32.0f / 48}), shading.hit[1]);
    EXPECT_EQ((Float4{1, 0.5f, 0, 0}), shading.hit[3]);  // 32 mod 32
    // 0.587 is the usual green weight of luma, found in the first row's second column.
    EXPECT_FLOAT_EQ(0.587f, shading.matrix[1]);  // greyscale
    fire.effectType = 3;
    // Element 5 is the second diagonal entry of a matrix four wide; greyscale would not hold 1
    // there.
    EXPECT_EQ(1.0f, ComputeFighterShading(fire).matrix[5]);  // identity
    EXPECT_FALSE(ComputeFighterShading(lid).hitEffect);
}

// A fake device that keeps the pixel-shader registers written.
class RegisterDevice final : public gravnor_test::FakePlatformDevice {
public:
    void SetPixelShaderVectors(uint32_t first, const float* data, uint32_t count) override {
        // A later write replaces an earlier one, so the map shows the state after the latest draw.
        for (uint32_t i = 0; i < count; ++i) registers[first + i] = {data[4 * i], data[4 * i + 1], data[4 * i + 2], data[4 * i + 3]};
    }
    void SetPixelShaderMatrices(uint32_t first, const float* data, uint32_t count) override {
        // A matrix takes four registers: two matrices from register 10 fill 10 to 17.
        SetPixelShaderVectors(first, data, 4 * count);
    }
    std::map<uint32_t, Float4> registers;
};

TEST(FighterShadingTest, ADarkSmokeFighterDarkensTheLightsOfLaterDraws) {
    auto [front, device] = gravnor_test::MakeFakeDevice<RegisterDevice>();
    ASSERT_NE(nullptr, device);
    application::PlayerClut clut(application::Renderer::Instance());
    const application::FighterDrawSet set;
    // The flag is static and outlives a test, so it is cleared here and again at the end;
    // otherwise one test's dark fighter could reach another's lights.
    application::FighterDarkFlag::Set(false);

    // The order inside the call matters: the lights read the flag left by the draw before, and
    // then the flag is set for this fighter.
    application::PrepareFighterBodyDraw(*device, set, {.fighter = 26}, true, 0, 0, clut);
    EXPECT_EQ((Float4{0, 0, 0, 0}), device->registers[19]);  // its own draw sees no dark fighter before it
    EXPECT_TRUE(application::FighterDarkFlag::IsSet());
    // Register 19 now shows the flag raised by fighter 26. Register 33 holds the aura: age 15
    // gives -15/256 and 20 lids give half strength.
    application::PrepareFighterBodyDraw(*device, set, {.fighter = 5, .lidCount = 20, .lidAge = 15}, true, 0, 0, clut);
    EXPECT_EQ((Float4{1, 1, 1, 1}), device->registers[19]);
    EXPECT_EQ((Float4{0, -15.0f / 256, 0, 0.5f}), device->registers[33]);
    // Looked up with count because operator[] would insert a zero entry for a register never
    // written.
    EXPECT_EQ(0u, device->registers.count(44));  // no hit block without the fire-damage method
    EXPECT_FALSE(application::FighterDarkFlag::IsSet());  // the last body drawn was not dark

    application::PrepareFighterBodyDraw(*device, set, {.fighter = 25}, false, 2, 64, clut);
    EXPECT_EQ((Float4{0, 0.5f, 0.5f, 1}), device->registers[16]);
    application::PrepareFighterBodyDraw(*device, set, {.fighter = 25}, false, 0, 0, clut);
    EXPECT_TRUE(application::FighterDarkFlag::IsSet());
    application::FighterDarkFlag::Set(false);
}

// Each channel becomes a + b - a * b: 0.5 with 0.5 gives 0.75, 0 gives 0.5, and 1 stays 1, so
// inputs from 0 to 1 cannot overflow. The source's fourth value is 0, which leaves 0.25 as it was.
TEST(FighterColourTest, ScreenBlendLightensTowardsWhite) {
    Float4 into = {0.5f, 0, 1, 0.25f};
    application::ScreenBlend({0.5f, 0.5f, 0.5f, 0}, into);
    EXPECT_EQ((Float4{0.75f, 0.5f, 1, 0.25f}), into);
}

}  // namespace
}  // namespace fighter_test
