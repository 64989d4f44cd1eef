// Scene nodes under a scene root: waiting for their files, building once, updating and drawing each
// frame.
#include "scene/scene_graph.h"

#include <algorithm>

#include "base/debug_log.h"
#include "core/lockstep_state.h"

namespace application {

namespace scene_detail {

SceneNodeBase::~SceneNodeBase() { DeleteChildren(); }

void SceneNodeBase::DeleteChildren() {
    std::vector<SceneNode*> children = std::move(children_);
    children_.clear();
    for (SceneNode* child : children) {
        child->DeleteChildren();
        delete child;
    }
}

void SceneNodeBase::AddChild(SceneNodeBase& parent, SceneNode* child) {
    if (!child) return;
    child->parent_ = &parent;
    parent.children_.push_back(child);
}

void SceneNodeBase::ForEachInPreOrder(const std::function<void(SceneNode&)>& visit) {
    for (SceneNode* child : children_) {
        visit(*child);
        child->ForEachInPreOrder(visit);
    }
}

}  // namespace scene_detail

namespace {

// Every live root, and the starts counted so far (render thread).
std::vector<const SceneRoot*>& LiveRoots() {
    static std::vector<const SceneRoot*> roots;
    return roots;
}
uint32_t sceneStarts = 0;

}  // namespace

uint32_t SceneStartCount() { return sceneStarts; }

bool AreStartingScenesLoaded() {
    return std::ranges::all_of(LiveRoots(), [](const SceneRoot* root) { return root->IsFirstFrameLoaded(); });
}

SceneRoot::SceneRoot(std::string name, Renderer& renderer)
    : renderer_(renderer), name_(std::move(name)), pending_(std::make_unique<FilePollableSet>(renderer)) {
    LiveRoots().push_back(this);
}

SceneRoot::~SceneRoot() {
    std::erase(LiveRoots(), this);
    DeleteChildren();
}

void SceneRoot::AddRenderTarget(const std::string& name) {
    NamedRTFactory& factory = NamedRTFactory::Instance();
    int32_t index = factory.FindIndex(name);
    if (index < 1 || !targetIndices_.insert(index).second) return;
    if (NamedRenderTargetPtr target = factory.GetRenderTarget(index)) targets_.push_back(std::move(target));
}

void SceneRoot::Init() {
    enabled_ = true;
    ++sceneStarts;
    pending_ = std::make_unique<FilePollableSet>(renderer_);
    failureLogged_ = false;
    ForEachInPreOrder([this](SceneNode& node) { node.CollectPendingFiles(*pending_); });
}

void SceneRoot::Update(DrawOrderTable& table, vorlin::VrDevice& device) {
    // In an online match a scene's files end loading at different times on the two machines: the
    // scene becomes active and starts (the battle's fighters made) on the played frame on which
    // both players' input said their starting scenes had their files, the same frame on both.
    if (!started_) {
        const LockstepState& lockstep = LockstepState::Slot().Get();
        if (!lockstep.AreSceneFilesAgreed()) return;
        if (lockstep.IsRunning()) pending_->Poll();
    }
    active_ = enabled_ && pending_->IsEmpty() && !pending_->HasFailed();
    if (pending_->HasFailed() && !failureLogged_) {
        failureLogged_ = true;
        vorlin::DebugLog(0) << "scene \"" << name_ << "\": " << LoadFailure() << "; the scene stays inactive\n";
    }
    if (!running_ || !active_) return;
    const bool built = started_;
    started_ = true;
    ForEachInPreOrder([&](SceneNode& node) {
        if (!built) node.BuildResource(device);
        node.UpdateSceneContents(table);
    });
}

std::string SceneRoot::LoadFailure() const {
    if (!pending_->HasFailed()) return {};
    return pending_->Failure().empty() ? kUnnamedLoadFailure : pending_->Failure();
}

SceneRoot* FindSceneRoot(const SceneRootList& list, const std::string& name) {
    for (const auto& root : list)
        if (root->Name() == name) return root.get();
    return nullptr;
}

}  // namespace application
