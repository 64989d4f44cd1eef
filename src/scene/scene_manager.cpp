// The scene manager: booting the scene side, updating the scene roots each frame and the pause
// decision.
#include "scene/scene_manager.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "core/game_pause.h"
#include "script/in_use_guard.h"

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
        if (table_ && device_) UpdateRoots(roots);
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
        case kRendererShutdown: {
            // The lists are empty before their roots go: a root's last script sees none.
            SceneRootList normal = std::exchange(normalRoots_, {});
            SceneRootList afterRender = std::exchange(afterRenderRoots_, {});
            normal.clear();
            afterRender.clear();
            table_.Reset();
            pinnedMethods_.clear();
            DeleteUnlinkedNodes();
            device_ = nullptr;
            break;
        }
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
    SceneRootList disposed;
    if (found != roots.end()) {
        disposed.push_back(std::move(*found));
        roots.erase(found);
    }
    FreeRoots(std::move(disposed));
}

void SceneManager::DisposeAllButResident(const std::set<std::string>& keepNames) {
    SceneRootList disposed;
    for (SceneRootList* roots : {&normalRoots_, &afterRenderRoots_}) {
        auto kept = std::stable_partition(roots->begin(), roots->end(), [&](const auto& root) {
            return root->IsResident() || keepNames.count(root->Name());
        });
        std::move(kept, roots->end(), std::back_inserter(disposed));
        roots->erase(kept, roots->end());
    }
    FreeRoots(std::move(disposed));
}

// Each root of the list once, in the list's order, as long as it stays in the list: a root's
// scripts may dispose roots (freed once the update is over) or create them (updated in turn).
void SceneManager::UpdateRoots(SceneRootList& roots) {
    InUseGuard inUse(InUse::kSceneRoots, "the scene roots' update");
    const DrawOrderTablePtr table = table_;
    std::set<const SceneRoot*> updated;
    for (;;) {
        auto next =
            std::find_if(roots.begin(), roots.end(), [&](const auto& root) { return !updated.count(root.get()); });
        if (next == roots.end() || !device_) break;
        SceneRoot& root = **next;
        updated.insert(&root);
        root.Update(*table, *device_);
    }
}

// The roots go, then the calls they queued run; while a call into script holds a root, once the
// last such call returns.
void SceneManager::FreeRoots(SceneRootList roots) {
    auto held = std::make_shared<SceneRootList>(std::move(roots));
    DestroyWhenFree(InUse::kSceneRoots, [this, held] {
        held->clear();
        renderer_.RunQueuedCalls();
    });
}

}  // namespace application
