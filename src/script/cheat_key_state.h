// The developer cheat-key state as the script host sees it: the enabled switch and the keyboard
// part that reports keys newly pressed in this frame. Until the developer tools install their
// keyboard part the state is disabled and has none, so every key query answers false.
#pragma once

namespace application {

class CheatKeyState {
public:
    // The keyboard part: compares the current keyboard snapshot with the previous one.
    class Impl {
    public:
        virtual ~Impl() = default;
        // True when the key (0 to 255) is down now and was up in the previous snapshot, unless
        // input is suppressed.
        virtual bool IsKeyTriggered(int key) const = 0;
    };

    static CheatKeyState& Instance() {
        static CheatKeyState instance;
        return instance;
    }

    bool IsEnabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    // Null while there is no keyboard part.
    const Impl* GetImpl() const { return impl_; }
    // Installs the keyboard part (null removes it); it must outlive its use.
    void SetImpl(const Impl* impl) { impl_ = impl; }

private:
    bool enabled_ = false;
    const Impl* impl_ = nullptr;
};

}  // namespace application
