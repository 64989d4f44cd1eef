// The slot of a replaceable process-wide object: a lower layer owns the interface and a neutral
// answer to it, and a higher layer installs the real object when it has one.
#pragma once

#include <atomic>

namespace vorlin {

// Defined once per interface, at namespace scope in the interface's .cpp file. The slot is
// constant-initialised, so other files' static initialisers may already use it.
template <class T>
class InstallSlot {
public:
    constexpr InstallSlot() = default;
    InstallSlot(const InstallSlot&) = delete;
    InstallSlot& operator=(const InstallSlot&) = delete;

    // The installed object, or the neutral one (a T made on first use).
    T& Get() {
        T* installed = installed_.load(std::memory_order_acquire);
        return installed ? *installed : Neutral();
    }
    // Installs the object (null goes back to the neutral one); it must outlive its use.
    void Install(T* object) { installed_.store(object, std::memory_order_release); }

private:
    static T& Neutral() {
        static T neutral;
        return neutral;
    }

    std::atomic<T*> installed_{nullptr};
};

}  // namespace vorlin
