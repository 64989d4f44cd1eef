// The scene manager: owner of the scene roots and of the frame's DrawOrderTable. The game script
// driver boots it (device, draw updater, the "SceneConfig" library); from then on it updates the
// normal roots after the game update, and after drawing it lets the pause state decide, empties
// the table and updates the after-render roots. Renderer shutdown tears everything down. Its Lua
// side works on the "SceneConfig" library's state and is defined with it (scene_config.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/renderer.h"
#include "scene/draw_method.h"
#include "scene/draw_order_table.h"
#include "scene/scene_graph.h"
#include "scene/shader_param.h"
#include "script/lua_state.h"

namespace application {

class SceneManager final : public RendererHook {
public:
    class BootLoader;

    explicit SceneManager(Renderer& renderer);
    ~SceneManager() override;
    static SceneManager& Instance();

    void OnRendererEvent(uint32_t event) override;

    // Hands the device to the manager and both factories, then attaches to kRendererShutdown, kAfterGameUpdate
    // and kAfterDraw.
    void AttachDevice(vorlin::VrDevice* device);
    DrawOrderTablePtr CreateDrawOrderTable();
    // Registers "SceneConfig" with the parked node types in the Lua state and starts the boot
    // loader that runs the configuration scripts and starts the basic scene.
    void RegisterLuaLibrary(const vorlin::VrRefCountablePtr<LuaState>& lua);

    // Registers a node type: at once when the library exists, else parked until it does (a later
    // registration of a parked name replaces it).
    static void RegisterNodeConstructor(const std::string& name, SceneNodeFactory factory);

    bool IsBooted() const { return booted_; }
    void SetBooted() { booted_ = true; }
    // Why the boot cannot finish: the configuration script at fault and its error; empty while
    // the boot goes on or after it finished.
    struct BootFailure {
        std::string file;
        std::string error;
    };
    const BootFailure& GetBootFailure() const { return bootFailure_; }
    bool HasScene(const std::string& name) const;
    SceneRootList& Roots(bool afterRender) { return afterRender ? afterRenderRoots_ : normalRoots_; }
    LuaState* Lua() const { return lua_.Get(); }
    Renderer& GetRenderer() const { return renderer_; }

    void PinDrawMethod(const std::string& name);
    // Takes the first root of that name out of the chosen list and deletes it, then runs the queued
    // calls; while a call into script holds the scene roots (in_use_guard.h), the deletion waits
    // for its end.
    void DisposeScene(const std::string& name, bool afterRender);
    // The same for every root that is neither resident nor kept.
    void DisposeAllButResident(const std::set<std::string>& keepNames);

    // Named shader parameter blocks of the configuration; null when the name holds another kind.
    // An absent name raises the library's read-nil error, reported through the protected call.
    ShaderParamPtr FindShaderMatrix(const std::string& name);
    ShaderParamPtr FindShaderFloat4(const std::string& name);
    ShaderParamPtr FindShaderParam(const std::string& name);
    // The capture matrix of the current background setting under the dotted sub-path.
    bool GetScreenCaptureMatrix(ShaderMatrixValue& matrix, const std::string& subPath);
    void ReadShadowSettings(ShadowSettings& out);

private:
    friend class BootLoader;
    static std::map<std::string, SceneNodeFactory>& ParkedFactories();
    static SceneManager*& LibraryOwner();
    // Deletes the nodes that scripts made but no scene took (the library's side, scene_config.cpp).
    static void DeleteUnlinkedNodes();
    void UpdateRoots(SceneRootList& roots);
    // Deletes the roots taken out of the lists, then runs the queued calls (see DisposeScene).
    void FreeRoots(SceneRootList roots);

    Renderer& renderer_;
    bool booted_ = false;
    BootFailure bootFailure_;
    bool libraryRegistered_ = false;
    vorlin::VrDevice* device_ = nullptr;
    DrawOrderTablePtr table_;
    SceneRootList normalRoots_;
    SceneRootList afterRenderRoots_;
    vorlin::VrRefCountablePtr<LuaState> lua_;
    std::vector<DrawMethodPtr> pinnedMethods_;
};

}  // namespace application
