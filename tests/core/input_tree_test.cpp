// The input tree: hook order and detaching during the walk, user indices, bits that outlive nodes,
// vibration.
#include "core/input_root.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "input_fakes.h"

namespace application {
namespace {

using test::FakeNode;
using test::FakePlatform;

// The cases poll an InputRoot over fake nodes and check hook order, user lookup and how long users
// live. RecordingHook logs its name and then runs an optional action, through which a test changes
// the hook list in the middle of a walk. The fixture gives its platform to the root and keeps
// plain pointers to the platform and node, which are valid as long as the root is. Renderer events
// or direct polls drive the walks.
class RecordingHook : public InputHook {
public:
    RecordingHook(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
    void OnInput(InputRoot& root) override {
        log_->push_back(name_);
        if (action) action(root);
    }
    std::function<void(InputRoot&)> action;

private:
    std::string name_;
    std::vector<std::string>* log_;
};

class InputTreeTest : public ::testing::Test {
protected:
    InputTreeTest()
        : node_(new FakeNode(2)), platform_(new FakePlatform(node_)), root_(std::unique_ptr<FakePlatform>(platform_)) {}

    // Members are initialised in declaration order and each is built from the one before, so these
    // three must stay in this order.
    FakeNode* node_;
    FakePlatform* platform_;
    InputRoot root_;
    std::vector<std::string> log_;
};

TEST_F(InputTreeTest, HooksRunNewestFirstOnlyOnceThePlatformIsReady) {
    RecordingHook a("A", &log_), b("B", &log_), c("C", &log_);
    root_.AttachHook(a);
    root_.AttachHook(b);
    root_.AttachHook(c);

    platform_->state = kInputRootNotReady;
    root_.OnRendererEvent(application::kFrameBegin);
    EXPECT_TRUE(log_.empty());
    // Until the platform is ready, users are withheld as well as hooks, although the node exists.
    EXPECT_FALSE(root_.GetUser(0));

    platform_->state = kInputRootReady;
    root_.OnRendererEvent(application::kFrameBegin);
    root_.OnRendererEvent(application::kAfterGameUpdate);
    EXPECT_EQ(log_, (std::vector<std::string>{"C", "B", "A"}));
    // Both frame-begin events polled, including the one before the platform was ready. The
    // after-update event neither polls nor runs the hooks again.
    EXPECT_EQ(platform_->polls, 2);

    root_.OnRendererEvent(application::kInputDeviceArrived);
    root_.OnRendererEvent(application::kInputDeviceRemoved);
    EXPECT_EQ(platform_->arrivals, 1);
    EXPECT_EQ(platform_->removals, 1);
}

TEST_F(InputTreeTest, HooksMayDetachThemselvesOrOthersDuringTheWalk) {
    RecordingHook a("A", &log_), c("C", &log_);
    auto b = std::make_unique<RecordingHook>("B", &log_);
    auto late = std::make_unique<RecordingHook>("late", &log_);
    root_.AttachHook(a);
    root_.AttachHook(*b);
    root_.AttachHook(c);
    // C destroys B (not yet called) and attaches a new hook, which waits for the next frame.
    c.action = [&](InputRoot& root) {
        // B would be next in the walk, so the walk must not hold on to a hook it has yet to call.
        // Destroying a hook is enough to detach it.
        b.reset();
        root.AttachHook(*late);
        // This comes last because it destroys the running lambda and its captures. From the next
        // poll on, C only logs.
        c.action = nullptr;
    };
    // A detaches itself.
    a.action = [&](InputRoot&) { a.Detach(); };
    root_.Poll();
    EXPECT_EQ(log_, (std::vector<std::string>{"C", "A"}));
    log_.clear();
    root_.Poll();
    // The late hook is the newest and so runs before C; A is gone because it detached itself in
    // the first walk.
    EXPECT_EQ(log_, (std::vector<std::string>{"late", "C"}));
}

// An unavailable platform (the pads could not be opened) has no node at all, as the platform
// root reports it: the hooks still run every frame and find no users, however they ask.
TEST(InputRootUnavailable, TheHooksRunEveryFrameAndFindNoUsers) {
    auto* platform = new FakePlatform(nullptr);
    platform->state = kInputRootUnavailable;
    InputRoot root{std::unique_ptr<FakePlatform>(platform)};
    std::vector<std::string> log;
    std::vector<bool> usersSeen;
    RecordingHook hook("A", &log);
    hook.action = [&](InputRoot& polled) {
        for (int index : {-3, -2, 0, 1}) usersSeen.push_back(static_cast<bool>(polled.GetUser(index)));
    };
    root.AttachHook(hook);

    root.Poll();
    root.OnRendererEvent(application::kFrameBegin);
    EXPECT_EQ(log.size(), 2u);
    // Two walks ask for four indices each, which makes eight misses. The negative indices miss
    // because no custom node is set.
    EXPECT_EQ(usersSeen, std::vector<bool>(8, false));
    EXPECT_EQ(root.State(), kInputRootUnavailable);
    EXPECT_FALSE(root.IsReady());
}

TEST_F(InputTreeTest, GetUserAnswersPlatformAndCustomIndices) {
    root_.Poll();
    // Indices from 0 up belong to the platform node and those from -2 down to the custom node; -1
    // belongs to neither.
    const struct {
        int index;
        bool found;
    } kWithoutCustom[] = {{0, true},   {1, true},   {2, false},  {3, false}, {4, false},
                          {-1, false}, {-2, false}, {-3, false}, {-4, false}};
    for (const auto& c : kWithoutCustom) EXPECT_EQ(static_cast<bool>(root_.GetUser(c.index)), c.found) << c.index;
    EXPECT_EQ(root_.GetUser(0)->deviceIndex, 0);
    EXPECT_EQ(root_.GetUser(1)->deviceIndex, 1);
    EXPECT_EQ(root_.GetUser(1)->localIndex, 1);

    auto* custom = new FakeNode(2);
    root_.SetCustomNode(custom);
    // The root holds its own reference, so the one from creation is given up here and the node
    // lives exactly as long as the root keeps it.
    custom->Release();
    InputUserRef first = root_.GetUser(-2);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->deviceIndex, -2);
    EXPECT_EQ(root_.GetUser(-3)->deviceIndex, -3);
    // Custom user n has index -2 - n: the two users are -2 and -3, and -4 would be a third.
    EXPECT_FALSE(root_.GetUser(-4));
    root_.Poll();
    EXPECT_EQ(custom->updates, 1);

    // The replaced node's users keep their indices.
    auto* next = new FakeNode(2);
    root_.SetCustomNode(next);
    next->Release();
    EXPECT_EQ(first->deviceIndex, -2);
    // The index now leads to the new node's user, while the reference held here keeps the old user
    // alive.
    EXPECT_NE(root_.GetUser(-2), first);
    root_.SetCustomNode(nullptr);
    EXPECT_FALSE(root_.GetUser(-2));
}

TEST(InputNodeTest, UsersTrackBitsAndOutliveTheirNode) {
    bool destroyed = false;
    auto* node = new FakeNode(2, &destroyed);
    node->bits[0] = 0x100;
    // The first request creates the user and fills both current and previous bits with 0x100, so a
    // button already held does not look newly pressed.
    InputUserRef user = node->GetUser(0);
    EXPECT_EQ(user, node->GetUser(0));
    EXPECT_FALSE(node->GetUser(-1));
    EXPECT_FALSE(node->GetUser(2));
    EXPECT_EQ(user->currentBits, 0x100u);
    EXPECT_EQ(user->previousBits, 0x100u);

    node->bits[0] = 0x200;
    node->kinds[0] = kInputDeviceControllerPad;
    // A poll moves the current bits to the previous ones before reading the node: 0x100 becomes
    // previous and 0x200 current.
    node->PollUsers();
    EXPECT_EQ(user->previousBits, 0x100u);
    EXPECT_EQ(user->currentBits, 0x200u);
    EXPECT_EQ(user->deviceKind, kInputDeviceControllerPad);
    EXPECT_TRUE(user->connected);

    // This drops the last reference to the node even though a user is still held: users do not
    // keep their node alive. The node clears their pointer to it, and their last bits remain.
    node->Release();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(user->node, nullptr);
    EXPECT_EQ(user->currentBits, 0x200u);
    InputUser::Vibrate(user.Get(), 2);  // no node: nothing happens
}

TEST(InputNodeTest, VibrateFollowsTheOwnerSetting) {
    vorlin::VrRefCountablePtr<FakeNode> node(new FakeNode(2), vorlin::kAdoptRef);
    InputUserRef user = node->GetUser(1);
    InputUser::Vibrate(user.Get(), 2);
    // With no setting installed, vibration counts as off and the node is not called.
    EXPECT_EQ(node->vibrated.first, -1);
    GetInputNeighbours().vibrationEnabled = [] { return true; };
    InputUser::Vibrate(user.Get(), 2);
    // The setting is shared by the whole process, so it is removed before other tests run.
    GetInputNeighbours().vibrationEnabled = nullptr;
    // The pair is the pattern, then the index of the user within the node.
    EXPECT_EQ(node->vibrated, (std::pair<int32_t, int>{2, 1}));
}

}  // namespace
}  // namespace application
