#include "scene/scene_graph.h"

#include "base/debug_log.h"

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

SceneRoot::SceneRoot(std::string name, Renderer& renderer)
    : renderer_(renderer), name_(std::move(name)), pending_(std::make_unique<FilePollableSet>(renderer)) {}

void SceneRoot::AddRenderTarget(const std::string& name) {
    NamedRTFactory& factory = NamedRTFactory::Instance();
    int32_t index = factory.FindIndex(name);
    if (index < 1 || !targetIndices_.insert(index).second) return;
    if (NamedRenderTargetPtr target = factory.GetRenderTarget(index)) targets_.push_back(std::move(target));
}

void SceneRoot::Init() {
    enabled_ = true;
    pending_ = std::make_unique<FilePollableSet>(renderer_);
    failureLogged_ = false;
    ForEachInPreOrder([this](SceneNode& node) { node.CollectPendingFiles(*pending_); });
}

void SceneRoot::Update(DrawOrderTable& table, vorlin::VrDevice& device) {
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
