// The sound kit stand-in: result codes, name ids, diagnostics, the memory gate, the engine's
// start and stop, and game objects with the events and switches posted on them. The stream manager and the file calls of the program's IO hook are in
// snd/stream.h; seeded faults for tests in snd/test.h.
//
// Environment settings:
//   GRAVNOR_SOUND_FAULTS  a comma list of seeded faults read at the first start step, e.g.
//                         "start=engine": that start step answers fail (steps: memory, streams,
//                         device, engine)
//   GRAVNOR_SOUND_OUTPUT  overrides the engine's output mode: device, silent or manual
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
// ok; fail while the stream manager or the engine still runs.
Result memory_stop();

// --- Engine start and stop (main thread) ------------------------------------------------------

// Where the mix goes: an audio device, nowhere at the real pace, or only when a test mixes.
enum class Output : uint32_t { device = 0, silent = 1, manual = 2 };

// The pool and queue sizes are recorded, not enforced.
struct EngineSettings {
    size_t pool_bytes = 16 << 20;
    size_t command_queue_bytes = 256 << 10;
    uint32_t max_voices = 64;
    Output output = Output::device;
    uint32_t sample_rate = 48000;
    uint32_t block_frames = 512;
};

// The window is recorded, never used.
struct PlatformSettings {
    void* window = nullptr;
    const char* audio_driver = nullptr;
};

EngineSettings default_engine_settings();
PlatformSettings default_platform_settings();
// ok; already_started; bad_param (no voices, no sample rate or block); fail when the memory
// gate is not started or the `start=engine` fault is set. An output device that will not open
// is no failure: the engine then runs silent.
Result start(const EngineSettings& engine, const PlatformSettings& platform);
bool started();
// The output mode the running engine uses (GRAVNOR_SOUND_OUTPUT overrides the settings').
Output output();
// Stops voices, unregisters objects, drops banks and stops the engine's threads; calling it
// again does nothing.
void stop();

// --- Game objects, events and switches (any thread) ---------------------------------------------

// Game objects are numbered by the program; neither 0 nor all_objects can be registered.
using ObjectId = uint32_t;
inline constexpr ObjectId all_objects = 0xFFFFFFFF;
// Playing ids count up from 1; 0 means "not posted".
using PlayingId = uint32_t;

// ok (again: no change); bad_param (0 or all_objects); not_started.
Result register_object(ObjectId object, const char* debug_name = nullptr);
// ok; unknown_id when the object is not registered. Its switches are forgotten.
Result unregister_object(ObjectId object);
// The new playing id, or 0 for an unknown event, an unregistered object, a null name or a
// stopped engine. No bank can be loaded yet, so every event is unknown for now.
PlayingId post_event(const char* event, ObjectId object);
// ok; unknown_id (object not registered); bad_param (a null name). Unknown groups and values are
// stored anyway.
Result set_switch(const char* group, const char* value, ObjectId object);

}  // namespace snd
