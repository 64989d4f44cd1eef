// The sound kit's low-level IO hook and the ring of read records it reads through.
#include "sound/wwise_io_hook_local.h"

namespace application {

// Carries the kit's file reads from request to answer. OpenFile fills a descriptor, read pairs the
// kit's transfer with a record popped from the ring and passes that record along as the callback's
// argument, and ReadCompletion pushes it back before it reports to the kit. One lock guards the
// ring, because requests and completions can come from different threads. PrepareDevice has to
// size the ring while no read is in flight, since growing it moves the records.
OverlappedPool& OverlappedPool::Instance() {
    static OverlappedPool pool;
    return pool;
}

OverlappedPool::OverlappedPool() { Rebuild(kInitialCapacity); }

void OverlappedPool::Rebuild(uint32_t capacity) {
    records_.assign(capacity, ReadRecord{});
    ring_.resize(capacity);
    for (uint32_t i = 0; i < capacity; ++i) ring_[i] = &records_[i];
    // Equal indices mean either all free or all in flight, so free_ is what tells the two apart:
    // after 8 pops from 8 slots, pop_ is 0 again but free_ is 0.
    push_ = pop_ = 0;
    free_ = capacity;
}

bool OverlappedPool::Reserve(uint32_t capacity) {
    std::lock_guard guard(lock_);
    if (ring_.size() >= capacity) return true;
    if (free_ != ring_.size()) return false;  // records in flight point into the old pool
    Rebuild(capacity);
    return true;
}

ReadRecord* OverlappedPool::Pop() {
    std::lock_guard guard(lock_);
    if (free_ == 0) return nullptr;
    ReadRecord* record = ring_[pop_];
    pop_ = (pop_ + 1) % ring_.size();
    --free_;
    return record;
}

// Records return in the order reads finish, so the ring's order drifts from that of records_. Each
// popped record must come back exactly once, as free_ is not checked against the size.
void OverlappedPool::Push(ReadRecord* record) {
    std::lock_guard guard(lock_);
    ring_[push_] = record;
    push_ = (push_ + 1) % ring_.size();
    ++free_;
}

uint32_t OverlappedPool::Capacity() {
    std::lock_guard guard(lock_);
    return static_cast<uint32_t>(ring_.size());
}

uint32_t OverlappedPool::FreeCount() {
    std::lock_guard guard(lock_);
    return free_;
}

bool WwiseIOHookImpl::PrepareDevice(const snd::DeviceSettings& settings) {
    return OverlappedPool::Instance().Reserve(settings.max_transfers);
}

snd::Result WwiseIOHookImpl::OpenFile(const char* path, snd::OpenMode mode, snd::FileDesc& desc) {
    if (!path) return snd::Result::bad_param;
    if (static_cast<uint32_t>(mode) > static_cast<uint32_t>(snd::OpenMode::read_write)) {
        desc.handle = snd::files::invalid_handle;
        return snd::Result::bad_param;
    }
    int64_t size = 0;
    snd::files::FileHandle handle = snd::files::invalid_handle;
    snd::Result result = snd::files::open(path, mode, &handle, &size);
    if (result != snd::Result::ok) return result;
    // Written only after a successful open; when the file layer fails, the descriptor keeps its
    // former contents.
    desc.size = size;
    desc.first_block = 0;
    desc.param = nullptr;
    desc.handle = handle;
    desc.device = deviceId_;
    return snd::Result::ok;
}

// Reads the whole buffer, not only the wanted bytes: transfers cover whole blocks.
snd::Result WwiseIOHookImpl::read(snd::FileDesc& desc, const snd::ReadHints&, snd::Transfer& transfer) {
    OverlappedPool& pool = OverlappedPool::Instance();
    ReadRecord* record = pool.Pop();
    if (!record) return snd::Result::fail;
    record->handle = desc.handle;
    record->transfer = &transfer;
    // The record is filled before this call because the completion may use it as soon as the
    // request is accepted.
    snd::Result result = snd::files::read_async(desc.handle, transfer.position, transfer.buffer, transfer.buffer_bytes,
                                                ReadCompletion, record);
    if (result == snd::Result::ok) return snd::Result::ok;
    // A refused read gets no completion to return its record, so it goes back here.
    pool.Push(record);
    return snd::Result::fail;
}

snd::Result WwiseIOHookImpl::ReadResult(snd::files::ReadStatus status) {
    // By status: ok, end of file, aborted, input or output error.
    static constexpr snd::Result kResults[] = {snd::Result::ok, snd::Result::ok, snd::Result::cancelled,
                                               snd::Result::fail};
    // The status is the index, so the table must follow the order of ReadStatus. End of file
    // counts as ok because whole blocks are requested: the third 2048-byte block of a 5000-byte
    // file holds only 904 bytes.
    return kResults[static_cast<size_t>(status)];
}

void WwiseIOHookImpl::ReadCompletion(snd::files::ReadStatus status, uint32_t, void* record) {
    auto* r = static_cast<ReadRecord*>(record);
    snd::Transfer* transfer = r->transfer;
    // The transfer was copied out first, since another read can overwrite the record once it is
    // pushed. Pushing before done lets a read issued from that call find a free record.
    OverlappedPool::Instance().Push(r);
    transfer->done(transfer, ReadResult(status));
}

void WwiseIOHookImpl::cancel(snd::FileDesc& desc, snd::Transfer&, bool& cancelAll) {
    // The file layer cancels by handle, so a request to drop a single transfer is left to finish
    // normally.
    if (cancelAll && desc.handle != snd::files::invalid_handle) snd::files::cancel(desc.handle);
}

snd::Result WwiseIOHookImpl::close(snd::FileDesc& desc) {
    if (desc.handle == snd::files::invalid_handle) return snd::Result::ok;
    snd::Result result = snd::files::close(desc.handle);
    // Cleared even when closing failed, so a second close does nothing and answers ok.
    desc.handle = snd::files::invalid_handle;
    return result == snd::Result::ok ? snd::Result::ok : snd::Result::fail;
}

}  // namespace application
