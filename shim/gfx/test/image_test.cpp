// Drawing on OpenGL offscreen, read back and compared with the expected pixels.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "gl_fixture.h"

namespace gfx::testing {
namespace {

// Texels of the 2 x 2 test texture: translucent red, opaque green / clear blue, quarter white.
constexpr uint32_t kTexels[4] = {0x80FF0000u, 0xFF00FF00u, 0x000000FFu, 0x40FFFFFFu};

void EnableAlphaBlending(Device& device) {
    device.SetRenderState(RenderState::kAlphaBlendEnable, 1);
    device.SetRenderState(RenderState::kSrcBlend, static_cast<uint32_t>(BlendFactor::kSrcAlpha));
    device.SetRenderState(RenderState::kDestBlend, static_cast<uint32_t>(BlendFactor::kInvSrcAlpha));
}

class ImageTest : public GlDeviceTest {
protected:
    // The default target with the quad bound, positions fixed in the shaders or by the driver's
    // clip control.
    void OpenWithQuad(bool inShaders) {
        SystemOptions options;
        options.fix_positions_in_shaders = inShaders;
        Open(128, 64, options);
        BindQuad();
    }
};

// Four render targets at once and then the back buffer: clear, alpha-blended textured quads, read
// back. Checks orientation (texel row 0 at the top), blending, each target's own output, and that
// a quad covering half the back buffer leaves the other half as cleared.
TEST_F(ImageTest, BlendedQuadsIntoFourTargetsAndTheBackBuffer) {
    BindQuad();
    TexturePtr texture = MakeTexture(kTexels);
    TexturePtr targets[4];
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(device->CreateTexture(32, 32, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, &targets[i]),
                  Result::kOk);
        ASSERT_EQ(device->SetRenderTarget(i, targets[i]->GetSurfaceLevel(0)), Result::kOk);
    }
    const uint32_t clear = 0xFF0000FFu;
    ASSERT_EQ(device->Clear(kClearTarget, clear, 1.0f, 0), Result::kOk);
    float tint[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    device->SetPixelShaderConstants(0, tint, 1);
    EnableAlphaBlending(*device);
    device->SetTexture(0, texture);
    PlaceQuad(1, 1, 0, 0);
    ASSERT_EQ(device->BeginScene(), Result::kOk);
    ASSERT_EQ(device->DrawPrimitive(Primitive::kTriangleStrip, 0, 2), Result::kOk);

    auto variant = [](int target, uint32_t t) {
        uint32_t a = t & 0xFF000000u, r = (t >> 16) & 255, g = (t >> 8) & 255, b = t & 255;
        switch (target) {
            case 1:
                return a | g << 16 | b << 8 | r;
            case 2:
                return a | r << 16 | ((g + 1) / 2) << 8;
            case 3:
                return a | (255 - r) << 16 | (255 - g) << 8 | (255 - b);
            default:
                return t;
        }
    };
    const int probes[4][2] = {{8, 8}, {24, 8}, {8, 24}, {24, 24}};
    for (int i = 0; i < 4; ++i) {
        Image image = Read(targets[i]->GetSurfaceLevel(0));
        ASSERT_EQ(image.width, 32);
        for (int p = 0; p < 4; ++p)
            EXPECT_TRUE(PixelNear(image.At(probes[p][0], probes[p][1]), BlendOver(variant(i, kTexels[p]), clear)))
                << "target " << i << " probe " << p;
    }

    // The back buffer: render target 0 again, the others unbound; quad over the left half.
    ASSERT_EQ(device->SetRenderTarget(0, device->GetBackBuffer()), Result::kOk);
    for (int i = 1; i < 4; ++i) device->SetRenderTarget(i, nullptr);
    const uint32_t grey = 0xFF404040u;
    ASSERT_EQ(device->Clear(kClearTarget, grey, 1.0f, 0), Result::kOk);
    PlaceQuad(0.5f, 1, -0.5f, 0);
    ASSERT_EQ(device->DrawPrimitive(Primitive::kTriangleStrip, 0, 2), Result::kOk);
    ASSERT_EQ(device->EndScene(), Result::kOk);
    Image back = Read(device->GetBackBuffer());
    ASSERT_EQ(back.width, 128);
    ASSERT_EQ(back.height, 64);
    const int back_probes[4][2] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
    for (int p = 0; p < 4; ++p)
        EXPECT_TRUE(PixelNear(back.At(back_probes[p][0], back_probes[p][1]) | 0xFF000000u,
                              BlendOver(kTexels[p], grey) | 0xFF000000u))
            << "probe " << p;
    EXPECT_TRUE(PixelNear(back.At(100, 32), grey));
    EXPECT_EQ(device->Present(), Result::kOk);
}

// Pixel centres sit on integer coordinates: a quad from clip -1 to 1 covers every pixel and a
// quad spanning [0, 64) pixels covers exactly the left half.
// A surface copy is exact and top row first; it refuses surfaces of another size.
TEST_F(ImageTest, SurfaceCopiesAreExactAndKeepTheirRowOrder) {
    TexturePtr target, small;
    ASSERT_EQ(device->CreateTexture(128, 64, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, &target),
              Result::kOk);
    ASSERT_EQ(device->CreateTexture(32, 32, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, &small),
              Result::kOk);
    SurfacePtr surface = target->GetSurfaceLevel(0);
    ASSERT_EQ(device->SetRenderTarget(0, surface), Result::kOk);
    ASSERT_EQ(device->Clear(kClearTarget, 0x80204060u, 1.0f, 0), Result::kOk);
    device->SetScissorRect({0, 0, 128, 16});
    device->SetRenderState(RenderState::kScissorTestEnable, 1);
    ASSERT_EQ(device->Clear(kClearTarget, 0xFFFF0000u, 1.0f, 0), Result::kOk);  // the top 16 rows

    SurfacePtr back = device->GetBackBuffer();
    ASSERT_EQ(device->CopySurface(surface, back), Result::kOk);
    Image image = Read(back);
    EXPECT_EQ(image.At(5, 3), 0xFFFF0000u);
    EXPECT_EQ(image.At(100, 40), 0xFF204060u);  // the back buffer has no alpha
    EXPECT_EQ(device->CopySurface(small->GetSurfaceLevel(0), back), Result::kInvalidCall);
    EXPECT_EQ(device->CopySurface(surface, surface), Result::kInvalidCall);
}

// Both ways of taking the engine's conventions (the driver's clip control, or a fix in every
// vertex shader) place edges, facing and depth alike.
TEST_F(ImageTest, QuadEdgesFallOnPixelBoundaries) {
    for (bool inShaders : {false, true}) {
        OpenWithQuad(inShaders);
        TexturePtr white = MakeTexture({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
        device->SetTexture(0, white);
        SurfacePtr depth;
        ASSERT_EQ(device->CreateDepthStencilSurface(128, 64, Format::kD16, &depth), Result::kOk);
        device->SetDepthStencilSurface(depth);
        device->Clear(kClearTarget | kClearDepth, 0xFF000000u, 1.0f, 0);
        device->SetRenderState(RenderState::kDepthEnable, 1);
        device->SetRenderState(RenderState::kDepthFunc, static_cast<uint32_t>(Compare::kLess));
        PlaceQuad(0.5f, 1, -0.5f, 0, 0.25f);  // the left half, near
        device->BeginScene();
        device->DrawPrimitive(Primitive::kTriangleStrip, 0, 2);
        PlaceQuad(1, 1, 0, 0, 0.75f);  // the whole target, far: hidden where the near quad is
        device->SetTexture(0, MakeTexture({0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu}));
        device->DrawPrimitive(Primitive::kTriangleStrip, 0, 2);
        device->EndScene();
        Image back = Read(device->GetBackBuffer());
        for (int y : {0, 63}) {
            EXPECT_TRUE(PixelNear(back.At(0, y), 0xFFFFFFFFu, 0)) << "in shaders " << inShaders;
            EXPECT_TRUE(PixelNear(back.At(63, y), 0xFFFFFFFFu, 0)) << "in shaders " << inShaders;
            EXPECT_TRUE(PixelNear(back.At(64, y), 0xFF0000FFu, 0)) << "in shaders " << inShaders;
        }
    }
}

// Pixel centres sit on integer coordinates: across a target 128 pixels wide, a linearly filtered
// texture of two texels (black, white) is sampled at u = x / 128, so pixel 32 meets the black
// texel's centre and pixel 96 the white one's, exactly; both ways of fixing positions agree.
TEST_F(ImageTest, PixelCentresSitOnIntegerCoordinates) {
    for (bool inShaders : {false, true}) {
        OpenWithQuad(inShaders);
        device->SetTexture(0, MakeTexture({0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu}));
        device->SetSamplerState(0, SamplerState::kMagFilter, static_cast<uint32_t>(TextureFilter::kLinear));
        device->SetSamplerState(0, SamplerState::kMinFilter, static_cast<uint32_t>(TextureFilter::kLinear));
        device->SetSamplerState(0, SamplerState::kAddressU, static_cast<uint32_t>(TextureAddress::kClamp));
        device->SetSamplerState(0, SamplerState::kAddressV, static_cast<uint32_t>(TextureAddress::kClamp));
        device->Clear(kClearTarget, 0xFF0000FFu, 1.0f, 0);
        PlaceQuad(1, 1, 0, 0);
        device->BeginScene();
        device->DrawPrimitive(Primitive::kTriangleStrip, 0, 2);
        device->EndScene();
        Image back = Read(device->GetBackBuffer());
        EXPECT_TRUE(PixelNear(back.At(32, 10), 0xFF000000u, 0)) << "in shaders " << inShaders;
        EXPECT_TRUE(PixelNear(back.At(96, 10), 0xFFFFFFFFu, 0)) << "in shaders " << inShaders;
        EXPECT_TRUE(PixelNear(back.At(64, 10), 0xFF808080u, 1)) << "in shaders " << inShaders;
    }
}

// Viewport and scissor rectangles count rows from the top; a clear covers the viewport only and,
// with the scissor test on, only its intersection with the scissor rectangle.
TEST_F(ImageTest, ClearsFollowViewportAndScissorFromTheTop) {
    device->Clear(kClearTarget, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(device->SetViewport({0, 0, 128, 16, 0.0f, 1.0f}), Result::kOk);
    device->Clear(kClearTarget, 0xFFFF0000u, 1.0f, 0);
    ASSERT_EQ(device->SetViewport({0, 32, 128, 32, 0.0f, 1.0f}), Result::kOk);
    device->SetScissorRect({96, 0, 128, 64});
    device->SetRenderState(RenderState::kScissorTestEnable, 1);
    device->Clear(kClearTarget, 0xFF00FF00u, 1.0f, 0);
    Image back = Read(device->GetBackBuffer());
    EXPECT_TRUE(PixelNear(back.At(5, 5), 0xFFFF0000u, 0));
    EXPECT_TRUE(PixelNear(back.At(5, 20), 0xFF000000u, 0));
    EXPECT_TRUE(PixelNear(back.At(5, 50), 0xFF000000u, 0));
    EXPECT_TRUE(PixelNear(back.At(100, 50), 0xFF00FF00u, 0));
    EXPECT_TRUE(PixelNear(back.At(100, 20), 0xFF000000u, 0));
}

// A 16-bit depth surface clears and tests depth; stencil cannot be cleared on it.
TEST_F(ImageTest, SixteenBitDepthClearsAndTests) {
    BindQuad();
    SurfacePtr depth;
    ASSERT_EQ(device->CreateDepthStencilSurface(128, 64, Format::kD16, &depth), Result::kOk);
    device->SetDepthStencilSurface(depth);
    EXPECT_EQ(device->Clear(kClearTarget | kClearDepth | kClearStencil, 0, 1.0f, 0), Result::kInvalidCall);
    ASSERT_EQ(device->Clear(kClearTarget | kClearDepth, 0xFF000000u, 0.25f, 0), Result::kOk);
    device->SetTexture(0, MakeTexture({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
    device->SetRenderState(RenderState::kDepthEnable, 1);
    device->SetRenderState(RenderState::kDepthFunc, static_cast<uint32_t>(Compare::kLess));
    device->BeginScene();
    PlaceQuad(0.5f, 1, -0.5f, 0, 0.5f);  // behind the cleared depth: hidden
    device->DrawPrimitive(Primitive::kTriangleStrip, 0, 2);
    PlaceQuad(0.5f, 1, 0.5f, 0, 0.125f);  // in front: shown
    device->DrawPrimitive(Primitive::kTriangleStrip, 0, 2);
    device->EndScene();
    Image back = Read(device->GetBackBuffer());
    EXPECT_TRUE(PixelNear(back.At(32, 32), 0xFF000000u, 0));
    EXPECT_TRUE(PixelNear(back.At(96, 32), 0xFFFFFFFFu, 0));
}

// Each texture format reads back as its conventions say: luminance as grey with alpha 1, alpha
// alone as black, X8R8G8B8 with alpha 1, A8B8G8R8 with red in the low byte.
TEST_F(ImageTest, TextureFormatsSampleAsTheirChannelsSay) {
    BindQuad();
    TexturePtr target;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, &target),
              Result::kOk);
    ASSERT_EQ(device->SetRenderTarget(0, target->GetSurfaceLevel(0)), Result::kOk);
    struct Case {
        Format format;
        uint32_t texel;  // the texel's bytes in memory, low byte first
        uint32_t expected;
    };
    const Case cases[] = {
        {Format::kL8, 0x60, 0xFF606060u},
        {Format::kA8, 0x60, 0x60000000u},
        {Format::kA8R8G8B8, 0x80112233u, 0x80112233u},
        {Format::kX8R8G8B8, 0x00112233u, 0xFF112233u},
        {Format::kA8B8G8R8, 0x80112233u, 0x80332211u},
    };
    device->BeginScene();
    PlaceQuad(1, 1, 0, 0);
    for (const Case& c : cases) {
        TexturePtr texture;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, c.format, Pool::kManaged, &texture), Result::kOk);
        LockedRect locked;
        ASSERT_EQ(texture->Lock(0, &locked), Result::kOk);
        const int bytes = DescribeFormat(c.format).block_bytes;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) std::memcpy(locked.bits + y * locked.pitch + x * bytes, &c.texel, bytes);
        texture->Unlock(0);
        device->SetTexture(0, texture);
        device->DrawPrimitive(Primitive::kTriangleStrip, 0, 2);
        EXPECT_TRUE(PixelNear(Read(target->GetSurfaceLevel(0)).At(4, 4), c.expected)) << DescribeFormat(c.format).name;
    }
    device->EndScene();
}

// The alpha test, which the core profile lacks, discards in the pixel shader: with "greater than
// 128" only the opaque texel is drawn; switching the test off draws them all again.
TEST_F(ImageTest, AlphaTestDiscardsFragments) {
    BindQuad();
    device->SetTexture(0, MakeTexture(kTexels));
    device->SetRenderState(RenderState::kAlphaTestEnable, 1);
    device->SetRenderState(RenderState::kAlphaFunc, static_cast<uint32_t>(Compare::kGreater));
    device->SetRenderState(RenderState::kAlphaRef, 0x80);
    device->Clear(kClearTarget, 0xFF000000u, 1.0f, 0);
    PlaceQuad(0.5f, 1, -0.5f, 0);
    device->BeginScene();
    device->DrawPrimitive(Primitive::kTriangleStrip, 0, 2);
    device->SetRenderState(RenderState::kAlphaTestEnable, 0);
    PlaceQuad(0.5f, 1, 0.5f, 0);
    device->DrawPrimitive(Primitive::kTriangleStrip, 0, 2);
    device->EndScene();
    Image back = Read(device->GetBackBuffer());
    EXPECT_TRUE(PixelNear(back.At(16, 16), 0xFF000000u, 0));  // alpha 0x80 is not greater than 0x80
    EXPECT_TRUE(PixelNear(back.At(48, 16), 0xFF00FF00u, 0));
    EXPECT_TRUE(PixelNear(back.At(16, 48), 0xFF000000u, 0));
    EXPECT_TRUE(PixelNear(back.At(80, 16), 0xFFFF0000u, 0));  // test off: the red texel is drawn
}

// An opaque texture passed straight through under source-alpha blending: the device draws it
// without blending, and the pixels are those the driver blends when it cannot tell (the same
// texel through a shader it does not take as a plain pass-through), to the bit, filtered and
// scaled up. A texture with one translucent texel is still blended over what lies beneath.
TEST_F(ImageTest, OpaqueTexturesDrawTheSamePixelsWithoutBlending) {
    BindQuad();
    constexpr const char* kPassing = R"(#version 330 core
uniform sampler2D s0;
in vec2 uv;
out vec4 oC0;
void main() { oC0 = texture(s0, uv); }
)";
    constexpr const char* kSameButBlended = R"(#version 330 core
uniform sampler2D s0;
in vec2 uv;
out vec4 oC0;
void main() { vec4 t = texture(s0, uv); oC0 = t; }
)";
    PixelShaderPtr passing, blended;
    ASSERT_EQ(device->CreatePixelShader(kPassing, &passing), Result::kOk);
    ASSERT_EQ(device->CreatePixelShader(kSameButBlended, &blended), Result::kOk);
    constexpr int kSide = 16;
    auto makeTexture = [&](uint32_t translucentTexel) {
        TexturePtr texture;
        EXPECT_EQ(device->CreateTexture(kSide, kSide, 1, 0, Format::kA8R8G8B8, Pool::kManaged, &texture), Result::kOk);
        LockedRect locked;
        EXPECT_EQ(texture->Lock(0, &locked), Result::kOk);
        for (int y = 0; y < kSide; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(locked.bits + y * locked.pitch);
            for (int x = 0; x < kSide; ++x)
                row[x] = 0xFF000000u | static_cast<uint32_t>(x * 17) << 16 | static_cast<uint32_t>(y * 13) << 8 |
                         static_cast<uint32_t>((x * y * 7) & 255);
        }
        if (translucentTexel) reinterpret_cast<uint32_t*>(locked.bits)[0] = translucentTexel;
        EXPECT_EQ(texture->Unlock(0), Result::kOk);
        return texture;
    };
    auto draw = [&](const PixelShaderPtr& shader, const TexturePtr& texture) {
        device->Clear(kClearTarget, 0x80406020u, 1.0f, 0);
        device->SetPixelShader(shader);
        device->SetTexture(0, texture);
        device->SetSamplerState(0, SamplerState::kMagFilter, static_cast<uint32_t>(TextureFilter::kLinear));
        device->SetSamplerState(0, SamplerState::kAddressU, static_cast<uint32_t>(TextureAddress::kClamp));
        device->SetSamplerState(0, SamplerState::kAddressV, static_cast<uint32_t>(TextureAddress::kClamp));
        EnableAlphaBlending(*device);
        PlaceQuad(0.75f, 0.75f, 0.1f, -0.1f);
        device->BeginScene();
        device->DrawPrimitive(Primitive::kTriangleStrip, 0, 2);
        device->EndScene();
        return Read(device->GetBackBuffer());
    };

    const TexturePtr opaque = makeTexture(0);
    const Image unblended = draw(passing, opaque), reference = draw(blended, opaque);
    EXPECT_EQ(unblended.pixels, reference.pixels);

    // The clear texel is the quad's top-left one (pixels 22 to 28 across, 11 to 14 down): the
    // clear shows through it.
    const Image translucent = draw(passing, makeTexture(0x00FFFFFFu));
    EXPECT_EQ(translucent.pixels, draw(blended, makeTexture(0x00FFFFFFu)).pixels);
    EXPECT_TRUE(PixelNear(translucent.At(25, 12) | 0xFF000000u, 0xFF406020u, 8));
}

// Shader text that does not compile is refused with the compiler's message; shaders that compile
// but do not fit together refuse the draw.
TEST_F(ImageTest, BadShadersAreRefused) {
    PixelShaderPtr shader;
    std::string log;
    EXPECT_EQ(
        device->CreatePixelShader("#version 330 core\nout vec4 oC0;\nvoid main() { oC0 = nonsense; }\n", &shader, &log),
        Result::kInvalidCall);
    EXPECT_EQ(shader, nullptr);
    EXPECT_NE(log.find("nonsense"), std::string::npos) << log;

    BindQuad();
    // The vertex shader declares vc as vec4[256]: a uniform of one name must have one type.
    ASSERT_EQ(device->CreatePixelShader("#version 330 core\nuniform vec2 vc[4];\nout vec4 oC0;\n"
                                        "void main() { oC0 = vec4(vc[0], 0.0, 1.0); }\n",
                                        &shader, &log),
              Result::kOk);
    device->SetPixelShader(shader);
    device->SetTexture(0, MakeTexture(kTexels));
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitive(Primitive::kTriangleStrip, 0, 2), Result::kInvalidCall);
    EXPECT_EQ(device->DrawPrimitive(Primitive::kTriangleStrip, 0, 2), Result::kInvalidCall);
    device->SetPixelShader(quad_ps);
    EXPECT_EQ(device->DrawPrimitive(Primitive::kTriangleStrip, 0, 2), Result::kOk);
    device->EndScene();
}

// Block-compressed pages draw the same with the driver's decoder, with the stand-in's own, and with
// the one chosen for this driver.
TEST_F(ImageTest, CompressedTexturesDrawAlikeWithAndWithoutDriverSupport) {
    // DXT5: alpha end points 255 and 0 with index 1 (alpha 0) in the left half; colour end points
    // red and blue with index 0 (red) in the top rows and index 1 (blue) in the bottom rows.
    const uint8_t block[16] = {255,  0,    0x09, 0x90, 0x00, 0x09, 0x90, 0x00,
                               0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x55, 0x55};
    constexpr BlockDecoding kDecodings[] = {BlockDecoding::kDriver, BlockDecoding::kStandIn, BlockDecoding::kAuto};
    Image images[std::size(kDecodings)];
    for (size_t d = 0; d < std::size(kDecodings); ++d) {
        SystemOptions options;
        options.block_decoding = kDecodings[d];
        Open(4, 4, options);
        if (kDecodings[d] != BlockDecoding::kAuto) {
            EXPECT_EQ(device->GetCaps().compressed_textures_native, kDecodings[d] == BlockDecoding::kDriver);
        }
        BindQuad();
        TexturePtr texture;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, Format::kDxt5, Pool::kManaged, &texture), Result::kOk);
        LockedRect locked;
        ASSERT_EQ(texture->Lock(0, &locked), Result::kOk);
        EXPECT_EQ(locked.pitch, 16);
        std::memcpy(locked.bits, block, sizeof(block));
        texture->Unlock(0);
        device->SetTexture(0, texture);
        EnableAlphaBlending(*device);
        device->Clear(kClearTarget, 0xFFFFFFFFu, 1.0f, 0);
        PlaceQuad(1, 1, 0, 0);
        device->BeginScene();
        device->DrawPrimitive(Primitive::kTriangleStrip, 0, 2);
        device->EndScene();
        images[d] = Read(device->GetBackBuffer());
    }
    for (size_t d = 1; d < std::size(kDecodings); ++d)
        for (size_t i = 0; i < images[0].pixels.size(); ++i)
            EXPECT_TRUE(PixelNear(images[0].pixels[i], images[d].pixels[i])) << "decoding " << d << ", pixel " << i;
    EXPECT_TRUE(PixelNear(images[1].At(3, 0), 0xFFFF0000u, 0));
    EXPECT_TRUE(PixelNear(images[1].At(3, 3), 0xFF0000FFu, 0));
    EXPECT_TRUE(PixelNear(images[1].At(0, 0), 0xFFFFFFFFu, 0));  // alpha 0: the white clear shows
}

// A PNG of 300 x 200 becomes a texture of the image's own size whose texels are the image's.
TEST_F(ImageTest, PngImageBecomesATextureOfItsOwnSize) {
    Image source;
    source.width = 300;
    source.height = 200;
    source.pixels.resize(300 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            source.pixels[y * 300 + x] =
                0xFF000000u | static_cast<uint32_t>(x % 256) << 16 | static_cast<uint32_t>(y) << 8 | 0x33;
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodePng(source, &png));
    TexturePtr texture;
    ImageInfo info;
    ASSERT_EQ(device->CreateTextureFromFileInMemory(png, Pool::kManaged, &texture, &info), Result::kOk);
    EXPECT_EQ(texture->width(), 300);
    EXPECT_EQ(texture->height(), 200);
    EXPECT_EQ(texture->levels(), 1);
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.height, 200);
    EXPECT_EQ(texture->format(), Format::kA8R8G8B8);  // the encoder writes an alpha channel
    LockedRect locked;
    ASSERT_EQ(texture->Lock(0, &locked), Result::kOk);
    EXPECT_EQ(locked.pitch, 1200);
    uint32_t texel;
    std::memcpy(&texel, locked.bits + 150 * locked.pitch + 260 * 4, 4);
    EXPECT_EQ(texel, source.At(260, 150));
    texture->Unlock(0);

    png.resize(png.size() / 2);  // a cut-off file is refused, never half-loaded
    EXPECT_EQ(device->CreateTextureFromFileInMemory(png, Pool::kManaged, &texture), Result::kInvalidCall);
    EXPECT_EQ(texture, nullptr);
}

// The screenshot is the back buffer as a PNG file that reads back the same.
TEST_F(ImageTest, ScreenshotWritesTheBackBuffer) {
    device->Clear(kClearTarget, 0xFF102030u, 1.0f, 0);
    device->SetViewport({0, 0, 64, 32, 0.0f, 1.0f});
    device->Clear(kClearTarget, 0xFFC08040u, 1.0f, 0);
    std::string path = ::testing::TempDir() + "gfx_screenshot.png";
    ASSERT_EQ(device->SaveScreenshot(path), Result::kOk);
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    DecodedImage decoded;
    ASSERT_TRUE(DecodePng(bytes, &decoded, nullptr));
    EXPECT_EQ(decoded.image.width, 128);
    EXPECT_EQ(decoded.image.height, 64);
    EXPECT_EQ(decoded.image.At(10, 10), 0xFFC08040u);
    EXPECT_EQ(decoded.image.At(100, 50), 0xFF102030u);
    std::filesystem::remove(path);
}

// Windows, devices and their objects may outlive the system that made them.
TEST_F(ImageTest, DeviceAndObjectsOutliveTheSystem) {
    BindQuad();
    system.reset();
    device->Clear(kClearTarget, 0xFF336699u, 1.0f, 0);
    EXPECT_TRUE(PixelNear(Read(device->GetBackBuffer()).At(3, 3), 0xFF336699u, 0));
    window.reset();
    device.reset();
    EXPECT_EQ(quad_buffer->size(), 64u);
}

}  // namespace
}  // namespace gfx::testing
