// Draw methods and their factory: vertex declarations, shader loading and the draw state a method
// applies.
#include "scene/draw_method.h"

#include <algorithm>
#include <iterator>

#include "base/debug_log.h"

namespace application {

using draw_method_detail::ShaderHolderPtr;
using vorlin::VertexElement;

namespace {

// Element types and their sizes in bytes.
enum ElementType : uint8_t { kFloat4 = 0, kFloat3 = 1, kFloat2 = 2, kUByte4N = 4, kUByte4 = 5 };
// A colour or texture-coordinate item gets its base usage plus its running count. With the two
// limits below, colours take usages 2 and 3 and texture coordinates 7 to 14, so the ranges never
// meet.
constexpr uint8_t kUsagePosition = 0;
constexpr uint8_t kUsageColour0 = 2;
constexpr uint8_t kUsageTexCoord0 = 7;
constexpr int kMaxTexCoords = 8;
constexpr int kMaxColours = 2;

uint8_t ElementSize(uint8_t type) {
    // Indexed by ElementType. No enumerator has the value 3, but its entry must stay so that types
    // 4 and 5 find their own sizes.
    constexpr uint8_t kSizes[] = {16, 12, 8, 4, 4, 4};
    return kSizes[type];
}

// Every digit but 2 and 3 gives four floats, so the caller has to check the digit first.
uint8_t FloatType(char digit) { return digit == '2' ? kFloat2 : digit == '3' ? kFloat3 : kFloat4; }

}  // namespace

// Walks the text in pairs, a kind letter and a digit, and places each element where the one before
// it ends. "p3n4t2" gives three floats at offset 0, four bytes at 12 and two floats at 16, a
// 24-byte vertex. An empty text succeeds with no elements; on an error the list is left empty.
std::string ParseVertexDecl(std::string_view text, std::vector<VertexElement>& elements) {
    elements.clear();
    const std::string error = "SceneConfig.DeclDrawMethod: vdecl format error (" + std::string(text) + ")\n";
    if (text.size() % 2 != 0) return error;
    int positions = 0, texCoords = 0, colours = 0;
    uint32_t offset = 0;
    for (size_t i = 0; i < text.size(); i += 2) {
        char kind = text[i], digit = text[i + 1];
        bool floatDigit = digit == '2' || digit == '3' || digit == '4';
        uint8_t type = 0, usage = 0;
        // The count rises only for a well-formed position item, and a second one falls through to
        // the error branch, since no other branch takes 'p'.
        if (kind == 'p' && floatDigit && positions++ == 0) {
            type = FloatType(digit);
            usage = kUsagePosition;
        } else if (kind == 't' && floatDigit && texCoords < kMaxTexCoords) {
            type = FloatType(digit);
            usage = static_cast<uint8_t>(kUsageTexCoord0 + texCoords++);
        } else if ((kind == 'n' || kind == 'u') && digit == '4' && colours < kMaxColours) {
            // Both byte kinds draw on one count: "n4u4" gives usages 2 and 3, and a third item of
            // either kind is an error.
            type = kind == 'n' ? kUByte4N : kUByte4;
            usage = static_cast<uint8_t>(kUsageColour0 + colours++);
        } else {
            elements.clear();
            return error;
        }
        // The narrowed offset cannot overflow: the largest vertex the limits allow is 16 + 8 * 16
        // + 2 * 4 = 152 bytes.
        elements.push_back({static_cast<uint8_t>(offset), type, usage, 0});
        offset += ElementSize(type);
    }
    return {};
}

DrawMethod::DrawMethod(std::string name, int32_t methodId, int32_t targetIndex, ShaderHolderPtr vertex,
                       ShaderHolderPtr pixel, uint32_t blendWord, vorlin::DepthState depthState,
                       uint32_t colourWriteWord)
    : vertex_(std::move(vertex)),
      pixel_(std::move(pixel)),
      blendWord_(blendWord),
      depthState_(depthState),
      colourWriteWord_(colourWriteWord),
      name_(std::move(name)),
      methodId_(methodId),
      targetIndex_(targetIndex) {}

DrawMethodPtr DrawMethod::MakeRTSelectOnly(int32_t targetIndex) {
    // The id -1 makes Apply return before it touches the device, so the state words given here are
    // never set.
    return vorlin::VrMakeRef<DrawMethod>(kSelectOnlyName, -1, targetIndex, ShaderHolderPtr(), ShaderHolderPtr(),
                                         0x200020u, vorlin::DepthState{0, 0}, 0u);
}

void DrawMethod::Apply(vorlin::platform::DeviceBase& device) const {
    if (methodId_ < 1) return;
    if (vertex_) vertex_->Bind(device);
    if (pixel_) pixel_->Bind(device);
    device.SetBlendState(blendWord_);
    device.SetDepthState(depthState_);
    device.SetColorWriteState(colourWriteWord_);
}

DrawMethodFactory::DrawMethodFactory(Renderer& renderer) { renderer.AttachHook(*this, kRendererShutdown); }

DrawMethodFactory& DrawMethodFactory::Instance() {
    // Never deleted, so the hook attached to the renderer stays valid until the process ends.
    static DrawMethodFactory* instance = new DrawMethodFactory(Renderer::Instance());
    return *instance;
}

void DrawMethodFactory::OnRendererEvent(uint32_t event) {
    // Only the device pointer is dropped. Declarations and file contents stay, and IsReady answers
    // false until AttachDevice gives a device again.
    if (event == kRendererShutdown) device_ = nullptr;
}

void DrawMethodFactory::RequestShaderFile(const std::string& path) {
    // Declarations may share a file, so each path is requested once. A failed load stays among the
    // pending files and is therefore not requested again.
    if (pendingFiles_.count(path) || loadedFiles_.count(path)) return;
    pendingFiles_.emplace(path, RequestFileLoad(std::make_unique<FileData::Loader>(), path));
}

std::string DrawMethodFactory::DeclareDrawMethod(const std::string& vertexShaderPath, const std::string& name,
                                                 int32_t targetIndex, std::string_view vdecl,
                                                 const std::string& pixelShaderPath, uint32_t blendWord,
                                                 vorlin::DepthState depthState, uint32_t colourWriteWord) {
    // The name and the layout are checked before anything is requested or counted, so a refused
    // declaration leaves the factory unchanged.
    if (decls_.count(name)) return "draw method name redefined:" + name;
    DrawMethodDecl decl;
    if (std::string error = ParseVertexDecl(vdecl, decl.elements); !error.empty()) return error;
    RequestShaderFile(vertexShaderPath);
    RequestShaderFile(pixelShaderPath);
    // Counting starts at 1, because Apply ignores smaller ids.
    decl.methodId = ++declarationCount_;
    decl.targetIndex = targetIndex;
    decl.vertexShaderPath = vertexShaderPath;
    // A vertex shader is made for one layout, so the same file under "p3" and "p3t2" needs two
    // keys. Pixel shaders are keyed by path alone.
    decl.vertexShaderKey = vertexShaderPath + std::string(vdecl);
    decl.pixelShaderPath = pixelShaderPath;
    decl.blendWord = blendWord;
    decl.depthState = depthState;
    decl.colourWriteWord = colourWriteWord;
    decls_.emplace(name, std::move(decl));
    return {};
}

// Moves a finished load from the pending map to the loaded one at its first use. The loaded map
// owns the contents behind the answered pointer; null means not requested, not finished or failed.
const FileData* DrawMethodFactory::ShaderFile(const std::string& path) {
    if (auto loaded = loadedFiles_.find(path); loaded != loadedFiles_.end()) return loaded->second.Get();
    auto pending = pendingFiles_.find(path);
    if (pending == pendingFiles_.end() || pending->second.GetStatus() != kLoadReady) return nullptr;
    vorlin::VrRefCountablePtr<FileData> contents;
    TakeLoadedFile(pending->second, contents);
    if (!contents) return nullptr;
    pendingFiles_.erase(pending);
    return loadedFiles_.emplace(path, std::move(contents)).first->second.Get();
}

template <class Holder, class Make>
ShaderHolderPtr DrawMethodFactory::GetHolder(HolderMap& holders, const std::string& key, const std::string& path,
                                             Make make) {
    // A new key gets an empty weak entry here, which is then treated like one whose shader has
    // died.
    auto& entry = holders[key];
    if (ShaderHolderPtr live = entry.Lock()) return live;
    const FileData* file = ShaderFile(path);
    // Nothing is recorded about the failure, so the next call tries again.
    if (!file || !device_) return {};
    vorlin::platform::ShaderPtr shader = make(*file);
    if (!shader || shader->IsNull()) {
        vorlin::DebugLog(0) << "shader could not be made: " << path << "\n";
        return {};
    }
    auto holder = vorlin::VrMakeRef<Holder>(std::move(shader));
    // Only draw methods keep the holder alive. When the last one goes, the shader goes too, and a
    // later request makes it again from the kept file contents.
    entry = vorlin::VrWeakRef<draw_method_detail::ShaderHolder>(*holder);
    return holder;
}

DrawMethodPtr DrawMethodFactory::Instantiate(const std::string& name, const DrawMethodDecl& decl, int32_t targetIndex) {
    // Dead entries are swept on each call, so the map does not grow with methods that are no
    // longer held.
    std::erase_if(methods_, [](const auto& entry) { return !entry.second.IsAlive(); });
    // The target fills the high 16 bits and the method id the low 16: target 3 with method 5 gives
    // 0x00030005.
    uint32_t key = (static_cast<uint32_t>(targetIndex) << 16) | (static_cast<uint32_t>(decl.methodId) & 0xFFFFu);
    if (auto found = methods_.find(key); found != methods_.end())
        if (DrawMethodPtr live = found->second.Lock()) return live;
    ShaderHolderPtr vertex = GetHolder<draw_method_detail::VshHolder>(
        vertexHolders_, decl.vertexShaderKey, decl.vertexShaderPath, [&](const FileData& file) {
            const auto& bytes = file.Bytes();
            return device_->CreateVertexShader(bytes.data(), bytes.size(), decl.elements.data(),
                                               decl.elements.data() + decl.elements.size());
        });
    ShaderHolderPtr pixel = GetHolder<draw_method_detail::PshHolder>(
        pixelHolders_, decl.pixelShaderPath, decl.pixelShaderPath,
        [&](const FileData& file) { return device_->CreatePixelShader(file.Bytes().data(), file.Bytes().size()); });
    // If only one shader could be made, its local reference ends with this return, and unless
    // another draw method holds it, it is made anew next time.
    if (!vertex || !pixel) {
        methods_.erase(key);
        return {};
    }
    // The method's program is linked now, not at its first draw.
    if (vorlin::platform::DeviceBase* platform = device_->Platform())
        platform->PrepareProgram(vertex->Shader(), pixel->Shader(), decl.depthState);
    auto method = vorlin::VrMakeRef<DrawMethod>(name, decl.methodId, targetIndex, std::move(vertex), std::move(pixel),
                                                decl.blendWord, decl.depthState, decl.colourWriteWord);
    // The map keeps a weak reference, so the caller must hold the answered pointer or the method
    // is freed at once.
    methods_[key] = vorlin::VrWeakRef<DrawMethod>(*method);
    return method;
}

DrawMethodPtr DrawMethodFactory::GetDrawMethod(const std::string& name) {
    auto found = decls_.find(name);
    return found == decls_.end() ? DrawMethodPtr() : Instantiate(name, found->second, found->second.targetIndex);
}

// Each target gets its own DrawMethod, while the shaders are shared through the holder maps.
DrawMethodPtr DrawMethodFactory::GetDrawMethodForTarget(const std::string& name, int32_t targetIndex) {
    auto found = decls_.find(name);
    return found == decls_.end() ? DrawMethodPtr() : Instantiate(name, found->second, targetIndex);
}

std::string DrawMethodFactory::FailedShaderFile() const {
    // Failed loads never leave this map, and it is ordered by path, so with several failures the
    // first path in that order is answered.
    for (const auto& [path, state] : pendingFiles_) {
        if (state.GetStatus() == kLoadFailed) return path;
    }
    return {};
}

bool DrawMethodFactory::IsReady() {
    bool loaded = true;
    // Files already moved to the loaded map count as loaded. The loop runs to its end even after a
    // failure, so that every failed file is logged, and the set keeps each to one line over
    // repeated calls.
    for (const auto& [path, state] : pendingFiles_) {
        LoadStatus status = state.GetStatus();
        if (status == kLoadFailed && failedFilesLogged_.insert(path).second)
            vorlin::DebugLog(0) << "shader file could not be loaded: " << path << "\n";
        loaded = loaded && status == kLoadReady;
    }
    return device_ && !decls_.empty() && loaded;
}

}  // namespace application
