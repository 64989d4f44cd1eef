// The developer cheat-key state. Start-up makes it and switches it on; the keyboard part that
// reads the cheat keys comes with the developer tools, so until they install it there is none and
// every key query answers false.
#pragma once

#include <atomic>
#include <string>

namespace application {

class CheatKeyState {
public:
    // The keyboard part: key triggers from the current and previous keyboard snapshots.
    class Impl {
    public:
        virtual ~Impl() = default;
        // True when the key (0..255) is down now and was up in the previous snapshot, unless input
        // is suppressed.
        virtual bool IsKeyTriggered(int key) const = 0;
    };

    static CheatKeyState& Instance();

    // The enabled byte gates the debug library's key query.
    bool IsEnabled() const { return enabled_.load(std::memory_order_relaxed); }
    void SetEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
    // Every cheat key's help line; empty while no keys are defined.
    const std::string& HelpText() const { return helpText_; }
    // Null while there is no keyboard part.
    const Impl* GetImpl() const { return impl_.load(std::memory_order_acquire); }
    // Installs the keyboard part (null removes it); it must outlive its use.
    void SetImpl(const Impl* impl) { impl_.store(impl, std::memory_order_release); }

private:
    CheatKeyState() = default;

    std::atomic<bool> enabled_{false};
    std::string helpText_;
    std::atomic<const Impl*> impl_{nullptr};
};

}  // namespace application
