// The scene manager: booting the scene side, updating the scene roots each frame and the pause
// decision.
#include "scene/scene_manager.h"

#include <algorithm>

#include "core/game_pause.h"

namespace application {

SceneManager::SceneManager(Renderer& renderer) : renderer_(renderer) {}

SceneManager::~SceneManager() {
    if (LibraryOwner() == this) LibraryOwner() = nullptr;
}

SceneManager& SceneManager::Instance() {
    static SceneManager* instance = new SceneManager(Renderer::Instance());
    return *instance;
}

std::map<std::string, SceneNodeFactory>& SceneManager::ParkedFactories() {
    static std::map<std::string, SceneNodeFactory> parked;
    return parked;
}

SceneManager*& SceneManager::LibraryOwner() {
    static SceneManager* owner = nullptr;
    return owner;
}

void SceneManager::AttachDevice(vorlin::VrDevice* device) {
    device_ = device;
    vorlin::platform::DeviceBase* platform = device ? device->Platform() : nullptr;
    NamedRTFactory::Instance().AttachDevice(device, platform ? platform->GetCapsFlags() : 0);
    DrawMethodFactory::Instance().AttachDevice(device);
    for (uint32_t list : {kRendererShutdown, kAfterGameUpdate, kAfterDraw}) renderer_.AttachHook(*this, list);
}

DrawOrderTablePtr SceneManager::CreateDrawOrderTable() {
    table_ = vorlin::VrMakeRef<DrawOrderTable>();
    return table_;
}

void SceneManager::OnRendererEvent(uint32_t event) {
    GamePause& pause = GamePause::Instance();
    auto update = [this](SceneRootList& roots) {
        if (!table_ || !device_) return;
        for (auto& root : roots) root->Update(*table_, *device_);
    };
    switch (event) {
        case kAfterGameUpdate:
            if (booted_ && !pause.IsFrozen()) update(normalRoots_);
            break;
        case kAfterDraw:
            pause.OnRendererEvent(kAfterDraw);
            if (pause.IsFrozen()) break;
            if (table_) table_->Clear();
            update(afterRenderRoots_);
            break;
        case kRendererShutdown:
            normalRoots_.clear();
            afterRenderRoots_.clear();
            table_.Reset();
            pinnedMethods_.clear();
            DeleteUnlinkedNodes();
            device_ = nullptr;
            break;
        default:
            break;
    }
}

bool SceneManager::HasScene(const std::string& name) const {
    return FindSceneRoot(normalRoots_, name) || FindSceneRoot(afterRenderRoots_, name);
}

void SceneManager::PinDrawMethod(const std::string& name) {
    if (DrawMethodPtr method = DrawMethodFactory::Instance().GetDrawMethodForTarget(name, 0))
        pinnedMethods_.push_back(std::move(method));
}

void SceneManager::DisposeScene(const std::string& name, bool afterRender) {
    SceneRootList& roots = Roots(afterRender);
    auto found = std::find_if(roots.begin(), roots.end(), [&](const auto& root) { return root->Name() == name; });
    if (found != roots.end()) roots.erase(found);
    renderer_.RunQueuedCalls();
}

void SceneManager::DisposeAllButResident(const std::set<std::string>& keepNames) {
    for (SceneRootList* roots : {&normalRoots_, &afterRenderRoots_})
        std::erase_if(*roots, [&](const auto& root) { return !root->IsResident() && !keepNames.count(root->Name()); });
    renderer_.RunQueuedCalls();
}

}  // namespace application
