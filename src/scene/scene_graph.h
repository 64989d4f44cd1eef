// The scene graph: a named tree of scene nodes under a SceneRoot. Each node collects the files it
// waits for, builds its device resources once, and every frame puts its draw items into the
// frame's DrawOrderTable. Concrete nodes are made by factories registered under a type name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "assets/file_loaders.h"
#include "core/kit_allocator.h"
#include "scene/draw_order_table.h"
#include "scene/named_render_target.h"
#include "script/lua_state.h"

namespace application {

class SceneNode;

namespace scene_detail {

// The tree position shared by roots and nodes. A node owns its children; children keep the
// order of addition. Deleting a node deletes its children oldest first, each after its own
// subtree.
class SceneNodeBase : public SmallObject {
public:
    SceneNodeBase() = default;
    virtual ~SceneNodeBase();
    SceneNodeBase(const SceneNodeBase&) = delete;
    SceneNodeBase& operator=(const SceneNodeBase&) = delete;

    // Links the child (with any subtree it already has) as the youngest child of the parent.
    static void AddChild(SceneNodeBase& parent, SceneNode* child);

    SceneNodeBase* Parent() const { return parent_; }
    // Deletes the children oldest first, each after its own subtree.
    void DeleteChildren();
    // Every node under this one in pre-order: a parent before its children, children in order of
    // addition.
    void ForEachInPreOrder(const std::function<void(SceneNode&)>& visit);

private:
    SceneNodeBase* parent_ = nullptr;
    std::vector<SceneNode*> children_;
};

}  // namespace scene_detail

class SceneNode : public scene_detail::SceneNodeBase {
public:
    // Adds the node's unfinished loads to its root's pending set.
    virtual void CollectPendingFiles(FilePollableSet& pending) = 0;
    // Creates the node's draw items and resolves its draw methods, targets and buffers; once.
    virtual void BuildResource(vorlin::VrDevice&) {}
    virtual bool IsBusy() { return false; }
    // The per-frame update: pushes the node's draw items into the table.
    virtual void UpdateSceneContents(DrawOrderTable& table) = 0;
};

// Makes a node from the parameter table on top of the Lua stack (when the script gave one); raises
// a Lua error for bad parameters.
using SceneNodeFactory = SceneNode* (*)(LuaStack& stack);

class SceneRoot final : public scene_detail::SceneNodeBase {
public:
    static constexpr const char* kUnnamedLoadFailure = "a file of the scene failed to load";

    explicit SceneRoot(std::string name, Renderer& renderer = Renderer::Instance());
    ~SceneRoot() override;

    // Keeps the named render target alive while the root lives; undeclared names are ignored.
    void AddRenderTarget(const std::string& name);
    // Enables the root and collects the pending files of every node.
    void Init();
    // Once per frame: while running and active, builds every node's resources in the first such
    // frame and lets every node put its items into the table. During an online match's lockstep a
    // scene takes its first frame once the players agree that their starting scenes' files are in.
    void Update(DrawOrderTable& table, vorlin::VrDevice& device);

    const std::string& Name() const { return name_; }
    bool IsActive() const { return active_; }
    bool IsRunning() const { return running_; }
    bool IsStarted() const { return started_; }
    bool IsResident() const { return resident_; }
    // Whether the root's first frame waits for no file: it has had it, or every file it waits
    // for has ended loading (whether or not a poll has seen it yet).
    bool IsFirstFrameLoaded() const { return started_ || !enabled_ || pending_->HaveLoadsEnded(); }
    // True once a file of the scene failed to load: the scene never becomes active.
    bool HasLoadFailed() const { return pending_->HasFailed(); }
    // Once a file failed: the first failed file and why ("bg/bg00_panel.pcs: no such file"), or
    // kUnnamedLoadFailure when no load said; empty while nothing failed.
    std::string LoadFailure() const;
    void SetRunning() { running_ = true; }
    void SetResident(bool resident) { resident_ = resident; }

private:
    Renderer& renderer_;
    std::string name_;
    bool enabled_ = false;
    bool active_ = false;
    bool running_ = false;
    bool started_ = false;
    bool resident_ = false;
    bool failureLogged_ = false;
    std::set<int32_t> targetIndices_;
    std::vector<NamedRenderTargetPtr> targets_;
    std::unique_ptr<FilePollableSet> pending_;
};

using SceneRootList = std::vector<std::unique_ptr<SceneRoot>>;

// The scenes' loading as the online lockstep tells it to the other player (render thread): how
// many scenes were started (`SceneRoot::Init`) since the process began, and whether every started
// scene that has not had its first frame yet has all its files (loaded or failed).
uint32_t SceneStartCount();
bool AreStartingScenesLoaded();

// The first root of the list with exactly that name, or null.
SceneRoot* FindSceneRoot(const SceneRootList& list, const std::string& name);

}  // namespace application
