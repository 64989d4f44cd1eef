// The stream manager: devices with a `snd-io` scheduler thread each, and automatic streams that
// read ahead through the program's resolver and IO hook.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "base/thread.h"
#include "internal.h"

namespace snd {
namespace streams_detail {

struct Device;
struct Stream;

// One IO buffer in a stream's hands: ready (read), or held by the stream's user.
struct Piece {
    uint64_t position = 0;
    uint32_t bytes = 0;
    char* memory = nullptr;
    uint64_t end() const { return position + bytes; }
};

// A transfer record of the device's fixed pool.
struct Slot {
    Transfer transfer;
    Device* device = nullptr;
    Stream* stream = nullptr;  // null while the slot is free
    bool stale = false;        // cancelled by the shim: its result is dropped quietly
};

// A stream's state, shared by its handle and its device. Guarded by the device's lock.
struct Stream {
    std::shared_ptr<Device> device;
    std::string name;
    Id id = 0;
    bool by_id = false;
    bool has_flags = false;
    OpenFlags flags;
    StreamHints hints;
    float target_ms = 0;
    FileDesc desc;

    bool open = false;         // false until a deferred open has happened
    bool file_opened = false;  // the hook holds the file and must close it
    bool started = false;
    bool destroyed = false;
    bool cancel_sent = false;
    bool failed = false;  // the sticky error
    uint32_t block = 1;
    uint32_t step = 0;            // transfer size: the granularity in whole blocks
    uint64_t issue_position = 0;  // where the next transfer starts
    uint64_t deliver_position = 0;
    std::vector<Piece> ready;  // in file order, contiguous from deliver_position
    bool held = false;
    Piece held_piece;
    uint64_t held_position = 0;
    uint32_t in_flight = 0;

    uint32_t buffers() const { return static_cast<uint32_t>(ready.size()) + in_flight + (held ? 1 : 0); }
    bool wants_reads() const {
        return open && started && !destroyed && !failed && issue_position < static_cast<uint64_t>(desc.size);
    }
};

struct Device {
    DeviceId id = no_device_id;
    DeviceSettings settings;
    IoHook* hook = nullptr;

    detail::Mutex mu;
    detail::Condition ready_cv;  // users waiting for buffers
    char* memory = nullptr;
    size_t memory_bytes = 0;
    bool own_memory = false;
    uint32_t total_buffers = 0;
    std::vector<char*> free_buffers;
    std::vector<Slot> slots;
    std::vector<Slot*> free_slots;
    std::vector<std::pair<Slot*, Result>> done;  // completions not yet applied
    std::vector<std::shared_ptr<Stream>> streams;
    uint32_t in_flight = 0;
    uint32_t waiters = 0;                // users blocked in next_buffer
    std::atomic<uint64_t> completed{0};  // completions applied so far
    bool stopping = false;
    bool dead = false;

    std::shared_ptr<detail::CompletionQueue> io_queue = std::make_shared<detail::CompletionQueue>();
    std::thread io;

    ~Device() {
        if (own_memory && memory) detail::release(memory, memory_bytes);
    }
};

struct Manager {
    std::mutex mu;
    bool exists = false;
    StreamManagerSettings settings;
    std::vector<std::shared_ptr<Device>> devices;
    std::atomic<Resolver*> resolver{nullptr};
};

Manager& TheManager() {
    static Manager manager;
    return manager;
}

std::shared_ptr<Device> FindDevice(DeviceId id) {
    Manager& m = TheManager();
    std::lock_guard lock(m.mu);
    if (id >= m.devices.size()) return nullptr;
    return m.devices[id];
}

// Called by the hook, from any thread, once per accepted read. Once the completion is queued the
// device may be stopped and freed at any moment, so the wake goes through a queue reference taken
// under the lock and the device is not touched again.
void OnTransferDone(Transfer* transfer, Result result) {
    Slot* slot = static_cast<Slot*>(transfer->shim);
    Device& d = *slot->device;
    std::shared_ptr<detail::CompletionQueue> queue;
    {
        std::lock_guard lock(d.mu);
        d.done.emplace_back(slot, result);
        queue = d.io_queue;
    }
    queue->wake();
}

void FreeSlot(Device& d, Slot* slot) {
    slot->stream = nullptr;
    slot->stale = false;
    d.free_slots.push_back(slot);
}

// Marks the stream's reads in flight as cancelled by the shim (all, or those ending at or
// before `before`).
void DropInFlight(Device& d, Stream& s, uint64_t before = UINT64_MAX) {
    for (Slot& slot : d.slots)
        if (slot.stream == &s && slot.transfer.position + slot.transfer.wanted_bytes <= before) slot.stale = true;
}

void DropReady(Device& d, Stream& s) {
    for (Piece& p : s.ready) d.free_buffers.push_back(p.memory);
    s.ready.clear();
}

void ReleaseHeld(Device& d, Stream& s) {
    if (!s.held) return;
    d.free_buffers.push_back(s.held_piece.memory);
    s.held = false;
}

// Applies one completion under the device lock.
void Complete(Device& d, Slot* slot, Result result) {
    Stream& s = *slot->stream;
    --s.in_flight;
    --d.in_flight;
    char* memory = static_cast<char*>(slot->transfer.buffer);
    bool keep = !slot->stale && !s.destroyed && result == Result::ok;
    if (!slot->stale && !s.destroyed && result != Result::ok) {
        s.failed = true;
        detail::log(log_error, "read of '%s' failed at %llu: %s", s.name.c_str(),
                    static_cast<unsigned long long>(slot->transfer.position), result_name(result));
    }
    if (keep) {
        Piece p{slot->transfer.position, slot->transfer.wanted_bytes, memory};
        auto at = std::lower_bound(s.ready.begin(), s.ready.end(), p.position,
                                   [](const Piece& a, uint64_t pos) { return a.position < pos; });
        s.ready.insert(at, p);
    } else {
        d.free_buffers.push_back(memory);
    }
    FreeSlot(d, slot);
}

uint32_t StartedStreams(const Device& d) {
    uint32_t n = 0;
    for (const auto& s : d.streams) n += s->started && !s->destroyed ? 1 : 0;
    return n;
}

// How many buffers a stream may hold: its read-ahead target, within a fair share of the pool.
uint32_t Cap(const Device& d, const Stream& s, uint32_t started) {
    double wanted = std::ceil(s.target_ms * s.hints.bytes_per_ms / d.settings.granularity);
    uint32_t share = std::max<uint32_t>(2, d.total_buffers / std::max<uint32_t>(1, started));
    return static_cast<uint32_t>(std::clamp<double>(wanted, 2, share));
}

// Whether a released buffer should wake the scheduler: when a user waits, or when a batch of
// reads can be issued at once (waking it for every buffer would cost more than the reads).
bool WorthWaking(const Device& d, const Stream& s) {
    if (d.waiters > 0) return true;
    uint32_t cap = Cap(d, s, StartedStreams(d));
    uint32_t batch = std::min(d.settings.max_transfers, std::max<uint32_t>(1, cap / 2));
    uint32_t buffers = s.buffers();
    return d.free_buffers.size() >= batch || (cap > buffers && cap - buffers >= batch);
}

// The stream to read for next: highest priority, then the fewest buffered milliseconds.
Stream* Pick(Device& d) {
    uint32_t started = StartedStreams(d);
    Stream* best = nullptr;
    double best_ms = 0;
    for (auto& sp : d.streams) {
        Stream& s = *sp;
        if (!s.wants_reads() || s.buffers() >= Cap(d, s, started)) continue;
        double ms = static_cast<double>(s.issue_position - std::min(s.issue_position, s.deliver_position)) /
                    s.hints.bytes_per_ms;
        if (!best || s.hints.priority > best->hints.priority ||
            (s.hints.priority == best->hints.priority && ms < best_ms)) {
            best = &s;
            best_ms = ms;
        }
    }
    return best;
}

// The deferred open of a stream, on `snd-io`, with the lock released around the resolver.
void DeferredOpen(Device& d, Stream& s, detail::Lock& lock) {
    s.open = true;  // taken: no second attempt
    Resolver* resolver = TheManager().resolver.load();
    FileDesc desc = s.desc;
    bool sync = true;
    const OpenFlags* flags = s.has_flags ? &s.flags : nullptr;
    lock.unlock();
    Result r = Result::fail;
    if (resolver) {
        r = s.by_id ? resolver->open(s.id, OpenMode::read, flags, sync, desc)
                    : resolver->open(s.name.c_str(), OpenMode::read, flags, sync, desc);
    }
    lock.lock();
    s.desc = desc;
    if (r == Result::ok) {
        s.file_opened = true;
    } else {
        s.failed = true;
        detail::log(log_error, "deferred open of '%s' failed: %s", s.name.c_str(), result_name(r));
    }
    d.ready_cv.notify_all();
}

enum class Pass { idle, again, finished };

// One pass of the scheduler: applies completions, then does at most one hook or resolver call
// for a stream that needs opening, cancelling or closing (`again`), else issues reads (`idle`).
// A stopping device is `finished` once every stream is closed.
Pass SchedulerPass(Device& d) {
    std::unique_lock lock(d.mu);
    if (!d.done.empty()) {
        for (auto& [slot, result] : d.done) Complete(d, slot, result);
        d.done.clear();
        d.completed.fetch_add(1, std::memory_order_release);
        if (d.waiters > 0) {
            // Woken users would only block on the lock: let it go first.
            lock.unlock();
            d.ready_cv.notify_all();
            lock.lock();
        }
    }

    for (size_t i = 0; i < d.streams.size(); ++i) {
        std::shared_ptr<Stream> s = d.streams[i];
        if (d.stopping && !s->destroyed) {
            s->failed = true;
            s->destroyed = true;
            ReleaseHeld(d, *s);
            DropReady(d, *s);
            DropInFlight(d, *s);
        }
        if (!s->open && !s->destroyed) {
            DeferredOpen(d, *s, lock);
            return Pass::again;
        }
        if (s->destroyed && s->in_flight > 0 && !s->cancel_sent) {
            s->cancel_sent = true;
            Slot* any = nullptr;
            for (Slot& slot : d.slots)
                if (slot.stream == s.get()) any = &slot;
            lock.unlock();
            bool all = true;
            d.hook->cancel(s->desc, any->transfer, all);
            return Pass::again;
        }
        if (s->destroyed && s->in_flight == 0) {
            d.streams.erase(d.streams.begin() + static_cast<ptrdiff_t>(i));
            if (s->file_opened) {
                lock.unlock();
                d.hook->close(s->desc);
            }
            return Pass::again;
        }
    }
    if (d.stopping) return d.streams.empty() ? Pass::finished : Pass::idle;

    while (d.in_flight < d.settings.max_transfers && !d.free_buffers.empty() && !d.free_slots.empty()) {
        Stream* s = Pick(d);
        if (!s) break;
        Slot* slot = d.free_slots.back();
        d.free_slots.pop_back();
        Transfer& t = slot->transfer;
        t.position = s->issue_position;
        t.wanted_bytes = static_cast<uint32_t>(std::min<uint64_t>(s->step, s->desc.size - s->issue_position));
        t.buffer_bytes = (t.wanted_bytes + s->block - 1) / s->block * s->block;
        t.buffer = d.free_buffers.back();
        d.free_buffers.pop_back();
        slot->stream = s;
        s->issue_position += s->step;
        ++s->in_flight;
        ++d.in_flight;
        ReadHints hints{s->hints.priority,
                        static_cast<float>((s->issue_position - s->deliver_position) / s->hints.bytes_per_ms)};
        lock.unlock();
        Result r = d.hook->read(s->desc, hints, t);
        lock.lock();
        if (r != Result::ok) {
            Complete(d, slot, slot->stale ? r : Result::fail);
            d.ready_cv.notify_all();
        }
    }
    return Pass::idle;
}

// The `snd-io` thread: scheduling passes, then a wait that runs file completions.
void IoThread(std::shared_ptr<Device> d) {
    vorlin::SetCurrentThreadName("snd-io");
    detail::bind_this_thread(d->io_queue);
    for (;;) {
        Pass pass = SchedulerPass(*d);
        if (pass == Pass::finished) break;
        d->io_queue->wait_run(pass == Pass::again ? 0 : 1000);
    }
    std::lock_guard lock(d->mu);
    d->dead = true;
    d->ready_cv.notify_all();
}

// Before a user sleeps for a buffer, it yields for a few microseconds while reads are in
// flight: the next completion usually comes sooner than a sleep and a wake-up would take. The
// lock is let go meanwhile, so the caller looks at its stream again afterwards: a completion
// applied after the spin's last look, while the user waits to take the lock back, wakes no one
// (the user is not counted as waiting yet).
void SpinForCompletions(Device& d, detail::Lock& lock) {
    if (d.in_flight == 0) return;
    const uint64_t seen = d.completed.load(std::memory_order_acquire);
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    lock.unlock();
    while (d.completed.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    lock.lock();
}

// The handle the user holds.
class AutoStreamImpl final : public AutoStream {
public:
    explicit AutoStreamImpl(std::shared_ptr<Stream> s) : s_(std::move(s)) {}

    void info(StreamInfo* out) override {
        if (!out) return;
        std::lock_guard lock(s_->device->mu);
        out->name = s_->name.c_str();
        out->size = s_->desc.size;
        out->open = s_->open && s_->file_opened;
        out->error = s_->failed || s_->device->dead;
    }

    Result start() override { return SetStarted(true); }

    Result stop() override { return SetStarted(false); }

    Result next_buffer(bool wait, const void** data, uint32_t* bytes) override {
        if (!data || !bytes) return Result::bad_param;
        Device& d = *s_->device;
        Stream& s = *s_;
        std::unique_lock lock(d.mu);
        auto waited = std::chrono::steady_clock::now();
        bool spun = false;
        for (;;) {
            if (d.dead || s.failed) return Result::fail;
            if (s.held) return Result::bad_param;
            if (s.open && s.file_opened && s.deliver_position >= static_cast<uint64_t>(s.desc.size)) {
                *data = nullptr;
                *bytes = 0;
                return Result::end_of_data;
            }
            if (!s.ready.empty() && s.ready.front().position <= s.deliver_position) {
                s.held_piece = s.ready.front();
                s.ready.erase(s.ready.begin());
                s.held = true;
                s.held_position = s.deliver_position;
                *data = s.held_piece.memory + (s.deliver_position - s.held_piece.position);
                *bytes = static_cast<uint32_t>(s.held_piece.end() - s.deliver_position);
                s.deliver_position = s.held_piece.end();
                return Result::ok;
            }
            if (!wait || !s.started) return Result::not_ready;
            if (!spun) {
                spun = true;
                SpinForCompletions(d, lock);
                continue;
            }
            ++d.waiters;
            d.io_queue->wake();
            std::cv_status status = d.ready_cv.wait_for(lock, std::chrono::seconds(5));
            --d.waiters;
            if (status == std::cv_status::timeout &&
                std::chrono::steady_clock::now() - waited >= std::chrono::seconds(5)) {
                detail::log(log_warning, "still waiting for '%s' at %llu", s.name.c_str(),
                            static_cast<unsigned long long>(s.deliver_position));
                waited = std::chrono::steady_clock::now();
            }
        }
    }

    // Only the stream's user writes the held position, so it reads it without the lock.
    uint64_t buffer_position() override { return s_->held_position; }

    Result release_buffer() override {
        Device& d = *s_->device;
        bool wake;
        {
            std::lock_guard lock(d.mu);
            ReleaseHeld(d, *s_);
            wake = WorthWaking(d, *s_);
        }
        if (wake) d.io_queue->wake();
        return Result::ok;
    }

    Result seek(uint64_t position, uint64_t* reached) override {
        Device& d = *s_->device;
        Stream& s = *s_;
        {
            std::lock_guard lock(d.mu);
            if (d.dead || s.failed || !s.open) return Result::fail;
            position = std::min<uint64_t>(position, static_cast<uint64_t>(s.desc.size));
            ReleaseHeld(d, s);
            if (position >= s.deliver_position && position < s.issue_position) {
                // Inside the read-ahead: keep what covers the new position onwards.
                auto keep =
                    std::find_if(s.ready.begin(), s.ready.end(), [&](const Piece& p) { return p.end() > position; });
                for (auto it = s.ready.begin(); it != keep; ++it) d.free_buffers.push_back(it->memory);
                s.ready.erase(s.ready.begin(), keep);
                DropInFlight(d, s, position);
            } else {
                DropReady(d, s);
                DropInFlight(d, s);
                s.issue_position = position / s.block * s.block;
            }
            s.deliver_position = position;
            if (reached) *reached = position;
        }
        d.io_queue->wake();
        return Result::ok;
    }

    void destroy() override {
        Device& d = *s_->device;
        {
            std::lock_guard lock(d.mu);
            s_->destroyed = true;
            ReleaseHeld(d, *s_);
            DropReady(d, *s_);
            DropInFlight(d, *s_);
        }
        d.io_queue->wake();
        delete this;
    }

private:
    Result SetStarted(bool started) {
        Device& d = *s_->device;
        Stream& s = *s_;
        {
            std::lock_guard lock(d.mu);
            if (d.dead) return Result::fail;
            if (s.started && !started) {
                DropReady(d, s);
                DropInFlight(d, s);
                s.issue_position = s.deliver_position / s.block * s.block;
            }
            s.started = started;
        }
        d.io_queue->wake();
        return Result::ok;
    }

    std::shared_ptr<Stream> s_;
};

bool ValidDeviceSettings(const DeviceSettings& s) {
    return s.scheduler == Scheduler::deferred && s.granularity % 2048 == 0 && s.granularity >= 2048 &&
           s.granularity <= (1u << 20) && s.io_memory_bytes >= 2ull * s.granularity &&
           s.io_memory_bytes <= (256u << 20) && s.max_transfers >= 1 && s.max_transfers <= 64 &&
           std::isfinite(s.target_buffer_ms) && s.target_buffer_ms >= 0 && s.target_buffer_ms <= 60000;
}

// The block size the hook answers for a file, made a power of two no larger than `granularity`.
uint32_t BlockOf(IoHook& hook, FileDesc& desc, uint32_t granularity, const std::string& name) {
    uint32_t block = hook.block_size(desc);
    if (block == 0 || (block & (block - 1)) != 0 || block > granularity) {
        detail::log(log_warning, "block size %u of '%s' is not usable; reading by bytes", block, name.c_str());
        return 1;
    }
    return block;
}

// Resolves and registers a new stream.
Result Open(const char* name, Id id, bool by_id, const OpenFlags* flags, const StreamHints& hints,
            const BufferSettings* buffers, bool sync_open, AutoStream** out) {
    if (!out || (!by_id && !name) || hints.priority > 100 || !std::isfinite(hints.bytes_per_ms) ||
        hints.bytes_per_ms <= 0)
        return Result::bad_param;
    *out = nullptr;
    Resolver* resolver = TheManager().resolver.load();
    if (!resolver) return Result::fail;
    auto s = std::make_shared<Stream>();
    s->by_id = by_id;
    s->id = id;
    s->name = by_id ? std::to_string(id) : std::string(name);
    if (flags) s->flags = *flags;
    s->has_flags = flags != nullptr;
    s->hints = hints;
    bool sync = sync_open;
    Result r = by_id ? resolver->open(id, OpenMode::read, flags, sync, s->desc)
                     : resolver->open(name, OpenMode::read, flags, sync, s->desc);
    if (r == Result::not_found) return Result::not_found;
    if (r != Result::ok) return Result::fail;
    std::shared_ptr<Device> d = FindDevice(s->desc.device);
    if (!d) {
        detail::log(log_error, "'%s' was opened on device %u, which does not exist", s->name.c_str(), s->desc.device);
        return Result::fail;
    }
    s->device = d;
    s->open = sync;
    s->file_opened = sync;
    s->target_ms = buffers ? buffers->target_buffer_ms : d->settings.target_buffer_ms;
    s->block = BlockOf(*d->hook, s->desc, d->settings.granularity, s->name);
    s->step = d->settings.granularity / s->block * s->block;
    bool stopping;
    {
        std::lock_guard lock(d->mu);
        if (d->dead) return Result::fail;
        // A device that is stopping still closes the file the resolver just opened.
        stopping = d->stopping;
        s->destroyed = stopping;
        d->streams.push_back(s);
    }
    d->io_queue->wake();
    if (stopping) return Result::fail;
    *out = new AutoStreamImpl(std::move(s));
    return Result::ok;
}

// Stops a device's thread and unregisters it; the caller holds no lock.
void StopDevice(const std::shared_ptr<Device>& d) {
    {
        std::lock_guard lock(d->mu);
        d->stopping = true;
    }
    d->io_queue->wake();
    if (d->io.joinable()) d->io.join();
    std::lock_guard lock(d->mu);
    d->streams.clear();
}

}  // namespace streams_detail

using namespace streams_detail;

StreamManagerSettings default_stream_manager_settings() { return {}; }

Result create_stream_manager(const StreamManagerSettings& settings) {
    if (settings.max_devices < 1 || settings.max_devices > 16) return Result::bad_param;
    if (!memory_started() || detail::start_refused("streams")) return Result::fail;
    Manager& m = TheManager();
    std::lock_guard lock(m.mu);
    if (m.exists) return Result::already_started;
    m.exists = true;
    m.settings = settings;
    m.devices.assign(settings.max_devices, nullptr);
    return Result::ok;
}

bool stream_manager_exists() {
    Manager& m = TheManager();
    std::lock_guard lock(m.mu);
    return m.exists;
}

Result destroy_stream_manager() {
    Manager& m = TheManager();
    std::vector<std::shared_ptr<Device>> devices;
    {
        std::lock_guard lock(m.mu);
        if (!m.exists) return Result::fail;
        devices.swap(m.devices);
    }
    for (auto& d : devices)
        if (d) StopDevice(d);
    std::lock_guard lock(m.mu);
    m.exists = false;
    m.resolver.store(nullptr);
    return Result::ok;
}

DeviceSettings default_device_settings() { return {}; }

DeviceId create_device(const DeviceSettings& settings, IoHook& hook) {
    if (!ValidDeviceSettings(settings) || detail::start_refused("device")) return no_device_id;
    Manager& m = TheManager();
    std::lock_guard lock(m.mu);
    if (!m.exists) return no_device_id;
    auto free = std::find(m.devices.begin(), m.devices.end(), nullptr);
    if (free == m.devices.end()) return no_device_id;
    auto d = std::make_shared<Device>();
    d->id = static_cast<DeviceId>(free - m.devices.begin());
    d->settings = settings;
    d->hook = &hook;
    d->memory_bytes = settings.io_memory_bytes;
    d->own_memory = settings.io_memory == nullptr;
    d->memory = static_cast<char*>(d->own_memory ? detail::reserve(d->memory_bytes) : settings.io_memory);
    if (!d->memory) return no_device_id;
    d->total_buffers = settings.io_memory_bytes / settings.granularity;
    for (uint32_t i = 0; i < d->total_buffers; ++i)
        d->free_buffers.push_back(d->memory + static_cast<size_t>(i) * settings.granularity);
    d->slots.resize(settings.max_transfers);
    for (Slot& slot : d->slots) {
        slot.device = d.get();
        slot.transfer.shim = &slot;
        slot.transfer.done = OnTransferDone;
        d->free_slots.push_back(&slot);
    }
    d->done.reserve(settings.max_transfers);
    d->io = std::thread(IoThread, d);
    *free = d;
    return d->id;
}

Result destroy_device(DeviceId id) {
    Manager& m = TheManager();
    std::shared_ptr<Device> d;
    {
        std::lock_guard lock(m.mu);
        if (!m.exists || id >= m.devices.size() || !m.devices[id]) return Result::unknown_id;
        d = std::move(m.devices[id]);
        m.devices[id] = nullptr;
    }
    StopDevice(d);
    return Result::ok;
}

void set_resolver(Resolver* resolver) { TheManager().resolver.store(resolver); }

Result open_auto_stream(const char* name, const OpenFlags* flags, const StreamHints& hints,
                        const BufferSettings* buffers, bool sync_open, AutoStream** stream) {
    return Open(name, 0, false, flags, hints, buffers, sync_open, stream);
}

Result open_auto_stream(Id file, const OpenFlags* flags, const StreamHints& hints, const BufferSettings* buffers,
                        bool sync_open, AutoStream** stream) {
    return Open(nullptr, file, true, flags, hints, buffers, sync_open, stream);
}

}  // namespace snd
