// The sound kit stand-in: result codes, name ids, diagnostics, the memory gate, the engine's
// start and stop, codecs and effects, banks, game objects with the events, switches, states and
// parameters posted on them, the listener and the once-per-frame render. The stream manager and
// the file calls of the program's IO hook are in snd/stream.h; test controls in snd/test.h.
//
// Environment settings:
//   GRAVNOR_SOUND_FAULTS  a comma list of seeded faults read at the first start step, e.g.
//                         "start=engine": that start step answers fail (steps: memory, streams,
//                         device, engine, codec, effect, music); "nodevice": no output device opens
//                         (nor the voice output); "lost=<n>": the n-th cursor-buffer lock answers
//                         lost (see snd/pcm.h)
//   GRAVNOR_SOUND_OUTPUT  overrides the engine's output mode: device, silent or manual
//   GRAVNOR_SOUND_RECORD  a file the call record's lines are appended to (see snd/test.h)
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

// --- Codecs, effects, music, listener and bank reads (main thread) -----------------------------

// Opaque tokens that name the shim's own codec and effect parts.
struct CodecPart;
struct EffectPart;
using CodecSource = const CodecPart*;
using EffectFactory = const EffectPart*;

// The codec pair of Vorbis: company 0, codec 4.
inline constexpr uint32_t vorbis_company = 0;
inline constexpr uint32_t vorbis_codec = 4;
CodecSource vorbis_file_source();
CodecSource vorbis_bank_source();
// ok for (vorbis_company, vorbis_codec) with the two Vorbis tokens; bad_param otherwise;
// not_started; fail under the `start=codec` fault. Until it is registered, Vorbis media fail
// with no_codec (a bank load, or a voice).
Result register_codec(uint32_t company, uint32_t codec, CodecSource file_source, CodecSource bank_source);

// The effects the shim knows: the peak limiter and four that pass sound through unchanged.
inline constexpr uint32_t effect_peak_limiter = 110;
inline constexpr uint32_t builtin_effect_ids[] = {105, 106, 108, 110, 115};
// The tokens of a built-in effect id, or null for any other id.
EffectFactory builtin_effect(uint32_t effect_id);
EffectFactory builtin_effect_params(uint32_t effect_id);
// ok for a built-in id with its own two tokens (110 switches on the master peak limiter);
// bad_param otherwise; not_started; fail under the `start=effect` fault. The company is recorded.
Result register_effect(uint32_t company, uint32_t effect_id, EffectFactory effect, EffectFactory params);

// Sounds flagged music play only while the music part runs.
struct MusicSettings {
    float spare = 1.0f;
};
// ok; already_started; not_started (engine); fail under the `start=music` fault.
Result music_start(const MusicSettings& settings);
// ok; not_started (the music part is not running).
Result music_stop();

struct Vector {
    float x = 0, y = 0, z = 0;
};
// A place and an orientation; right = top x front.
struct Position {
    Vector position;
    Vector front{0, 0, 1};
    Vector top{0, 1, 0};
};
inline constexpr uint32_t max_listeners = 8;
// ok; bad_param (listener outside 0..7). Listener 0 is the only one heard; its output is on by
// default.
Result set_listener_output(uint32_t listener, bool on);
Result set_listener_position(uint32_t listener, const Position& position);

// The hints of the streams that read bank files. ok; bad_param (rate not finite or <= 0,
// priority > 100).
Result set_bank_read_settings(float bytes_per_second, uint8_t priority);

// --- Banks (any thread) -----------------------------------------------------------------------

enum class BankOp : uint32_t { load = 0, unload = 1 };
// Only `all` is accepted.
enum class BankContent : uint32_t { all = 0, structure_only = 1, media_only = 2 };
// Runs on `snd-bank` once per accepted request. result: ok, not_found, bad_data, no_codec, fail,
// cancelled (load); ok, unknown_id, cancelled (unload). pool is always 0.
using BankDone = void (*)(Id bank, Result result, int pool, void* cookie);

// Queues a load or an unload of the bank `sound/<id>.bnk`; requests run strictly in the order
// they were made. ok (accepted: exactly one `done` later when one was given); bad_param (null or
// empty name, another content kind: answered at once, no callback); not_started. A load reads
// the bank when its count is 0 and counts up; an unload counts down and at 0 fades the bank's
// voices over 10 ms and frees it. May be called from inside a BankDone.
Result prepare_bank(BankOp op, const char* name, BankDone done, void* cookie, BankContent content = BankContent::all);
Result prepare_bank(BankOp op, Id bank, BankDone done, void* cookie, BankContent content = BankContent::all);
// Blocks until every bank is dropped and every voice has stopped; queued requests complete with
// cancelled. ok; fail on `snd-bank`.
Result clear_banks();

// --- Game objects, events and game syncs (any thread) -----------------------------------------
// Bookkeeping changes at once; what is heard changes at the next render.

// Game objects are numbered by the program; neither 0 nor all_objects can be registered.
using ObjectId = uint32_t;
inline constexpr ObjectId all_objects = 0xFFFFFFFF;
// Playing ids count up from 1; 0 means "not posted".
using PlayingId = uint32_t;

// ok (again: no change); bad_param (0 or all_objects); not_started. Listener mask 1.
Result register_object(ObjectId object, const char* debug_name = nullptr);
// ok; unknown_id when the object is not registered. Its voices fade over 10 ms; its switches,
// parameter values and position are forgotten.
Result unregister_object(ObjectId object);
// ok; every object as unregister_object.
Result unregister_all();

// post_event flags.
inline constexpr uint32_t notify_end = 1;
enum class EventEnd : uint32_t { end_of_event = 0 };
// Runs once inside render after the event's last voice and delayed action have finished.
using EventDone = void (*)(EventEnd kind, PlayingId playing, ObjectId object, void* cookie);

// The most events posted between two renders; the ones beyond are refused, the first time with a
// warning line.
inline constexpr uint32_t kMaxPostsPerRender = 256;

// The new playing id, or 0 for an unknown event (its bank is not loaded), an unregistered
// object, a null name, a stopped engine or kMaxPostsPerRender posts since the last render.
// Random and switch picks are made here.
PlayingId post_event(const char* event, ObjectId object, uint32_t flags = 0, EventDone done = nullptr,
                     void* cookie = nullptr);
PlayingId post_event(Id event, ObjectId object, uint32_t flags = 0, EventDone done = nullptr, void* cookie = nullptr);
// ok; unknown_id (object not registered); bad_param (a null name). Unknown groups and values are
// stored anyway.
Result set_switch(const char* group, const char* value, ObjectId object);
Result set_switch(Id group, Id value, ObjectId object);
// Global. ok; bad_param (a null name); not_started.
Result set_state(const char* group, const char* value);
Result set_state(Id group, Id value);

// How a parameter moves to its new value over the ramp.
enum class Ramp : uint32_t { linear = 0, smooth = 1 };
// ok; bad_param (null name, non-finite value); not_started. Values are kept before, and
// independently of, bank loads.
Result set_param(const char* name, float value, ObjectId object = all_objects, uint32_t ramp_ms = 0,
                 Ramp ramp = Ramp::linear);
Result set_param(Id param, float value, ObjectId object = all_objects, uint32_t ramp_ms = 0, Ramp ramp = Ramp::linear);
// Back to the definition's default. ok; bad_param (null name); not_started.
Result reset_param(const char* name, ObjectId object = all_objects, uint32_t ramp_ms = 0, Ramp ramp = Ramp::linear);
Result reset_param(Id param, ObjectId object = all_objects, uint32_t ramp_ms = 0, Ramp ramp = Ramp::linear);
// ok; unknown_id (object not registered).
Result set_position(ObjectId object, const Position& position);
// Bit 0 is listener 0: an object without it is silent but keeps advancing. ok; unknown_id.
Result set_listener_mask(ObjectId object, uint32_t mask);
// Fades the object's voices (or every voice) out over 10 ms. ok; not_started.
Result stop_all(ObjectId object = all_objects);

// Hands every call made since the last render to the mixer as one batch, then runs the pending
// EventDone callbacks on the calling thread. ok; not_started.
Result render();

struct Stats {
    Output mode = Output::device;
    uint32_t voices = 0;           // playing now
    uint64_t underruns = 0;        // output callbacks the mixer could not fill
    uint32_t starved_streams = 0;  // streamed voices that ran dry (each counted once)
    uint32_t decode_errors = 0;    // streamed files whose Vorbis data turned out damaged
    uint32_t banks = 0;            // loaded now
};
Stats stats();

}  // namespace snd
