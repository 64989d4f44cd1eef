// The credit and status line: its users and their bindings, the primary user, and the state the
// line draws.
#include "battle/coin_indicator.h"

namespace application {
namespace {

// The device indices whose users join the line once the devices are known.
constexpr int kJoiningDevices = 4;

// The flags byte with the bits set or cleared.
uint8_t WithBits(uint8_t flags, uint8_t bits, bool on) {
    // The operands widen to int, so the cast brings the result back to one byte. Clearing 0x08
    // from 0x09 leaves 0x01.
    return static_cast<uint8_t>(on ? flags | bits : flags & ~bits);
}

}  // namespace

CoinIndicator& CoinIndicator::Instance() {
    static CoinIndicator instance;
    return instance;
}

CoinIndicator::CoinIndicator() { InputRoot::Instance().AttachHook(*this); }

void CoinIndicator::OnInput(InputRoot& root) {
    if (!usersBuilt_ && root.IsReady()) {
        // Users added through JoinUser before the devices were known are dropped here, so the list
        // starts with the device users.
        users_.clear();
        for (int device = 0; device < kJoiningDevices; ++device) {
            // A device without a user is skipped and leaves no gap, so a list index is not a
            // device index: with no user on device 1, device 2's user gets index 1.
            if (InputUserRef user = root.GetUser(device)) JoinUser(user.Get());
        }
        usersBuilt_ = true;
    }
    UpdateUsers();
}

void CoinIndicator::JoinUser(InputUser* user) {
    users_.emplace_back();
    users_.back().SetUser(user);
}

void CoinIndicator::ClearUsers() {
    users_.clear();
    PrimaryUserRelease();
}

void CoinIndicator::UpdateUsers() {
    for (UserOperation& binding : users_) binding.Update();
    // The primary binding is an object of its own, not a reference into users_, so it needs its
    // own step and a growing list cannot move it.
    primary_.Update();
}

InputUser* CoinIndicator::GetUser(int index) const {
    if (index < 0) return InputRoot::Instance().GetUser(index).Get();
    return index < UserCount() ? Binding(index).User() : nullptr;
}

void CoinIndicator::SetPrimaryUserID(int n) {
    if (n < 0 || n >= UserCount()) return;
    primaryIndex_ = n;
    primary_.SetUser(Binding(n).User());
}

void CoinIndicator::PrimaryUserRelease() {
    primaryIndex_ = -1;
    primary_.SetUser(nullptr);
}

void CoinIndicator::PleaseWait(uint32_t frames) {
    if (frames == 0) {
        waitCounter_ = 0;
    } else if (waitCounter_ < frames) {
        // The longer wait wins: with 60 frames pending, a request for 30 changes nothing and one
        // for 90 raises the counter to 90.
        waitCounter_ = frames;
    }
}

void CoinIndicator::ForceCoinDisplay() { flags_ = WithBits(flags_, kCoinDisplayForced, true); }

void CoinIndicator::ShowCredits(bool visible) {
    sides_[0].visible = sides_[1].visible = visible;
    flags_ = WithBits(flags_, kCoinDisplayForced, false);
}

void CoinIndicator::ShowCredit(int side, bool visible) {
    Side(side).visible = visible;
    flags_ = WithBits(flags_, kCoinDisplayForced, false);
}

void CoinIndicator::ResetIndicateTiming() {
    for (SideCredit& side : sides_) {
        side.blink = 0;
        side.blinkWords = {};
    }
}

void CoinIndicator::SetBattleMode(bool on) {
    // Only the two mode bits change: 0x31 becomes 0x39, then 0x29. Switching off leaves the
    // result-scene bit as it was.
    flags_ = on ? WithBits(WithBits(flags_, kBattleMode, true), kResultSceneMode, false)
                : WithBits(flags_, kBattleMode, false);
}

void CoinIndicator::SetResultSceneMode(bool on) { flags_ = WithBits(flags_, kResultSceneMode, on); }

void CoinIndicator::SetFreePlay(bool on) { flags_ = WithBits(flags_, kFreePlay, on); }

bool CoinIndicator::TryStartSide(int side, int /*value*/) {
    started_[side & 1] = true;
    return true;
}

}  // namespace application
