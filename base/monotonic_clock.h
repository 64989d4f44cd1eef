// The monotonic clock that the game's timers and stamps read: a steady clock's milliseconds,
// given in microseconds.
#pragma once

#include <chrono>
#include <cstdint>

namespace vorlin {

inline int64_t MonotonicMicroseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() * 1000;
}

}  // namespace vorlin
