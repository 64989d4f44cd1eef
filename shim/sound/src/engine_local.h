// What the engine's units share: loaded banks, the commands a render hands to the mixer, the
// mixer itself, the bank queue, the output and the call record.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

#include "loaded_bank.h"
#include "snd/bank_format.h"
#include "snd/snd.h"

namespace snd::detail {

// A frame count on the mixer's clock.
using Frames = uint64_t;

// The fade every stop that names no fade of its own uses (unload, unregister, stop_all, limits).
inline constexpr uint32_t kDefaultFadeMs = 10;
// Gains at or below this are silence.
inline constexpr float kSilenceDb = -96.0f;
// A non-positional mono sound plays at -3 dB on each side.
inline constexpr float kCentreGain = std::numbers::sqrt2_v<float> / 2.0f;

inline float DbToGain(float db) { return db <= kSilenceDb ? 0.0f : std::pow(10.0f, db / 20.0f); }

// 4-point Hermite interpolation between x0 and x1 at t in [0, 1).
inline float Hermite(float xm1, float x0, float x1, float x2, float t) {
    const float c1 = 0.5f * (x1 - xm1);
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
    return ((c3 * t + c2) * t + c1) * t + x0;
}

// The leaf sound a play action resolves to (containers pick at post time), or none.
inline constexpr uint32_t kNoSound = 0xFFFFFFFF;

// One call made between two renders, as the mixer applies it.
struct Command {
    enum class Kind {
        post,               // an event's actions, with its picks
        stop,               // fade out the object's voices (or every voice)
        unregister,         // stop, then forget the object
        set_param,          // object or all, ramped
        reset_param,        //
        set_state,          // group, value, transition
        position,           // object position
        mask,               // object listener mask
        listener_output,    // listener 0 on or off
        listener_position,  // listener 0 position
        music,              // music part on or off
    };
    Kind kind = Kind::post;
    ObjectId object = 0;
    Id id = 0;     // event, param or group
    Id value = 0;  // state value
    float number = 0.0f;
    uint32_t ms = 0;
    Ramp ramp = Ramp::linear;
    bool on = false;
    Position position;
    // post
    PlayingId playing = 0;
    BankPtr bank;
    uint32_t event = 0;
    std::vector<uint32_t> picks;  // per action of the event: the leaf of a play, else kNoSound
    uint32_t flags = 0;
    EventDone done = nullptr;
    void* cookie = nullptr;
};

// A game-sync change a delayed action made, handed back to the bookkeeping at the next render.
struct SyncWrite {
    bank::ActionKind kind = bank::ActionKind::set_switch;
    ObjectId object = all_objects;
    Id group_or_param = 0;
    Id value = 0;
    float number = 0.0f;
};

// An event whose caller asked to hear its end.
struct Finished {
    EventDone done = nullptr;
    PlayingId playing = 0;
    ObjectId object = 0;
    void* cookie = nullptr;
};

// The mixer: voices, their gains, pans and fades, and the master stage. Batches come from
// render; the bank queue drops banks directly. Safe from any thread.
class Mixer {
public:
    Mixer();
    ~Mixer();
    void configure(uint32_t rate, uint32_t block_frames, uint32_t max_voices);
    void submit(std::vector<Command>&& batch);
    // Fades out the bank's voices over 10 ms and forgets its delayed actions. The mixer holds
    // the bank until then: a bank loaded meanwhile cannot take its address and be dropped instead.
    void drop_bank(BankPtr bank);
    // Ends every voice and delayed action at once (nothing heard afterwards).
    void clear();
    void set_limiter(bool on);
    // Vorbis registered: streamed voices may start.
    void set_vorbis(bool on);
    // Manual mode: streamed media are decoded inline while mixing.
    void set_inline_decode(bool on);
    // Mixes interleaved stereo float frames; applies what was submitted first. Gains are taken
    // at the end of each stretch of at most one block and ramp linearly across it.
    void mix(float* out, uint32_t frames);
    // The events that finished and the sync writes of delayed actions since the last call.
    void take_results(std::vector<Finished>& finished, std::vector<SyncWrite>& writes);
    uint32_t voice_count();
    void reset();

private:
    struct State;
    std::unique_ptr<State> state_;
};

Mixer& the_mixer();

// The bank queue on `snd-bank`.
void bank_queue_start();
// Answers queued requests cancelled and stops the thread; no-op when not running.
void bank_queue_stop();
bool on_bank_thread();
bool bank_queue_idle();
// Queues a bank request and records it accepted (the bank shown by `shown`); not_started when
// the queue does not run.
Result bank_queue_push(BankOp op, Id bank, const char* name, const char* shown, BankDone done, void* cookie);
// Cancels what is queued, drops every bank and waits for it.
Result bank_queue_clear();
void bank_read_hints(float bytes_per_second, uint8_t priority);

// Called by the bank queue: a loaded bank joins the engine's registry (count 1), a count
// changes, a bank leaves. Answers the count after the change, or -1 when the bank is unknown.
int registry_count(Id bank);
void registry_add(BankPtr bank);
int registry_add_count(Id bank, int delta);
BankPtr registry_remove(Id bank);
std::vector<BankPtr> registry_take_all();
bool codec_registered();

// The output: a device through SDL, a paced silent thread, or nothing (manual). Answers the
// mode that runs.
Output output_start(Output wanted, uint32_t rate, uint32_t block_frames, const char* driver);
void output_stop();
uint64_t output_underruns();

// Cursor buffers and stream voices (pcm.cpp): the engine's rate and block while it runs, their
// mix into the output (on the mixing thread), and the engine's stop, after which they are silent.
void pcm_start(uint32_t rate, uint32_t block_frames);
void pcm_mix(float* out, uint32_t frames);
void pcm_stop();

// The call record (tests and GRAVNOR_SOUND_RECORD).
void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool recording();
// A seeded fault item other than start steps ("nodevice").
bool fault_set(const char* item);
// Counts one more event of a counted fault ("lost" for lost=<n>); true on its n-th event.
bool fault_hit(const char* counted);

}  // namespace snd::detail
