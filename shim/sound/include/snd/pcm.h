// Voice playback: cursor buffers of 16-bit PCM that the program writes received voice into and
// that play into the engine's mix (resampled by the mixer to the output rate).
//
// A cursor buffer is a ring of bytes with a play cursor, which the mixer advances, and a write
// cursor one mix block ahead of it: the program writes behind the play cursor or ahead of the
// write cursor through lock/unlock. Every operation runs under the buffer's own lock and may be
// called from any thread.
#pragma once

#include <cstdint>

#include "snd/snd.h"

namespace snd {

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
    // The play cursor and the write cursor (play + one mix block, rounded up to block_align,
    // modulo the size), in bytes. ok; bad_param (both null).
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
