// The device front: the process-wide owner of the platform device through which everything
// outside the platform layer reaches it, the shared null resources that stand in wherever a
// resource cannot be made, and small helpers around textures and vertex declarations.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/platform/device_base.h"
#include "engine/platform/null_resources.h"

namespace vorlin {


// Owns the platform device. Every operation forwards to it; without one, queries answer false,
// commands do nothing and creations answer the null instance.
class VrDevice {
public:
    // The first front made becomes the process-wide device and asks the factory for its platform
    // device; a further front made while it exists gets none.
    explicit VrDevice(platform::DeviceFactoryBase& factory);
    ~VrDevice();
    VrDevice(const VrDevice&) = delete;
    VrDevice& operator=(const VrDevice&) = delete;

    // The process-wide device, or null.
    static VrDevice* ProcessDevice();
    // The platform device, or null when none was made.
    platform::DeviceBase* Platform() const { return platform_.get(); }

    void ApplyDisplayModeSwitch();
    void SetRenderParked(bool parked);
    void SetHoldRequested(bool held);
    bool IsRenderParked() const;
    bool IsHoldRequested() const;
    bool IsDisplayModeSwitchPending() const;

    // The last value is taken for the callers' sake and not used.
    platform::TexturePtr CreateDynamicTexture(uint32_t width, uint32_t height, uint32_t format, uint32_t samplerWord,
                                              bool keepContents, uint32_t unused = 0);
    platform::TexturePtr CreateTexture(const void* data, size_t size, uint32_t samplerWord);
    platform::TexturePtr RewrapTexture(const platform::TexturePtr& texture, uint32_t samplerWord);
    platform::RenderTargetPtr CreateRenderTarget(uint32_t width, uint32_t height, uint32_t colourCount,
                                                 uint32_t colourFormat, uint32_t depthFormat);
    platform::ShaderPtr CreateVertexShader(const void* code, size_t size, const VertexElement* elementsBegin,
                                           const VertexElement* elementsEnd);
    platform::ShaderPtr CreatePixelShader(const void* code, size_t size);

private:
    std::unique_ptr<platform::DeviceBase> platform_;
};

void MakeNullTexturePtr(platform::TexturePtr& texture);
void MakeNullShaderPtr(platform::ShaderPtr& shader);

// The texture with the wanted sampler word: a new texture over the same device texture when the
// word differs, otherwise the same texture. The null texture stays the null texture.
platform::TexturePtr GetTextureWithSamplerState(const platform::TexturePtr& texture, uint32_t samplerWord);

// The texture over one colour surface of a render target (the null texture when it has none).
platform::TexturePtr RenderTargetGetTexture(platform::RenderTargetBase& target, uint32_t surface, uint32_t samplerWord);

// Holds a texture locked for its own lifetime.
class TextureLock {
public:
    explicit TextureLock(const platform::TexturePtr& texture);
    ~TextureLock();
    TextureLock(const TextureLock&) = delete;
    TextureLock& operator=(const TextureLock&) = delete;

    platform::LockedLevel GetLockedLevel(uint32_t level) const { return texture_->GetLockedLevel(level); }

private:
    platform::TexturePtr texture_;
};

// Lays vertex elements out one after another, each at the running offset.
class VertexDeclBuilder {
public:
    void Add(uint8_t type, uint8_t usage);
    const std::vector<VertexElement>& Elements() const { return elements_; }
    uint32_t Offset() const { return offset_; }

private:
    std::vector<VertexElement> elements_;
    uint32_t offset_ = 0;
};

}  // namespace vorlin
