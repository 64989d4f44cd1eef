// An object's palettised sprite drawn through the draw-order table by the device layer on OpenGL
// offscreen: the image's indices look up the object's palette texture, bound at stage 3, and the
// sprite lands where the object's position, the world matrix and the view place it.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/platform/device_impl_local.h"
#include "../fighter_fixture.h"
#include "gfx/image.h"
#include "../offscreen_fixture.h"

namespace fighter_test {
namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 16;
constexpr uint8_t kIndex = 3;
constexpr uint32_t kPaletteSide = 16;
constexpr uint32_t kEngineFormatA8R8G8B8 = 1;
constexpr uint32_t kSamplerPointClamp = 0x22200;

using gravnor_test::kSpriteElements;

// The object's matrix in vc[0..3], the view in vc[4..7] (row vectors).
constexpr std::string_view kVertexShader = R"(#version 330 core
uniform vec4 vc[256];
in vec4 iPosition;
in vec4 iTexCoord0;
in vec4 iTexCoord1;
out vec2 uv;
void main() {
    vec4 p = iPosition.x * vc[0] + iPosition.y * vc[1] + vc[3];
    gl_Position = p.x * vc[4] + p.y * vc[5] + p.z * vc[6] + p.w * vc[7];
    uv = (iTexCoord1.xy + iTexCoord0.xy / 128.0) / iTexCoord0.z;
}
)";

// The index in s0 picks an entry of the 16-entry palette row in s3.
constexpr std::string_view kPalettePixelShader = R"(#version 330 core
uniform vec4 pc[224];
uniform sampler2D s0;
uniform sampler2D s3;
in vec2 uv;
out vec4 oC0;
void main() {
    float index = texture(s0, uv).r * 255.0;
    oC0 = vec4(texture(s3, vec2((index + 0.5) / 16.0, 0.5)).rgb, 1.0);
}
)";

// A hook that binds the test's shaders before each draw.
class ShaderHook final : public RecordingHook {
public:
    void PrepareDraw(AnimObj&, vorlin::VrDevice& device, application::DrawMethod*, int32_t) override {
        device.Platform()->BindVertexShader(*vertex);
        device.Platform()->BindPixelShader(*pixel);
        ++prepared;
    }
    int prepared = 0;
    vorlin::platform::ShaderPtr vertex, pixel;
};

class AnimObjImageTest : public OffscreenDrawTest {
protected:
    std::pair<int, int> Surface() const override { return {kWidth, kHeight}; }
};

TEST_F(AnimObjImageTest, APalettisedSpriteTakesItsColoursFromTheObjectsPalette) {
    AnimObjBankPtr bank = LoadSpriteOfIndex("test/palette", kIndex);
    ASSERT_EQ(bank->GetStatus(), application::kLoadReady);

    auto& platform = static_cast<vorlin::platform::DeviceImpl&>(*device_->Platform());
    auto hook = vorlin::VrMakeRef<ShaderHook>();
    hook->vertex = platform.CreateVertexShader(kVertexShader.data(), kVertexShader.size(), std::begin(kSpriteElements),
                                               std::end(kSpriteElements));
    hook->pixel = platform.CreatePixelShader(kPalettePixelShader.data(), kPalettePixelShader.size());
    ASSERT_FALSE(hook->vertex->IsNull());
    ASSERT_FALSE(hook->pixel->IsNull());

    // Every palette entry dark green but the image's index: B, G, R, A in memory.
    vorlin::platform::TexturePtr palette =
        platform.CreateDynamicTexture(kPaletteSide, kPaletteSide, kEngineFormatA8R8G8B8, kSamplerPointClamp, true);
    palette->Lock();
    const vorlin::platform::LockedLevel level = palette->GetLockedLevel(0);
    ASSERT_NE(level.data, nullptr);
    for (uint32_t y = 0; y < kPaletteSide; ++y)
        for (uint32_t x = 0; x < kPaletteSide; ++x) {
            const uint8_t entry[4] = {0x00, x == kIndex ? uint8_t{0x40} : uint8_t{0x30},
                                      x == kIndex ? uint8_t{0xE0} : uint8_t{0}, 0xFF};
            std::memcpy(static_cast<uint8_t*>(level.data) + y * level.pitch + x * 4, entry, 4);
        }
    palette->Unlock();

    AnimObjListPtr list = bank->CreateObject(hook, "", false);
    AnimObj* object = list->Front();
    object->ChangeAction(1, false);
    object->SetClutTexture(palette);
    object->SetPosition({4, -2, 0});  // sprite pixels, y up
    // Sprite pixels to clip space with the screen's top-left corner at the origin.
    object->SetView(vorlin::VrMakeRef<application::SceneShaderMatrix>(
        application::ShaderMatrixValue{2.0f / kWidth, 0, 0, 0, 0, 2.0f / kHeight, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1}));
    list->Update();
    for (int frame = 0; frame < 100000 && object->Proxy().IsAlive(); ++frame) {
        auto set = bank->GetTexTable();
        if (set->GetFillStatus() == application::pcsdata_detail::kFillDone) break;
        application::Renderer::Instance().RenderFrame();
    }

    // The table's screen layer, drawn into the back buffer that is read back.
    application::DrawOrderTable table;
    list->Draw(table);
    platform.BeginScene();
    platform.Clear({0xFF000000, 1.0f, 0, vorlin::kClearColour});
    table.DrawLayer(*device_, 0);
    platform.EndScene();
    EXPECT_EQ(hook->prepared, 1);
    gfx::Image picture;
    ASSERT_EQ(platform.GetNativeDevice().ReadSurface(platform.GetNativeDevice().GetBackBuffer(), &picture),
              gfx::Result::kOk);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool inside = x >= 4 && x < 12 && y >= 2 && y < 10;
            const uint32_t expected = inside ? 0xFFE04000u : 0xFF000000u;
            EXPECT_EQ(picture.At(x, y) | 0xFF000000u, expected) << x << ", " << y;
        }
}

}  // namespace
}  // namespace fighter_test
