// The synchronising input node.
#include "online/sync_input_node.h"

#include "battle/status/coin_indicator.h"
#include "online/online_steam_match.h"
#include "scene/scene_graph.h"

namespace application {
namespace {

// The credit line's primary user (for no primary user, the input root's user of that index).
InputUser* PrimaryUser() {
    const CoinIndicator& indicator = CoinIndicator::Instance();
    return indicator.GetUser(indicator.PrimaryUserIndex());
}

// The scene graph's loading.
SyncInputNode::SceneLoading GraphSceneLoading() { return {SceneStartCount(), AreStartingScenesLoaded()}; }

}  // namespace

SyncInputNode::SyncInputNode(OnlineSteamMatch& match, LocalUserSource localUser, SceneLoadingSource sceneLoading)
    : match_(match),
      localUserSource_(localUser ? localUser : &PrimaryUser),
      sceneLoadingSource_(sceneLoading ? sceneLoading : &GraphSceneLoading) {}

SyncInputNode::~SyncInputNode() = default;

// Takes one side's half of the 64-bit agreed pair, player 0 in the low 32 bits and player 1 in the
// high, and drops the loading byte. A word of 0x83000010 gives buttons 0x10.
uint32_t SyncInputNode::Buttons(int localIndex) const {
    if (localIndex < 0 || localIndex >= kUsers) return 0;
    return static_cast<uint32_t>(match_.AgreedPair() >> (32 * localIndex)) & kDeviceBitsMask;
}

uint32_t SyncInputNode::SceneLoadingBits(uint32_t scenesStarted, bool filesIn) {
    // The mask keeps the count out of the files-in bit: 130 scenes started wrap to 2, giving
    // 0x02000000, or 0x82000000 with the files in.
    return ((scenesStarted & kSceneStartsMask) << kSceneStartsShift) | (filesIn ? kSceneFilesInBit : 0);
}

uint32_t SyncInputNode::ScenesStartedInSync() const { return sceneLoadingSource_().started - sceneStartsAtSync_; }

bool SyncInputNode::AreSceneFilesAgreed() const {
    const LockstepView lockstep = match_.Lockstep();
    if (lockstep.syncState != OnlineSteamMatch::kSyncRunning) return true;
    // Tested before the pair is read, so a waiting frame can never let a scene start.
    if (lockstep.stall) return false;
    // The local files' state is not asked here; it counts only once it comes back in the agreed
    // pair, as the peer's does. With two scenes started both high bytes must be 0x82.
    const uint32_t agreed = SceneLoadingBits(ScenesStartedInSync(), true);
    const auto loadingBits = [&](int side) {
        return static_cast<uint32_t>(lockstep.agreedPair >> (32 * side)) & ~kDeviceBitsMask;
    };
    return loadingBits(0) == agreed && loadingBits(1) == agreed;
}

bool SyncInputNode::IsLocalSide(int localIndex) const {
    // On the guest every index but 0 counts as local.
    return match_.IsLobbyOwner() ? localIndex == 0 : localIndex != 0;
}

void SyncInputNode::Vibrate(int32_t pattern, int localIndex) {
    if (IsLocalSide(localIndex) && localUser_) InputUser::Vibrate(localUser_.Get(), pattern);
}

void SyncInputNode::StopVibration(int localIndex) {
    if (IsLocalSide(localIndex) && localUser_ && localUser_->node)
        localUser_->node->StopVibration(localUser_->localIndex);
}

int SyncInputNode::ResolveDeviceIndex(int localIndex, int deviceIndex) const {
    if (!IsLocalSide(localIndex) || !localUser_) return deviceIndex;
    const int own = localUser_->deviceIndex;
    // A local player bound to one of this node's own users has no device of its own here.
    if (own >= 0 || !localUser_->node || localUser_->node == this) return own;
    // Never reached with this node as the user's own, since the call would then come back here and
    // could repeat without end.
    return localUser_->node->ResolveDeviceIndex(localUser_->localIndex, deviceIndex);
}

// A running lockstep's first word starts the count of its scenes: the match's scenes all start
// after it, on played frames.
void SyncInputNode::Update(InputRoot&) {
    localUser_.Reset(localUserSource_());
    const LockstepView lockstep = match_.Lockstep();
    const SceneLoading scenes = sceneLoadingSource_();
    // The base is set before the word is built, so the first word carries a count of 0. With 5
    // scenes started by then, a later total of 7 is sent as 2, whatever each machine loaded
    // earlier.
    if (lockstep.syncState == OnlineSteamMatch::kSyncRunning && lockstep.writeFrame == 0)
        sceneStartsAtSync_ = scenes.started;
    // Masked so that no device bit can spill into the loading byte.
    const uint32_t deviceBits = localUser_ ? localUser_->currentBits & kDeviceBitsMask : 0;
    match_.StepLockstep(deviceBits | SceneLoadingBits(scenes.started - sceneStartsAtSync_, scenes.filesIn));
    // Polled after the step, because the users' buttons are read from the match's agreed pair.
    PollUsers();
}

namespace {
vorlin::VrRefCountablePtr<SyncInputNode> installedNode;
}  // namespace

void InstallSyncInputNode() {
    const vorlin::VrRefCountablePtr<SyncInputNode> node(new SyncInputNode(OnlineSteamMatch::Instance()),
                                                        vorlin::kAdoptRef);
    InputRoot::Instance().SetCustomNode(node.Get());
    // This reference keeps the node alive for the free function below.
    installedNode = node;
}

bool AreSceneFilesAgreed() { return !installedNode || installedNode->AreSceneFilesAgreed(); }

}  // namespace application
