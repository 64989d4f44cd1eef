// A sprite cut by our writer from an image into a DXT5 texture, loaded, filled by its texture set's
// worker and drawn through the device layer on OpenGL offscreen: the picture read back matches
// the source image within block-compression error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "assets/pcs_file_data.h"
#include "base/png_codec.h"
#include "device_fixtures.h"
#include "engine_steps.h"
#include "gfx/image.h"
#include "pcs/pcs_manifest.h"
#include "pcs/pcs_writer.h"
#include "pcs_test_bytes.h"
#include "assets/pcs_sprite_draw_local.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;
using application::PCSFileData;
using application::Renderer;
using vorlin::VrRefCountablePtr;

constexpr int kWidth = 32;
constexpr int kHeight = 16;
constexpr int kSpriteWidth = 20;
constexpr int kSpriteHeight = 12;

using gravnor_test::kSpriteElements;

// Places the quad by the matrix in vc[0..3] (row vectors); a texture coordinate is the tile's
// corner plus u and v, in 128ths of a tile, over the tiles a page side.
constexpr std::string_view kSpriteVertexShader = R"(#version 330 core
uniform vec4 vc[256];
in vec4 iPosition;
in vec4 iTexCoord0;
in vec4 iTexCoord1;
out vec2 uv;
void main() {
    gl_Position = iPosition.x * vc[0] + iPosition.y * vc[1] + vc[3];
    uv = (iTexCoord1.xy + iTexCoord0.xy / 128.0) / iTexCoord0.z;
}
)";

// An opaque sprite with an empty (transparent) top-right cell of 8 x 8, so it takes five tiles.
std::vector<uint8_t> SpriteRgba() {
    std::vector<uint8_t> rgba(kSpriteWidth * kSpriteHeight * 4, 0);
    for (int y = 0; y < kSpriteHeight; ++y)
        for (int x = 0; x < kSpriteWidth; ++x) {
            if (x >= 16 && y < 8) continue;
            uint8_t* p = &rgba[(y * kSpriteWidth + x) * 4];
            p[0] = static_cast<uint8_t>(40 + x * 9), p[1] = static_cast<uint8_t>(200 - y * 12);
            p[2] = static_cast<uint8_t>(90 + x * 4 + y * 3), p[3] = 255;
        }
    return rgba;
}

class SpriteImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = gravnor_test::FreshTestFolder("pcs_sprite_image");
        auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
        ASSERT_NE(front->Platform(), nullptr);
        device_ = front.get();
        Renderer::Instance().SetDevice(std::move(front));
        application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRenderThreadStarted);
    }
    void TearDown() override {
        application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRendererShutdown);
        Renderer::Instance().RenderFrame();  // the texture set's posted release
        Renderer::Instance().SetDevice(nullptr);
        fs::remove_all(folder_);
    }

    // The container our writer makes from the sprite image and a manifest.
    std::string WriteSpriteContainer() {
        const std::vector<uint8_t> pixels = SpriteRgba();
        EXPECT_TRUE(vorlin::WritePngFile({uint32_t{kSpriteWidth}, uint32_t{kSpriteHeight}, vorlin::PngPixelFormat::kRgba, pixels.data(), {}},
                                         (folder_ / "spark.png").string()));
        std::ofstream(folder_ / "manifest.txt") << "texture fx DXT5 zip 16 2\nsprite fx spark.png\n";
        application::pcs_tools::ContainerSpec spec;
        std::string error;
        EXPECT_TRUE(application::pcs_tools::BuildFromManifest((folder_ / "manifest.txt").string(), spec, error))
            << error;
        return application::pcs_tools::WriteContainer(spec);
    }

    fs::path folder_;
    vorlin::VrDevice* device_ = nullptr;
};

TEST_F(SpriteImageTest, ASpriteDrawnOffscreenMatchesItsSourceImage) {
    const application::PcsParseResult parsed = pcs_test::Parse(WriteSpriteContainer());
    ASSERT_TRUE(parsed) << parsed.error;
    VrRefCountablePtr<PCSFileData> file(new PCSFileData(parsed.textures, parsed.images), vorlin::kAdoptRef);
    auto set = file->AcquireTextureSet();
    ASSERT_TRUE(gravnor_test::FramesUntil(
        "the texture set's fill", [&set] { return set->GetFillStatus() == application::pcsdata_detail::kFillDone; },
        [&set] { return "fill status " + std::to_string(set->GetFillStatus()); }));

    auto& platform = static_cast<vorlin::platform::DeviceImpl&>(*device_->Platform());
    vorlin::platform::ShaderPtr vertexShader = platform.CreateVertexShader(
        kSpriteVertexShader.data(), kSpriteVertexShader.size(), std::begin(kSpriteElements), std::end(kSpriteElements));
    // The stand-in's quad pixel shader writes the texel at uv to the target.
    vorlin::platform::ShaderPtr pixelShader =
        platform.CreatePixelShader(gravnor_test::kQuadPixelShader.data(), gravnor_test::kQuadPixelShader.size());
    ASSERT_FALSE(vertexShader->IsNull());
    ASSERT_FALSE(pixelShader->IsNull());

    // Sprite pixels (y downwards, so vertex y is negative) to clip space, its corner at the
    // screen's top-left.
    const vorlin::Matrix4 toClip = {{{2.0f / kWidth, 0, 0, 0}, {0, 2.0f / kHeight, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}}};
    platform.BeginScene();
    platform.Clear({0xFF000000, 1.0f, 0, vorlin::kClearColour});
    platform.SetVertexShaderMatrices(0, &toClip.m[0][0], 1);
    platform.BindVertexShader(*vertexShader);
    platform.BindPixelShader(*pixelShader);
    set->DrawImage(*device_, 0, toClip);
    platform.EndScene();
    gfx::Image picture;
    ASSERT_EQ(platform.GetNativeDevice().ReadSurface(platform.GetNativeDevice().GetBackBuffer(), &picture),
              gfx::Result::kOk);

    const std::vector<uint8_t> source = SpriteRgba();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint32_t expected = 0xFF000000;
            if (x < kSpriteWidth && y < kSpriteHeight) {
                const uint8_t* p = &source[(y * kSpriteWidth + x) * 4];
                if (p[3]) expected = 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
            }
            const uint32_t got = picture.At(x, y);
            for (int shift : {0, 8, 16}) {
                const int a = (got >> shift) & 255, b = (expected >> shift) & 255;
                ASSERT_NEAR(a, b, 24) << "pixel " << x << ", " << y << ": " << std::hex << got << " for " << expected;
            }
        }
}

}  // namespace
