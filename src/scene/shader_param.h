// Shader parameter blocks: small constant blocks (one matrix or one float4) that the scene
// configuration creates by name. Game code writes them every frame; draw items bind them to
// shader constant registers when they draw. Also the shadow settings of the background
// parameters.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/device.h"

namespace application {

// A 4 x 4 matrix, row after row, for row vectors (point times matrix).
using ShaderMatrixValue = std::array<float, 16>;
inline constexpr ShaderMatrixValue kIdentityMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class SceneShaderParam : public vorlin::VrRefCountable<SceneShaderParam, vorlin::VrPlainInt> {
public:
    // Write the block from the register on; answer the next free register.
    virtual uint32_t SetPixelShaderConstants(vorlin::platform::DeviceBase& device, uint32_t reg) const = 0;
    virtual uint32_t SetVertexShaderConstants(vorlin::platform::DeviceBase& device, uint32_t reg) const = 0;
};

using ShaderParamPtr = vorlin::VrRefCountablePtr<SceneShaderParam>;

namespace shader_param_detail {

// A block of Registers vector registers, written with the device operation pair given (the
// matrix operations take one matrix of four registers, the vector ones one register).
template <size_t Registers, auto WritePixel, auto WriteVertex>
class Block final : public SceneShaderParam {
public:
    explicit Block(const std::array<float, 4 * Registers>& initial) : value(initial) {}

    uint32_t SetPixelShaderConstants(vorlin::platform::DeviceBase& device, uint32_t reg) const override {
        (device.*WritePixel)(reg, value.data(), 1);
        return reg + Registers;
    }
    uint32_t SetVertexShaderConstants(vorlin::platform::DeviceBase& device, uint32_t reg) const override {
        (device.*WriteVertex)(reg, value.data(), 1);
        return reg + Registers;
    }

    std::array<float, 4 * Registers> value;
};

}  // namespace shader_param_detail

// One 4 x 4 matrix, the identity at creation.
using SceneShaderMatrix = shader_param_detail::Block<4, &vorlin::platform::DeviceBase::SetPixelShaderMatrices,
                                                     &vorlin::platform::DeviceBase::SetVertexShaderMatrices>;
// Four floats x, y, z, w, (0, 0, 0, 1) at creation.
using SceneShaderFloat4 = shader_param_detail::Block<1, &vorlin::platform::DeviceBase::SetPixelShaderVectors,
                                                     &vorlin::platform::DeviceBase::SetVertexShaderVectors>;
inline constexpr std::array<float, 4> kFloat4Default = {0, 0, 0, 1};

// Blocks bound one after another from a first register.
struct ShaderParamList {
    uint32_t firstRegister = 0;
    std::vector<ShaderParamPtr> blocks;

    void BindPixel(vorlin::platform::DeviceBase& device) const {
        uint32_t reg = firstRegister;
        for (const auto& block : blocks) reg = block->SetPixelShaderConstants(device, reg);
    }
    void BindVertex(vorlin::platform::DeviceBase& device) const {
        uint32_t reg = firstRegister;
        for (const auto& block : blocks) reg = block->SetVertexShaderConstants(device, reg);
    }
};

struct ShadowDrop {
    std::array<float, 4> offset;  // x, y, 0, 0
    std::array<float, 4> colour;  // r, g, b, a
};

struct ShadowSettings {
    float thinRate = 0;
    std::vector<ShadowDrop> drops;
};

}  // namespace application
