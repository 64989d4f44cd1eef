// The scene graph and manager: node build and update order, failed loads, the lockstep wait,
// boot, and scenes disposed or made by a node's own update.
#include <gtest/gtest.h>

#include <functional>

#include "core/game_pause.h"
#include "fake_lockstep.h"
#include "recording_node.h"
#include "scene/scene_manager.h"
#include "scene_fixture.h"

namespace {

using application::SceneManager;
using application::SceneRoot;
using scene_test::RecordingNode;
using Lines = std::vector<std::string>;

class SceneGraphTest : public scene_test::SceneFixture {
protected:
    RecordingNode* Node(const std::string& name, const std::string& waitFor = {}) {
        return new RecordingNode(name, log_, waitFor);
    }
    // A frame of the scene side: the normal roots, then the after-render ones.
    void Frame() {
        for (uint32_t event : {application::kAfterGameUpdate, application::kAfterDraw}) manager_.OnRendererEvent(event);
    }

    Lines log_;
    SceneManager manager_{renderer_};
};

TEST_F(SceneGraphTest, NodesBuildOnceAndUpdateInPreOrderAndDieChildrenFirst) {
    auto root = std::make_unique<SceneRoot>("scene", renderer_);
    RecordingNode* a = Node("a");
    SceneRoot::AddChild(*root, a);
    SceneRoot::AddChild(*a, Node("a1"));
    SceneRoot::AddChild(*root, Node("b"));
    SceneRoot::AddChild(*a, Node("a2"));  // after b was added: still before b in pre-order
    RecordingNode* c = Node("c");
    SceneRoot::AddChild(*c, Node("c1"));
    SceneRoot::AddChild(*root, c);  // a node with its own subtree
    root->Init();

    application::DrawOrderTable table;
    root->Update(table, *device_);
    EXPECT_TRUE(log_.empty()) << "not running yet";
    EXPECT_TRUE(root->IsActive());
    root->SetRunning();
    root->Update(table, *device_);
    EXPECT_TRUE(root->IsStarted());
    EXPECT_EQ(log_, (Lines{"build a", "update a", "build a1", "update a1", "build a2", "update a2", "build b",
                           "update b", "build c", "update c", "build c1", "update c1"}));
    log_.clear();
    root->Update(table, *device_);
    EXPECT_EQ(log_, (Lines{"update a", "update a1", "update a2", "update b", "update c", "update c1"}));
    log_.clear();
    root.reset();
    EXPECT_EQ(log_, (Lines{"delete a1", "delete a2", "delete a", "delete b", "delete c1", "delete c"}));
}

TEST_F(SceneGraphTest, AFailedLoadKeepsTheRootInactiveForGood) {
    opener_->Put("ok.bin", "x");
    auto waiting = std::make_unique<SceneRoot>("waiting", renderer_);
    SceneRoot::AddChild(*waiting, Node("loads", "ok.bin"));
    auto failing = std::make_unique<SceneRoot>("failing", renderer_);
    SceneRoot::AddChild(*failing, Node("fails", "missing.bin"));
    application::DrawOrderTable table;
    for (SceneRoot* root : {waiting.get(), failing.get()}) {
        root->Init();
        root->SetRunning();
        root->Update(table, *device_);
        EXPECT_FALSE(root->IsActive());
    }
    StepFrames(2);
    waiting->Update(table, *device_);
    failing->Update(table, *device_);
    EXPECT_TRUE(waiting->IsActive());
    EXPECT_FALSE(failing->IsActive());
    EXPECT_TRUE(failing->HasLoadFailed());
    EXPECT_EQ(failing->LoadFailure(), "missing.bin: no such file");
    EXPECT_EQ(waiting->LoadFailure(), "");
    EXPECT_EQ(log_, (Lines{"build loads", "update loads"}));
}

// In an online match's lockstep a root takes its first frame on the played frame on which the
// players agree that their starting scenes have their files: not before, even with its own files
// in, and on that frame even though no poll has seen the files yet.
TEST_F(SceneGraphTest, InALockstepTheFirstFrameWaitsForThePlayersAgreement) {
    gravnor_test::FakeLockstep lockstep;
    lockstep.Run();
    lockstep.sceneFilesAgreed = false;
    opener_->Put("ok.bin", "x");
    auto root = std::make_unique<SceneRoot>("battle", renderer_);
    SceneRoot::AddChild(*root, Node("loads", "ok.bin"));
    const uint32_t starts = application::SceneStartCount();
    root->Init();
    root->SetRunning();
    EXPECT_EQ(application::SceneStartCount(), starts + 1);
    EXPECT_FALSE(application::AreStartingScenesLoaded());

    gravnor_test::RunQueuedJobs();  // the files are in; no frame has polled them
    EXPECT_TRUE(application::AreStartingScenesLoaded());
    application::DrawOrderTable table;
    root->Update(table, *device_);
    EXPECT_FALSE(root->IsActive()) << "the other player may still be loading";
    lockstep.sceneFilesAgreed = true;
    root->Update(table, *device_);
    EXPECT_TRUE(root->IsStarted());
    lockstep.sceneFilesAgreed = false;  // a started scene goes on whatever the loading says
    root->Update(table, *device_);
    EXPECT_EQ(log_, (Lines{"build loads", "update loads", "update loads"}));
}

TEST_F(SceneGraphTest, TheManagerUpdatesRootsByListBootAndPause) {
    manager_.CreateDrawOrderTable();
    manager_.AttachDevice(device_);
    auto add = [&](const std::string& name, bool afterRender, bool resident = false) {
        auto root = std::make_unique<SceneRoot>(name, renderer_);
        SceneRoot::AddChild(*root, Node(name));
        root->Init();
        root->SetRunning();
        root->SetResident(resident);
        manager_.Roots(afterRender).push_back(std::move(root));
    };
    add("normal", false);
    add("after", true);
    Frame();
    EXPECT_EQ(log_, (Lines{"build after", "update after"})) << "not booted: only after-render roots";
    log_.clear();
    manager_.SetBooted();
    Frame();
    EXPECT_EQ(log_, (Lines{"build normal", "update normal", "update after"}));

    log_.clear();
    application::GamePause& pause = application::GamePause::Instance();
    pause.SetCheatPause(true);
    Frame();  // the pause decision at the after-draw event freezes the next frame
    log_.clear();
    Frame();
    EXPECT_TRUE(log_.empty());
    pause.Cancel();
    Frame();
    log_.clear();

    add("resident", false, true);
    add("kept", true);
    add("other", true);
    EXPECT_TRUE(manager_.HasScene("after"));
    manager_.DisposeScene("after", false);
    EXPECT_TRUE(manager_.HasScene("after")) << "only the chosen list is searched";
    manager_.DisposeScene("after", true);
    EXPECT_FALSE(manager_.HasScene("after"));
    manager_.DisposeAllButResident({"kept"});
    EXPECT_EQ(log_, (Lines{"delete after", "delete normal", "delete other"}));
    EXPECT_TRUE(manager_.HasScene("resident"));
    EXPECT_TRUE(manager_.HasScene("kept"));
}

// A node whose update, like a movie's frame asking the scripts for a text, runs what it is given.
class ActingNode final : public application::SceneNode {
public:
    ActingNode(Lines& log, std::function<void()> act) : log_(log), act_(std::move(act)) {}
    ~ActingNode() override { log_.push_back("delete acting"); }
    void CollectPendingFiles(application::FilePollableSet&) override {}
    void UpdateSceneContents(application::DrawOrderTable&) override {
        log_.push_back("update acting");
        act_();
        log_.push_back("acting goes on");
    }

private:
    Lines& log_;
    std::function<void()> act_;
};

// A node's update that disposes its own scene and the next and makes another: the pass skips the
// disposed scene, updates the new one in turn, and frees the disposed ones once it is over.
TEST_F(SceneGraphTest, ScenesDisposedUnderAnUpdateGoWhenThePassIsOver) {
    manager_.CreateDrawOrderTable();
    manager_.AttachDevice(device_);
    manager_.SetBooted();
    auto root = [&](const std::string& name, application::SceneNode* node) {
        auto made = std::make_unique<SceneRoot>(name, renderer_);
        SceneRoot::AddChild(*made, node);
        made->Init();
        made->SetRunning();
        return made;
    };
    manager_.Roots(false).push_back(root("acting", new ActingNode(log_, [&] {
        manager_.DisposeAllButResident({});
        EXPECT_FALSE(manager_.HasScene("acting")) << "a disposed scene leaves the list at once";
        manager_.Roots(false).push_back(root("made", Node("made")));
    })));
    manager_.Roots(false).push_back(root("next", Node("next")));
    Frame();
    EXPECT_EQ(log_, (Lines{"update acting", "acting goes on", "build made", "update made", "delete acting",
                           "delete next"}));
    EXPECT_TRUE(manager_.HasScene("made"));
    log_.clear();
    manager_.DisposeScene("made", false);
    EXPECT_EQ(log_, (Lines{"delete made"})) << "outside an update a scene goes at once";
}

}  // namespace
