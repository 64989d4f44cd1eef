// The developer keys. A fixed table of rows, each a key, the modifier key held with it, an action
// and a line of the key list, is polled once per frame by a renderer hook: a row fires on the
// frame its key goes down while its modifier is held, rows of one frame in table order. The
// scripts' key query reads the same keyboard snapshots. Only with the developer switch does the
// hook read the keyboard; without it no row fires and no key is ever newly pressed. No row fires
// while an online match's lockstep runs, since the two machines' games would part.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "core/renderer.h"
#include "debug/virtual_keys.h"
#include "shim/input/input.h"

namespace application {

// One row of the key table.
struct CheatKeyEntry {
    uint8_t modifier;      // virtual key held with the key: 0 (none needed), Shift, Ctrl or Alt
    uint8_t key;           // virtual key
    void (*action)();      // what the row does
    const char* helpText;  // a line of the key list (UTF-8), or null
};

class CheatKeyState {
public:
    // The keyboard part: two keyboard snapshots by virtual key, the newer one `current`. Attached
    // to the device-reset and after-draw hook lists for the life of the process.
    class Impl final : public RendererHook {
    public:
        explicit Impl(Renderer& renderer);

        // The frame poll: with kAfterDraw on the render thread, and with kDeviceResetCompleted on
        // the main thread while the render thread is parked (so the two never overlap). The
        // snapshot taken at a device reset fires nothing and is the previous one of the next poll.
        void OnRendererEvent(uint32_t event) override;
        // True when the key (its low 8 bits) is down in the current snapshot and was up in the
        // previous one; false while the last poll came from a device reset.
        bool IsKeyTriggered(int virtualKey) const;

    private:
        friend class CheatKeyState;

        bool IsDown(int snapshot, uint8_t virtualKey) const;
        void FireRows() const;

        std::span<const CheatKeyEntry> table_;
        shim::input::Keyboard keyboard_;
        int current_ = 0;
        bool suppressed_ = true;
        std::array<VirtualKeyState, 2> snapshots_{};
    };

    // Built on first use, its keyboard part attached to the process-wide renderer.
    static CheatKeyState& Instance();

    // The enabled byte gates the scripts' key query; start-up sets it with the developer switch.
    bool IsEnabled() const { return enabled_.load(std::memory_order_relaxed); }
    void SetEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
    // The key list: every help text of the table in table order, each followed by "\n" (UTF-8);
    // empty while no table is installed.
    const std::string& HelpText() const { return helpText_; }
    const Impl* GetImpl() const { return &impl_; }
    Impl* GetImpl() { return &impl_; }

    // Installs the key table (kept, not copied) and builds the key list from it. Start-up only,
    // before the render thread runs.
    void InstallKeyTable(std::span<const CheatKeyEntry> table);

private:
    CheatKeyState();

    std::atomic<bool> enabled_{false};
    std::string helpText_;
    Impl impl_;
};

}  // namespace application
