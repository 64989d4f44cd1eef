// The device front: the process device, the shared null resources and the texture and declaration
// helpers.
#include "engine/device.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace vorlin {

namespace {

// The front that claimed the process-wide role, held without ownership. The constructor fills this
// slot and the same front's destructor empties it; GetTextureWithSamplerState reaches the device
// through it.
std::atomic<VrDevice*> g_processDevice{nullptr};

platform::NullResourceFactoryBase& Nulls() { return platform::NullResourceFactoryImpl::Instance(); }

}  // namespace

VrDevice::VrDevice(platform::DeviceFactoryBase& factory) {
    VrDevice* none = nullptr;
    // The exchange succeeds only while the slot is null, so of several fronts only the one that
    // claims it calls the factory. The claim comes first: while CreateDevice runs, ProcessDevice()
    // already answers this front, still without a platform device. If the factory answers null,
    // the front keeps the slot and works on the null paths below.
    if (g_processDevice.compare_exchange_strong(none, this)) platform_ = factory.CreateDevice();
}

VrDevice::~VrDevice() {
    VrDevice* self = this;
    // Clears the slot only if it holds this front, so destroying a further front leaves the
    // registered one in place. Doing it before the reset means ProcessDevice() no longer answers
    // this front while its platform device is torn down.
    g_processDevice.compare_exchange_strong(self, nullptr);
    platform_.reset();
}

VrDevice* VrDevice::ProcessDevice() { return g_processDevice.load(); }

void VrDevice::ApplyDisplayModeSwitch() {
    if (platform_) platform_->ApplyDisplayModeSwitch();
}

void VrDevice::SetRenderParked(bool parked) {
    if (platform_) platform_->SetRenderParked(parked);
}

void VrDevice::SetHoldRequested(bool held) {
    if (platform_) platform_->SetHoldRequested(held);
}

bool VrDevice::IsRenderParked() const { return platform_ && platform_->IsRenderParked(); }

bool VrDevice::IsHoldRequested() const { return platform_ && platform_->IsHoldRequested(); }

bool VrDevice::IsDisplayModeSwitchPending() const { return platform_ && platform_->IsDisplayModeSwitchPending(); }

platform::TexturePtr VrDevice::CreateDynamicTexture(uint32_t width, uint32_t height, uint32_t format,
                                                    uint32_t samplerWord, bool keepContents, uint32_t) {
    if (!platform_) return Nulls().GetNullTexture();
    return platform_->CreateDynamicTexture(width, height, format, samplerWord, keepContents);
}

platform::TexturePtr VrDevice::CreateTexture(const void* data, size_t size, uint32_t samplerWord) {
    if (!platform_) return Nulls().GetNullTexture();
    return platform_->CreateTexture(data, size, samplerWord);
}

platform::TexturePtr VrDevice::RewrapTexture(const platform::TexturePtr& texture, uint32_t samplerWord) {
    // Unlike the creations, this hands back the caller's own texture, still with its old sampler
    // word.
    if (!platform_) return texture;
    return platform_->RewrapTexture(texture, samplerWord);
}

platform::RenderTargetPtr VrDevice::CreateRenderTarget(uint32_t width, uint32_t height, uint32_t colourCount,
                                                       uint32_t colourFormat, uint32_t depthFormat) {
    if (!platform_) return Nulls().GetNullRenderTarget();
    return platform_->CreateRenderTarget(width, height, colourCount, colourFormat, depthFormat);
}

platform::ShaderPtr VrDevice::CreateVertexShader(const void* code, size_t size, const VertexElement* elementsBegin,
                                                 const VertexElement* elementsEnd) {
    if (!platform_) return Nulls().GetNullShader();
    return platform_->CreateVertexShader(code, size, elementsBegin, elementsEnd);
}

platform::ShaderPtr VrDevice::CreatePixelShader(const void* code, size_t size) {
    if (!platform_) return Nulls().GetNullShader();
    return platform_->CreatePixelShader(code, size);
}

void MakeNullTexturePtr(platform::TexturePtr& texture) { texture = Nulls().GetNullTexture(); }

void MakeNullShaderPtr(platform::ShaderPtr& shader) { shader = Nulls().GetNullShader(); }

platform::TexturePtr GetTextureWithSamplerState(const platform::TexturePtr& texture, uint32_t samplerWord) {
    VrDevice* device = VrDevice::ProcessDevice();
    // The texture is dereferenced first, so the pointer must not be null; a missing texture is
    // passed as the null texture.
    if (texture->IsNull() || texture->GetSamplerState() == samplerWord || !device) return texture;
    return device->RewrapTexture(texture, samplerWord);
}

platform::TexturePtr RenderTargetGetTexture(platform::RenderTargetBase& target, uint32_t surface,
                                            uint32_t samplerWord) {
    return target.GetTexture(surface, samplerWord);
}

// Locks through the member copy, so the destructor unlocks this same texture even if the caller's
// pointer has since been reassigned.
TextureLock::TextureLock(const platform::TexturePtr& texture) : texture_(texture) { texture_->Lock(); }

TextureLock::~TextureLock() { texture_->Unlock(); }

void VertexDeclBuilder::Add(uint8_t type, uint8_t usage) {
    // Bytes taken by each element type: float4, float3, float2, float1, ubyte4n, ubyte4.
    static constexpr std::array<uint32_t, 6> kTypeSizes = {16, 12, 8, 4, 4, 4};
    // Stores the offset before advancing it: types 1, 4 and 3 added in turn land at 0, 12 and 16
    // and leave Offset() at 20. The stored field is one byte, so an element must start below 256.
    elements_.push_back({static_cast<uint8_t>(offset_), type, usage, 0});
    // A type outside the table adds nothing, so the next element gets the same offset.
    offset_ += type < kTypeSizes.size() ? kTypeSizes[type] : 0;
}

}  // namespace vorlin
