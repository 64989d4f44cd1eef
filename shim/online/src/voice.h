// Voice capture: the input (the capture device, a WAV file played at its own pace, or a test's
// source), the silence gate over it, and the mu-law frames take_voice hands out.
//
// Threads: SDL's capture thread only adds to the ring, under the ring's own lock; everything else
// runs under the capture's lock, on whichever thread calls. Neither lock is held while another of
// the client's is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "shim/online/types.h"

namespace shim::online {

// ---- Fixed numbers ----------------------------------------------------------------------------

// A frame: the version, a zero byte, the sample count (u16 little-endian), then one mu-law code
// for each sample.
inline constexpr uint8_t kVoiceFrameVersion = 1;
inline constexpr size_t kVoiceFrameHeaderBytes = 4;
inline constexpr size_t kVoiceFrameSamplesMax = kVoiceFrameMax - kVoiceFrameHeaderBytes;
// Captured samples wait at most this long, both in the device's ring and once through the gate;
// beyond it the oldest are dropped.
inline constexpr uint32_t kVoiceBufferMs = 2000;
inline constexpr size_t kVoiceBufferSamples = size_t{kVoiceSampleRate} * kVoiceBufferMs / 1000;
// The gate judges blocks of 20 ms. At kVoiceSampleRate that is 220.5 samples; a block is 220
// (19.95 ms), so that blocks never straddle a sample.
inline constexpr uint32_t kGateBlockMs = 20;
inline constexpr size_t kGateBlockSamples = size_t{kVoiceSampleRate} * kGateBlockMs / 1000;
// A block whose RMS is at least this far under full scale (32768) opens the gate...
inline constexpr double kGateOpenDbfs = -45.0;
// ...which stays open this long (counted in blocks) after the last such block.
inline constexpr uint32_t kGateHoldMs = 300;
inline constexpr uint32_t kGateHoldBlocks = kGateHoldMs / kGateBlockMs;
// A voice source file larger than this is refused.
inline constexpr uintmax_t kVoiceFileBytesMax = uintmax_t{16} << 20;
// The capture device hands over this many samples at a time.
inline constexpr uint16_t kCaptureCallbackSamples = 512;

// Reads a voice source file: a RIFF WAVE of 16-bit PCM, mono, at kVoiceSampleRate. False when it
// is anything else; `why` then finishes a sentence about the file ("has 2 channels, not 1").
bool read_voice_file(const std::filesystem::path& path, std::vector<int16_t>* samples, std::string* why);

class VoiceCapture {
public:
    // A test's stand-in for the microphone: fills up to `count` samples and answers how many.
    using Source = std::function<size_t(int16_t* samples, size_t count)>;

    // What the capture device has delivered and nobody has taken yet; when full, the oldest
    // samples give way.
    class Ring {
    public:
        void reset(size_t capacity);
        void push(const uint8_t* bytes, size_t samples);
        // Appends everything held to `out`, oldest first, and empties the ring.
        void drain(std::vector<int16_t>* out);

    private:
        std::mutex mutex_;
        std::vector<int16_t> samples_;
        size_t first_ = 0;
        size_t count_ = 0;
    };

    VoiceCapture() = default;
    ~VoiceCapture();
    VoiceCapture(const VoiceCapture&) = delete;
    VoiceCapture& operator=(const VoiceCapture&) = delete;

    // The WAV file that takes the device's place from the next start on; empty: the device.
    void set_file(std::filesystem::path file);
    // Puts a test's source in the place of the file and the device at once: while recording, the
    // input changes over and what was captured is dropped. An empty source gives the place back;
    // false (recording stops, `warning` says why) when the file or the device then cannot open.
    bool set_source(Source source, uint64_t now_ms, std::string* warning);
    // Starts recording from the test's source, else the file, else the device; true also when
    // already recording. False when the input cannot open, and `warning` says why.
    bool start(uint64_t now_ms, std::string* warning);
    // Closes the input and drops everything captured.
    void stop();

    // The size of the frame take would give now.
    VoiceStatus available(uint64_t now_ms, uint32_t& bytes);
    // The next frame of what passed the gate: the one available measured, when it did.
    VoiceStatus take(uint64_t now_ms, std::span<std::byte> frame, uint32_t& written);

private:
    enum class Input : uint8_t { none, source, file, device };

    bool open(uint64_t now_ms, std::string* warning);
    bool open_device(std::string* why);
    void close();
    // Brings what the input has for `now_ms` through the gate, then sets the next frame aside.
    void pull(uint64_t now_ms);
    void pull_file(uint64_t now_ms);
    void gate(std::span<const int16_t> samples);
    void judge_block();
    void prepare_frame();

    std::mutex mutex_;  // guards everything below; the ring has its own
    Input input_ = Input::none;
    Source source_;
    std::filesystem::path file_;
    std::vector<int16_t> fileSamples_;
    uint64_t fileStartMs_ = 0;
    uint64_t filePlayed_ = 0;  // samples of the file (and the silence after it) handed to the gate
    uint32_t device_ = 0;      // SDL's id of the open capture device, or 0
    Ring ring_;
    std::vector<int16_t> scratch_;  // samples on their way from the input to the gate
    std::vector<int16_t> block_;    // the block the gate has not judged yet
    uint32_t holdBlocks_ = 0;       // blocks the gate stays open for
    std::deque<uint8_t> passed_;    // mu-law codes of what passed the gate
    std::vector<uint8_t> frame_;    // the next frame, once measured
};

}  // namespace shim::online
