// Filling vertex buffers: a scoped lock, a checked copy and the quad buffers of full-screen passes.
// Part of the engine library: drawing code uses them on any platform device.
#pragma once

#include <cstddef>

#include "engine/platform/device_base.h"

namespace vorlin {

// Holds a vertex buffer locked; Unlock (or the destructor) ends the lock and lets it go.
class VertexBufferLock {
public:
    explicit VertexBufferLock(const platform::VertexBufferPtr& buffer);
    ~VertexBufferLock();
    VertexBufferLock(const VertexBufferLock&) = delete;
    VertexBufferLock& operator=(const VertexBufferLock&) = delete;

    // Null when the buffer could not be locked (a null buffer, or one lost with its device):
    // callers skip their fill then.
    void* Data() const { return data_; }
    void Unlock();

private:
    platform::VertexBufferPtr buffer_;
    void* data_ = nullptr;
};

// Copies bytes into a vertex buffer; false (and nothing written) when it cannot be locked or is
// smaller than the data.
bool FillVertexBuffer(const platform::VertexBufferPtr& buffer, const void* data, size_t size);

// Managed buffers of a full-screen quad: four vertices of two floats (32 bytes), or of position and
// texture coordinate (64 bytes).
platform::VertexBufferPtr CreateQuadVertexBuffer(platform::DeviceBase& device);
platform::VertexBufferPtr CreateTexturedQuadVertexBuffer(platform::DeviceBase& device);

}  // namespace vorlin
