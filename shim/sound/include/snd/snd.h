// The sound kit stand-in: result codes, name ids, diagnostics and the memory gate. The stream
// manager and the file calls of the program's IO hook are in snd/stream.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace snd {

// Result codes; the program compares against the values 1, 2, 31, 46 and 66.
enum class Result : uint32_t {
    ok = 1,
    fail = 2,
    bad_param = 31,
    not_ready = 46,
    not_found = 66,
    end_of_data = 200,
    bad_data = 201,
    unknown_id = 202,
    not_started = 203,
    already_started = 204,
    no_codec = 205,
    cancelled = 206,
    lost = 207,
    no_device = 208,
};

// Printable name of a result ("ok", "not_found", ...).
const char* result_name(Result r);

// Names of banks, events, files and the rest are carried as ids: the CRC-32 of the name's
// bytes with A-Z folded to lower case. Id 0 means "none".
using Id = uint32_t;
Id id_of(const char* name);

// Diagnostics: one line per call, from any thread. Null restores the default, which writes
// "sound: " + line to stderr.
enum LogLevel : int { log_error = 0, log_warning = 1, log_info = 2 };
using LogSink = void (*)(int level, const char* line);
void set_log(LogSink sink);

// Memory gate. Null hooks mean malloc, free, mmap and munmap. IO memory uses reserve/release.
struct MemoryHooks {
    void* (*alloc)(size_t bytes) = nullptr;
    void (*free)(void* block) = nullptr;
    void* (*reserve)(size_t bytes) = nullptr;
    void (*release)(void* block, size_t bytes) = nullptr;
};
// Call before memory_start.
void set_memory_hooks(const MemoryHooks& hooks);
// ok; already_started; bad_param when max_pools lies outside 1..64. Main thread.
Result memory_start(int max_pools);
bool memory_started();
// ok; fail while the stream manager (or the engine) still runs.
Result memory_stop();

}  // namespace snd
