// The shared null resources: what stands in wherever a texture, render target, vertex buffer or
// shader cannot be made.
#include "engine/platform/null_resources.h"

namespace vorlin {
namespace platform {
namespace {

constexpr uint32_t kDefaultSamplerWord = 0x22210;

// The null instances answer zero, hold nothing and draw nothing.
class NullTexture final : public TextureBase {
public:
    bool IsNull() const override { return true; }
    uint32_t GetWidth() const override { return 0; }
    uint32_t GetHeight() const override { return 0; }
    uint32_t GetLevelCount() const override { return 0; }
    uint32_t GetFormat() const override { return 0; }
    uint32_t GetSamplerState() const override { return kDefaultSamplerWord; }
    bool IsLocked() const override { return false; }
    void Lock() override {}
    void Unlock() override {}
    LockedLevel GetLockedLevel(uint32_t) const override { return {nullptr, 0}; }
    void Bind(DeviceBase&, uint32_t) override {}
    TexturePtr WithSamplerState(DeviceBase&, uint32_t) override { return TexturePtr(this); }
};

class NullRenderTarget final : public RenderTargetBase {
public:
    bool IsNull() const override { return true; }
    uint32_t GetWidth() const override { return 0; }
    uint32_t GetHeight() const override { return 0; }
    uint32_t GetSurfaceCount() const override { return 0; }
    bool HasDepth() const override { return false; }
    void SetKeepContents(bool) override {}
    TexturePtr GetTexture(uint32_t, uint32_t) override { return NullResourceFactoryImpl::Instance().GetNullTexture(); }
    // The device binds its screen target in its place.
    void Bind(DeviceBase&) override {}
};

class NullVertexBuffer final : public VertexBufferBase {
public:
    bool IsNull() const override { return true; }
    uint32_t GetSize() const override { return 0; }
    void* Lock() override { return nullptr; }
    void Unlock() override {}
    void Bind(DeviceBase&, uint32_t) override {}
};

class NullShader final : public ShaderBase {
public:
    bool IsNull() const override { return true; }
    void Bind(DeviceBase&) override {}
};

// The shared instance of T, made on first use and kept to the end of the process: holders may
// still release it while static objects are being destroyed.
template <class T>
T* SharedNull() {
    static T* const instance = new T;
    return instance;
}

}  // namespace

NullResourceFactoryImpl& NullResourceFactoryImpl::Instance() {
    static NullResourceFactoryImpl instance;
    return instance;
}

TexturePtr NullResourceFactoryImpl::GetNullTexture() { return TexturePtr(SharedNull<NullTexture>()); }
RenderTargetPtr NullResourceFactoryImpl::GetNullRenderTarget() {
    return RenderTargetPtr(SharedNull<NullRenderTarget>());
}
VertexBufferPtr NullResourceFactoryImpl::GetNullVertexBuffer() {
    return VertexBufferPtr(SharedNull<NullVertexBuffer>());
}
ShaderPtr NullResourceFactoryImpl::GetNullShader() { return ShaderPtr(SharedNull<NullShader>()); }

}  // namespace platform

}  // namespace vorlin
