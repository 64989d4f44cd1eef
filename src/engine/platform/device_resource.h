// The platform device's resources as their holders see them: textures, render targets, vertex
// buffers and shaders, each counted, each with a null instance (null_resources.h) where it cannot
// be made, and each bound through the device that made it.
#pragma once

#include <cstdint>

#include "base/ref_countable.h"

namespace vorlin {

namespace platform {

class DeviceBase;

// The data and row pitch of one locked texture level; {null, 0} when that level is not locked.
struct LockedLevel {
    void* data;
    uint32_t pitch;
};

class TextureBase : public VrRefCountable<TextureBase> {
public:
    virtual bool IsNull() const = 0;
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    virtual uint32_t GetLevelCount() const = 0;
    virtual uint32_t GetFormat() const = 0;  // engine pixel-format id
    virtual uint32_t GetSamplerState() const = 0;
    virtual bool IsLocked() const = 0;
    // Nested: only the first Lock and the last Unlock do work.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual LockedLevel GetLockedLevel(uint32_t level) const = 0;
    virtual void Bind(DeviceBase& device, uint32_t stage) = 0;
    // A texture sharing this one's device texture with another sampler word.
    virtual VrRefCountablePtr<TextureBase> WithSamplerState(DeviceBase& device, uint32_t samplerWord) = 0;
};

class RenderTargetBase : public VrRefCountable<RenderTargetBase> {
public:
    virtual bool IsNull() const = 0;
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    virtual uint32_t GetSurfaceCount() const = 0;
    virtual bool HasDepth() const = 0;
    virtual void SetKeepContents(bool keep) = 0;
    // The texture over one colour surface, or the null texture.
    virtual VrRefCountablePtr<TextureBase> GetTexture(uint32_t surface, uint32_t samplerWord) = 0;
    // Binds the target's surfaces; the device binds its screen target for the null target instead.
    virtual void Bind(DeviceBase& device) = 0;
};

class VertexBufferBase : public VrRefCountable<VertexBufferBase> {
public:
    virtual bool IsNull() const = 0;
    virtual uint32_t GetSize() const = 0;
    virtual void* Lock() = 0;
    // Locks the buffer to write only its first `bytes` bytes: a draw after the unlock reads no
    // more than those, and only they reach the device. 0, or more than the size, locks it all.
    virtual void* LockFirst(uint32_t /*bytes*/) { return Lock(); }
    virtual void Unlock() = 0;
    virtual void Bind(DeviceBase& device, uint32_t stride) = 0;
};

class ShaderBase : public VrRefCountable<ShaderBase> {
public:
    virtual bool IsNull() const = 0;
    virtual void Bind(DeviceBase& device) = 0;
    // For a pixel shader: whether its colour is the texel it samples from stage 0, unchanged.
    // False for any other shader, and wherever the device cannot tell.
    virtual bool IsTexture0PassThrough() const { return false; }
};

using TexturePtr = VrRefCountablePtr<TextureBase>;
using RenderTargetPtr = VrRefCountablePtr<RenderTargetBase>;
using VertexBufferPtr = VrRefCountablePtr<VertexBufferBase>;
using ShaderPtr = VrRefCountablePtr<ShaderBase>;

}  // namespace platform

}  // namespace vorlin
