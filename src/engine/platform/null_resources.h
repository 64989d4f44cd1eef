// The shared null instance of each resource interface: what a platform device hands out where a
// resource cannot be made, and what holders name when they hold nothing.
#pragma once

#include "engine/platform/device_resource.h"

namespace vorlin {

namespace platform {

// Hands out the shared null instance of each resource interface, counted once more.
class NullResourceFactoryBase {
public:
    virtual TexturePtr GetNullTexture() = 0;
    virtual RenderTargetPtr GetNullRenderTarget() = 0;
    virtual VertexBufferPtr GetNullVertexBuffer() = 0;
    virtual ShaderPtr GetNullShader() = 0;

protected:
    ~NullResourceFactoryBase() = default;
};

class NullResourceFactoryImpl final : public NullResourceFactoryBase {
public:
    static NullResourceFactoryImpl& Instance();

    TexturePtr GetNullTexture() override;
    RenderTargetPtr GetNullRenderTarget() override;
    VertexBufferPtr GetNullVertexBuffer() override;
    ShaderPtr GetNullShader() override;
};

}  // namespace platform

}  // namespace vorlin
