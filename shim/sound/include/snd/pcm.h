// PCM into the engine's mix: stream voices, which carry a video's sound, and voice playback's
// cursor buffers of 16-bit PCM that the program writes received voice into. Both are resampled
// by the mixer to the output rate.
//
// A stream voice is a queue of interleaved float frames: one producer thread writes at the
// voice's rate and the mixing thread plays what is queued. When the queue runs dry the voice
// plays silence and counts an underrun; its clock (frames_played) then stands still.
//
// A cursor buffer is a ring of bytes with a play cursor, which the mixer advances, and a write
// cursor one mix block (and the two frames the mix's interpolation reads beyond it) ahead of it:
// the program writes behind the play cursor or ahead of the write cursor through lock/unlock.
// Every operation runs under the buffer's own lock and may be called from any thread.
#pragma once

#include <cstdint>

#include "snd/snd.h"

namespace snd {

// Stream voice limits: rate in frames per second, capacity in frames (at most 10 s at the rate).
inline constexpr uint32_t min_stream_voice_rate = 8000;
inline constexpr uint32_t max_stream_voice_rate = 192000;
inline constexpr uint32_t min_stream_voice_frames = 256;
inline constexpr uint32_t max_stream_voice_seconds = 10;

class StreamVoice {
public:
    // Queues up to `frames` interleaved float frames (channels samples each) from the producer
    // thread. Answers the frames taken: fewer when the queue is full, 0 when `samples` is null or
    // the engine has stopped (a stopped engine plays nothing, so a writer must not wait on it).
    virtual uint32_t write(const float* samples, uint32_t frames) = 0;
    // The real frames the mix has played since open (silence during underruns and pauses does
    // not count; a flush does not reset it).
    virtual uint64_t frames_played() = 0;
    // Frames written and not yet played.
    virtual uint32_t queued() = 0;
    // Times the queue ran dry while the voice played (each dry spell counts once; an empty queue
    // before the first frame, after a flush or while paused does not count).
    virtual uint64_t underruns() = 0;
    // Linear gain, 1 by default; 0 is silence. ok; bad_param (negative or not finite).
    virtual Result set_gain(float gain) = 0;
    // A paused voice plays nothing and keeps its queue and its position.
    virtual void pause(bool paused) = 0;
    // Drops every queued frame.
    virtual void flush() = 0;
    // Stops the voice and frees it, from any thread, also after the engine stopped; the pointer
    // is not used again. Once it returns the mix no longer touches the voice.
    virtual void close() = 0;

protected:
    ~StreamVoice() = default;
};

// A voice that plays queued float frames at `rate` into the mix, unpaused and at gain 1.
// ok; bad_param (rate outside 8000..192000, channels outside 1..2, capacity_frames outside
// 256..10 s at the rate, null output); not_started (the engine does not run).
Result open_stream_voice(uint32_t rate, uint32_t channels, uint32_t capacity_frames, StreamVoice** voice);

// The layout of a cursor buffer's samples: signed 16-bit little-endian, interleaved.
struct PcmFormat {
    uint32_t rate = 22050;         // 8000..48000
    uint16_t channels = 1;         // 1..2
    uint16_t bits = 16;            // 16 only
    uint16_t block_align = 2;      // channels x 2
    uint32_t bytes_per_s = 44100;  // rate x block_align
};

// Cursor-buffer sizes, in bytes.
inline constexpr uint32_t min_cursor_buffer_bytes = 64;
inline constexpr uint32_t max_cursor_buffer_bytes = 8u << 20;

struct BufferFlags {
    bool volume_control = false;  // recorded; set_volume works either way
};

// Volumes in hundredths of a decibel: 0 is full level, -10000 (and below) is silence.
inline constexpr int32_t volume_max = 0;
inline constexpr int32_t volume_min = -10000;

class CursorBuffer {
public:
    // Clamped to volume_min..volume_max. ok.
    virtual Result set_volume(int32_t centi_db) = 0;
    // The play cursor and the write cursor (play + one mix block, rounded up to block_align, + two
    // frames, modulo the size), in bytes. ok; bad_param (both null).
    virtual Result positions(uint32_t* play, uint32_t* write) = 0;
    // Hands out `bytes` from `offset` as one or two parts (the second when the region wraps past
    // the end; else null and 0). ok; bad_param (offset >= size, bytes > size, null outputs);
    // lost (the `lost=<n>` fault: the buffer stays lost, and silent, until restore).
    virtual Result lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                        uint32_t* bytes2) = 0;
    // Ends a lock with the parts it handed out (the bytes were written in place). ok.
    virtual Result unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) = 0;
    // From the play cursor; `loop` wraps at the end, otherwise the buffer stops at its end and
    // its play cursor returns to 0. ok; lost.
    virtual Result play(bool loop) = 0;
    // Keeps the play cursor where it is. ok.
    virtual Result stop() = 0;
    virtual bool playing() = 0;
    // Rounded down to block_align. ok; bad_param (offset >= size).
    virtual Result set_play_position(uint32_t offset) = 0;
    // Recovers a lost buffer (its bytes are kept). ok.
    virtual Result restore() = 0;
    // Stops the buffer and frees it; the pointer is not used again.
    virtual void release() = 0;

protected:
    ~CursorBuffer() = default;
};

class VoiceOutput {
public:
    // ok; bad_param (rate outside 8000..48000, channels outside 1..2, bits not 16, block_align or
    // bytes_per_s not matching, size not a multiple of block_align or outside 64 B..8 MiB, null
    // output); not_started (the engine stopped).
    virtual Result create_buffer(const PcmFormat& format, uint32_t bytes, BufferFlags flags, CursorBuffer** buffer) = 0;

protected:
    ~VoiceOutput() = default;
};

// The engine's voice output. Buffers are heard while the engine runs; a buffer stays the
// program's until it calls release, even across an engine stop (it is then silent).
// ok; not_started; no_device (the `nodevice` fault); bad_param (null).
Result open_voice_output(VoiceOutput** output);

}  // namespace snd
