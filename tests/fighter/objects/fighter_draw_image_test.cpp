// Palettised fighter sprites drawn offscreen with the demo's fighter shaders: a small sprite in
// two of the fighter's palettes and dimmed by the battle light, and the demo's fighter 0 as the
// build makes it, in its palettes and in a probe palette, probed pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "assets/data_files.h"
#include "base/png_codec.h"
#include "engine/platform/device_impl_local.h"
#include "fighter/objects/fighter_draw.h"
#include "fighter/objects/player_clut.h"
#include "../fighter_fixture.h"
#include "gfx/image.h"
#include "../offscreen_fixture.h"
#include "scene/draw_method.h"
#include "scene/named_render_target.h"
#include "sprite_gen/raster.h"

namespace fighter_test {
namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 16;
constexpr uint8_t kIndex = 3;
constexpr int32_t kFighter = 4;

std::string ShaderText(const std::string& name) {
    std::ifstream file(std::string(GRAVNOR_SHADERS) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A palette whose entry 3 is the colour and every other entry dark grey.
application::ClutImagePtr Palette(uint32_t colour) {
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            const uint32_t word = x == kIndex ? colour : 0xFF202020u;
            rgba.insert(rgba.end(), {uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word), uint8_t(word >> 24)});
        }
    std::vector<uint8_t> png;
    EXPECT_TRUE(vorlin::EncodePng({256, 3, vorlin::PngPixelFormat::kRgba, rgba.data(), {}}, png));
    return application::PlayerClut::DecodePalette(png);
}

// Binds the fighter shaders and the battle lights before each draw.
class FighterShaderHook final : public RecordingHook {
public:
    void PrepareDraw(AnimObj&, vorlin::VrDevice& device, application::DrawMethod*, int32_t) override {
        vorlin::platform::DeviceBase& platform = *device.Platform();
        platform.BindVertexShader(*vertex);
        platform.BindPixelShader(*pixel);
        const float lights[4][4] = {{diffuse, diffuse, diffuse, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
        platform.SetPixelShaderVectors(application::fighter_draw::kLightRegister, &lights[0][0], 4);
        if (shading) application::ApplyFighterShading(platform, *shading, *clut);
    }
    // The method given, when set; otherwise a method of the screen's layer.
    DrawMethodPtr SelectDrawMethod(AnimObj& object, int32_t selector, uint32_t kind, uint32_t format,
                                   int32_t& pass) override {
        if (method) return method;
        return RecordingHook::SelectDrawMethod(object, selector, kind, format, pass);
    }
    vorlin::platform::ShaderPtr vertex, pixel;
    DrawMethodPtr method;
    float diffuse = 1;
    // The shading registers of the draw, when set.
    std::optional<application::FighterShading> shading;
    const application::PlayerClut* clut = nullptr;
};

class FighterDrawImageTest : public OffscreenDrawTest {
protected:
    std::pair<int, int> Surface() const override { return {kWidth, kHeight}; }

    // A hook drawing with the shaders as the scene configuration declares them: "fighter" over
    // "p2u4u4".
    void MakeFighterHook(vorlin::VrRefCountablePtr<FighterShaderHook>& hook) {
        auto& platform = static_cast<vorlin::platform::DeviceImpl&>(*device_->Platform());
        std::vector<vorlin::VertexElement> elements;
        ASSERT_EQ("", application::ParseVertexDecl("p2u4u4", elements));
        hook = vorlin::VrMakeRef<FighterShaderHook>();
        const std::string vertexText = ShaderText("fighter.vso"), pixelText = ShaderText("fighter_in_battle.pso");
        hook->vertex = platform.CreateVertexShader(vertexText.data(), vertexText.size(), elements.data(),
                                                   elements.data() + elements.size());
        hook->pixel = platform.CreatePixelShader(pixelText.data(), pixelText.size());
        ASSERT_FALSE(hook->vertex->IsNull());
        ASSERT_FALSE(hook->pixel->IsNull());
    }

    // Draws the layer of the object's draw methods into the cleared back buffer and reads it back.
    gfx::Image Draw(AnimObjListPtr& list, uint32_t layer = 0) {
        auto& platform = static_cast<vorlin::platform::DeviceImpl&>(*device_->Platform());
        application::DrawOrderTable table;
        list->Draw(table);
        platform.BeginScene();
        platform.Clear({0xFF000000, 1.0f, 0, vorlin::kClearColour});
        table.DrawLayer(*device_, layer);
        platform.EndScene();
        return gravnor_test::ReadBackBuffer(*device_);
    }
};

// Whether two colours agree within one step per channel.
::testing::AssertionResult Near(uint32_t expected, uint32_t actual) {
    for (int shift : {0, 8, 16}) {
        const int a = (expected >> shift) & 0xFF, b = (actual >> shift) & 0xFF;
        if (std::abs(a - b) > 1)
            return ::testing::AssertionFailure() << std::hex << "expected " << expected << ", got " << actual;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(FighterDrawImageTest, TheSpriteTakesTheColoursOfThePaletteItIsGiven) {
    AnimObjBankPtr bank = LoadSpriteOfIndex("test/fighter", kIndex);
    ASSERT_EQ(bank->GetStatus(), application::kLoadReady);

    vorlin::VrRefCountablePtr<FighterShaderHook> hook;
    ASSERT_NO_FATAL_FAILURE(MakeFighterHook(hook));

    // The fighter's colours 0 and 1.
    application::PlayerClut clut(application::Renderer::Instance());
    std::vector<application::ClutImagePtr> primary(application::PlayerClut::kFighterCount * 10);
    primary[kFighter * 10 + 0] = Palette(0xFFE04000u);
    primary[kFighter * 10 + 1] = Palette(0xFF20C0A0u);
    clut.HandOver(std::move(primary), {}, {});

    AnimObjListPtr list = bank->CreateObject(hook, "", false);
    AnimObj* object = list->Front();
    object->ChangeAction(1, false);
    object->SetPosition({4, -2, 0});
    object->SetView(vorlin::VrMakeRef<application::SceneShaderMatrix>(
        application::ShaderMatrixValue{2.0f / kWidth, 0, 0, 0, 0, 2.0f / kHeight, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1}));
    list->Update();
    for (int frame = 0; frame < 100000; ++frame) {
        if (bank->GetTexTable()->GetFillStatus() == application::pcsdata_detail::kFillDone) break;
        application::Renderer::Instance().RenderFrame();
    }

    struct Case {
        int32_t colour;
        float diffuse;
        uint32_t inside;
    };
    for (const Case& c : {Case{0, 1.0f, 0xE04000u}, Case{1, 1.0f, 0x20C0A0u}, Case{1, 0.5f, 0x106050u}}) {
        object->SetClutTexture(clut.CreatePaletteTexture(c.colour, kFighter));
        hook->diffuse = c.diffuse;
        const gfx::Image picture = Draw(list);
        for (auto [x, y] : {std::pair{4, 2}, std::pair{11, 9}, std::pair{7, 5}})
            EXPECT_TRUE(Near(c.inside, picture.At(x, y))) << c.colour << " at " << x << ", " << y;
        for (auto [x, y] : {std::pair{3, 2}, std::pair{12, 9}, std::pair{7, 10}, std::pair{20, 5}})
            EXPECT_TRUE(Near(0, picture.At(x, y))) << c.colour << " outside at " << x << ", " << y;
    }
}

// The demo's fighter 0: its bank and palettes from the runtime data folder the build made.
class DemoFighterImageTest : public FighterDrawImageTest {
protected:
    static constexpr const char* kManifest = DEMO_FIGURES "/00.fig";
    // A named target's index and its engine pixel format (A8R8G8B8).
    static constexpr int32_t kProbeTarget = 1;
    static constexpr uint32_t kArgbFormat = 1;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(application::sprite_gen::ReadFigure(kManifest, figure_, error)) << error;
        FighterDrawImageTest::SetUp();
    }
    // One frame's canvas fills the back buffer.
    std::pair<int, int> Surface() const override { return {figure_.width, figure_.height}; }

    // A file of the runtime data folder, its mask removed.
    static std::string DataFile(const std::string& path) {
        std::ifstream file(std::string(GRAVNOR_DATA_DIR) + "/" + path, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        std::string text = bytes.str();
        application::UnmaskDataFile(path, reinterpret_cast<uint8_t*>(text.data()), text.size());
        return text;
    }

    application::sprite_gen::Figure figure_;
};

// Entry n of the probe palette reads back as red n, so a drawn pixel names its palette entry.
application::ClutImagePtr ProbePalette() {
    auto image = std::make_shared<application::ClutImage>();
    image->width = 256;
    image->height = 3;
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t n = 0; n < 256; ++n) image->argb.push_back(n == 0 ? 0u : 0xFF000000u | (n << 16));
    return image;
}

// Every pixel of the frame shows the entry the sprite generator drew there (so the palette image's
// texture coordinates land on the right texels, in the battle's program and the victory scene's
// alike), each palette colours it as it says, and the HD glow of the draw set-up screens it over
// the palette's colour.
TEST_F(DemoFighterImageTest, TheFighterDrawsItsFrameInEachOfItsPalettesAndGlows) {
    for (const char* file : {"fighter/00.lua", "fighter/00.pcs"}) opener_->Put(file, DataFile(file));
    AnimObjBankPtr bank = AnimObjBank::GetDeferred("fighter/00");
    SettleBank(*bank, kBankLoadFrames);
    ASSERT_EQ(bank->GetStatus(), application::kLoadReady);

    vorlin::VrRefCountablePtr<FighterShaderHook> hook;
    ASSERT_NO_FATAL_FAILURE(MakeFighterHook(hook));

    // Colours 0 and 1 as the build wrote them, and the probe as colour 2.
    std::vector<application::ClutImagePtr> primary(application::PlayerClut::kFighterCount * 10);
    for (int colour : {0, 1}) {
        const std::string png = DataFile("palette/0000_0" + std::to_string(colour) + ".png");
        primary[static_cast<size_t>(colour)] = application::PlayerClut::DecodePalette(
            {reinterpret_cast<const uint8_t*>(png.data()), png.size()});
        ASSERT_NE(primary[static_cast<size_t>(colour)], nullptr) << colour;
    }
    primary[2] = ProbePalette();
    const std::array<application::ClutImagePtr, 2> palettes = {primary[0], primary[1]};
    application::PlayerClut clut(application::Renderer::Instance());
    clut.HandOver(std::move(primary), {}, {});

    // The body's first action, its frame standing on the canvas's ground point.
    AnimObjListPtr list = bank->CreateObject(hook, "", false);
    AnimObj* body = list->Front();
    ASSERT_NE(body, nullptr);
    body->ChangeAction(1, false);
    const float w = static_cast<float>(figure_.width), h = static_cast<float>(figure_.height);
    body->SetView(vorlin::VrMakeRef<application::SceneShaderMatrix>(
        application::ShaderMatrixValue{2.0f / w, 0, 0, 0, 0, 2.0f / h, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1}));
    list->Update();
    // Half a pixel left and up, as the projections' half-pixel matrix moves sprites: the back
    // buffer's pixel centres then meet the page's texel centres.
    body->SetPosition({static_cast<float>(figure_.groundX) - 0.5f, 0.5f - static_cast<float>(figure_.groundY), 0});
    for (int frame = 0; frame < 100000; ++frame) {
        if (bank->GetTexTable()->GetFillStatus() == application::pcsdata_detail::kFillDone) break;
        application::Renderer::Instance().RenderFrame();
    }

    body->SetClutTexture(clut.CreatePaletteTexture(2, 0));
    const gfx::Image probe = Draw(list);
    const auto entryAt = [&](int x, int y) { return static_cast<int>((probe.At(x, y) >> 16) & 0xFF); };

    // The frame the body shows is one of the figure's frames, pixel for pixel.
    std::optional<size_t> shown;
    size_t drawn = 0;
    for (size_t f = 0; f < figure_.frames.size() && !shown; ++f) {
        const application::sprite_gen::Canvas canvas = application::sprite_gen::DrawFrame(figure_, figure_.frames[f].pose);
        bool same = true;
        drawn = 0;
        for (int y = 0; y < canvas.height && same; ++y)
            for (int x = 0; x < canvas.width && same; ++x) {
                const int entry = canvas.texels[static_cast<size_t>(y) * static_cast<size_t>(canvas.width) + static_cast<size_t>(x)];
                same = entryAt(x, y) == entry;
                drawn += entry != 0;
            }
        if (same) shown = f;
    }
    ASSERT_TRUE(shown) << "the drawn frame matches none of the figure's frames";
    EXPECT_GT(drawn, 1000u) << figure_.frames[*shown].name;

    // Drawn for a named target of the frame's size on a device whose draws take the half-texel
    // offset, the frame lands on the very same pixels: the half-pixel shift is the projection's
    // alone (here the position's), and the target's texel information moves nothing.
    application::NamedRTFactory& targets = application::NamedRTFactory::Instance();
    application::RenderTargetDecl decl;
    decl.name = "probe_target";
    decl.index = kProbeTarget;
    decl.width = static_cast<uint32_t>(figure_.width);
    decl.height = static_cast<uint32_t>(figure_.height);
    decl.surfaceCount = 1;
    decl.colourFormat = kArgbFormat;
    targets.DeclareRenderTarget(decl);
    targets.AttachDevice(device_, application::NamedRTFactory::kHalfTexelCapability);
    application::NamedRenderTargetPtr target = targets.GetRenderTarget(kProbeTarget);
    ASSERT_TRUE(target);
    ASSERT_NE(targets.GetTargetTexelInfo(kProbeTarget)[2], 0.0f) << "the target's texel information holds no offset";
    // The drawers take their methods as the action shows its frame: the same frame, started again
    // (and again once the screen's methods are back).
    hook->method = application::DrawMethod::MakeRTSelectOnly(kProbeTarget);
    body->ChangeAction(1, false);
    list->Update();
    const gfx::Image forTarget = Draw(list, kProbeTarget);
    hook->method.Reset();
    body->ChangeAction(1, false);
    list->Update();
    target.Reset();
    targets.AttachDevice(nullptr, 0);
    size_t moved = 0;
    for (int y = 0; y < figure_.height; ++y)
        for (int x = 0; x < figure_.width; ++x) moved += probe.At(x, y) != forTarget.At(x, y);
    EXPECT_EQ(moved, 0u) << "pixels that differ from the screen's draw";

    // The victory scene's palette program, unlit, reads the very texels the battle's does.
    const vorlin::platform::ShaderPtr battleProgram = hook->pixel;
    const std::string victoryText = ShaderText("fighter_with_clut.pso");
    hook->pixel = device_->Platform()->CreatePixelShader(victoryText.data(), victoryText.size());
    ASSERT_FALSE(hook->pixel->IsNull());
    const gfx::Image victoryProbe = Draw(list);
    size_t misread = 0;
    for (int y = 0; y < figure_.height; ++y)
        for (int x = 0; x < figure_.width; ++x) misread += !Near(probe.At(x, y), victoryProbe.At(x, y));
    EXPECT_EQ(misread, 0u);
    hook->pixel = battleProgram;

    // Each palette colours every drawn pixel with its own entry; the two palettes differ somewhere.
    std::array<gfx::Image, 2> pictures;
    for (int colour : {0, 1}) {
        body->SetClutTexture(clut.CreatePaletteTexture(colour, 0));
        pictures[static_cast<size_t>(colour)] = Draw(list);
    }
    size_t differing = 0, mismatched = 0;
    for (int y = 0; y < figure_.height; ++y)
        for (int x = 0; x < figure_.width; ++x) {
            const int entry = entryAt(x, y);
            if (entry == 0) continue;
            for (size_t k = 0; k < 2; ++k)
                if (!Near(palettes[k]->At(static_cast<uint32_t>(entry), 0), pictures[k].At(x, y))) ++mismatched;
            if (palettes[0]->At(static_cast<uint32_t>(entry), 0) != palettes[1]->At(static_cast<uint32_t>(entry), 0)) {
                ++differing;
                EXPECT_NE(pictures[0].At(x, y), pictures[1].At(x, y));
            }
        }
    EXPECT_EQ(mismatched, 0u);
    EXPECT_GT(differing, 100u);

    // An HD gauge at 30 % glows (0.125, 0.125, 0) in the HD method; without blending the pixel is
    // the palette colour screened with the glow.
    application::FighterShadingInput input;
    input.fighter = 0;
    input.hdActive = true;
    input.hdRatio = 0.3f;
    hook->shading = application::ComputeFighterShading(input);
    hook->clut = &clut;
    const std::string glowText = ShaderText("fighter_ccmode_base.pso");
    hook->pixel = device_->Platform()->CreatePixelShader(glowText.data(), glowText.size());
    ASSERT_FALSE(hook->pixel->IsNull());
    body->SetClutTexture(clut.CreatePaletteTexture(0, 0));
    const gfx::Image glowing = Draw(list);
    mismatched = 0;
    for (int y = 0; y < figure_.height; ++y)
        for (int x = 0; x < figure_.width; ++x) {
            const int entry = entryAt(x, y);
            if (entry == 0) continue;
            const uint32_t colour = palettes[0]->At(static_cast<uint32_t>(entry), 0);
            uint32_t expected = 0;
            for (int shift : {16, 8, 0}) {
                const float c = static_cast<float>((colour >> shift) & 0xFF) / 255, f = shift == 0 ? 0.0f : 0.125f;
                expected |= static_cast<uint32_t>(std::lround((c + f - c * f) * 255)) << shift;
            }
            if (!Near(expected, glowing.At(x, y))) ++mismatched;
        }
    EXPECT_EQ(mismatched, 0u);
}

// Every pixel program of the fighter draw methods compiles on the device.
TEST_F(FighterDrawImageTest, EveryFighterPixelProgramCompiles) {
    auto& platform = static_cast<vorlin::platform::DeviceImpl&>(*device_->Platform());
    for (const char* name : {"fighter_in_battle", "fighter_full_color", "fighter_ccmode_base", "fighter_ccmode_alter",
                             "fighter_redskin", "fighter_fire_damage", "fighter_darksmoke_clut", "fx_na",
                             "fx_na_modify_hsv", "fx_dark"}) {
        const std::string text = ShaderText(std::string(name) + ".pso");
        ASSERT_FALSE(text.empty()) << name;
        EXPECT_FALSE(platform.CreatePixelShader(text.data(), text.size())->IsNull()) << name;
    }
}

}  // namespace
}  // namespace fighter_test
