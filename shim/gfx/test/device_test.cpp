// The device on the recording back end: resources and locks, state translation, viewport and
// clears, render targets, and the lost/reset cycle.
#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "gfx/gfx.h"
#include "messages.h"
#include "gfx/recording.h"

namespace gfx {
namespace {

// Both shaders are as small as a draw allows: iPosition is fed by the single position element that
// BindDrawing declares.
constexpr char kVertexText[] = "#version 330 core\nin vec4 iPosition;\nvoid main() { gl_Position = iPosition; }\n";
// The colour is a constant and no texture is sampled, so tests of other states do not depend on
// what is bound to the stages.
constexpr char kPixelText[] = "#version 330 core\nout vec4 oC0;\nvoid main() { oC0 = vec4(1.0); }\n";

using gfx::testing::Command;

// Gives each test its own system, window, device and call log on the recording back end. Tests
// change the device directly or through DrawWith and then check either the returned results or the
// calls and OpenGL state written to the log.
class RecordingDeviceTest : public ::testing::Test {
protected:
    // Default parameters name no back buffer size, so the device takes the 640 x 360 of the
    // window.
    void SetUp() override { Open(PresentParams{}); }

    // An ASSERT here only leaves Open, but gtest skips the test's body after a fatal failure
    // during SetUp, so tests may use device and log without checking them.
    void Open(const PresentParams& params) {
        SystemOptions options;
        options.backend = Backend::kRecording;
        system = System::Create(options, nullptr);
        ASSERT_TRUE(system);
        window = system->CreateWindow("test", 640, 360);
        ASSERT_EQ(system->CreateDevice(window, params, &device), Result::kOk);
        log = device->recording();
        ASSERT_NE(log, nullptr);
    }

    // Binds a vertex buffer of `vertices` float4 positions, its declaration and two shaders.
    void BindDrawing(uint32_t vertices = 6) {
        // One float4 at offset 0 of stream 0 takes 16 bytes, which is where the buffer size and
        // the stride below come from.
        VertexElement position{0, 0, DeclType::kFloat4, DeclUsage::kPosition, 0};
        // The default of 6 vertices gives 96 bytes, enough for two separate triangles. The range
        // checks in the draw tests count on this size, so a change here moves their limits.
        ASSERT_EQ(device->CreateVertexBuffer(16 * vertices, 0, Pool::kManaged, &buffer), Result::kOk);
        ASSERT_EQ(device->CreateVertexDeclaration({&position, 1}, &declaration), Result::kOk);
        ASSERT_EQ(device->CreateVertexShader(kVertexText, &vs), Result::kOk);
        ASSERT_EQ(device->CreatePixelShader(kPixelText, &ps), Result::kOk);
        // The bindings stay on the device after this returns; later draws in the test use them
        // until something replaces them.
        device->SetStreamSource(0, buffer, 0, 16);
        device->SetVertexDeclaration(declaration);
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
    }

    // The state a draw runs with after `setup`.
    GlState DrawWith(const std::function<void(Device&)>& setup) {
        // Whatever setup changes stays set on the device after the draw. Tests use that: a second
        // DrawWith starts from the states the first one left, and an empty setup draws with
        // everything unchanged.
        setup(*device);
        device->BeginScene();
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void
        // and this one returns the state.
        EXPECT_EQ(device->DrawPrimitive(Primitive::kTriangleList, 0, 1), Result::kOk);
        device->EndScene();
        // The state is copied out of the log, so it stays usable after later draws or a log reset.
        // When no draw was recorded, a default GlState comes back and the caller's checks fail
        // instead of reading a null pointer.
        const RecordedCall* draw = log->Last(RecordedOp::kDraw);
        return draw ? draw->state : GlState{};
    }

    // Members are destroyed in reverse order of declaration: shaders, declaration and buffer go
    // first, then the device, its window and the system. Keep new resources below the device so
    // that they are released before it.
    std::unique_ptr<System> system;
    WindowPtr window;
    DevicePtr device;
    // Not owned: the device hands it out, so it must not be used once the device is gone.
    RecordingLog* log = nullptr;
    VertexBufferPtr buffer;
    VertexDeclarationPtr declaration;
    VertexShaderPtr vs;
    PixelShaderPtr ps;
};

// ---- Textures and locks ---------------------------------------------------------------------

TEST_F(RecordingDeviceTest, TextureChainsAndLockPitches) {
    // Asking for 0 levels makes the whole chain down to 1 x 1. Level 3 is 16 >> 3 = 2 wide and 8
    // >> 3 = 1 high.
    TexturePtr dxt;
    ASSERT_EQ(device->CreateTexture(16, 8, 0, 0, Format::kDxt1, Pool::kManaged, &dxt), Result::kOk);
    EXPECT_EQ(dxt->levels(), 5);  // 16x8, 8x4, 4x2, 2x1, 1x1
    EXPECT_EQ(dxt->width(3), 2);
    EXPECT_EQ(dxt->height(3), 1);
    LockedRect level0, level3;
    ASSERT_EQ(dxt->Lock(0, &level0), Result::kOk);
    // Locks are kept per level: level 3 can be locked while level 0 still is, and only a second
    // lock of the same level is refused.
    ASSERT_EQ(dxt->Lock(3, &level3), Result::kOk);
    // The pitch of a compressed level counts rows of 4 x 4 blocks, at 8 bytes a block for DXT1.
    // Level 0 has 16 / 4 = 4 blocks, so 32 bytes; level 3 is only 2 wide but still takes one whole
    // block, so 8 bytes.
    EXPECT_EQ(level0.pitch, 32);
    EXPECT_EQ(level3.pitch, 8);
    EXPECT_EQ(dxt->Lock(0, &level0), Result::kInvalidCall);  // already locked
    EXPECT_EQ(dxt->Lock(5, &level0), Result::kInvalidCall);  // no such level
    // Emptied here so that the count below covers the unlocks alone.
    log->Reset();
    EXPECT_EQ(dxt->Unlock(3), Result::kOk);
    EXPECT_EQ(dxt->Unlock(3), Result::kInvalidCall);
    ASSERT_EQ(log->Count(RecordedOp::kUploadTexture), 1);
    // For an upload, `first` holds the level. The refused second unlock sent nothing, so there is
    // one upload, and level 0 is still locked and not sent.
    EXPECT_EQ(log->Last(RecordedOp::kUploadTexture)->first, 3);

    TexturePtr l8;
    ASSERT_EQ(device->CreateTexture(5, 3, 1, 0, Format::kL8, Pool::kManaged, &l8), Result::kOk);
    ASSERT_EQ(l8->Lock(0, &level0), Result::kOk);
    // Five texels of one byte give a pitch of 5: rows are packed, with no rounding up to 4 bytes.
    EXPECT_EQ(level0.pitch, 5);
}

// Creation has two kinds of refusal: kInvalidCall for arguments that contradict each other, and
// kNotAvailable for a format that cannot serve the usage. The second half covers which textures
// can be locked, and with which flags.
TEST_F(RecordingDeviceTest, TextureCreationAndLockRules) {
    struct Case {
        const char* what;
        int width, height;
        uint32_t usage;
        Format format;
        Pool pool;
        Result expected;
    };
    // Each refused row has one thing wrong with it, so a failure points at a single rule. The last
    // row shows that a render target passes when the pool and the format are both right.
    const Case cases[] = {
        {"compressed size not a multiple of 4", 6, 8, 0, Format::kDxt5, Pool::kManaged, Result::kInvalidCall},
        {"depth format as a texture", 8, 8, 0, Format::kD16, Pool::kManaged, Result::kInvalidCall},
        {"render target outside the default pool", 8, 8, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kManaged,
         Result::kInvalidCall},
        {"render target in luminance", 8, 8, kUsageRenderTarget, Format::kL8, Pool::kDefault, Result::kNotAvailable},
        {"dynamic managed", 8, 8, kUsageDynamic, Format::kA8, Pool::kManaged, Result::kInvalidCall},
        {"zero width", 0, 8, 0, Format::kA8, Pool::kManaged, Result::kInvalidCall},
        {"four render targets' format", 8, 8, kUsageRenderTarget, Format::kX8R8G8B8, Pool::kDefault, Result::kOk},
    };
    for (const Case& c : cases) {
        TexturePtr texture;
        EXPECT_EQ(device->CreateTexture(c.width, c.height, 1, c.usage, c.format, c.pool, &texture), c.expected)
            << c.what;
        // The pointer must agree with the result: a refused creation leaves it null, and a
        // successful one sets it.
        EXPECT_EQ(texture != nullptr, c.expected == Result::kOk) << c.what;
    }
    // Three textures that differ in pool and usage: a default-pool texture can be locked only when
    // it is dynamic, and a managed one can be locked but not with discard.
    LockedRect locked;
    TexturePtr target, dynamic, managed;
    device->CreateTexture(8, 8, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, &target);
    device->CreateTexture(8, 8, 1, kUsageDynamic, Format::kDxt5, Pool::kDefault, &dynamic);
    device->CreateTexture(8, 8, 1, 0, Format::kA8R8G8B8, Pool::kManaged, &managed);
    EXPECT_EQ(target->Lock(0, &locked), Result::kInvalidCall);  // default pool, not dynamic
    EXPECT_EQ(dynamic->Lock(0, &locked, kLockDiscard), Result::kOk);
    EXPECT_EQ(managed->Lock(0, &locked, kLockDiscard), Result::kInvalidCall);  // discard needs dynamic
}

// Every level of a new lockable texture reads as zero, also where a released texture of the same
// size filled its memory before.
TEST_F(RecordingDeviceTest, NewLockableTextureReadsZero) {
    const Pool pools[] = {Pool::kManaged, Pool::kSystemMemory, Pool::kDefault};
    for (const Pool pool : pools) {
        // A default-pool texture needs dynamic usage to be lockable, while a managed one refuses
        // that usage, so the flag depends on the pool.
        const uint32_t usage = pool == Pool::kDefault ? static_cast<uint32_t>(kUsageDynamic) : 0u;
        // The first round leaves its texture full of 0xA5 and releases it at the end of the loop
        // body. The second round then asks for the same size, which is when old memory could come
        // back.
        for (int round = 0; round < 2; ++round) {
            TexturePtr texture;
            ASSERT_EQ(device->CreateTexture(64, 32, 0, usage, Format::kA8R8G8B8, pool, &texture), Result::kOk);
            // With 0 levels asked for, 64 x 32 gives seven levels, from 64 x 32 down to 1 x 1, and
            // each is checked.
            for (int level = 0; level < texture->levels(); ++level) {
                LockedRect locked;
                ASSERT_EQ(texture->Lock(level, &locked), Result::kOk);
                // Pitch times height is the size of the level only because this format is
                // uncompressed; a block format would have fewer rows than texels of height.
                const size_t bytes = static_cast<size_t>(locked.pitch) * static_cast<size_t>(texture->height(level));
                const std::vector<uint8_t> zeros(bytes, 0);
                EXPECT_EQ(std::memcmp(locked.bits, zeros.data(), bytes), 0)
                    << "pool " << static_cast<int>(pool) << ", round " << round << ", level " << level;
                // Any non-zero value would do. Without it the second round would pass even if
                // memory were reused without clearing.
                std::memset(locked.bits, 0xA5, bytes);
                EXPECT_EQ(texture->Unlock(level), Result::kOk);
            }
        }
    }
}

// UpdateTexture goes one way, from system memory to the default pool, between textures of the same
// format.
TEST_F(RecordingDeviceTest, SystemMemoryTextureUpdatesADefaultPoolOne) {
    TexturePtr staging, texture, other;
    ASSERT_EQ(device->CreateTexture(8, 8, 2, 0, Format::kDxt3, Pool::kSystemMemory, &staging), Result::kOk);
    ASSERT_EQ(device->CreateTexture(8, 8, 2, kUsageDynamic, Format::kDxt3, Pool::kDefault, &texture), Result::kOk);
    ASSERT_EQ(device->CreateTexture(8, 8, 2, kUsageDynamic, Format::kDxt5, Pool::kDefault, &other), Result::kOk);
    EXPECT_EQ(device->SetTexture(0, staging), Result::kInvalidCall);  // system memory is not drawn from
    log->Reset();
    EXPECT_EQ(device->UpdateTexture(staging, texture), Result::kOk);
    // One upload for each of the two levels.
    EXPECT_EQ(log->Count(RecordedOp::kUploadTexture), 2);
    EXPECT_EQ(device->UpdateTexture(staging, other), Result::kInvalidCall);  // formats differ
    // The formats match here, so it is the pools that are refused: the source is in the default
    // pool and the destination in system memory.
    EXPECT_EQ(device->UpdateTexture(texture, staging), Result::kInvalidCall);
}

// ---- Vertex buffers and declarations ----------------------------------------------------------

TEST_F(RecordingDeviceTest, VertexBufferLocksAndDeclarations) {
    VertexBufferPtr vb;
    EXPECT_EQ(device->CreateVertexBuffer(0, 0, Pool::kManaged, &vb), Result::kInvalidCall);
    ASSERT_EQ(device->CreateVertexBuffer(64, kUsageDynamic | kUsageWriteOnly, Pool::kDefault, &vb), Result::kOk);
    void* data = nullptr;
    // The range would end at 32 + 64 = 96 in a buffer of 64 bytes.
    EXPECT_EQ(vb->Lock(32, 64, &data), Result::kInvalidCall);  // past the end
    // A size of 0 is accepted together with an offset. The buffer is now locked, and unlike a
    // texture with its levels it has one lock, so the next Lock fails although it names another
    // offset.
    ASSERT_EQ(vb->Lock(16, 0, &data, kLockDiscard), Result::kOk);
    EXPECT_EQ(vb->Lock(0, 0, &data), Result::kInvalidCall);
    EXPECT_EQ(vb->Unlock(), Result::kOk);
    EXPECT_EQ(vb->Unlock(), Result::kInvalidCall);

    VertexDeclarationPtr decl;
    // The offsets differ, but both elements name texture coordinate 1, and a usage with its index
    // may appear only once in a declaration.
    const VertexElement twice[] = {{0, 0, DeclType::kFloat2, DeclUsage::kTexCoord, 1},
                                   {0, 8, DeclType::kFloat2, DeclUsage::kTexCoord, 1}};
    EXPECT_EQ(device->CreateVertexDeclaration(twice, &decl), Result::kInvalidCall);
    // Elements may come from stream 0 only; this one is sound apart from its stream number.
    const VertexElement second_stream[] = {{1, 0, DeclType::kFloat4, DeclUsage::kPosition, 0}};
    EXPECT_EQ(device->CreateVertexDeclaration(second_stream, &decl), Result::kInvalidCall);
    const VertexElement texcoord7[] = {{0, 0, DeclType::kUByte4N, DeclUsage::kTexCoord, 7}};
    EXPECT_EQ(device->CreateVertexDeclaration(texcoord7, &decl), Result::kOk);
}

// An unlock sends its bytes unless the buffer holds them from an earlier send: a changed byte, a
// range never sent, or a buffer's first unlock (whose bytes the back end has not got) are sent.
TEST_F(RecordingDeviceTest, VertexBufferUnlocksSendOnlyBytesTheBufferDoesNotHold) {
    VertexBufferPtr vb;
    ASSERT_EQ(device->CreateVertexBuffer(64, kUsageDynamic | kUsageWriteOnly, Pool::kDefault, &vb), Result::kOk);
    // The counter runs on for the life of the device, so each step compares its value before and
    // after.
    const auto uploads = [&] { return device->counters().buffer_uploads; };
    // Fills one range with one value through a lock and an unlock. The ASSERTs only leave the
    // lambda, so after a failed lock the loop still goes on to compare the counter.
    const auto write = [&](uint32_t offset, uint32_t size, uint8_t value) {
        void* data = nullptr;
        ASSERT_EQ(vb->Lock(offset, size, &data, kLockDiscard), Result::kOk);
        std::memset(data, value, size);
        ASSERT_EQ(vb->Unlock(), Result::kOk);
    };
    struct Step {
        uint32_t offset, size;
        uint8_t value;
        bool sent;
    };
    // The steps build on one another and cannot be reordered. After the first, bytes 0..32 are
    // held; the step at 16 ends at 48 and so adds 32..48, which lets the step over 0..48 be
    // skipped. The last one starts at 56, leaving 48..56 never sent.
    const Step steps[] = {
        {0, 32, 0, true},   // the first unlock, zeros as the buffer was made
        {0, 32, 0, false},  // the same bytes again
        {8, 8, 0, false},   // inside what was sent
        {0, 32, 7, true},   // changed
        {0, 32, 0, true},   // back to what was sent before that
        {16, 32, 0, true},  // partly past what was sent
        {0, 48, 0, false},  // all of it held now
        {56, 8, 0, true},   // past a gap never sent
    };
    for (const Step& step : steps) {
        const uint64_t before = uploads();
        write(step.offset, step.size, step.value);
        EXPECT_EQ(uploads() - before, step.sent ? 1u : 0u)
            << "bytes " << step.offset << ".." << step.offset + step.size << " of value " << int{step.value};
    }
}

// ---- Render and sampler states ----------------------------------------------------------------

TEST_F(RecordingDeviceTest, DefaultStatesReachTheDrawAfterCreation) {
    // Nothing is set before the draw, so what is checked is the device's own defaults in their
    // OpenGL form.
    BindDrawing();
    GlState gl = DrawWith([](Device&) {});
    EXPECT_FALSE(gl.blend);
    EXPECT_FALSE(gl.depth_test);  // no automatic depth surface
    EXPECT_TRUE(gl.depth_write);
    EXPECT_EQ(gl.depth_func, static_cast<uint32_t>(GL_LEQUAL));
    EXPECT_FALSE(gl.stencil_test);
    // Culling is on from the start and drops OpenGL's back faces. The clockwise mode, tested
    // further down, drops the front faces instead.
    EXPECT_TRUE(gl.cull);
    EXPECT_EQ(gl.cull_face, static_cast<uint32_t>(GL_BACK));
    EXPECT_EQ(gl.polygon_mode, static_cast<uint32_t>(GL_FILL));
    // Zero stands for no alpha test, the same value PrepareProgram takes for a program without
    // one.
    EXPECT_EQ(gl.alpha_func, 0u);
    EXPECT_EQ(gl.viewport[2], 640);
    EXPECT_EQ(gl.viewport[3], 360);
}

TEST_F(RecordingDeviceTest, RenderStatesBecomeOpenGlState) {
    BindDrawing();
    // Brings the device's enums and the GL constants to the one type that SetRenderState takes and
    // GlState stores.
    auto u = [](auto value) { return static_cast<uint32_t>(value); };
    using RS = RenderState;

    // The draws in this test add up: each sets only what is new and keeps the states of the ones
    // before it.
    GlState blend = DrawWith([&](Device& d) {
        d.SetRenderState(RS::kAlphaBlendEnable, 1);
        d.SetRenderState(RS::kSrcBlend, u(BlendFactor::kSrcAlpha));
        d.SetRenderState(RS::kDestBlend, u(BlendFactor::kInvSrcAlpha));
        d.SetRenderState(RS::kBlendOp, u(BlendOp::kRevSubtract));
    });
    EXPECT_TRUE(blend.blend);
    EXPECT_EQ(blend.blend_src_rgb, u(GL_SRC_ALPHA));
    EXPECT_EQ(blend.blend_dst_rgb, u(GL_ONE_MINUS_SRC_ALPHA));
    EXPECT_EQ(blend.blend_eq_rgb, u(GL_FUNC_REVERSE_SUBTRACT));
    EXPECT_EQ(blend.blend_src_alpha, u(GL_SRC_ALPHA));  // without separate alpha, alpha follows colour
    EXPECT_EQ(blend.blend_eq_alpha, u(GL_FUNC_REVERSE_SUBTRACT));

    // Only the alpha half is set here. Blending and the colour factors come from the draw before,
    // so the check on the colour source also shows that separate alpha leaves colour alone.
    GlState separate = DrawWith([&](Device& d) {
        d.SetRenderState(RS::kSeparateAlphaBlendEnable, 1);
        d.SetRenderState(RS::kSrcBlendAlpha, u(BlendFactor::kDestColor));
        d.SetRenderState(RS::kDestBlendAlpha, u(BlendFactor::kInvDestAlpha));
        d.SetRenderState(RS::kBlendOpAlpha, u(BlendOp::kMax));
    });
    EXPECT_EQ(separate.blend_src_rgb, u(GL_SRC_ALPHA));
    EXPECT_EQ(separate.blend_src_alpha, u(GL_DST_COLOR));
    EXPECT_EQ(separate.blend_dst_alpha, u(GL_ONE_MINUS_DST_ALPHA));
    EXPECT_EQ(separate.blend_eq_alpha, u(GL_MAX));

    GlState depth = DrawWith([&](Device& d) {
        d.SetRenderState(RS::kDepthEnable, 1);
        d.SetRenderState(RS::kDepthFunc, u(Compare::kGreaterEqual));
        d.SetRenderState(RS::kDepthWriteEnable, 0);
        // The mask is recorded as red, green, blue, alpha, so writing red and blue only becomes
        // true, false, true, false.
        d.SetRenderState(RS::kColorWriteEnable, kWriteRed | kWriteBlue);
        d.SetRenderState(RS::kCullMode, u(CullMode::kCw));
        d.SetRenderState(RS::kAlphaTestEnable, 1);
        d.SetRenderState(RS::kAlphaFunc, u(Compare::kGreater));
        // The reference is a byte and becomes a fraction of 255 for the shader side: 0x80 is 128 /
        // 255, about 0.502.
        d.SetRenderState(RS::kAlphaRef, 0x80);
    });
    EXPECT_TRUE(depth.depth_test);
    EXPECT_EQ(depth.depth_func, u(GL_GEQUAL));
    EXPECT_FALSE(depth.depth_write);
    const bool mask[4] = {true, false, true, false};
    EXPECT_TRUE(std::equal(mask, mask + 4, depth.color_mask));
    EXPECT_EQ(depth.cull_face, u(GL_FRONT));  // clockwise on screen is OpenGL's front after the flip
    EXPECT_EQ(depth.alpha_func, u(GL_GREATER));
    EXPECT_FLOAT_EQ(depth.alpha_ref, 128.0f / 255.0f);

    GlState no_cull = DrawWith([&](Device& d) { d.SetRenderState(RS::kCullMode, u(CullMode::kNone)); });
    EXPECT_FALSE(no_cull.cull);
}

// Blending goes off only where the device knows that it would give the source itself: a shader
// passing the texel of stage 0 through, a texture that reads opaque everywhere (border included),
// and factors that take all of an opaque source and none of the target.
TEST_F(RecordingDeviceTest, BlendingGoesOffOnlyForSourcesKnownOpaque) {
    BindDrawing();
    // Both shaders share these declarations; they differ only in whether the texel is changed
    // before it is written.
    const std::string head =
        "#version 330 core\nuniform vec4 pc[224];\nuniform sampler2D s0;\nin vec2 uv;\nout vec4 oC0;\n";
    PixelShaderPtr passing, tinting;
    ASSERT_EQ(device->CreatePixelShader(head + "void main() { oC0 = texture(s0, uv); }\n", &passing), Result::kOk);
    // The output alpha now depends on a constant that can change between draws, so an opaque
    // texture no longer proves an opaque result.
    ASSERT_EQ(device->CreatePixelShader(head + "void main() { oC0 = texture(s0, uv) * pc[0]; }\n", &tinting),
              Result::kOk);
    // A 4 x 4 texture whose bytes repeat `pattern` (one texel, or one compressed block).
    auto filled = [&](Format format, std::vector<uint8_t> pattern) {
        TexturePtr texture;
        EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, format, Pool::kManaged, &texture), Result::kOk);
        LockedRect locked;
        EXPECT_EQ(texture->Lock(0, &locked), Result::kOk);
        const size_t bytes = LevelBytes(format, 4, 4);
        // Writes the level as one run of bytes without looking at the pitch, which works because
        // the rows are packed. For A8R8G8B8 that is 4 x 4 x 4 = 64 bytes, the pattern 16 times
        // over; for DXT1 it is a single 8-byte block.
        for (size_t i = 0; i < bytes; ++i) locked.bits[i] = pattern[i % pattern.size()];
        EXPECT_EQ(texture->Unlock(0), Result::kOk);
        return texture;
    };
    // Alpha is the fourth byte of a texel in memory. 0xFE is one step below full, the smallest
    // difference that must keep blending on.
    const std::vector<uint8_t> opaqueTexel = {10, 20, 30, 0xFF}, translucentTexel = {10, 20, 30, 0xFE};
    auto u = [](auto value) { return static_cast<uint32_t>(value); };
    struct Case {
        const char* what;
        PixelShaderPtr shader;
        TexturePtr texture;
        BlendFactor source, destination;
        TextureAddress address;
        // The border colour carries its alpha in the top byte. It matters only with border
        // addressing, where samples outside the texture return it.
        uint32_t border;
        bool blends;
    };
    // The first five rows may skip blending, the others may not, and each of those breaks one
    // condition. X8R8G8B8 reads as opaque whatever its fourth byte holds. In DXT1 the order of a
    // block's two end colours chooses between four opaque colours and a mode with a transparent
    // entry, so the two compressed rows differ in that order alone.
    const Case cases[] = {
        {"opaque over", passing, filled(Format::kA8R8G8B8, opaqueTexel), BlendFactor::kSrcAlpha,
         BlendFactor::kInvSrcAlpha, TextureAddress::kClamp, 0, false},
        {"opaque, factors one and zero", passing, filled(Format::kA8R8G8B8, opaqueTexel), BlendFactor::kOne,
         BlendFactor::kZero, TextureAddress::kWrap, 0, false},
        {"no alpha kept", passing, filled(Format::kX8R8G8B8, {1, 2, 3, 0}), BlendFactor::kSrcAlpha,
         BlendFactor::kInvSrcAlpha, TextureAddress::kClamp, 0, false},
        {"compressed, four colours", passing, filled(Format::kDxt1, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}),
         BlendFactor::kSrcAlpha, BlendFactor::kInvSrcAlpha, TextureAddress::kClamp, 0, false},
        {"opaque border", passing, filled(Format::kA8R8G8B8, opaqueTexel), BlendFactor::kSrcAlpha,
         BlendFactor::kInvSrcAlpha, TextureAddress::kBorder, 0xFF000000u, false},
        {"one texel below full alpha", passing, filled(Format::kA8R8G8B8, translucentTexel), BlendFactor::kSrcAlpha,
         BlendFactor::kInvSrcAlpha, TextureAddress::kClamp, 0, true},
        {"compressed, a transparent texel", passing, filled(Format::kDxt1, {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         BlendFactor::kSrcAlpha, BlendFactor::kInvSrcAlpha, TextureAddress::kClamp, 0, true},
        {"a shader that tints", tinting, filled(Format::kA8R8G8B8, opaqueTexel), BlendFactor::kSrcAlpha,
         BlendFactor::kInvSrcAlpha, TextureAddress::kClamp, 0, true},
        {"added to the target", passing, filled(Format::kA8R8G8B8, opaqueTexel), BlendFactor::kSrcAlpha,
         BlendFactor::kOne, TextureAddress::kClamp, 0, true},
        {"a clear border", passing, filled(Format::kA8R8G8B8, opaqueTexel), BlendFactor::kSrcAlpha,
         BlendFactor::kInvSrcAlpha, TextureAddress::kBorder, 0x00FFFFFFu, true},
        {"a render target filled opaque", passing,
         [&] {
             // A render target cannot be locked, so its opaque content arrives through a
             // system-memory texture. Blending has to stay on all the same: the device does not
             // count a render target as known to be opaque.
             TexturePtr target;
             EXPECT_EQ(device->CreateTexture(4, 4, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, &target),
                       Result::kOk);
             TexturePtr staging;
             EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, Format::kA8R8G8B8, Pool::kSystemMemory, &staging),
                       Result::kOk);
             LockedRect locked;
             EXPECT_EQ(staging->Lock(0, &locked), Result::kOk);
             std::memset(locked.bits, 0xFF, LevelBytes(Format::kA8R8G8B8, 4, 4));
             EXPECT_EQ(staging->Unlock(0), Result::kOk);
             EXPECT_EQ(device->UpdateTexture(staging, target), Result::kOk);
             return target;
         }(),
         BlendFactor::kSrcAlpha, BlendFactor::kInvSrcAlpha, TextureAddress::kClamp, 0, true},
        {"never filled", passing,
         [&] {
             // A new texture reads as zero, alpha included, so blending it as opaque would be
             // wrong even though nobody wrote to it.
             TexturePtr t;
             EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, Format::kA8R8G8B8, Pool::kManaged, &t), Result::kOk);
             return t;
         }(),
         BlendFactor::kSrcAlpha, BlendFactor::kInvSrcAlpha, TextureAddress::kClamp, 0, true},
    };
    // States outlast a draw, so each case sets the shader, texture, addressing, border and factors
    // again and takes nothing over from the row before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GlState gl = DrawWith([&](Device& d) {
            d.SetPixelShader(c.shader);
            d.SetTexture(0, c.texture);
            d.SetSamplerState(0, SamplerState::kAddressU, u(c.address));
            d.SetSamplerState(0, SamplerState::kBorderColor, c.border);
            d.SetRenderState(RenderState::kAlphaBlendEnable, 1);
            d.SetRenderState(RenderState::kSrcBlend, u(c.source));
            d.SetRenderState(RenderState::kDestBlend, u(c.destination));
        });
        EXPECT_EQ(gl.blend, c.blends);
    }

    // Refilling the bound texture with a translucent texel brings blending back for the next
    // draw, with nothing else changed; refilling it opaque takes it away again.
    const TexturePtr texture = filled(Format::kA8R8G8B8, opaqueTexel);
    // Blending is still enabled from the loop above; the draw runs without it only because the
    // texture is opaque.
    EXPECT_FALSE(DrawWith([&](Device& d) {
                     d.SetPixelShader(passing);
                     d.SetTexture(0, texture);
                     d.SetSamplerState(0, SamplerState::kAddressU, u(TextureAddress::kClamp));
                     d.SetRenderState(RenderState::kSrcBlend, u(BlendFactor::kSrcAlpha));
                     d.SetRenderState(RenderState::kDestBlend, u(BlendFactor::kInvSrcAlpha));
                 }).blend);
    auto refill = [&](const std::vector<uint8_t>& texel) {
        LockedRect locked;
        ASSERT_EQ(texture->Lock(0, &locked), Result::kOk);
        // Changes bytes 4 to 7, the second of 16 texels. One texel below full alpha must be enough
        // to bring blending back.
        std::memcpy(locked.bits + 4, texel.data(), 4);
        ASSERT_EQ(texture->Unlock(0), Result::kOk);
    };
    // No state is set between the refill and the draw, so the device has to notice the new content
    // from the unlock, with the same texture still bound.
    refill(translucentTexel);
    EXPECT_TRUE(DrawWith([](Device&) {}).blend);
    refill(opaqueTexel);
    EXPECT_FALSE(DrawWith([](Device&) {}).blend);
    // Blending off stays off.
    EXPECT_FALSE(DrawWith([&](Device& d) { d.SetRenderState(RenderState::kAlphaBlendEnable, 0); }).blend);
}

TEST_F(RecordingDeviceTest, StencilFacesFollowWindingAndTwoSidedMode) {
    BindDrawing();
    auto u = [](auto value) { return static_cast<uint32_t>(value); };
    using RS = RenderState;
    // The counter-clockwise states are set in this draw although two-sided mode is off. That shows
    // they are ignored now, and it leaves them in place for the second draw.
    GlState one_sided = DrawWith([&](Device& d) {
        d.SetRenderState(RS::kStencilEnable, 1);
        d.SetRenderState(RS::kStencilFunc, u(Compare::kNotEqual));
        d.SetRenderState(RS::kStencilPass, u(StencilOp::kIncrSat));
        d.SetRenderState(RS::kStencilDepthFail, u(StencilOp::kInvert));
        // 0x1234 & 0xFF is 0x34, the value both faces must report.
        d.SetRenderState(RS::kStencilRef, 0x1234);  // only the low byte counts
        d.SetRenderState(RS::kStencilMask, 0x0F);
        d.SetRenderState(RS::kCcwStencilFunc, u(Compare::kEqual));
        d.SetRenderState(RS::kCcwStencilPass, u(StencilOp::kDecrSat));
    });
    EXPECT_TRUE(one_sided.stencil_test);
    EXPECT_EQ(one_sided.front.func, u(GL_NOTEQUAL));
    EXPECT_EQ(one_sided.front.pass, u(GL_INCR));
    EXPECT_EQ(one_sided.front.depth_fail, u(GL_INVERT));
    // The fail operation was never set, so this is its default.
    EXPECT_EQ(one_sided.front.fail, u(GL_KEEP));
    EXPECT_EQ(one_sided.front.ref, 0x34);
    EXPECT_EQ(one_sided.front.read_mask, 0x0Fu);
    EXPECT_EQ(one_sided.back, one_sided.front);  // counter-clockwise state unused without two-sided mode

    // Only the mode is switched on. The back face now takes the counter-clockwise function and
    // pass operation set earlier, while the reference value stays common to both faces.
    GlState two_sided = DrawWith([&](Device& d) { d.SetRenderState(RS::kTwoSidedStencil, 1); });
    EXPECT_EQ(two_sided.front.func, u(GL_NOTEQUAL));
    EXPECT_EQ(two_sided.back.func, u(GL_EQUAL));
    EXPECT_EQ(two_sided.back.pass, u(GL_DECR));
    EXPECT_EQ(two_sided.back.ref, 0x34);
}

TEST_F(RecordingDeviceTest, SamplerStatesReachTheTextureBinding) {
    BindDrawing();
    TexturePtr texture;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, Format::kA8, Pool::kManaged, &texture), Result::kOk);
    auto u = [](auto value) { return static_cast<uint32_t>(value); };
    // Stage 3 and not 0, so that a binding which ignored the stage number would be caught. The
    // shader samples nothing; the binding is recorded regardless.
    DrawWith([&](Device& d) {
        d.SetTexture(3, texture);
        d.SetSamplerState(3, SamplerState::kMagFilter, u(TextureFilter::kLinear));
        d.SetSamplerState(3, SamplerState::kMinFilter, u(TextureFilter::kLinear));
        d.SetSamplerState(3, SamplerState::kAddressU, u(TextureAddress::kBorder));
        d.SetSamplerState(3, SamplerState::kAddressV, u(TextureAddress::kMirror));
    });
    // Walks the whole log and keeps the last match: for a texture binding `mode` holds the stage,
    // and stage 3 may have been bound more than once.
    const RecordedCall* bind = nullptr;
    for (const RecordedCall& c : log->calls)
        if (c.op == RecordedOp::kBindTexture && c.mode == 3) bind = &c;
    ASSERT_NE(bind, nullptr);
    EXPECT_EQ(bind->sampler[0], u(GL_LINEAR));
    EXPECT_EQ(bind->sampler[1], u(GL_LINEAR));
    // Entries 2 and 3 are the U and V addressing; they were given different modes so that a swap
    // would show.
    EXPECT_EQ(bind->sampler[2], u(GL_CLAMP_TO_BORDER));
    EXPECT_EQ(bind->sampler[3], u(GL_MIRRORED_REPEAT));
    // Index 8 is past the last sampler stage and is refused.
    EXPECT_EQ(device->SetSamplerState(8, SamplerState::kMagFilter, 1), Result::kInvalidCall);
}

// ---- Viewport, scissor, clears, render targets --------------------------------------------------

TEST_F(RecordingDeviceTest, ViewportMustFitRenderTargetZeroAndFollowsIt) {
    // Three refusals against a 640 x 360 target: larger than the target, a negative origin, and a
    // minimum depth above the maximum.
    EXPECT_EQ(device->SetViewport({0, 0, 2000, 1000, 0.0f, 1.0f}), Result::kInvalidCall);
    EXPECT_EQ(device->SetViewport({-1, 0, 10, 10, 0.0f, 1.0f}), Result::kInvalidCall);
    EXPECT_EQ(device->SetViewport({0, 0, 10, 10, 0.5f, 0.25f}), Result::kInvalidCall);
    // Touches the far corner exactly, 600 + 40 = 640 and 300 + 60 = 360, so the edge itself is
    // allowed.
    ASSERT_EQ(device->SetViewport({600, 300, 40, 60, 0.0f, 1.0f}), Result::kOk);
    TexturePtr small;
    ASSERT_EQ(device->CreateTexture(32, 16, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, &small),
              Result::kOk);
    // Binding target 0 replaces the viewport with the whole new target. The old one at 600, 300
    // would lie outside 32 x 16.
    ASSERT_EQ(device->SetRenderTarget(0, small->GetSurfaceLevel(0)), Result::kOk);
    EXPECT_EQ(device->GetViewport(), (Viewport{0, 0, 32, 16, 0.0f, 1.0f}));

    // This binding resets the viewport once more, so the viewport under test has to be set after
    // it.
    ASSERT_EQ(device->SetRenderTarget(0, device->GetBackBuffer()), Result::kOk);
    device->SetViewport({10, 20, 100, 50, 0.25f, 0.75f});
    device->SetScissorRect({5, 6, 25, 46});
    device->SetRenderState(RenderState::kScissorTestEnable, 1);
    BindDrawing();
    GlState gl = DrawWith([](Device&) {});
    // The scissor goes in as left, top, right, bottom and comes out as x, y, width, height: 25 - 5
    // = 20 and 46 - 6 = 40. The viewport's y is recorded as it was given, from the top, and not as
    // 360 - 20 - 50 = 290 from the bottom.
    const int viewport[4] = {10, 20, 100, 50}, scissor[4] = {5, 6, 20, 40};
    EXPECT_TRUE(std::equal(viewport, viewport + 4, gl.viewport));
    EXPECT_TRUE(std::equal(scissor, scissor + 4, gl.scissor));
    EXPECT_FLOAT_EQ(gl.depth_range[0], 0.25f);
    EXPECT_FLOAT_EQ(gl.depth_range[1], 0.75f);
}

TEST_F(RecordingDeviceTest, ClearFlagsNeedTheSurfacesThatHoldThem) {
    SurfacePtr d16, d24s8;
    ASSERT_EQ(device->CreateDepthStencilSurface(640, 360, Format::kD16, &d16), Result::kOk);
    ASSERT_EQ(device->CreateDepthStencilSurface(640, 360, Format::kD24S8, &d24s8), Result::kOk);
    EXPECT_EQ(device->CreateDepthStencilSurface(640, 360, Format::kA8R8G8B8, &d16), Result::kNotAvailable);
    // Made again because the refused call above was given d16 as its output.
    ASSERT_EQ(device->CreateDepthStencilSurface(640, 360, Format::kD16, &d16), Result::kOk);
    struct Case {
        SurfacePtr depth;
        uint32_t flags;
        Result expected;
        // The OpenGL buffers that the clear should name, or 0 when it is refused.
        uint32_t bits;
    };
    const uint32_t color = GL_COLOR_BUFFER_BIT, depth = GL_DEPTH_BUFFER_BIT, stencil = GL_STENCIL_BUFFER_BIT;
    // A clear is refused as a whole when one of its flags has no surface behind it: depth and
    // stencil together on D16 clear nothing, not even the depth that is there. Having no flags at
    // all is refused as well.
    const Case cases[] = {
        {nullptr, kClearTarget, Result::kOk, color},
        {nullptr, kClearTarget | kClearDepth, Result::kInvalidCall, 0},
        {d16, kClearTarget | kClearDepth, Result::kOk, color | depth},
        {d16, kClearDepth | kClearStencil, Result::kInvalidCall, 0},
        {d24s8, kClearTarget | kClearDepth | kClearStencil, Result::kOk, color | depth | stencil},
        {d24s8, 0, Result::kInvalidCall, 0},
    };
    for (const Case& c : cases) {
        device->SetDepthStencilSurface(c.depth);
        // Without this, a refused clear would find the record of the row before it.
        log->Reset();
        EXPECT_EQ(device->Clear(c.flags, 0xFF000000u, 1.0f, 0), c.expected) << c.flags;
        const RecordedCall* clear = log->Last(RecordedOp::kClear);
        EXPECT_EQ(clear ? clear->mode : 0u, c.bits) << c.flags;
    }
}

// The four targets have one size and format. The refused bindings in the middle must leave them as
// they are, which the count of bound targets shows at the end.
TEST_F(RecordingDeviceTest, FourRenderTargetsBindAtOnce) {
    DeviceCaps caps = device->GetCaps();
    EXPECT_GE(caps.max_simultaneous_render_targets, 4);
    EXPECT_GE(caps.max_simultaneous_textures, 8);
    TexturePtr targets[4];
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(device->CreateTexture(64, 32, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, &targets[i]),
                  Result::kOk);
        ASSERT_EQ(device->SetRenderTarget(i, targets[i]->GetSurfaceLevel(0)), Result::kOk);
    }
    EXPECT_EQ(device->SetRenderTarget(4, targets[0]->GetSurfaceLevel(0)), Result::kInvalidCall);
    // Target 0 must always have a surface; the other slots may be emptied with null, as the loss
    // test does with slot 1.
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), Result::kInvalidCall);
    TexturePtr plain;
    device->CreateTexture(64, 32, 1, 0, Format::kA8R8G8B8, Pool::kManaged, &plain);
    // This texture was made without render target usage. Slot 1 keeps its earlier surface, so four
    // targets are still bound below.
    EXPECT_EQ(device->SetRenderTarget(1, plain->GetSurfaceLevel(0)), Result::kInvalidCall);
    log->Reset();
    device->Clear(kClearTarget, 0, 1.0f, 0);
    ASSERT_NE(log->Last(RecordedOp::kBindTargets), nullptr);
    EXPECT_EQ(log->Last(RecordedOp::kBindTargets)->count, 4);
    // The clear covers the full 64 texels of the targets' width and not the 640 of the back
    // buffer.
    EXPECT_EQ(log->Last(RecordedOp::kClear)->state.scissor[2], 64);
}

TEST_F(RecordingDeviceTest, DrawsCheckSceneShadersAndBufferRange) {
    BindDrawing(6);
    // Two triangles need exactly the 6 vertices there are, so the missing scene is the only reason
    // for the refusal.
    EXPECT_EQ(device->DrawPrimitive(Primitive::kTriangleList, 0, 2), Result::kInvalidCall);  // outside a scene
    device->BeginScene();
    EXPECT_EQ(device->BeginScene(), Result::kInvalidCall);
    EXPECT_EQ(device->DrawPrimitive(Primitive::kTriangleList, 0, 3), Result::kInvalidCall);  // 9 of 6 vertices
    // A strip of 2 triangles uses 2 + 2 = 4 vertices. Starting at 2 they are 2 to 5, which ends
    // exactly at the last vertex.
    EXPECT_EQ(device->DrawPrimitive(Primitive::kTriangleStrip, 2, 2), Result::kOk);
    const RecordedCall* draw = log->Last(RecordedOp::kDraw);
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->mode, static_cast<uint32_t>(GL_TRIANGLE_STRIP));
    EXPECT_EQ(draw->first, 2);
    EXPECT_EQ(draw->count, 4);
    // The next draw fits the buffer and the scene, which leaves the missing pixel shader as the
    // only cause.
    device->SetPixelShader(nullptr);
    EXPECT_EQ(device->DrawPrimitive(Primitive::kTriangleStrip, 0, 2), Result::kInvalidCall);
    device->EndScene();
    EXPECT_EQ(device->Present(), Result::kOk);
    std::string shader_log;
    PixelShaderPtr empty;
    // The text has a version line but no main function; the reason for the refusal must come back
    // in the log string.
    EXPECT_EQ(device->CreatePixelShader("#version 330 core\n", &empty, &shader_log), Result::kInvalidCall);
    EXPECT_FALSE(shader_log.empty());
}

// A prepared program is the one the draws with that pair and alpha test use: linked once, before
// them; a draw under an alpha test nobody prepared links its own, and so does one whose program a
// thread that does not draw asked for.
TEST_F(RecordingDeviceTest, PreparedProgramIsTheOneTheDrawUses) {
    using RS = RenderState;
    BindDrawing(6);
    const auto linked = [&] { return device->counters().programs_linked; };
    // A function of 0 turns the alpha test off; any other value turns it on with that comparison.
    // It matches the third argument of PrepareProgram, so a draw and a preparation can be paired
    // by value.
    const auto draw = [&](uint32_t alphaFunc) {
        device->SetRenderState(RS::kAlphaTestEnable, alphaFunc != 0 ? 1 : 0);
        if (alphaFunc != 0) device->SetRenderState(RS::kAlphaFunc, alphaFunc);
        device->BeginScene();
        EXPECT_EQ(device->DrawPrimitive(Primitive::kTriangleList, 0, 1), Result::kOk);
        device->EndScene();
    };
    const uint32_t greater = static_cast<uint32_t>(Compare::kGreater);
    const uint64_t before = linked();
    // Three requests but two programs: the repeated one finds the program already linked, and the
    // alpha function makes the third a different one.
    EXPECT_EQ(device->PrepareProgram(vs, ps, 0), Result::kOk);
    EXPECT_EQ(device->PrepareProgram(vs, ps, 0), Result::kOk);
    EXPECT_EQ(device->PrepareProgram(vs, ps, greater), Result::kOk);
    EXPECT_EQ(linked(), before + 2);
    draw(0);
    draw(greater);
    EXPECT_EQ(linked(), before + 2);
    // Same shaders, but a comparison that was not prepared, so this draw links the third program
    // itself.
    draw(static_cast<uint32_t>(Compare::kLess));
    EXPECT_EQ(linked(), before + 3);

    const uint32_t never = static_cast<uint32_t>(Compare::kNever);
    // The call succeeds yet links nothing, since only the thread holding the context can. The join
    // comes before the counter is read, so the check sees the finished call.
    std::thread other([&] { EXPECT_EQ(device->PrepareProgram(vs, ps, never), Result::kOk); });
    other.join();
    EXPECT_EQ(linked(), before + 3) << "this thread holds the context";
    // The fourth program is linked here, by the first draw that needs it.
    draw(never);
    EXPECT_EQ(linked(), before + 4);
    // One draw each for no test, greater, less and never.
    EXPECT_EQ(log->Count(RecordedOp::kDraw), 4) << "every draw drew";
    EXPECT_EQ(device->PrepareProgram(nullptr, ps, 0), Result::kInvalidCall);
    EXPECT_EQ(device->PrepareProgram(vs, nullptr, 0), Result::kInvalidCall);
}

// ---- The lost/reset cycle ---------------------------------------------------------------------

TEST_F(RecordingDeviceTest, LossReleasesDefaultPoolResourcesBeforeReset) {
    TexturePtr target, managed;
    VertexBufferPtr dynamic;
    SurfacePtr depth;
    device->CreateTexture(64, 64, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, &target);
    device->CreateTexture(64, 64, 1, 0, Format::kA8R8G8B8, Pool::kManaged, &managed);
    device->CreateVertexBuffer(256, kUsageDynamic, Pool::kDefault, &dynamic);
    device->CreateDepthStencilSurface(64, 64, Format::kD24S8, &depth);
    // The render target, the dynamic buffer and the depth surface count. The managed texture does
    // not, and neither does the device's own back buffer.
    EXPECT_EQ(device->live_default_pool_resources(), 3);
    BindDrawing();
    // The slot holds a reference of its own, so the texture stays alive after the test lets go of
    // it.
    device->SetRenderTarget(1, target->GetSurfaceLevel(0));
    device->SetRenderState(RenderState::kAlphaBlendEnable, 1);

    device->SetSimulatedLoss(true);
    EXPECT_EQ(device->TestCooperativeLevel(), Result::kDeviceLost);
    EXPECT_EQ(device->Present(), Result::kDeviceLost);
    log->Reset();
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitive(Primitive::kTriangleList, 0, 1), Result::kOk);  // drawn by no one
    device->EndScene();
    EXPECT_EQ(log->Count(RecordedOp::kDraw), 0);
    // While the loss lasts, a reset answers that the device is lost, before leftover resources
    // come into it.
    EXPECT_EQ(device->Reset(PresentParams{}), Result::kDeviceLost);

    // The end of the loss does not bring the device back by itself: it moves to kDeviceNotReset
    // and waits for a successful Reset.
    device->SetSimulatedLoss(false);
    EXPECT_EQ(device->TestCooperativeLevel(), Result::kDeviceNotReset);
    EXPECT_EQ(device->Reset(PresentParams{}), Result::kInvalidCall);  // default-pool resources still live
    EXPECT_EQ(device->TestCooperativeLevel(), Result::kDeviceNotReset);

    // Only the test's own references go here. Every holder has to let go before the reset, the
    // device's bindings included.
    target.reset();
    dynamic.reset();
    depth.reset();
    EXPECT_EQ(device->Reset(PresentParams{}), Result::kInvalidCall);  // render target 1 still holds the target
    device->SetRenderTarget(1, nullptr);
    // Zero now, and still the next reset fails: a back buffer held by the caller blocks it as
    // well.
    EXPECT_EQ(device->live_default_pool_resources(), 0);
    SurfacePtr held = device->GetBackBuffer();
    EXPECT_EQ(device->Reset(PresentParams{}), Result::kInvalidCall);  // and so does a held back buffer
    held.reset();
    ASSERT_EQ(device->Reset(PresentParams{}), Result::kOk);
    EXPECT_EQ(device->TestCooperativeLevel(), Result::kOk);
    // Blending was switched on before the loss, so 0 shows that the reset put the default back.
    EXPECT_EQ(device->GetRenderState(RenderState::kAlphaBlendEnable), 0u);  // states back to their defaults
    EXPECT_EQ(device->GetRenderTarget(0), device->GetBackBuffer());
    EXPECT_EQ(managed->width(), 64);  // managed resources live through a reset
}

// There are two kinds of refused reset: bad parameters leave a working device as it was, while
// valid ones with a default-pool resource still alive leave it lost until a later reset succeeds.
TEST_F(RecordingDeviceTest, ResetWithoutReleaseLosesTheDeviceLikeAModeSwitch) {
    TexturePtr target;
    device->CreateTexture(64, 64, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, &target);
    PresentParams full_screen;
    full_screen.windowed = false;
    EXPECT_EQ(device->Reset(full_screen), Result::kInvalidCall);  // full screen needs a size
    EXPECT_EQ(device->TestCooperativeLevel(), Result::kOk);       // refused before anything changed
    EXPECT_EQ(window->style(), WindowStyle::kWindowed);
    full_screen.back_buffer_width = 1920;
    full_screen.back_buffer_height = 1080;
    EXPECT_EQ(device->Reset(full_screen), Result::kInvalidCall);
    // The parameters were valid this time, so the change was begun and the device stays unusable
    // until the target is released and the reset repeated.
    EXPECT_EQ(device->TestCooperativeLevel(), Result::kDeviceNotReset);
    EXPECT_EQ(device->Present(), Result::kDeviceLost);
    target.reset();
    ASSERT_EQ(device->Reset(full_screen), Result::kOk);
    EXPECT_EQ(window->style(), WindowStyle::kFullScreen);
    EXPECT_EQ(device->GetBackBuffer()->width(), 1920);
    // The viewport follows the new back buffer, just as it follows a newly bound target 0.
    EXPECT_EQ(device->GetViewport().height, 1080);

    // A minimised full-screen window loses the device until it is restored.
    window->DefaultHandling(Command(SysCommand::kMinimize));
    EXPECT_EQ(device->TestCooperativeLevel(), Result::kDeviceLost);
    window->DefaultHandling(Command(SysCommand::kRestore));
    // Restoring the window ends the loss, but a reset is still needed.
    EXPECT_EQ(device->TestCooperativeLevel(), Result::kDeviceNotReset);
    ASSERT_EQ(device->Reset(PresentParams{}), Result::kOk);
    EXPECT_EQ(window->style(), WindowStyle::kWindowed);
    // Default parameters name no size, so the back buffer goes back to the window's 640 and not
    // the 1920 of full screen.
    EXPECT_EQ(device->GetBackBuffer()->width(), 640);
}

// Objects whose last reference goes on another thread stop counting at once, and their back-end
// objects are deleted on the thread that draws, at its next call.
TEST_F(RecordingDeviceTest, ReleasesOnOtherThreadsAreDeletedOnTheDrawingThread) {
    BindDrawing();
    // Render targets in the default pool, so that each shows in the live count and has a back-end
    // object to delete.
    std::vector<TexturePtr> textures(64);
    for (TexturePtr& t : textures)
        ASSERT_EQ(device->CreateTexture(8, 8, 1, kUsageRenderTarget, Format::kA8R8G8B8, Pool::kDefault, &t),
                  Result::kOk);
    // After the creations, so that the count of destroyed objects starts from nothing.
    log->Reset();
    // The vector is moved into the lambda, which makes the worker the last owner; with a copy, the
    // references kept here would hold the textures alive. The lambda is mutable so that it can
    // reset its own captures.
    std::thread worker([moved = std::move(textures)]() mutable {
        for (TexturePtr& t : moved) t.reset();
    });
    device->BeginScene();
    // Many draws, so that releases on the worker can fall between calls on this thread.
    for (int i = 0; i < 200; ++i) device->DrawPrimitive(Primitive::kTriangleList, 0, 1);
    device->EndScene();
    worker.join();
    // Checked after the join but before the next device call: the count falls with the release
    // itself and does not wait for the deletion.
    EXPECT_EQ(device->live_default_pool_resources(), 0);
    // Any releases that came after the last draw are deleted during this call. The total is 64
    // however the two threads interleaved.
    device->Clear(kClearTarget, 0, 1.0f, 0);
    EXPECT_EQ(log->Count(RecordedOp::kDestroyObject), 64);
    EXPECT_EQ(device->Reset(PresentParams{}), Result::kOk);
}

// A frame drawn into a screen target and copied into the back buffer: the window is shown the
// screen target itself, and the copy is made only when the back buffer or an unpresented screen
// target is touched.
class DeferredBackCopyTest : public RecordingDeviceTest {
protected:
    // The screen target has the size of the back buffer. The log is emptied last, so the tests
    // count only what their own frames record.
    void SetUp() override {
        RecordingDeviceTest::SetUp();
        ASSERT_EQ(device->CreateTexture(640, 360, 1, kUsageRenderTarget, Format::kX8R8G8B8, Pool::kDefault, &screen),
                  Result::kOk);
        BindDrawing();
        log->Reset();
    }
    // Draws into the screen target, then copies it into the back buffer as the end of a frame does.
    void DrawFrame() {
        device->SetRenderTarget(0, screen->GetSurfaceLevel(0));
        device->BeginScene();
        ASSERT_EQ(device->DrawPrimitive(Primitive::kTriangleList, 0, 1), Result::kOk);
        // The back buffer is bound before the copy and stays bound after the frame, so the next
        // draw or clear goes into it unless a test binds another target.
        device->SetRenderTarget(0, device->GetBackBuffer());
        ASSERT_EQ(device->CopySurface(screen->GetSurfaceLevel(0), device->GetBackBuffer()), Result::kOk);
        device->EndScene();
    }
    // Whether the last present showed a texture level (the screen target) and not the back buffer.
    bool PresentedTheScreenTarget() const {
        // For a present, a `mode` of 1 means that a texture level was shown. With no present
        // recorded the answer is false.
        const RecordedCall* present = log->Last(RecordedOp::kPresent);
        return present && present->mode == 1;
    }

    TexturePtr screen;
    VertexBufferPtr buffer;
    VertexDeclarationPtr declaration;
    VertexShaderPtr vs;
    PixelShaderPtr ps;
};

TEST_F(DeferredBackCopyTest, PresentedFramesCostNoCopy) {
    for (int frame = 0; frame < 3; ++frame) {
        DrawFrame();
        ASSERT_EQ(device->Present(), Result::kOk);
        EXPECT_TRUE(PresentedTheScreenTarget());
    }
    // Counted over all three frames, since the log is not emptied between them.
    EXPECT_EQ(log->Count(RecordedOp::kCopy), 0);
}

TEST_F(DeferredBackCopyTest, TheBackBufferIsCopiedWhenItIsReadOrDrawnInto) {
    // Each entry touches one of the two surfaces once while the copy is still owed, and must cause
    // exactly one copy.
    const std::vector<std::pair<const char*, std::function<void(Device&)>>> touches = {
        {"read",
         [](Device& d) {
             Image image;
             d.ReadSurface(d.GetBackBuffer(), &image);
         }},
        {"read after present",
         [](Device& d) {
             // The present itself makes no copy, so the copy is still owed when the read asks for
             // the back buffer's content.
             d.Present();
             Image image;
             d.ReadSurface(d.GetBackBuffer(), &image);
         }},
        {"drawn into",
         [](Device& d) {
             d.BeginScene();
             d.DrawPrimitive(Primitive::kTriangleList, 0, 1);
             d.EndScene();
         }},
        {"cleared", [](Device& d) { d.Clear(kClearTarget, 0, 1.0f, 0); }},
        {"the screen target drawn into before the present",
         [this](Device& d) {
             // The screen target is about to change before its picture was shown. The copy has to
             // run first, or the back buffer would receive the cleared image in place of the
             // frame.
             d.SetRenderTarget(0, screen->GetSurfaceLevel(0));
             d.Clear(kClearTarget, 0, 1.0f, 0);
         }},
    };
    for (const auto& [what, touch] : touches) {
        SCOPED_TRACE(what);
        DrawFrame();
        // Emptied after the frame is drawn, so the count covers the touch alone.
        log->Reset();
        touch(*device);
        EXPECT_EQ(log->Count(RecordedOp::kCopy), 1);
        ASSERT_EQ(device->Present(), Result::kOk);
        // Once the copy is made, the back buffer holds the picture and is what gets shown.
        EXPECT_FALSE(PresentedTheScreenTarget());
    }
}

TEST_F(DeferredBackCopyTest, OncePresentedTheNextFrameDropsTheCopy) {
    DrawFrame();
    ASSERT_EQ(device->Present(), Result::kOk);
    // The same touch as in the test above, but after the present. The frame has been shown, so
    // starting the next one in the screen target drops the owed copy instead of making it.
    device->SetRenderTarget(0, screen->GetSurfaceLevel(0));
    device->Clear(kClearTarget, 0, 1.0f, 0);
    ASSERT_EQ(device->Present(), Result::kOk);
    EXPECT_FALSE(PresentedTheScreenTarget());  // the back buffer, as it was
    EXPECT_EQ(log->Count(RecordedOp::kCopy), 0);
}

}  // namespace
}  // namespace gfx
