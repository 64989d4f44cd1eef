// What a platform device without resources of a kind answers: the shared null instances.
#include "engine/platform/device_base.h"

#include "engine/device.h"

namespace vorlin {
namespace platform {

TexturePtr DeviceBase::CreateManagedTexture(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return NullResourceFactoryImpl::Instance().GetNullTexture();
}

VertexBufferPtr DeviceBase::CreateVertexBuffer(uint32_t) {
    return NullResourceFactoryImpl::Instance().GetNullVertexBuffer();
}

VertexBufferPtr DeviceBase::CreateDynamicVertexBuffer(uint32_t) {
    return NullResourceFactoryImpl::Instance().GetNullVertexBuffer();
}

}  // namespace platform
}  // namespace vorlin
