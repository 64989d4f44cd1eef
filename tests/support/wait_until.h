// Waiting for a condition in a test: a test looks at what it waits for (stepping frames, pumping
// a client or pausing a moment between looks) until it holds. The only deadline ends a test that
// is truly stuck: it is minutes long, stretched by the build's slowdown and the runner's own
// factor, and when it passes the failure names the condition and what was seen last.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace gravnor_test {

// A quiet machine's release build reaches any condition of the suite well inside this; past it
// (stretched by TimeScale) a wait counts as stuck.
inline constexpr std::chrono::milliseconds kStuckAfter{std::chrono::minutes(2)};
// The pause between two looks when a wait has nothing of its own to step.
inline constexpr std::chrono::milliseconds kLookPause{1};

// One factor from the environment: a positive number, or 1 when it is unset or not one.
inline double ScaleFrom(const char* variable) {
    const char* text = std::getenv(variable);
    if (!text) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && *end == '\0' && value > 0.0 ? value : 1.0;
}

// How much longer than a quiet release build a stuck deadline runs: the build's factor
// (GRAVNOR_TEST_BUILD_SCALE, which ctest sets: larger under the sanitizers) times the runner's
// own (GRAVNOR_TEST_TIME_SCALE, for a machine busier still).
inline double TimeScale() { return ScaleFrom("GRAVNOR_TEST_BUILD_SCALE") * ScaleFrom("GRAVNOR_TEST_TIME_SCALE"); }

// `base` stretched by TimeScale: the deadline that only ends a stuck wait.
inline std::chrono::milliseconds StuckDeadline(std::chrono::milliseconds base = kStuckAfter) {
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(base.count()) * TimeScale()));
}

// Pauses a moment between two looks.
inline void PauseALook() { std::this_thread::sleep_for(kLookPause); }

// Runs `step` until `done` holds and answers true; past the stuck deadline it adds a failure
// naming `what` it waited for and what `seen` describes (the state it saw last), and answers false.
inline bool WaitUntil(std::string_view what, const std::function<bool()>& done,
                      const std::function<void()>& step = PauseALook,
                      const std::function<std::string()>& seen = {},
                      std::chrono::milliseconds base = kStuckAfter) {
    const std::chrono::milliseconds patience = StuckDeadline(base);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "stuck: waited " << patience.count() << " ms for " << what
                          << (seen ? "; saw " + seen() : std::string());
            return false;
        }
        step();
    }
    return true;
}

}  // namespace gravnor_test
