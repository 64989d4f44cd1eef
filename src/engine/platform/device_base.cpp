// What a platform device without resources of a kind answers: the shared null instances.
#include "engine/platform/device_base.h"

#include "engine/platform/null_resources.h"

#include <algorithm>
#include <array>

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

bool IsNoBlendWord(uint32_t blendWord) {
    static constexpr std::array<uint32_t, 3> kNoBlendWords = {0x00200020, 0x04200420, 0x10201020};
    return std::find(kNoBlendWords.begin(), kNoBlendWords.end(), blendWord) != kNoBlendWords.end();
}

}  // namespace vorlin
