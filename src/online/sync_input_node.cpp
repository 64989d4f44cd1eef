// The synchronising input node.
#include "online/sync_input_node.h"

#include "battle/coin_indicator.h"
#include "online/online_steam_match.h"

namespace application {
namespace {

// The credit line's primary user (for no primary user, the input root's user of that index).
InputUser* PrimaryUser() {
    const CoinIndicator& indicator = CoinIndicator::Instance();
    return indicator.GetUser(indicator.PrimaryUserIndex());
}

}  // namespace

SyncInputNode::SyncInputNode(OnlineSteamMatch& match, LocalUserSource localUser)
    : match_(match), localUserSource_(localUser ? localUser : &PrimaryUser) {}

SyncInputNode::~SyncInputNode() = default;

uint32_t SyncInputNode::Buttons(int localIndex) const {
    if (localIndex < 0 || localIndex >= kUsers) return 0;
    return static_cast<uint32_t>(match_.AgreedPair() >> (32 * localIndex));
}

bool SyncInputNode::IsLocalSide(int localIndex) const {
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
    return localUser_->node->ResolveDeviceIndex(localUser_->localIndex, deviceIndex);
}

void SyncInputNode::Update(InputRoot&) {
    localUser_.Reset(localUserSource_());
    match_.StepLockstep(localUser_ ? localUser_->currentBits : 0);
    PollUsers();
}

void InstallSyncInputNode() {
    const vorlin::VrRefCountablePtr<SyncInputNode> node(new SyncInputNode(OnlineSteamMatch::Instance()),
                                                        vorlin::kAdoptRef);
    InputRoot::Instance().SetCustomNode(node.Get());
}

}  // namespace application
