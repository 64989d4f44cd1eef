// The resources of the platform device on the graphics stand-in: textures, render targets, vertex
// buffers and shaders behind the resource interfaces, the device objects they hold, the tracking
// of default-pool objects that a device reset releases and rebuilds, and the shared depth surfaces.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "base/ref_countable.h"
#include "engine/platform/device_base.h"
#include "engine/platform/vertex_buffer_lock.h"
#include "gfx/gfx.h"

namespace vorlin {
namespace platform {

// Engine pixel-format ids and depth-format ids in the stand-in's formats; unknown ids map to
// kUnknown, and formats outside the list report id 0.
gfx::Format ToNativeFormat(uint32_t formatId);
uint32_t ToFormatId(gfx::Format format);
gfx::Format ToNativeDepthFormat(uint32_t depthFormatId);

// An atomic count whose last release deletes the object. TryAddRef refuses an object whose count
// already reached 0, so a cache that does not own its entries can hand them out safely.
class AuxCounted : public VrRefCountable<AuxCounted> {
protected:
    friend class VrRefCountable<AuxCounted>;
    ~AuxCounted() override = default;
};

// A default-pool device object: released before a device reset and made again after it. The
// process-wide list is locked, so the last reference may go on any thread.
class AuxDeviceLostTrackable {
public:
    virtual void ReleaseForReset() = 0;
    virtual void RebuildAfterReset(gfx::Device& device) = 0;

    // Both walk the list from the most recently made object to the oldest.
    static void ReleaseAllForReset();
    static void RebuildAllAfterReset(gfx::Device& device);
    static int TrackedCount();

protected:
    AuxDeviceLostTrackable() = default;
    ~AuxDeviceLostTrackable() { Untrack(); }
    void Track();
    // Subclasses untrack first thing in their destructors, before their members go.
    void Untrack();

private:
    AuxDeviceLostTrackable* next_ = nullptr;
    AuxDeviceLostTrackable* previous_ = nullptr;
};

struct TextureDescriptor {
    int width = 0;
    int height = 0;
    int levels = 0;
    uint32_t usage = 0;
    gfx::Format format = gfx::Format::kUnknown;
    gfx::Pool pool = gfx::Pool::kManaged;
    bool keepContents = true;
};

// A device texture and its nested lock.
class AuxTexture final : public AuxCounted, public AuxDeviceLostTrackable {
public:
    // Count 1; tracked when in the default pool. No device texture when it could not be made.
    static AuxTexture* Create(const gfx::DevicePtr& device, const TextureDescriptor& descriptor);
    // Wraps a texture the device already made (from an image file).
    static AuxTexture* Adopt(const gfx::DevicePtr& device, const TextureDescriptor& descriptor,
                             gfx::TexturePtr texture);
    // The shared texture of unused render-target entries: no device texture, never tracked.
    static AuxTexture* Empty();

    const TextureDescriptor& Descriptor() const { return descriptor_; }
    const gfx::TexturePtr& Native() const { return texture_; }
    // The first level as a surface to draw into, made once and kept with the texture (binding a
    // target every frame then allocates nothing); null without a device texture.
    const gfx::SurfacePtr& TargetSurface();
    bool IsLocked() const { return lockCount_.load(std::memory_order_acquire) != 0; }
    void Lock();
    void Unlock();
    LockedLevel GetLockedLevel(uint32_t level) const;

    void ReleaseForReset() override;
    void RebuildAfterReset(gfx::Device& device) override;

private:
    AuxTexture(gfx::DevicePtr device, const TextureDescriptor& descriptor);
    ~AuxTexture() override;
    void Make(gfx::Device& device);

    gfx::DevicePtr device_;
    TextureDescriptor descriptor_;
    gfx::TexturePtr texture_;
    gfx::SurfacePtr targetSurface_;  // the first level, once asked for
    gfx::TexturePtr staging_;  // only while a staged lock is open
    std::atomic<int32_t> lockCount_{0};
    std::vector<LockedLevel> lockedLevels_;
};

// A depth-stencil surface, shared by every render target of its size and format.
class AuxDepthSurface final : public AuxCounted, public AuxDeviceLostTrackable {
public:
    // The cached surface for this size and format, or a new one. Null surface when it cannot be made.
    static AuxDepthSurface* Acquire(const gfx::DevicePtr& device, int width, int height, gfx::Format format);
    static AuxDepthSurface* Empty();
    static size_t CacheSize();

    gfx::Format Format() const { return format_; }
    const gfx::SurfacePtr& Native() const { return surface_; }

    void ReleaseForReset() override;
    void RebuildAfterReset(gfx::Device& device) override;

private:
    AuxDepthSurface(uint32_t sizeKey, gfx::Format format) : sizeKey_(sizeKey), format_(format) {}
    ~AuxDepthSurface() override;

    uint32_t sizeKey_;  // width in the low 16 bits, height in the high 16 bits
    gfx::Format format_;
    gfx::SurfacePtr surface_;
};

// A vertex buffer and its nested lock.
class AuxVertexBuffer final : public AuxCounted, public AuxDeviceLostTrackable {
public:
    static AuxVertexBuffer* Create(const gfx::DevicePtr& device, uint32_t size, uint32_t usage, gfx::Pool pool);

    uint32_t Size() const { return size_; }
    const gfx::VertexBufferPtr& Native() const { return buffer_; }
    // Locks the first `bytes` bytes (0: all); a nested lock gets the first lock's range.
    void* Lock(uint32_t bytes = 0);
    void Unlock();

    void ReleaseForReset() override;
    void RebuildAfterReset(gfx::Device& device) override;

private:
    AuxVertexBuffer(uint32_t size, uint32_t usage, gfx::Pool pool) : size_(size), usage_(usage), pool_(pool) {}
    ~AuxVertexBuffer() override;
    void Make(gfx::Device& device);

    uint32_t size_;
    uint32_t usage_;
    gfx::Pool pool_;
    gfx::VertexBufferPtr buffer_;
    std::atomic<int32_t> lockCount_{0};
    void* data_ = nullptr;
};

template <class T>
using AuxPtr = VrRefCountablePtr<T>;

// Up to four colour surfaces and a depth surface, bound together.
struct RenderTargetSet {
    uint32_t count = 0;
    std::array<AuxPtr<AuxTexture>, 4> colour;
    AuxPtr<AuxDepthSurface> depth;

    // Count 0, the empty textures and the empty depth surface.
    static RenderTargetSet MakeEmpty();
    // Colour surfaces of a format and an optional depth surface; the empty set when any part
    // cannot be made.
    static RenderTargetSet Make(const gfx::DevicePtr& device, int width, int height, uint32_t colourCount,
                                gfx::Format colourFormat, gfx::Format depthFormat);
};

// The platform device as its resources bind themselves to it (render thread): the stand-in's
// device under it, a target set and a sampled texture. The device on the stand-in is one; the
// resources below are only ever bound to the device that made them.
class ResourceBindingDevice : public DeviceBase {
public:
    virtual gfx::Device& GetNativeDevice() const = 0;
    virtual void BindTargetSet(const RenderTargetSet& set) = 0;
    virtual void BindSampledTexture(uint32_t stage, uint32_t samplerWord, const gfx::TexturePtr& texture) = 0;
};

class TextureImpl final : public TextureBase {
public:
    TextureImpl(uint32_t formatId, uint32_t samplerWord, AuxPtr<AuxTexture> texture)
        : formatId_(formatId), samplerWord_(samplerWord), texture_(std::move(texture)) {}

    bool IsNull() const override { return false; }
    uint32_t GetWidth() const override { return static_cast<uint32_t>(texture_->Descriptor().width); }
    uint32_t GetHeight() const override { return static_cast<uint32_t>(texture_->Descriptor().height); }
    uint32_t GetLevelCount() const override { return static_cast<uint32_t>(texture_->Descriptor().levels); }
    uint32_t GetFormat() const override { return formatId_; }
    uint32_t GetSamplerState() const override { return samplerWord_; }
    bool IsLocked() const override { return texture_->IsLocked(); }
    void Lock() override { texture_->Lock(); }
    void Unlock() override { texture_->Unlock(); }
    LockedLevel GetLockedLevel(uint32_t level) const override { return texture_->GetLockedLevel(level); }
    void Bind(DeviceBase& device, uint32_t stage) override;
    TexturePtr WithSamplerState(DeviceBase& device, uint32_t samplerWord) override;

private:
    uint32_t formatId_;
    uint32_t samplerWord_;
    AuxPtr<AuxTexture> texture_;
};

class RenderTargetImpl final : public RenderTargetBase {
public:
    explicit RenderTargetImpl(RenderTargetSet set) : set_(std::move(set)) {}

    bool IsNull() const override { return set_.count == 0; }
    uint32_t GetWidth() const override { return static_cast<uint32_t>(set_.colour[0]->Descriptor().width); }
    uint32_t GetHeight() const override { return static_cast<uint32_t>(set_.colour[0]->Descriptor().height); }
    uint32_t GetSurfaceCount() const override { return set_.count; }
    bool HasDepth() const override { return set_.depth->Format() != gfx::Format::kUnknown; }
    void SetKeepContents(bool) override {}
    TexturePtr GetTexture(uint32_t surface, uint32_t samplerWord) override;
    void Bind(DeviceBase& device) override;

private:
    RenderTargetSet set_;
};

class VertexBufferImpl final : public VertexBufferBase {
public:
    explicit VertexBufferImpl(AuxPtr<AuxVertexBuffer> buffer) : buffer_(std::move(buffer)) {}

    bool IsNull() const override { return !buffer_->Native(); }
    uint32_t GetSize() const override { return buffer_->Native() ? buffer_->Size() : 0; }
    void* Lock() override { return buffer_->Lock(); }
    void* LockFirst(uint32_t bytes) override { return buffer_->Lock(bytes); }
    void Unlock() override { buffer_->Unlock(); }
    void Bind(DeviceBase& device, uint32_t stride) override;

private:
    AuxPtr<AuxVertexBuffer> buffer_;
};

class VShaderImpl final : public ShaderBase {
public:
    VShaderImpl(gfx::VertexDeclarationPtr declaration, gfx::VertexShaderPtr shader)
        : declaration_(std::move(declaration)), shader_(std::move(shader)) {}
    bool IsNull() const override { return false; }
    void Bind(DeviceBase& device) override;
    const gfx::VertexShaderPtr& Native() const { return shader_; }

private:
    gfx::VertexDeclarationPtr declaration_;
    gfx::VertexShaderPtr shader_;
};

class PShaderImpl final : public ShaderBase {
public:
    explicit PShaderImpl(gfx::PixelShaderPtr shader) : shader_(std::move(shader)) {}
    bool IsNull() const override { return false; }
    void Bind(DeviceBase& device) override;
    bool IsTexture0PassThrough() const override { return shader_ && shader_->IsTexture0PassThrough(); }
    const gfx::PixelShaderPtr& Native() const { return shader_; }

private:
    gfx::PixelShaderPtr shader_;
};

// The stand-in's vertex elements for the engine's {offset, type, usage slot} list; false when a
// type or usage slot is out of range.
bool ToNativeElements(const VertexElement* begin, const VertexElement* end, std::vector<gfx::VertexElement>* out);

}  // namespace platform

}  // namespace vorlin
