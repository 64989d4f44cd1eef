// What the shim's own units share: diagnostics, IO memory and the per-thread completion queue
// that file reads complete through.
#pragma once

#include <pthread.h>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "snd/stream.h"

namespace snd::detail {

// A mutex that spins a little before it sleeps: the critical sections on the stream path last
// a few hundred nanoseconds, far less than a sleep and a wake-up.
class Mutex {
public:
    Mutex() {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~Mutex() { pthread_mutex_destroy(&mutex_); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};
using Lock = std::unique_lock<Mutex>;
using Condition = std::condition_variable_any;

void log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// True (with a log line) when a seeded fault refuses the named start step.
bool start_refused(const char* step);

void* reserve(size_t bytes);
void release(void* block, size_t bytes);

struct OpenFile;

// One read as the file layer carries it from issue to completion.
struct ReadJob {
    std::shared_ptr<OpenFile> file;
    uint64_t offset = 0;
    void* buffer = nullptr;
    uint32_t bytes = 0;
    files::ReadDone done = nullptr;
    void* user = nullptr;
    uint32_t cancel_epoch = 0;  // the file's cancel count when the read was issued
    bool performed = false;
    files::ReadStatus status = files::ReadStatus::ok;
    uint32_t got = 0;
};

// A thread's completions: readers post finished jobs here and the thread runs them inside its
// next wait; inline reads wait here unperformed. Other parts of the shim wake the thread.
class CompletionQueue {
public:
    void post(ReadJob&& job);
    // Reads issued from the queue's thread that have not completed yet.
    void expect(int delta) { expected_.fetch_add(delta, std::memory_order_acq_rel); }
    void wake();
    // Runs what is queued, waiting up to `ms` for the first item or a wake; answers how many
    // completions ran.
    int wait_run(uint32_t ms);

private:
    Mutex mu_;
    Condition cv_;
    std::vector<ReadJob> queued_;
    std::vector<ReadJob> running_;
    bool woken_ = false;
    std::atomic<uint32_t> count_{0};    // queued_.size(), readable without the lock
    std::atomic<int32_t> expected_{0};  // completions still to come from reader threads
};

void SpinWhileEmpty(Lock& lock, const std::atomic<uint32_t>& count);

// The calling thread's queue (made on first use) and the binding of a thread to a given queue.
std::shared_ptr<CompletionQueue> this_thread_queue();
void bind_this_thread(std::shared_ptr<CompletionQueue> queue);

}  // namespace snd::detail
