// The synchronising input node: two players' input roots, each with its own keyboard user, scene
// loading and the node over its session, polled frame by frame; the online users answer the agreed
// pair's device bits on both machines, a scene started on both takes its first frame on the same
// played frame however long each machine loads, and vibration reaches the local player's device
// only.
#include "online/sync_input_node.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "input_fakes.h"
#include "match_fixture.h"

namespace application {
namespace {

using match_fixture::MatchTest;

// One machine's input: a platform node with one keyboard user, and the root over it; and its
// scenes' loading.
struct Machine {
    test::FakeNode* keyboard = new test::FakeNode(1);
    InputRoot root{std::make_unique<test::FakePlatform>(keyboard)};
    SyncInputNode::SceneLoading scenes{.started = 5};  // scenes of the menus before the match
};

// The node's sources are plain functions: each machine's are read through one of these.
std::array<Machine*, 2> g_machines{};
InputUser* OwnerKeyboard() { return g_machines[0]->root.GetUser(0).Get(); }
InputUser* GuestKeyboard() { return g_machines[1]->root.GetUser(0).Get(); }
SyncInputNode::SceneLoading OwnerScenes() { return g_machines[0]->scenes; }
SyncInputNode::SceneLoading GuestScenes() { return g_machines[1]->scenes; }

class SyncInputNodeTest : public MatchTest {
public:
    void SetUp() override {
        MatchTest::SetUp();
        g_machines = {&owner, &guest};
        using NodeRef = vorlin::VrRefCountablePtr<SyncInputNode>;
        owner.root.SetCustomNode(
            NodeRef(new SyncInputNode(*owner_->match, &OwnerKeyboard, &OwnerScenes), vorlin::kAdoptRef).Get());
        guest.root.SetCustomNode(
            NodeRef(new SyncInputNode(*guest_->match, &GuestKeyboard, &GuestScenes), vorlin::kAdoptRef).Get());
        GetInputNeighbours().vibrationEnabled = [] { return true; };
    }
    void TearDown() override {
        GetInputNeighbours().vibrationEnabled = nullptr;
        g_machines = {};
        MatchTest::TearDown();
    }

    // One frame as the game runs it: input polling steps the lockstep, the frame's end pumps.
    void PolledFrame(uint32_t ownerBits, uint32_t guestBits) {
        hub_.advance(match_fixture::kFrameMs);
        owner.keyboard->bits[0] = ownerBits;
        guest.keyboard->bits[0] = guestBits;
        owner.root.Poll();
        guest.root.Poll();
        owner_->FrameEnd();
        guest_->FrameEnd();
    }

    Machine owner;
    Machine guest;
};

TEST_F(SyncInputNodeTest, BothMachinesOnlineUsersAnswerTheSamePlayedWords) {
    ASSERT_TRUE(Connect());
    owner_->match->StartGameSync();
    guest_->match->StartGameSync();
    const std::array<Machine*, 2> machines = {&owner, &guest};
    const std::array<OnlineSteamMatch*, 2> matches = {owner_->match.get(), guest_->match.get()};
    std::array<std::vector<std::pair<uint32_t, uint32_t>>, 2> played;
    for (uint32_t f = 1; f <= 200; ++f) {
        PolledFrame(f, f << 12);
        for (size_t side = 0; side < 2; ++side) {
            if (matches[side]->IsStalled()) continue;
            InputRoot& root = machines[side]->root;
            const uint64_t pair = matches[side]->AgreedPair();
            const uint32_t owner = root.GetUser(kCustomUser0DeviceIndex)->currentBits;
            const uint32_t guest = root.GetUser(kCustomUser1DeviceIndex)->currentBits;
            EXPECT_EQ(owner, static_cast<uint32_t>(pair) & SyncInputNode::kDeviceBitsMask);
            EXPECT_EQ(guest, static_cast<uint32_t>(pair >> 32) & SyncInputNode::kDeviceBitsMask);
            played[side].emplace_back(owner, guest);
        }
    }
    const size_t count = std::min(played[0].size(), played[1].size());
    ASSERT_GT(count, 150u);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(played[0][i], played[1][i]) << i;
    // The keyboards' bits reached the online users, the guest's as player 1.
    EXPECT_NE(played[0][count - 1].first, 0u);
    EXPECT_EQ(played[0][count - 1].second & 0xFFFu, 0u);
    EXPECT_NE(played[0][count - 1].second, 0u);
}

// Both machines start a scene on the same played frame; the owner has its files 3 polled frames
// later, the guest 40 (a slow disk). Whatever the frames each stalls, both see the agreement first
// on one played frame, after both had the files, and never on a stalled frame. Device bits with
// the high byte set never reach the online users.
TEST_F(SyncInputNodeTest, AStartedSceneIsAgreedLoadedOnTheSamePlayedFrameOnBothMachines) {
    constexpr int32_t kStartFrame = 30;
    constexpr std::array<int, 2> kLoadFrames = {3, 40};
    ASSERT_TRUE(Connect());
    owner_->match->StartGameSync();
    guest_->match->StartGameSync();
    const std::array<Machine*, 2> machines = {&owner, &guest};
    const std::array<OnlineSteamMatch*, 2> matches = {owner_->match.get(), guest_->match.get()};
    std::array<int, 2> loadingFor = {-1, -1};     // polled frames since the start; -1 before it
    std::array<int32_t, 2> agreedAt = {-1, -1};   // the played frame of the first agreement
    std::array<int32_t, 2> filesInAt = {-1, -1};  // the read frame when the files came
    for (int frame = 0; frame < 400 && (agreedAt[0] < 0 || agreedAt[1] < 0); ++frame) {
        PolledFrame(0xFF000001u, 0xFF000002u);
        for (size_t side = 0; side < 2; ++side) {
            Machine& machine = *machines[side];
            const auto* node = static_cast<const SyncInputNode*>(machine.root.CustomNode());
            const LockstepView lockstep = matches[side]->Lockstep();
            if (lockstep.stall) {
                if (lockstep.syncState == OnlineSteamMatch::kSyncRunning) {
                    EXPECT_FALSE(node->AreSceneFilesAgreed());
                }
                continue;
            }
            EXPECT_EQ(machine.root.GetUser(kCustomUser0DeviceIndex)->currentBits, 1u);
            EXPECT_EQ(machine.root.GetUser(kCustomUser1DeviceIndex)->currentBits, 2u);
            const int32_t played = lockstep.readFrame - 1;
            if (played < kStartFrame) {
                EXPECT_TRUE(node->AreSceneFilesAgreed()) << "nothing started yet, all in: " << played;
            } else if (loadingFor[side] < 0) {
                // The script starts the scene on this played frame, after the input's poll.
                machine.scenes = {.started = machine.scenes.started + 1, .filesIn = false};
                loadingFor[side] = 0;
                EXPECT_FALSE(node->AreSceneFilesAgreed()) << "the new scene is not counted yet";
            } else if (agreedAt[side] < 0 && node->AreSceneFilesAgreed()) {
                agreedAt[side] = played;
                EXPECT_GE(filesInAt[side], 0) << "agreed before this machine had its files";
            }
        }
        for (size_t side = 0; side < 2; ++side) {
            if (loadingFor[side] < 0 || machines[side]->scenes.filesIn) continue;
            if (++loadingFor[side] == kLoadFrames[side]) {
                machines[side]->scenes.filesIn = true;
                filesInAt[side] = matches[side]->Lockstep().readFrame;
            }
        }
    }
    ASSERT_GE(agreedAt[0], 0);
    EXPECT_EQ(agreedAt[0], agreedAt[1]);
    EXPECT_GE(agreedAt[0], std::max(filesInAt[0], filesInAt[1])) << "agreed before the slower machine's files";
}

TEST_F(SyncInputNodeTest, OnlyTheLocalSideReachesTheLocalDevice) {
    owner.root.Poll();
    guest.root.Poll();
    CustomInputNode& ownerNode = *owner.root.CustomNode();
    CustomInputNode& guestNode = *guest.root.CustomNode();
    EXPECT_EQ(ownerNode.UserCount(), 2);
    EXPECT_EQ(ownerNode.Buttons(2), 0u);
    EXPECT_TRUE(ownerNode.IsConnected(1));
    EXPECT_EQ(ownerNode.DeviceKind(0), kInputDeviceNone);

    ownerNode.Vibrate(7, 1);  // the guest's user, on the owner's machine
    EXPECT_EQ(owner.keyboard->vibrated.first, -1);
    ownerNode.Vibrate(7, 0);
    EXPECT_EQ(owner.keyboard->vibrated, std::make_pair(7, 0));
    guestNode.Vibrate(9, 0);  // the owner's user, on the guest's machine
    EXPECT_EQ(guest.keyboard->vibrated.first, -1);
    guestNode.Vibrate(9, 1);
    EXPECT_EQ(guest.keyboard->vibrated, std::make_pair(9, 0));

    EXPECT_EQ(ownerNode.ResolveDeviceIndex(0, 42), 0) << "the local keyboard's own index";
    EXPECT_EQ(ownerNode.ResolveDeviceIndex(1, 42), 42) << "the remote side: the fallback";
}

}  // namespace
}  // namespace application
