// The scoped vertex buffer lock, its checked copy, and the quad buffers of full-screen passes.
#include "engine/platform/vertex_buffer_lock.h"

#include <cstring>
#include <utility>

#include "engine/platform/null_resources.h"

namespace vorlin {

VertexBufferLock::VertexBufferLock(const platform::VertexBufferPtr& buffer) : buffer_(buffer) {
    data_ = buffer_->Lock();
}

VertexBufferLock::~VertexBufferLock() {
    if (buffer_) buffer_->Unlock();
}

// The holder names the null buffer before the previous one is unlocked, so it never names a buffer
// that is no longer locked.
void VertexBufferLock::Unlock() {
    platform::VertexBufferPtr previous =
        std::exchange(buffer_, platform::NullResourceFactoryImpl::Instance().GetNullVertexBuffer());
    data_ = nullptr;
    previous->Unlock();
}

bool FillVertexBuffer(const platform::VertexBufferPtr& buffer, const void* data, size_t size) {
    if (buffer->GetSize() < size) return false;
    VertexBufferLock lock(buffer);
    if (!lock.Data()) return false;
    std::memcpy(lock.Data(), data, size);
    return true;
}

platform::VertexBufferPtr CreateQuadVertexBuffer(platform::DeviceBase& device) { return device.CreateVertexBuffer(32); }

platform::VertexBufferPtr CreateTexturedQuadVertexBuffer(platform::DeviceBase& device) {
    return device.CreateVertexBuffer(64);
}

}  // namespace vorlin
