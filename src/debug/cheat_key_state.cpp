// The developer keys: the key state, its keyboard snapshots and the frame poll.
#include "debug/cheat_key_state.h"

#include "core/developer_mode.h"
#include "core/lockstep_state.h"

namespace application {

// ---- the key state ----

CheatKeyState& CheatKeyState::Instance() {
    static CheatKeyState instance;
    return instance;
}

// The renderer is made within this construction, so it outlives the hook attached to it.
CheatKeyState::CheatKeyState() : impl_(Renderer::Instance()) {}

void CheatKeyState::InstallKeyTable(std::span<const CheatKeyEntry> table) {
    impl_.table_ = table;
    helpText_.clear();
    for (const CheatKeyEntry& row : table) {
        if (row.helpText && *row.helpText) helpText_.append(row.helpText).append("\n");
    }
}

// ---- the keyboard part ----

CheatKeyState::Impl::Impl(Renderer& renderer) {
    keyboard_.Acquire();
    renderer.AttachHook(*this, kDeviceResetCompleted);
    renderer.AttachHook(*this, kAfterDraw);
}

// The newer snapshot takes the keyboard; a failed read leaves it as it was.
void CheatKeyState::Impl::OnRendererEvent(uint32_t event) {
    if (!IsDeveloperMode()) return;
    current_ = 1 - current_;
    suppressed_ = event == kDeviceResetCompleted;
    shim::input::KeyStateBlock scanCodes;
    if (keyboard_.Read(scanCodes) == shim::input::ReadResult::ok) {
        VirtualKeysFromScanCodes(scanCodes, snapshots_[static_cast<size_t>(current_)]);
    }
    if (!suppressed_ && !LockstepState::Slot().Get().IsRunning()) FireRows();
}

bool CheatKeyState::Impl::IsKeyTriggered(int virtualKey) const {
    const auto key = static_cast<uint8_t>(virtualKey & 0xFF);
    return !suppressed_ && IsDown(current_, key) && !IsDown(1 - current_, key);
}

bool CheatKeyState::Impl::IsDown(int snapshot, uint8_t virtualKey) const {
    return (snapshots_[static_cast<size_t>(snapshot)][virtualKey] & kKeyDownBit) != 0;
}

// A row without a modifier fires whatever modifiers are held: Ctrl+F1 runs the F1 row too.
void CheatKeyState::Impl::FireRows() const {
    for (const CheatKeyEntry& row : table_) {
        if (row.modifier != 0 && !IsDown(current_, row.modifier)) continue;
        if (IsKeyTriggered(row.key)) row.action();
    }
}

}  // namespace application
