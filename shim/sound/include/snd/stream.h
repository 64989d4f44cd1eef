// The stream manager: automatic streams that read ahead on a scheduler thread (`snd-io`, one
// per device) through the program's file-location resolver and low-level IO hook, and the
// asynchronous file calls (`snd::files`) that such a hook does its IO with.
#pragma once

#include <cstdint>

#include "snd/snd.h"

namespace snd {

enum class OpenMode : uint32_t { read = 0, write = 1, write_truncate = 2, read_write = 3 };

using DeviceId = uint32_t;
constexpr DeviceId no_device_id = 0xFFFFFFFF;

// Asynchronous file calls for the program's IO hook. A completion runs on the thread that
// issued the read, while that thread waits inside the shim (on `snd-io`, always; other threads
// call files::wait).
namespace files {

using FileHandle = int64_t;
constexpr FileHandle invalid_handle = -1;

enum class ReadStatus { ok, end_of_file, aborted, io_error };
using ReadDone = void (*)(ReadStatus status, uint32_t got, void* user);

// ok; not_found (missing file or folder); fail (a directory, no permission, ...); bad_param
// (null path or output, bad mode). Any thread.
Result open(const char* path, OpenMode mode, FileHandle* handle, int64_t* size);
// ok when exactly one completion will follow; fail for a bad handle. A short read zero-fills
// the rest of the buffer; a read at or past the end completes with end_of_file.
Result read_async(FileHandle handle, uint64_t offset, void* buffer, uint32_t bytes, ReadDone done, void* user);
// Reads that have not started complete with aborted.
Result cancel(FileHandle handle);
// Cancels pending reads (their completions still arrive) and closes the file.
Result close(FileHandle handle);
Result size(FileHandle handle, int64_t* bytes);
// Runs the completions queued for the calling thread, waiting up to `ms` for the first one.
// Answers how many ran.
int wait(uint32_t ms);
// Number of reader threads (`snd-file`; 2 by default). 0 reads inline on the issuing thread,
// inside its next wait, in issue order.
Result configure(int workers);

}  // namespace files

// --- What the program implements -----------------------------------------------------------

struct OpenFlags {
    uint32_t company = 0;
    uint32_t codec = 0;
    bool language_specific = false;
};

// The record an open hands back; `handle` belongs to the hook.
struct FileDesc {
    int64_t size = 0;
    uint32_t first_block = 0;
    void* param = nullptr;
    int64_t handle = files::invalid_handle;
    DeviceId device = no_device_id;
};

// One read of a stream. `buffer_bytes` is a whole number of blocks; only `wanted_bytes` of it
// are used. The hook calls `done` exactly once for every read it accepted.
struct Transfer {
    uint64_t position = 0;
    uint32_t buffer_bytes = 0;
    uint32_t wanted_bytes = 0;
    void* buffer = nullptr;
    void (*done)(Transfer* transfer, Result result) = nullptr;
    void* shim = nullptr;
};

// Advice only: the stream's priority and how many milliseconds it holds buffered.
struct ReadHints {
    uint8_t priority = 0;
    float buffered_ms = 0;
};

// Turns a file name or id into an opened file. Called on the thread that opens a synchronous
// stream, or on `snd-io` for a deferred open (`sync` false first; when the answer is ok and
// `sync` stays false, it is asked again on `snd-io` with `sync` true before the first read).
class Resolver {
public:
    virtual Result open(const char* name, OpenMode mode, const OpenFlags* flags, bool& sync, FileDesc& desc) = 0;
    virtual Result open(Id file, OpenMode mode, const OpenFlags* flags, bool& sync, FileDesc& desc) = 0;

protected:
    ~Resolver() = default;
};

// The device's IO. read, cancel and close run on `snd-io` only.
class IoHook {
public:
    virtual Result close(FileDesc& desc) = 0;
    virtual uint32_t block_size(FileDesc& desc) = 0;
    virtual Result read(FileDesc& desc, const ReadHints& hints, Transfer& transfer) = 0;
    virtual Result write(FileDesc& desc, const ReadHints& hints, Transfer& transfer) = 0;  // never called
    // Once per stream, with cancel_all true, for the reads still in flight.
    virtual void cancel(FileDesc& desc, Transfer& transfer, bool& cancel_all) = 0;

protected:
    ~IoHook() = default;
};

// --- Stream manager --------------------------------------------------------------------------

struct StreamManagerSettings {
    uint32_t max_devices = 4;
};

enum class Scheduler : uint32_t { blocking = 1, deferred = 2 };

struct DeviceSettings {
    void* io_memory = nullptr;           // supplied by the caller, or null to reserve it
    uint32_t io_memory_bytes = 2 << 20;  // at least 2 x granularity, at most 256 MiB
    uint32_t io_alignment = 4;
    uint32_t pool_flags = 2;
    uint32_t granularity = 16 << 10;            // bytes per transfer: a multiple of 2048 in 2 KiB..1 MiB
    Scheduler scheduler = Scheduler::blocking;  // only deferred is accepted
    int32_t thread_priority = 1;                // recorded, not used
    uint32_t affinity = 0;                      // recorded, not used
    uint32_t stack_bytes = 8 << 10;             // recorded, not used
    float target_buffer_ms = 380;               // read-ahead of automatic streams, 0..60000
    uint32_t max_transfers = 8;                 // reads in flight, 1..64
    float spare = 1.0f;
};

StreamManagerSettings default_stream_manager_settings();
// ok; already_started; fail when the memory gate is not started. Main thread.
Result create_stream_manager(const StreamManagerSettings& settings);
bool stream_manager_exists();
// Destroys the remaining devices too. ok; fail when there is none.
Result destroy_stream_manager();

DeviceSettings default_device_settings();
// Starts the device's `snd-io` thread and carves its IO memory into granularity-sized buffers.
// no_device_id on a bad setting or when there is no stream manager.
DeviceId create_device(const DeviceSettings& settings, IoHook& hook);
// Cancels and waits for every transfer, closes every file through the hook and makes the live
// streams answer fail. No hook call happens after it returns. ok; unknown_id.
Result destroy_device(DeviceId id);
// Null clears; later opens fail.
void set_resolver(Resolver* resolver);

struct StreamHints {
    float bytes_per_ms = 1.0f;  // declared throughput; > 0
    uint32_t loop_start = 0;    // ignored
    uint32_t loop_end = 0;      // ignored
    uint32_t min_buffers = 0;
    uint8_t priority = 50;  // 0..100
};

// Per-stream override of the device's read-ahead.
struct BufferSettings {
    float target_buffer_ms = 380;
};

struct StreamInfo {
    const char* name = nullptr;  // a stream opened by id carries the id in decimal
    int64_t size = 0;
    bool open = false;   // false until a deferred open has happened
    bool error = false;  // the sticky error is set
};

// A read-ahead stream over one file. One thread at a time uses a stream; different streams may
// be used from any threads.
class AutoStream {
public:
    virtual void info(StreamInfo* out) = 0;
    virtual Result start() = 0;
    // Cancels the read-ahead.
    virtual Result stop() = 0;
    // ok; end_of_data (null, 0); not_ready (not waiting, or not started, and nothing ready);
    // fail (the sticky stream error); bad_param (a buffer is still held). Waiting blocks until
    // the next buffer in file order arrives or the stream fails.
    virtual Result next_buffer(bool wait, const void** data, uint32_t* bytes) = 0;
    // File position of the held buffer's first byte.
    virtual uint64_t buffer_position() = 0;
    virtual Result release_buffer() = 0;
    // ok with the position clamped to the size, or fail. The next buffer starts exactly there.
    virtual Result seek(uint64_t position, uint64_t* reached) = 0;
    // Returns at once and frees the object; the file closes after its last transfer completes.
    virtual void destroy() = 0;

protected:
    ~AutoStream() = default;
};

// ok; not_found (the resolver answered 66); fail (another resolver answer, no device, no
// resolver); bad_param (null name or output, priority > 100, throughput not above 0 or not
// finite). With `sync_open` the resolver runs on the calling thread.
Result open_auto_stream(const char* name, const OpenFlags* flags, const StreamHints& hints,
                        const BufferSettings* buffers, bool sync_open, AutoStream** stream);
Result open_auto_stream(Id file, const OpenFlags* flags, const StreamHints& hints, const BufferSettings* buffers,
                        bool sync_open, AutoStream** stream);

}  // namespace snd
