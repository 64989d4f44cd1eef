// The end backstop: a process asked to end (SIGTERM, SIGINT, or the close asked in code) whose
// thread then never returns from a call is ended by the backstop after its grace period, with its
// line and exit code; the window system's handler, which the backstop took the place of, still sees
// each signal. A signal ignored when the process starts stays ignored. An allocation failure left
// uncaught on any thread ends the process with one line and the out-of-memory exit code. Each case
// runs in a child process of its own.
#include "core/end_backstop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Short, so that a stuck child ends soon; the backstop's waiting is the same at any length.
constexpr auto kTestGrace = 50ms;

// Stands in for the window system's handler: says it saw the signal and, as SDL's does, puts
// itself back with signal().
void WindowSystemHandler(int signal) {
    ::signal(signal, &WindowSystemHandler);
    constexpr char kSaw[] = "window system saw the signal\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kSaw, std::strlen(kSaw));
}

// A call that never returns, as a native call stuck on a blocking read.
[[noreturn]] void StuckCall() {
    for (;;) ::pause();
}

// Whether the backstop's handler (the one that takes the signal's details) has the signal.
bool BackstopHasSignal(int signal) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return (current.sa_flags & SA_SIGINFO) != 0;
}

// The ask (0: AskEnd in code, as the window's close asks), a signal raised twice after the window
// system put its handler in place; the child then never returns from its call.
[[noreturn]] void AskAndStick(int signal) {
    if (signal != 0) ::signal(signal, &WindowSystemHandler);
    application::StartEndBackstop("stuck", kTestGrace);
    application::TakeEndSignals();
    if (signal == 0) {
        application::AskEnd();
    } else {
        ::raise(signal);
        // The window system's handler put itself back; the backstop's stands before it again.
        if (!BackstopHasSignal(signal)) ::_exit(2);
        ::raise(signal);
    }
    if (!application::EndAsked()) ::_exit(1);
    StuckCall();
}

TEST(EndBackstopDeathTest, EndsAProcessStuckAfterItWasAskedToEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        int signal;
        const char* output;
    } kCases[] = {
        {"SIGTERM", SIGTERM,
         "window system saw the signal\nwindow system saw the signal\n"
         "stuck: stuck for 50 ms after it was asked to end: ending it now\n"},
        {"SIGINT", SIGINT, "window system saw the signal\n.*stuck: stuck for 50 ms"},
        {"the close asked in code", 0, "^stuck: stuck for 50 ms after it was asked to end: ending it now\n$"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(AskAndStick(c.signal), ::testing::ExitedWithCode(application::kEndBackstopExitCode), c.output);
    }
}

// The action given at the start runs on the watch thread at the first ask, while the thread that
// asked is stuck (a tool stops its scripts there).
TEST(EndBackstopDeathTest, RunsTheAskedActionWhileTheAskingThreadIsStuck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        application::StartEndBackstop("stuck", kTestGrace, [] {
            constexpr char kActed[] = "asked action ran\n";
            [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kActed, std::strlen(kActed));
        });
        application::TakeEndSignals();
        ::raise(SIGTERM);
        StuckCall();
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(application::kEndBackstopExitCode),
                "^asked action ran\nstuck: stuck for");
}

// A shutdown slowed by a busy machine is not cut off: each step it takes starts the grace period
// again, so a shutdown longer than the grace period in all ends on its own, and one that then
// stops taking steps is ended.
TEST(EndBackstopDeathTest, EachShutdownStepStartsTheGracePeriodAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr auto kGrace = 1000ms;
    constexpr int kSteps = 150;  // at least 1.5 grace periods of steps, 10 ms apart
    const auto run = [kGrace](bool stickAfterwards) {
        application::StartEndBackstop("slow", kGrace);
        application::AskEnd();
        for (int step = 0; step < kSteps; ++step) {
            ::usleep(10'000);
            application::NoteEndProgress();
        }
        if (stickAfterwards) StuckCall();
        application::StandDownEndBackstop();  // the shutdown's last step, as the game's
        constexpr char kDone[] = "shutdown done\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kDone, std::strlen(kDone));
        ::_exit(0);
    };
    EXPECT_EXIT(run(false), ::testing::ExitedWithCode(0), "^shutdown done\n$");
    EXPECT_EXIT(run(true), ::testing::ExitedWithCode(application::kEndBackstopExitCode),
                "^slow: stuck for 1000 ms after it was asked to end: ending it now\n$");
}

// Started with SIGINT ignored (a program started in the background by a shell): the backstop
// installs no handler of SIGINT, which the process goes on ignoring, and SIGTERM still asks.
TEST(EndBackstopDeathTest, ASignalIgnoredAtStartStaysIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        ::signal(SIGINT, SIG_IGN);
        application::StartEndBackstop("background", kTestGrace);
        application::TakeEndSignals();
        if (BackstopHasSignal(SIGINT) || !BackstopHasSignal(SIGTERM)) ::_exit(1);
        ::raise(SIGINT);
        if (application::EndAsked()) ::_exit(2);
        ::raise(SIGTERM);
        if (!application::EndAsked()) ::_exit(3);
        application::StandDownEndBackstop();
        ::_exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "^$");
}

// What runs out of memory: an allocation, or a thread's start (its stack); and a call where
// nothing can catch the failure.
[[gnu::noinline]] void FailAllocation() { throw std::bad_alloc(); }
[[gnu::noinline]] void FailThreadStart() {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}
template <void (*Fail)()>
void FailUncaught() noexcept {
    Fail();
}

// Memory that runs out where no code catches it, on the main thread or another, ends the process
// with its line and exit code, not with an abort.
TEST(EndBackstopDeathTest, MemoryRunningOutUncaughtEndsTheProcessWithOneLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [](void (*fail)(), bool onAnotherThread) {
        application::StartEndBackstop("hungry", kTestGrace);
        if (onAnotherThread) std::thread(fail).join();
        fail();
    };
    for (void (*fail)() : {&FailUncaught<FailAllocation>, &FailUncaught<FailThreadStart>}) {
        for (bool onAnotherThread : {false, true}) {
            EXPECT_EXIT(run(fail, onAnotherThread), ::testing::ExitedWithCode(application::kOutOfMemoryExitCode),
                        "^hungry: out of memory: ending it now\n$")
                << onAnotherThread;
        }
    }
}

}  // namespace
