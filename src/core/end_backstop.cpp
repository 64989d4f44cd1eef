// The end backstop: a signal handler that stamps the ask and wakes the watch thread through a
// semaphore (both safe in a handler), and the watch thread that waits out the grace period from
// that stamp, or from the shutdown's latest step, and ends the process unless the shutdown stood
// it down first; and the terminate handler that turns an allocation failure nobody caught into the
// out-of-memory line and exit code.
#include "core/end_backstop.h"

#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace application {
namespace {

// The signals that ask for the end, the handler each had before the backstop took it, and which
// ones the process was started with ignored (a program started in the background by a shell): those
// stay ignored.
constexpr int kEndSignals[] = {SIGINT, SIGTERM};
struct sigaction g_previousHandlers[std::size(kEndSignals)];
bool g_ignoredAtStart[std::size(kEndSignals)];

// The backstop's lines, made when the watch starts so that nothing is formatted at the end.
struct PreparedLine {
    char text[256];
    size_t length = 0;
};
PreparedLine g_stuckLine;
PreparedLine g_outOfMemoryLine;
// The terminate handler in place before the backstop's.
std::terminate_handler g_previousTerminate = nullptr;

std::atomic<bool> g_started{false};
std::atomic<bool> g_signalsTaken{false};
// The monotonic time of the first ask in nanoseconds; 0 while none came.
std::atomic<int64_t> g_askedAtNs{0};
// The monotonic time of the shutdown's latest step after the ask, in nanoseconds.
std::atomic<int64_t> g_progressAtNs{0};
sem_t g_askSignal;

std::mutex g_standDownMutex;
std::condition_variable g_standDownChanged;
bool g_stoodDown = false;

// The monotonic clock, the one the standard library's steady clock reads, in nanoseconds.
int64_t MonotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Keeps the length snprintf answered for the line, cut to its room.
void KeepLength(PreparedLine& line, int length) {
    line.length = length < 0 ? 0 : std::min(static_cast<size_t>(length), sizeof line.text - 1);
}

// Ends the process with the line. A thread stuck in a call may hold the standard streams' locks:
// the line goes out unbuffered.
[[noreturn]] void EndWith(const PreparedLine& line, int exitCode) {
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.text, line.length);
    ::_exit(exitCode);
}

// An exception left uncaught: an allocation failure, or a thread that could not start for want of
// memory (its stack), ends the process with the out-of-memory line; anything else goes to the
// handler before.
[[noreturn]] void OnTerminate() {
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::bad_alloc&) {
            EndWith(g_outOfMemoryLine, kOutOfMemoryExitCode);
        } catch (const std::system_error& error) {
            if (error.code() == std::errc::resource_unavailable_try_again ||
                error.code() == std::errc::not_enough_memory)
                EndWith(g_outOfMemoryLine, kOutOfMemoryExitCode);
        } catch (...) {
        }
    }
    if (g_previousTerminate) g_previousTerminate();
    std::abort();
}

// Waits for the first ask, then for the stand-down until a grace period has passed since the ask
// or the shutdown's latest step; past it, ends the process.
void Watch(std::chrono::milliseconds grace, const EndAskedAction& onAsked) {
    while (g_askedAtNs.load(std::memory_order_acquire) == 0) {
        if (::sem_wait(&g_askSignal) != 0 && errno != EINTR) return;
    }
    if (onAsked) onAsked();
    const auto lastSignOfLife = [] {
        return std::chrono::steady_clock::time_point{std::chrono::nanoseconds(
            std::max(g_askedAtNs.load(std::memory_order_acquire), g_progressAtNs.load(std::memory_order_acquire)))};
    };
    std::unique_lock<std::mutex> lock(g_standDownMutex);
    for (auto deadline = lastSignOfLife() + grace; !g_stoodDown; deadline = lastSignOfLife() + grace) {
        if (g_standDownChanged.wait_until(lock, deadline, [] { return g_stoodDown; })) return;
        if (std::chrono::steady_clock::now() < lastSignOfLife() + grace) continue;
        EndWith(g_stuckLine, kEndBackstopExitCode);
    }
}

// Asks for the end, then runs the handler the signal had before (the window system's resets
// itself in place of this one, so this one is put back after it).
void OnEndSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    AskEnd();
    for (size_t i = 0; i < std::size(kEndSignals); ++i) {
        if (kEndSignals[i] != signal) continue;
        const struct sigaction& previous = g_previousHandlers[i];
        if (previous.sa_flags & SA_SIGINFO) {
            previous.sa_sigaction(signal, info, context);
        } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signal);
        }
        struct sigaction own {};
        own.sa_sigaction = &OnEndSignal;
        own.sa_flags = SA_SIGINFO | SA_RESTART;
        ::sigemptyset(&own.sa_mask);
        ::sigaction(signal, &own, nullptr);
    }
    errno = savedErrno;
}

}  // namespace

void StartEndBackstop(const char* program, std::chrono::milliseconds grace, EndAskedAction onAsked) {
    if (g_started.exchange(true)) return;
    KeepLength(g_stuckLine, std::snprintf(g_stuckLine.text, sizeof g_stuckLine.text,
                                          "%s: stuck for %lld ms after it was asked to end: ending it now\n", program,
                                          static_cast<long long>(grace.count())));
    KeepLength(g_outOfMemoryLine, std::snprintf(g_outOfMemoryLine.text, sizeof g_outOfMemoryLine.text,
                                                "%s: out of memory: ending it now\n", program));
    g_previousTerminate = std::set_terminate(&OnTerminate);
    for (size_t i = 0; i < std::size(kEndSignals); ++i) {
        struct sigaction current {};
        g_ignoredAtStart[i] = ::sigaction(kEndSignals[i], nullptr, &current) == 0 &&
                              !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
    }
    ::sem_init(&g_askSignal, 0, 0);
    // Detached: the process may end while it waits.
    std::thread([grace, onAsked = std::move(onAsked)] { Watch(grace, onAsked); }).detach();
}

void TakeEndSignals() {
    if (!g_started.load() || g_signalsTaken.exchange(true)) return;
    struct sigaction own {};
    own.sa_sigaction = &OnEndSignal;
    own.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigemptyset(&own.sa_mask);
    for (size_t i = 0; i < std::size(kEndSignals); ++i) {
        if (!g_ignoredAtStart[i]) ::sigaction(kEndSignals[i], &own, &g_previousHandlers[i]);
    }
}

void AskEnd() {
    if (!g_started.load(std::memory_order_acquire)) return;
    int64_t none = 0;
    if (g_askedAtNs.compare_exchange_strong(none, MonotonicNow(), std::memory_order_acq_rel))
        ::sem_post(&g_askSignal);
}

bool EndAsked() { return g_askedAtNs.load(std::memory_order_acquire) != 0; }

void NoteEndProgress() {
    if (EndAsked()) g_progressAtNs.store(MonotonicNow(), std::memory_order_release);
}

void StandDownEndBackstop() {
    std::lock_guard<std::mutex> lock(g_standDownMutex);
    g_stoodDown = true;
    g_standDownChanged.notify_all();
}

}  // namespace application
