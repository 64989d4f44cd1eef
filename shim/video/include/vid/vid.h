// The video stand-in: plays a ".wmv" file (ASF with wmv1/wmv2/wmv3/vc1 video and wma sound) with
// FFmpeg, with no display. It hands out YUV 4:2:0 frames packed Y, V, U with unpadded rows, and
// sends the file's sound into a sound-kit stream voice (snd/pcm.h) when the kit is started.
//
// Each open player has a `vid-decode` thread that keeps 3 frames and 1 s of sound decoded ahead.
// A player is driven from one thread at a time (the render thread); different players may be
// driven from different threads. Test controls are in vid/test.h.
//
// Environment settings:
//   GRAVNOR_VIDEO_FAULTS  seeded faults read at the first open, as vid::test::set_faults takes them
#pragma once

#include <cstddef>
#include <cstdint>

namespace vid {

enum class Result : uint32_t {
    ok = 0,
    pending,      // the player is prerolling after an open or a seek
    empty,        // no event waiting
    not_found,    // the file is missing
    bad_file,     // the file cannot be parsed
    unsupported,  // no video stream, no decoder, or a picture that is not 4:2:0
    too_large,    // a side outside 2..4096
    bad_param,
    no_frame,   // nothing decoded yet
    too_small,  // the destination is shorter than frame_bytes()
    closed,     // the player has ended on a fatal error and has no decoder left
};

// Printable name of a result ("ok", "not_found", ...).
const char* result_name(Result r);

// The picture sides a file may have (after cropping odd sides to even).
inline constexpr uint32_t min_side = 2;
inline constexpr uint32_t max_side = 4096;

// Volumes in hundredths of a decibel: 0 is full level, -10000 (and below) is silence; the linear
// gain is 10^(v / 2000).
inline constexpr int32_t volume_max = 0;
inline constexpr int32_t volume_min = -10000;

// Diagnostics, FFmpeg's own warnings included: one line per call, from any thread. Null restores
// the default, which writes "video: " + line to stderr.
enum LogLevel : int { log_error = 0, log_warning = 1, log_info = 2 };
using LogSink = void (*)(int level, const char* line);
void set_log(LogSink sink);

// Where a player's position comes from: the sound voice's frames played when the player has a
// voice, else a steady clock (automatic); or only vid::test::advance (manual).
enum class Clock : uint32_t { automatic = 0, manual = 1 };

struct OpenOptions {
    bool audio = true;  // play the file's sound (when the sound kit is started)
    Clock clock = Clock::automatic;
};

struct Info {
    uint32_t width = 0;      // even
    uint32_t height = 0;     // even
    double duration = -1.0;  // seconds; -1 when unknown
    bool has_audio = false;  // the file has a sound stream
    double frame_rate = 0.0;
};

enum class State : uint32_t { stopped = 0, paused = 1, running = 2 };

enum class EventType : uint32_t { complete = 1, error = 2 };
// Why an error event came (its p1).
enum ErrorCause : int32_t { cause_read = 1, cause_decode = 2 };
struct Event {
    EventType type = EventType::complete;
    int32_t p1 = 0;  // error: an ErrorCause
};

// What copy_frame copied.
struct FrameStamp {
    double pts = 0.0;     // seconds
    uint64_t serial = 0;  // counts up by one for each frame presented since open
};

class Player {
public:
    virtual Info info() = 0;
    // The clock and the sound voice follow (stopped and paused both hold the position). ok; closed.
    virtual Result run() = 0;
    virtual Result pause() = 0;
    virtual Result stop() = 0;
    // ok with the state; pending while prerolling after the open or a seek (callers skip their
    // step then); bad_param (null).
    virtual Result state(State* out) = 0;
    // Goes to the keyframe at or before s, then decodes forward dropping frames before s; the
    // player is pending until the frame at s is decoded. ok; bad_param (negative or not finite).
    virtual Result set_position(double seconds) = 0;
    // Seconds; does not move while paused or stopped, and stops at the end.
    virtual double position() = 0;
    // ok with the next event, each given out once: complete after the last frame was presented
    // and the sound drained; a fatal read or decode error (10 bad packets in a row) gives error
    // then complete. empty when none waits; bad_param (null).
    virtual Result next_event(Event* out) = 0;
    // Clamped to volume_min..volume_max; reaches the playing sound. ok.
    virtual Result set_volume(int32_t centi_db) = 0;
    virtual int32_t volume() = 0;
    // width x height x 3/2 once a frame exists, else 0.
    virtual size_t frame_bytes() = 0;
    // Copies the current frame (the newest decoded frame with pts <= position; older frames are
    // dropped): Y (width x height), then V, then U (width/2 x height/2 each), unpadded rows.
    // ok; no_frame; too_small (capacity < frame_bytes()); bad_param (null dst).
    virtual Result copy_frame(void* dst, size_t capacity, FrameStamp* stamp = nullptr) = 0;
    // Joins `vid-decode`, closes the sound voice and frees the player; the pointer is not used
    // again.
    virtual void close() = 0;

protected:
    ~Player() = default;
};

// Opens a file and prerolls its first frame; the player starts stopped at position 0. Probes at
// most 1 MiB. Odd sides are cropped to even. ok; not_found; bad_file (cannot parse); unsupported
// (no video stream, no decoder, not 4:2:0); too_large (a side outside 2..4096); bad_param (null
// path or output).
Result open(const char* utf8_path, const OpenOptions& options, Player** player);

}  // namespace vid
