// Playback of the voice the peer sends: a three-second ring of 16-bit mono PCM at the voice rate in
// the sound kit's voice output, written ahead of its play cursor as voice arrives and played once
// through (not looping). When the play cursor overtakes what was written (the peer fell silent),
// playback stops and the next voice is written and played a quarter of a second further on.
//
// Threads: queueing runs where packets are pumped (the pump thread or the render thread), the
// per-frame update and opening on the render thread; one lock serialises them all, with the main
// loop's closing at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "snd/pcm.h"

namespace application {

class VoicePlayback {
public:
    // Three seconds of voice: 11,025 samples a second, two bytes each.
    static constexpr uint32_t kSampleRate = 11025;
    static constexpr uint32_t kBytesPerSample = 2;
    static constexpr uint32_t kBytesPerSecond = kSampleRate * kBytesPerSample;
    static constexpr uint32_t kBufferBytes = 66150;
    // Zeros written after every piece of voice, and the step past the written data when the play
    // cursor overtakes it: about a quarter of a second.
    static constexpr uint32_t kSilenceBytes = 5500;

    // What a tool or test sees of the ring.
    struct Snapshot {
        bool open = false;
        bool playing = false;
        uint32_t playCursor = 0;
        uint32_t writePosition = 0;
    };

    VoicePlayback();
    ~VoicePlayback();
    VoicePlayback(const VoicePlayback&) = delete;
    VoicePlayback& operator=(const VoicePlayback&) = delete;

    // The buffer's volume in hundredths of a decibel from the voice chat volume setting (0..20):
    // -5000 + 250 per step, and silence at 0.
    static int32_t VolumeFromSetting(int32_t setting);

    // Opens the ring in the kit's voice output at the volume, unless it is open: ok, or why not
    // (not_started: the kit does not run; no_device; a failed buffer).
    snd::Result Open(int32_t volumeCentiDb);
    // Stops and releases the ring; nothing when it is closed.
    void Release();
    // Writes decoded voice after what was written, then the silence, and plays. Voice that would
    // reach the play cursor while the ring plays (more than it holds is waiting) is dropped. A
    // write or play that fails (a lost buffer fails once more after its restore) reopens the ring.
    // Nothing when closed or empty.
    void Queue(std::span<const std::byte> pcm);
    // Once a frame: when the play cursor has overtaken the written data, stops and moves the
    // write position and the play cursor kSilenceBytes past it.
    void Update();
    Snapshot Look() const;

    // Releases every playback of the process: the main loop calls it once it has ended.
    static void Close();

private:
    bool Write(uint32_t offset, std::span<const std::byte> bytes);
    snd::Result OpenLocked();
    void ReleaseLocked();

    mutable std::mutex mutex_;
    snd::CursorBuffer* buffer_ = nullptr;
    int32_t volume_ = snd::volume_min;  // kept for a reopen
    uint32_t lastPlayCursor_ = 0;
    uint32_t writePosition_ = 0;
    // The play cursor has come round behind the written data since it was last written past the
    // ring's end.
    bool wrapped_ = true;
};

}  // namespace application
