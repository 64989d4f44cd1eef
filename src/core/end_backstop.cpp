// The end backstop: a signal handler that stamps the ask and wakes the watch thread through a
// semaphore (both safe in a handler), and the watch thread that waits out the grace period from
// that stamp, or from the shutdown's latest step, and ends the process unless the shutdown stood
// it down first.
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
#include <iterator>
#include <mutex>
#include <thread>

namespace application {
namespace {

// The signals that ask for the end, and the handler each had before the backstop took it.
constexpr int kEndSignals[] = {SIGINT, SIGTERM};
struct sigaction g_previousHandlers[std::size(kEndSignals)];

// The backstop's line, made when the watch starts so that nothing is formatted at the end.
char g_line[256];
size_t g_lineLength = 0;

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
        // A thread stuck in a call may hold the standard streams' locks: the line goes out unbuffered.
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, g_line, g_lineLength);
        ::_exit(kEndBackstopExitCode);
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
    const int length =
        std::snprintf(g_line, sizeof g_line, "%s: stuck for %lld ms after it was asked to end: ending it now\n",
                      program, static_cast<long long>(grace.count()));
    g_lineLength = length < 0 ? 0 : std::min(static_cast<size_t>(length), sizeof g_line - 1);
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
    for (size_t i = 0; i < std::size(kEndSignals); ++i) ::sigaction(kEndSignals[i], &own, &g_previousHandlers[i]);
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
