// Draw methods: the shared draw state the scene configuration names. A draw method is a vertex
// shader compiled for one vertex layout, a pixel shader, the blend, depth and colour-write words
// and the render target its draws go to. The factory keeps the declarations, loads the shader
// files through the file-contents cache, makes the device shaders on first use and shares every
// shader and draw method weakly: a draw method lives while some draw item holds it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assets/file_contents.h"
#include "assets/file_loaders.h"
#include "core/renderer.h"
#include "engine/device.h"
#include "scene/named_render_target.h"

namespace application {

// Parses a vertex-declaration text ("p3n4t2"): each two-character item appends one element at
// the running vertex size. Answers the error text, empty on success.
std::string ParseVertexDecl(std::string_view text, std::vector<vorlin::VertexElement>& elements);

struct DrawMethodDecl {
    int32_t methodId = 0;
    int32_t targetIndex = 0;
    std::vector<vorlin::VertexElement> elements;
    std::string vertexShaderPath;
    std::string vertexShaderKey;  // the path followed by the vdecl text
    std::string pixelShaderPath;
    uint32_t blendWord = 0;
    vorlin::DepthState depthState{0, 0};
    uint32_t colourWriteWord = 0;
};

namespace draw_method_detail {

// A device shader shared by every draw method that names the same file (and, for vertex
// shaders, the same vertex layout).
class ShaderHolder : public vorlin::VrRefCountable<ShaderHolder, vorlin::VrPlainInt>,
                     public vorlin::VrWeakSupport<ShaderHolder> {
public:
    explicit ShaderHolder(vorlin::platform::ShaderPtr shader) : shader_(std::move(shader)) {}
    virtual void Bind(vorlin::platform::DeviceBase& device) = 0;
    vorlin::platform::ShaderBase& Shader() const { return *shader_; }

protected:
    vorlin::platform::ShaderPtr shader_;
};

class VshHolder final : public ShaderHolder {
public:
    using ShaderHolder::ShaderHolder;
    void Bind(vorlin::platform::DeviceBase& device) override { device.BindVertexShader(*shader_); }
};

class PshHolder final : public ShaderHolder {
public:
    using ShaderHolder::ShaderHolder;
    void Bind(vorlin::platform::DeviceBase& device) override { device.BindPixelShader(*shader_); }
};

using ShaderHolderPtr = vorlin::VrRefCountablePtr<ShaderHolder>;

}  // namespace draw_method_detail

class DrawMethod final : public vorlin::VrRefCountable<DrawMethod, vorlin::VrPlainInt>,
                         public vorlin::VrWeakSupport<DrawMethod> {
public:
    static constexpr const char* kSelectOnlyName = "RT_Select_Only_Draw";

    DrawMethod(std::string name, int32_t methodId, int32_t targetIndex, draw_method_detail::ShaderHolderPtr vertex,
               draw_method_detail::ShaderHolderPtr pixel, uint32_t blendWord, vorlin::DepthState depthState,
               uint32_t colourWriteWord);

    // A method that only routes items into a render target's layer and touches no device state.
    static vorlin::VrRefCountablePtr<DrawMethod> MakeRTSelectOnly(int32_t targetIndex);

    // Binds the shaders and sets the state words; methods with an id below 1 do nothing.
    void Apply(vorlin::platform::DeviceBase& device) const;
    TexelInfo GetTargetTexelInfo() const { return NamedRTFactory::Instance().GetTargetTexelInfo(targetIndex_); }

    const std::string& Name() const { return name_; }
    int32_t MethodId() const { return methodId_; }
    int32_t TargetIndex() const { return targetIndex_; }
    uint32_t BlendWord() const { return blendWord_; }
    vorlin::DepthState GetDepthState() const { return depthState_; }
    uint32_t ColourWriteWord() const { return colourWriteWord_; }
    const draw_method_detail::ShaderHolder* VertexHolder() const { return vertex_.Get(); }
    const draw_method_detail::ShaderHolder* PixelHolder() const { return pixel_.Get(); }
    // Whether its pixel shader's colour is the texel of stage 0, unchanged (as far as the device
    // can tell).
    bool IsTexture0PassThrough() const { return pixel_ && pixel_->Shader().IsTexture0PassThrough(); }

private:
    draw_method_detail::ShaderHolderPtr vertex_;
    draw_method_detail::ShaderHolderPtr pixel_;
    uint32_t blendWord_;
    vorlin::DepthState depthState_;
    uint32_t colourWriteWord_;
    std::string name_;
    int32_t methodId_;
    int32_t targetIndex_;
};

using DrawMethodPtr = vorlin::VrRefCountablePtr<DrawMethod>;

class DrawMethodFactory final : public RendererHook {
public:
    explicit DrawMethodFactory(Renderer& renderer);
    static DrawMethodFactory& Instance();

    // Event 8 forgets the device.
    void OnRendererEvent(uint32_t event) override;
    void AttachDevice(vorlin::VrDevice* device) { device_ = device; }

    // Answers the error text, empty on success.
    std::string DeclareDrawMethod(const std::string& vertexShaderPath, const std::string& name, int32_t targetIndex,
                                  std::string_view vdecl, const std::string& pixelShaderPath, uint32_t blendWord,
                                  vorlin::DepthState depthState, uint32_t colourWriteWord);
    // Null when the name is undeclared or its shaders are not ready (tried again next time).
    DrawMethodPtr GetDrawMethod(const std::string& name);
    DrawMethodPtr GetDrawMethodForTarget(const std::string& name, int32_t targetIndex);
    bool IsDeclared(const std::string& name) const { return decls_.count(name) != 0; }

    // The boot loader waits for this: a device, a declaration, every shader file loaded. A shader
    // file that failed to load is logged once with its path.
    bool IsReady();
    bool HasDeclarations() const { return !decls_.empty(); }
    // The path of a shader file that failed to load; empty while none did.
    std::string FailedShaderFile() const;

private:
    using HolderMap = std::map<std::string, vorlin::VrWeakRef<draw_method_detail::ShaderHolder>>;

    void RequestShaderFile(const std::string& path);
    const FileData* ShaderFile(const std::string& path);
    template <class Holder, class Make>
    draw_method_detail::ShaderHolderPtr GetHolder(HolderMap& holders, const std::string& key, const std::string& path,
                                                  Make make);
    DrawMethodPtr Instantiate(const std::string& name, const DrawMethodDecl& decl, int32_t targetIndex);

    int32_t declarationCount_ = 0;
    vorlin::VrDevice* device_ = nullptr;
    std::map<std::string, FileLoadState> pendingFiles_;
    std::set<std::string> failedFilesLogged_;
    std::map<std::string, vorlin::VrRefCountablePtr<FileData>> loadedFiles_;
    HolderMap vertexHolders_;
    HolderMap pixelHolders_;
    std::map<std::string, DrawMethodDecl> decls_;
    std::map<uint32_t, vorlin::VrWeakRef<DrawMethod>> methods_;
};

}  // namespace application
