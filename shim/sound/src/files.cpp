// Asynchronous file reads for the program's IO hook: `snd-file` reader threads (or inline reads)
// with completions delivered to the issuing thread's queue.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <thread>
#include <unordered_map>

#include "base/thread.h"
#include "internal.h"

namespace snd {
namespace detail {

// Shared by the handle table and by each job that reads from it. The destructor closes the
// descriptor, so that happens when the last holder lets go, not necessarily in close().
// cancel_epoch goes up by one on every cancel or close, and a job carrying an older number is
// dropped.
struct OpenFile {
    int fd = -1;
    std::atomic<uint32_t> cancel_epoch{0};
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

// Reads the job's bytes; a short read zero-fills the rest.
void Perform(ReadJob& job) {
    // Set before the cancel check so that aborted jobs count as performed too. wait_run relies on
    // it to tell a read that was counted in expected_ from an inline one that it still has to do.
    job.performed = true;
    if (job.file->cancel_epoch.load(std::memory_order_acquire) != job.cancel_epoch) {
        job.status = files::ReadStatus::aborted;
        return;
    }
    char* out = static_cast<char*>(job.buffer);
    uint32_t got = 0;
    while (got < job.bytes) {
        ssize_t n = pread(job.file->fd, out + got, job.bytes - got, static_cast<off_t>(job.offset + got));
        // A signal may interrupt the read before any bytes arrive; the loop then tries again at
        // the same offset.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            job.status = files::ReadStatus::io_error;
            job.got = got;
            return;
        }
        if (n == 0) break;
        got += static_cast<uint32_t>(n);
    }
    std::memset(out + got, 0, job.bytes - got);
    job.got = got;
    // With 4096 bytes asked for and 1000 left in the file, got is 1000, the other 3096 bytes are
    // zeroed and the status is ok. Starting at or past the end gives end_of_file, while a request
    // for zero bytes is ok. An IO error has returned earlier and leaves the rest of the buffer as
    // it was.
    job.status = got == 0 && job.bytes > 0 ? files::ReadStatus::end_of_file : files::ReadStatus::ok;
}

// The open files by handle. Jobs hold their file, so a closed file's descriptor stays valid
// until its last read is done.
struct FileTable {
    std::mutex mu;
    std::unordered_map<files::FileHandle, std::shared_ptr<OpenFile>> files;
    files::FileHandle next = 1;

    // Answers a shared reference, so the file outlives a close() on another thread once the lock
    // is let go; null for an unknown handle.
    std::shared_ptr<OpenFile> find(files::FileHandle h) {
        std::lock_guard lock(mu);
        auto it = files.find(h);
        return it == files.end() ? nullptr : it->second;
    }
};

FileTable& Files() {
    static FileTable table;
    return table;
}

// The `snd-file` reader threads.
class Readers {
public:
    ~Readers() { resize(0); }

    // Queues a job for a reader; false when reads are inline.
    bool submit(ReadJob&& job, std::shared_ptr<CompletionQueue> origin) {
        std::unique_lock lock(mu_);
        // The job is moved from only once it is accepted. On false the caller still owns it whole,
        // and read_async counts on that to post it for an inline read.
        if (wanted_ == 0) return false;
        // Threads are made by the first job after a start or a resize. They block on mu_ until
        // this call lets it go, by which time the job is in the queue.
        if (threads_.empty()) start(lock);
        jobs_.push_back({std::move(job), std::move(origin)});
        queued_.fetch_add(1, std::memory_order_release);
        cv_.notify_one();
        return true;
    }

    // Takes a queued job of `origin` that no reader has started, so that a thread about to
    // wait for it can read it itself.
    bool steal(const CompletionQueue* origin, ReadJob& out) {
        std::lock_guard lock(mu_);
        auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const Queued& q) { return q.origin.get() == origin; });
        if (it == jobs_.end()) return false;
        out = std::move(it->job);
        jobs_.erase(it);
        queued_.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }

    // Replaces the whole set of threads instead of adjusting it. The old ones are joined without
    // the lock because they need it to drain jobs_, so the call lasts until the reads already
    // queued are done. New threads start with the next submit.
    void resize(int workers) {
        std::unique_lock lock(mu_);
        wanted_ = workers;
        stop_ = true;
        cv_.notify_all();
        std::vector<std::thread> old;
        old.swap(threads_);
        lock.unlock();
        for (std::thread& t : old) t.join();
        lock.lock();
        stop_ = false;
    }

private:
    struct Queued {
        ReadJob job;
        std::shared_ptr<CompletionQueue> origin;
    };

    void start(Lock&) {
        for (int i = 0; i < wanted_; ++i) threads_.emplace_back([this] { run(); });
    }

    // Reader loop (the `snd-file` threads): drains the queue even when asked to stop, so every
    // read completes.
    void run() {
        vorlin::SetCurrentThreadName("snd-file");
        std::unique_lock lock(mu_);
        for (;;) {
            if (jobs_.empty() && !stop_) SpinWhileEmpty(lock, queued_);
            cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            // The wait ends with an empty queue only when stop_ is set, so this is the one way
            // out, reached after the last job has been taken.
            if (jobs_.empty()) return;
            Queued q = std::move(jobs_.front());
            jobs_.pop_front();
            queued_.fetch_sub(1, std::memory_order_relaxed);
            // The read and the post run unlocked, so other readers can take jobs meanwhile. The
            // origin pointer held in q keeps the queue alive even if the issuing thread has ended.
            lock.unlock();
            Perform(q.job);
            q.origin->post(std::move(q.job));
            lock.lock();
        }
    }

    Mutex mu_;
    Condition cv_;
    std::deque<Queued> jobs_;
    std::atomic<uint32_t> queued_{0};  // jobs_.size(), readable without the lock
    std::vector<std::thread> threads_;
    int wanted_ = 2;
    bool stop_ = false;
};

Readers& ReaderThreads() {
    static Readers readers;
    return readers;
}

thread_local std::shared_ptr<CompletionQueue> t_queue;

}  // namespace

// Sleeping and being woken costs more than the gap between two reads of a stream, so a thread
// that runs out of work yields for a few microseconds first, watching `count`, before it sleeps.
void SpinWhileEmpty(Lock& lock, const std::atomic<uint32_t>& count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    // The caller's lock is let go during the spin so that a poster can get in. Whatever the caller
    // knew about the queue may have changed on return, so it has to test its condition again under
    // the lock.
    lock.unlock();
    while (count.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    lock.lock();
}

void CompletionQueue::post(ReadJob&& job) {
    std::lock_guard lock(mu_);
    queued_.push_back(std::move(job));
    count_.fetch_add(1, std::memory_order_release);
    cv_.notify_all();
}

// The flag stays set until a wait_run takes it, so a wake that comes before the thread waits is
// not lost.
void CompletionQueue::wake() {
    std::lock_guard lock(mu_);
    woken_ = true;
    cv_.notify_all();
}

int CompletionQueue::wait_run(uint32_t ms) {
    std::unique_lock lock(mu_);
    // With a wait of 0 ms the thread does not take over a reader's job; it runs what is already
    // queued. The same holds after a wake, or when no read is with the readers.
    if (ms > 0 && queued_.empty() && !woken_ && expected_.load(std::memory_order_acquire) > 0) {
        // Rather than sleep until a reader gets to this thread's reads, read one here.
        lock.unlock();
        ReadJob job;
        bool stolen = ReaderThreads().steal(this, job);
        if (stolen) Perform(job);
        lock.lock();
        if (stolen) {
            // count_ is left alone here: the thread is past its spin, the wait below tests queued_
            // itself, and count_ is set to zero right after the swap.
            queued_.push_back(std::move(job));
        } else {
            SpinWhileEmpty(lock, count_);
        }
    }
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return woken_ || !queued_.empty(); });
    woken_ = false;
    // The callbacks run from running_ with the lock let go, so a callback may issue more reads.
    // Those land in queued_ and wait for a later call.
    running_.swap(queued_);
    count_.store(0, std::memory_order_relaxed);
    lock.unlock();
    int ran = 0;
    for (ReadJob& job : running_) {
        // Performed jobs came from a reader or were stolen, and both were counted by read_async.
        // An unperformed job is an inline read, uncounted again at issue, and is read here on the
        // waiting thread.
        if (job.performed)
            expect(-1);
        else
            Perform(job);
        job.done(job.status, job.got, job.user);
        job.file.reset();
        ++ran;
    }
    running_.clear();
    return ran;
}

std::shared_ptr<CompletionQueue> this_thread_queue() {
    if (!t_queue) t_queue = std::make_shared<CompletionQueue>();
    return t_queue;
}

// Reads already issued keep the queue they were issued with; later ones complete on the new queue.
void bind_this_thread(std::shared_ptr<CompletionQueue> queue) { t_queue = std::move(queue); }

}  // namespace detail

namespace files {

using detail::Files;
using detail::OpenFile;

Result open(const char* path, OpenMode mode, FileHandle* handle, int64_t* size) {
    // Indexed by the numeric value of OpenMode, so the order of the entries must follow that enum.
    static constexpr int kFlags[] = {O_RDONLY, O_WRONLY | O_CREAT, O_WRONLY | O_CREAT | O_TRUNC, O_RDWR | O_CREAT};
    uint32_t m = static_cast<uint32_t>(mode);
    if (!path || !handle || m >= std::size(kFlags)) return Result::bad_param;
    *handle = invalid_handle;
    int fd = ::open(path, kFlags[m] | O_CLOEXEC, 0644);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Result::not_found : Result::fail;
    // From here the object owns the descriptor, so the early return below closes it. Anything but
    // a regular file is refused.
    auto file = std::make_shared<OpenFile>();
    file->fd = fd;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Result::fail;
    if (size) *size = st.st_size;
    auto& table = Files();
    std::lock_guard lock(table.mu);
    *handle = table.next++;
    table.files.emplace(*handle, std::move(file));
    return Result::ok;
}

// The callback runs inside a later wait on the issuing thread's queue, not in this call. ok means
// that the read was accepted; IO errors and cancels arrive as the callback's status. The buffer
// must stay valid until then.
Result read_async(FileHandle handle, uint64_t offset, void* buffer, uint32_t bytes, ReadDone done, void* user) {
    if (!done || (!buffer && bytes > 0)) return Result::bad_param;
    std::shared_ptr<OpenFile> file = Files().find(handle);
    if (!file) return Result::fail;
    detail::ReadJob job;
    job.cancel_epoch = file->cancel_epoch.load(std::memory_order_acquire);
    job.file = std::move(file);
    job.offset = offset;
    job.buffer = buffer;
    job.bytes = bytes;
    job.done = done;
    job.user = user;
    std::shared_ptr<detail::CompletionQueue> origin = detail::this_thread_queue();
    // Counted before a reader can see the job, so the count is in place before its completion can
    // be posted.
    origin->expect(1);
    if (!detail::ReaderThreads().submit(std::move(job), origin)) {
        origin->expect(-1);
        origin->post(std::move(job));
    }
    return Result::ok;
}

// Affects reads issued earlier that have not begun; each still gets its callback, with status
// aborted. A read already past its check in Perform runs on, and reads issued afterwards carry the
// new number.
Result cancel(FileHandle handle) {
    std::shared_ptr<OpenFile> file = Files().find(handle);
    if (!file) return Result::fail;
    file->cancel_epoch.fetch_add(1, std::memory_order_acq_rel);
    return Result::ok;
}

Result close(FileHandle handle) {
    auto& table = Files();
    std::shared_ptr<OpenFile> file;
    {
        std::lock_guard lock(table.mu);
        auto it = table.files.find(handle);
        if (it == table.files.end()) return Result::fail;
        file = std::move(it->second);
        table.files.erase(it);
    }
    // Outstanding reads of the file are cancelled as in cancel(). The local reference goes at
    // return, outside the table's lock, so closing the descriptor does not hold up other files.
    file->cancel_epoch.fetch_add(1, std::memory_order_acq_rel);
    return Result::ok;
}

Result size(FileHandle handle, int64_t* bytes) {
    std::shared_ptr<OpenFile> file = Files().find(handle);
    struct stat st;
    if (!file || !bytes || fstat(file->fd, &st) != 0) return Result::fail;
    *bytes = st.st_size;
    return Result::ok;
}

int wait(uint32_t ms) { return detail::this_thread_queue()->wait_run(ms); }

// Zero workers makes reads inline: they are done by the issuing thread in its wait.
Result configure(int workers) {
    if (workers < 0 || workers > 16) return Result::bad_param;
    detail::ReaderThreads().resize(workers);
    return Result::ok;
}

}  // namespace files
}  // namespace snd
