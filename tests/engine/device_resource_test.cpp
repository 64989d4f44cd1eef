// Textures, render targets, vertex buffers and shaders of the device layer, their null instances,
// the shared depth surfaces and the tracking of default-pool objects, on the recording back end.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "device_fixtures.h"
#include "gfx/image.h"

namespace gravnor_test {
namespace {

using vorlin::platform::AuxDepthSurface;
using vorlin::platform::AuxDeviceLostTrackable;

class RecordedResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = MakeDevice(SmallSettings(), RecordingOptions());
        ASSERT_TRUE(device);
    }
    std::unique_ptr<DeviceImpl> device;
};

TEST_F(RecordedResourceTest, TextureLocksNestAndReportTheirLevels) {
    auto texture = device->CreateManagedTexture(8, 4, 2, 1, 0x22210);
    ASSERT_FALSE(texture->IsNull());
    EXPECT_EQ(texture->GetWidth(), 8u);
    EXPECT_EQ(texture->GetLevelCount(), 2u);
    EXPECT_EQ(texture->GetFormat(), 1u);
    texture->Lock();
    texture->Lock();
    vorlin::platform::LockedLevel top = texture->GetLockedLevel(0), second = texture->GetLockedLevel(1);
    EXPECT_NE(top.data, nullptr);
    EXPECT_EQ(top.pitch, 32u);
    EXPECT_EQ(second.pitch, 16u);
    EXPECT_EQ(texture->GetLockedLevel(2).data, nullptr);  // beyond the level count
    texture->Unlock();
    EXPECT_TRUE(texture->IsLocked());  // only the second unlock ends it
    texture->Unlock();
    EXPECT_FALSE(texture->IsLocked());
    EXPECT_EQ(texture->GetLockedLevel(0).data, nullptr);
    texture->Unlock();  // unbalanced: ignored
    texture->Lock();
    EXPECT_TRUE(texture->IsLocked());
    texture->Unlock();

    EXPECT_EQ(device->CreateManagedTexture(8, 4, 0, 5, 0x22210)->GetLevelCount(), 4u);  // the whole chain
    EXPECT_TRUE(device->CreateManagedTexture(0, 4, 1, 1, 0x22210)->IsNull());
    EXPECT_TRUE(device->CreateManagedTexture(8, 4, 1, 99, 0x22210)->IsNull());
}

TEST_F(RecordedResourceTest, ACompressedDefaultPoolTextureIsWrittenThroughAStagingCopy) {
    for (uint32_t format : {6u, 7u, 8u}) {
        SCOPED_TRACE(format);
        auto texture = device->CreateDynamicTexture(16, 8, format, 0x22210, true);
        ASSERT_FALSE(texture->IsNull());
        EXPECT_EQ(texture->GetFormat(), format);
        gfx::RecordingLog& log = *device->GetNativeDevice().recording();
        texture->Lock();
        vorlin::platform::LockedLevel level = texture->GetLockedLevel(0);
        ASSERT_NE(level.data, nullptr);
        EXPECT_EQ(level.pitch, format == 6 ? 4u * 8 : 4u * 16);  // one row of 4 x 4 blocks
        log.Reset();
        texture->Unlock();
        EXPECT_EQ(log.Count(gfx::RecordedOp::kUploadTexture), 1);  // the device texture gets the page
    }
}

// A reset frees the device texture under an open lock: the lock ends with it, and no level
// pointer into the freed memory is handed out afterwards.
TEST_F(RecordedResourceTest, AResetEndsATexturesOpenLock) {
    for (uint32_t format : {1u, 6u}) {  // written directly, and through a staging copy
        SCOPED_TRACE(format);
        auto texture = device->CreateDynamicTexture(16, 16, format, 0x22210, false);
        ASSERT_FALSE(texture->IsNull());
        texture->Lock();
        texture->Lock();
        ASSERT_NE(texture->GetLockedLevel(0).data, nullptr);

        AuxDeviceLostTrackable::ReleaseAllForReset();
        EXPECT_FALSE(texture->IsLocked());
        EXPECT_EQ(texture->GetLockedLevel(0).data, nullptr);
        AuxDeviceLostTrackable::RebuildAllAfterReset(device->GetNativeDevice());
        EXPECT_EQ(texture->GetLockedLevel(0).data, nullptr);

        texture->Unlock();  // the holders' unlocks are unbalanced now: ignored
        texture->Unlock();
        texture->Lock();  // the rebuilt texture locks afresh
        EXPECT_NE(texture->GetLockedLevel(0).data, nullptr);
        texture->Unlock();
        EXPECT_FALSE(texture->IsLocked());
    }
}

TEST_F(RecordedResourceTest, ATextureFromAPngReportsTheImagesOwnSize) {
    gfx::Image image;
    image.width = 300;
    image.height = 200;
    image.pixels.assign(300 * 200, 0x80FF8040u);
    std::vector<uint8_t> png;
    ASSERT_TRUE(gfx::EncodePng(image, &png));
    auto texture = device->CreateTexture(png.data(), png.size(), 0x22211);
    ASSERT_FALSE(texture->IsNull());
    EXPECT_EQ(texture->GetWidth(), 300u);
    EXPECT_EQ(texture->GetHeight(), 200u);
    EXPECT_EQ(texture->GetFormat(), 1u);
    EXPECT_EQ(texture->GetSamplerState(), 0x22211u);

    png.resize(png.size() / 2);
    EXPECT_TRUE(device->CreateTexture(png.data(), png.size(), 0x22210)->IsNull());
    EXPECT_TRUE(device->CreateTexture(nullptr, 0, 0x22210)->IsNull());
}

TEST_F(RecordedResourceTest, RewrappingSharesTheDeviceTexture) {
    auto texture = MakeTexture(*device, {0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000}, 0x22210);
    auto rewrapped = device->RewrapTexture(texture, 0x33311);
    EXPECT_NE(rewrapped.Get(), texture.Get());
    EXPECT_EQ(rewrapped->GetSamplerState(), 0x33311u);
    EXPECT_EQ(texture->GetSamplerState(), 0x22210u);
    rewrapped->Lock();
    EXPECT_TRUE(texture->IsLocked());  // one device texture under both
    rewrapped->Unlock();
    auto sameWord = vorlin::GetTextureWithSamplerState(texture, 0x22210);
    EXPECT_EQ(sameWord.Get(), texture.Get());
}

TEST_F(RecordedResourceTest, BindingATextureAppliesItsSamplerWordOnlyWhenTheStageDiffers) {
    auto texture = MakeTexture(*device, {0, 0, 0, 0}, 0x33311);  // linear, border
    gfx::Device& native = device->GetNativeDevice();
    device->BindTexture(2, *texture);
    EXPECT_EQ(native.GetSamplerState(2, gfx::SamplerState::kMagFilter),
              static_cast<uint32_t>(gfx::TextureFilter::kLinear));
    EXPECT_EQ(native.GetSamplerState(2, gfx::SamplerState::kAddressV),
              static_cast<uint32_t>(gfx::TextureAddress::kBorder));
    native.SetSamplerState(2, gfx::SamplerState::kMagFilter, static_cast<uint32_t>(gfx::TextureFilter::kPoint));
    device->BindTexture(2, *texture);  // the stage's cached word is the texture's already
    EXPECT_EQ(native.GetSamplerState(2, gfx::SamplerState::kMagFilter),
              static_cast<uint32_t>(gfx::TextureFilter::kPoint));
    device->BindTexture(3, *vorlin::platform::NullResourceFactoryImpl::Instance().GetNullTexture());
    EXPECT_EQ(native.GetSamplerState(3, gfx::SamplerState::kAddressU),
              static_cast<uint32_t>(gfx::TextureAddress::kClamp));  // the null texture leaves the stage
}

TEST_F(RecordedResourceTest, RenderTargetsOfOneSizeShareTheirDepthSurface) {
    const size_t before = AuxDepthSurface::CacheSize();  // the screen target's
    {
        auto a = device->CreateRenderTarget(1280, 720, 1, 1, 2);
        auto b = device->CreateRenderTarget(1280, 720, 2, 1, 2);
        auto other = device->CreateRenderTarget(1280, 720, 1, 1, 1);
        EXPECT_TRUE(a->HasDepth());
        EXPECT_EQ(AuxDepthSurface::CacheSize(), before + 2);  // D24S8 once, D16 once
        device->BindRenderTarget(*b);
        gfx::SurfacePtr shared = device->GetNativeDevice().GetDepthStencilSurface();
        device->BindRenderTarget(*a);
        EXPECT_EQ(device->GetNativeDevice().GetDepthStencilSurface(), shared);
        device->BindScreenTarget();
    }
    EXPECT_EQ(AuxDepthSurface::CacheSize(), before);
}

// The last reference may go on any thread: the tracking list and the depth cache stay whole.
TEST_F(RecordedResourceTest, ReleasesOffTheRenderThreadLeaveTheListsWhole) {
    const int tracked = AuxDeviceLostTrackable::TrackedCount();
    const size_t cached = AuxDepthSurface::CacheSize();
    std::vector<vorlin::platform::RenderTargetPtr> targets;
    std::vector<vorlin::platform::TexturePtr> textures;
    for (int i = 0; i < 8; ++i) {
        targets.push_back(device->CreateRenderTarget(32, 32, 1, 1, 2));
        textures.push_back(device->CreateDynamicTexture(8, 8, 1, 0x22210, false));
    }
    std::thread other([&targets, &textures] {
        for (size_t i = 0; i < targets.size(); i += 2) {
            targets[i] = {};
            textures[i] = {};
        }
    });
    for (size_t i = 1; i < targets.size(); i += 2) {
        targets[i] = {};
        textures[i] = {};
        // Making a target of the same size meanwhile takes the cache's entry or makes a new one.
        auto again = device->CreateRenderTarget(32, 32, 1, 1, 2);
        EXPECT_TRUE(again->HasDepth());
    }
    other.join();
    EXPECT_EQ(AuxDeviceLostTrackable::TrackedCount(), tracked);
    EXPECT_EQ(AuxDepthSurface::CacheSize(), cached);
}

TEST_F(RecordedResourceTest, VertexBuffersThatCannotLockSkipTheirFill) {
    auto none = device->CreateVertexBuffer(0);
    EXPECT_TRUE(none->IsNull());
    EXPECT_EQ(none->Lock(), nullptr);
    const float quad[16] = {};
    EXPECT_FALSE(vorlin::FillVertexBuffer(none, quad, sizeof(quad)));

    auto dynamic = device->CreateDynamicVertexBuffer(sizeof(quad));
    EXPECT_FALSE(dynamic->IsNull());
    EXPECT_EQ(dynamic->GetSize(), sizeof(quad));
    EXPECT_FALSE(vorlin::FillVertexBuffer(dynamic, quad, sizeof(quad) + 1));  // too small

    // Between the release and the rebuild of a reset the buffer has no device buffer.
    AuxDeviceLostTrackable::ReleaseAllForReset();
    EXPECT_TRUE(dynamic->IsNull());
    EXPECT_EQ(dynamic->GetSize(), 0u);
    EXPECT_FALSE(vorlin::FillVertexBuffer(dynamic, quad, sizeof(quad)));
    AuxDeviceLostTrackable::RebuildAllAfterReset(device->GetNativeDevice());
    EXPECT_TRUE(vorlin::FillVertexBuffer(dynamic, quad, sizeof(quad)));

    vorlin::VertexBufferLock lock(dynamic);
    EXPECT_NE(lock.Data(), nullptr);
    lock.Unlock();
    EXPECT_EQ(lock.Data(), nullptr);
    EXPECT_NE(dynamic->Lock(), nullptr);  // the holder's unlock ended the buffer's lock
    dynamic->Unlock();
}

TEST_F(RecordedResourceTest, ShadersThatCannotBeMadeAreTheNullShader) {
    const std::string_view broken = "#version 330 core\nno entry point here\n";
    const vorlin::VertexElement badType[] = {{0, 9, 0, 0}};
    const vorlin::VertexElement badUsage[] = {{0, 2, 15, 0}};
    EXPECT_TRUE(device->CreatePixelShader(broken.data(), broken.size())->IsNull());
    EXPECT_TRUE(
        device->CreateVertexShader(broken.data(), broken.size(), std::begin(kQuadElements), std::end(kQuadElements))
            ->IsNull());
    for (const auto& elements : {badType, badUsage})
        EXPECT_TRUE(
            device->CreateVertexShader(kQuadVertexShader.data(), kQuadVertexShader.size(), elements, elements + 1)
                ->IsNull());
    EXPECT_FALSE(device
                     ->CreateVertexShader(kQuadVertexShader.data(), kQuadVertexShader.size(), std::begin(kQuadElements),
                                          std::end(kQuadElements))
                     ->IsNull());
}

}  // namespace
}  // namespace gravnor_test
