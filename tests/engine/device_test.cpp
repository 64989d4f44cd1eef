// The device front: without and with a platform device, the null resources and the small helpers.
#include "engine/device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_platform_device.h"

namespace {

using vorlin::VrDevice;
using vorlin::platform::NullResourceFactoryImpl;
using vorlin::platform::TexturePtr;

// A texture with a sampler word and a lock count; re-wrapping makes a sibling with another word.
class FakeTexture : public vorlin::platform::TextureBase {
public:
    explicit FakeTexture(uint32_t samplerWord) : samplerWord_(samplerWord) {}
    bool IsNull() const override { return false; }
    uint32_t GetWidth() const override { return 4; }
    uint32_t GetHeight() const override { return 4; }
    uint32_t GetLevelCount() const override { return 1; }
    uint32_t GetFormat() const override { return 1; }
    uint32_t GetSamplerState() const override { return samplerWord_; }
    bool IsLocked() const override { return locks != 0; }
    void Lock() override { ++locks; }
    void Unlock() override { --locks; }
    vorlin::platform::LockedLevel GetLockedLevel(uint32_t) const override { return {nullptr, 0}; }
    void Bind(vorlin::platform::DeviceBase&, uint32_t) override {}
    TexturePtr WithSamplerState(vorlin::platform::DeviceBase&, uint32_t samplerWord) override {
        // Returns a new object and leaves this one as it was, so a test can tell by the pointer
        // whether a re-wrap took place. The sibling starts with no locks.
        return vorlin::VrMakeRef<FakeTexture>(samplerWord);
    }
    // Counts nested locks: two calls of Lock need two of Unlock before IsLocked answers false
    // again.
    int locks = 0;

private:
    uint32_t samplerWord_;
};

// A factory that must not be asked.
class NoDeviceFactory : public vorlin::platform::DeviceFactoryBase {
public:
    std::unique_ptr<vorlin::platform::DeviceBase> CreateDevice() override { return nullptr; }
};

TEST(VrDevice, AFrontWithoutPlatformDeviceAnswersFalseIgnoresCommandsAndCreatesNullResources) {
    NoDeviceFactory factory;
    VrDevice device(factory);
    EXPECT_EQ(device.Platform(), nullptr);
    // Both setters are given true, the opposite of the answers expected below, so a front that
    // stored the values itself would be caught.
    device.SetRenderParked(true);
    device.SetHoldRequested(true);
    device.ApplyDisplayModeSwitch();
    EXPECT_FALSE(device.IsRenderParked());
    EXPECT_FALSE(device.IsHoldRequested());
    EXPECT_FALSE(device.IsDisplayModeSwitchPending());
    // The results are dereferenced without a check: creation without a platform device still has
    // to hand back an object, one whose IsNull() is true.
    EXPECT_TRUE(device.CreateTexture("x", 1, 0)->IsNull());
    EXPECT_TRUE(device.CreateDynamicTexture(4, 4, 1, 0, false)->IsNull());
    EXPECT_TRUE(device.CreateRenderTarget(4, 4, 1, 1, 0)->IsNull());
    EXPECT_TRUE(device.CreatePixelShader("x", 1)->IsNull());
    EXPECT_TRUE(device.CreateVertexShader("x", 1, nullptr, nullptr)->IsNull());
}

TEST(VrDevice, OnlyTheFirstFrontGetsThePlatformDeviceAndIsTheProcessDevice) {
    auto [first, fake] = gravnor_test::MakeFakeDevice();
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(VrDevice::ProcessDevice(), first.get());
    // The first front must still be alive here, since its existence is what keeps the second from
    // getting a platform device.
    auto [second, none] = gravnor_test::MakeFakeDevice();
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(second->Platform(), nullptr);

    first->SetHoldRequested(true);
    EXPECT_TRUE(fake->IsHoldRequested());
    // The second front is still alive at this point, yet it does not move up into the vacant
    // place: the process device becomes null.
    first.reset();
    EXPECT_EQ(VrDevice::ProcessDevice(), nullptr);
}

TEST(NullResources, NullInstancesAreSharedAndAnswerZero) {
    NullResourceFactoryImpl& nulls = NullResourceFactoryImpl::Instance();
    TexturePtr texture = nulls.GetNullTexture();
    EXPECT_EQ(texture, nulls.GetNullTexture());
    EXPECT_TRUE(texture->IsNull());
    EXPECT_EQ(texture->GetWidth(), 0u);
    EXPECT_EQ(texture->GetSamplerState(), 0x22210u);
    EXPECT_EQ(texture->GetLockedLevel(0).data, nullptr);

    auto target = nulls.GetNullRenderTarget();
    EXPECT_TRUE(target->IsNull());
    // The word asked for differs from the null texture's own 0x22210, and still the shared
    // instance comes back instead of a re-wrapped one.
    EXPECT_EQ(vorlin::RenderTargetGetTexture(*target, 0, 0x33311), texture);
    gravnor_test::FakePlatformDevice device;
    device.BindRenderTarget(*target);
    EXPECT_THAT(device.Log(), ::testing::ElementsAre("screen target"));

    auto buffer = nulls.GetNullVertexBuffer();
    EXPECT_EQ(buffer->Lock(), nullptr);
    EXPECT_EQ(buffer->GetSize(), 0u);
    vorlin::platform::ShaderPtr shader;
    vorlin::MakeNullShaderPtr(shader);
    EXPECT_TRUE(shader->IsNull());
}

TEST(TextureSamplerState, ATextureIsRewrappedOnlyWhenTheWordDiffersAndTheNullTextureNever) {
    auto [front, fake] = gravnor_test::MakeFakeDevice();
    ASSERT_NE(fake, nullptr);
    TexturePtr texture = vorlin::VrMakeRef<FakeTexture>(0x22210);

    TexturePtr same = vorlin::GetTextureWithSamplerState(texture, 0x22210);
    EXPECT_EQ(same, texture);
    // Two references, held by texture and same; a third would mean that the call kept one.
    EXPECT_EQ(texture->RefCount(), 2);

    TexturePtr other = vorlin::GetTextureWithSamplerState(texture, 0x33311);
    EXPECT_NE(other, texture);
    EXPECT_EQ(other->GetSamplerState(), 0x33311u);

    TexturePtr null;
    vorlin::MakeNullTexturePtr(null);
    EXPECT_EQ(vorlin::GetTextureWithSamplerState(null, 0x33311), null);
}

TEST(TextureLock, LocksForItsLifetimeAndKeepsTheTextureAlive) {
    auto* raw = new FakeTexture(0);
    // The object is born with a count of one and the pointer takes that over without adding to it,
    // so the lock below brings the count to 2 and its end back to 1.
    TexturePtr texture(raw, vorlin::kAdoptRef);
    {
        vorlin::TextureLock lock(texture);
        EXPECT_TRUE(raw->IsLocked());
        EXPECT_EQ(raw->RefCount(), 2);
    }
    // The lock has given up its reference, but texture still holds one, so raw may be read here.
    EXPECT_FALSE(raw->IsLocked());
    EXPECT_EQ(raw->RefCount(), 1);
}

TEST(IsNoBlendWord, OnlyTheThreeNoBlendWordsMatch) {
    for (uint32_t word : {0x00200020u, 0x04200420u, 0x10201020u}) EXPECT_TRUE(vorlin::IsNoBlendWord(word)) << word;
    // Near misses: 0x00200021 and 0x20200020 each differ from 0x00200020 in one bit, so the whole
    // word has to be compared.
    for (uint32_t word : {0u, 0x00200021u, 0x20200020u}) EXPECT_FALSE(vorlin::IsNoBlendWord(word)) << word;
}

TEST(VertexDeclBuilder, ElementsFollowEachOtherByTheirTypesSize) {
    vorlin::VertexDeclBuilder builder;
    // The first argument is the type and the second the usage. The types here take 8, 12, 16, 0
    // and 4 bytes in turn, so the elements start at 0, 8, 20, 36 and 36, and the builder ends at
    // 40.
    builder.Add(2, 0);
    builder.Add(1, 7);
    builder.Add(0, 2);
    builder.Add(9, 3);  // an unknown type takes no room
    builder.Add(4, 8);
    std::vector<uint32_t> offsets;
    for (const vorlin::VertexElement& element : builder.Elements()) offsets.push_back(element.offset);
    EXPECT_THAT(offsets, ::testing::ElementsAre(0, 8, 20, 36, 36));
    EXPECT_EQ(builder.Elements()[1].usage, 7);
    EXPECT_EQ(builder.Offset(), 40u);
}

}  // namespace
