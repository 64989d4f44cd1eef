// The platform device's own answers: the null resources of a device without resources of a kind,
// and what blend words mean (which switch blending off, and which leave the destination as it was
// under a transparent black source).
#include "engine/platform/device_base.h"

#include <algorithm>
#include <array>

#include "engine/platform/null_resources.h"

namespace vorlin {

bool IsNoBlendWord(uint32_t blendWord) {
    static constexpr std::array<uint32_t, 3> kNoBlendWords = {0x00200020, 0x04200420, 0x10201020};
    return std::find(kNoBlendWords.begin(), kNoBlendWords.end(), blendWord) != kNoBlendWords.end();
}

namespace {

// Factor ids that are one under a transparent black source (one, one minus source colour, one
// minus source alpha), and the operation ids that add the source's share or take it away.
constexpr std::array<uint32_t, 3> kFactorsOneUnderTransparentBlack = {0, 4, 5};
constexpr std::array<uint32_t, 2> kOpsKeepingTheDestination = {0, 2};  // add, reverse subtract

uint32_t FieldOf(uint32_t word, BlendWordField field) { return (word >> field.shift) & ((1u << field.bits) - 1); }

template <size_t N>
bool IsOneOf(uint32_t id, const std::array<uint32_t, N>& ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool KeepsUnder(uint32_t word, BlendWordField dest, BlendWordField op) {
    return IsOneOf(FieldOf(word, dest), kFactorsOneUnderTransparentBlack) &&
           IsOneOf(FieldOf(word, op), kOpsKeepingTheDestination);
}

}  // namespace

bool KeepsDestinationUnderTransparentBlack(uint32_t blendWord, bool alphaToo) {
    if (IsNoBlendWord(blendWord)) return false;
    return KeepsUnder(blendWord, kBlendDestColour, kBlendOpColour) &&
           (!alphaToo || KeepsUnder(blendWord, kBlendDestAlpha, kBlendOpAlpha));
}

namespace platform {

// What a platform device without resources of a kind answers.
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
