// PCM into the mix: stream voices (queues of float frames a producer writes, such as a video's
// sound) and cursor buffers (rings of 16-bit PCM the program writes through lock/unlock), both
// played into the mix (resampled with the mixer's Hermite interpolation) from the mixing thread.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "engine_local.h"
#include "internal.h"
#include "snd/pcm.h"

namespace snd {
namespace {

using detail::DbToGain;
using detail::Hermite;
using detail::kCentreGain;
using detail::Lock;

constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 48000;
constexpr uint16_t kBits = 16;
constexpr float kSampleScale = 1.0f / 32768.0f;
// Hundredths of a decibel per decibel.
constexpr float kCentiDb = 100.0f;

// The frames the mix's interpolation reads past the play cursor: the write cursor lies this much
// further on, so that writing at it never touches what the next block reads.
constexpr uint32_t kReadAheadFrames = 2;

// A buffer's state, shared by the program's handle and the mix.
struct PcmBuffer {
    detail::Mutex mu;  // the buffer's lock: every operation and the mix take it
    PcmFormat format;
    std::vector<uint8_t> bytes;
    uint32_t frames = 0;
    uint32_t lead_bytes = 0;  // one mix block's worth, rounded up to block_align, and kReadAheadFrames
    double position = 0.0;    // the play cursor, in frames
    bool playing = false, loop = false, lost = false;
    int32_t centi_db = volume_max;

    // The sample of a frame, following the ring when looping; 0 outside otherwise.
    float Sample(int64_t frame, int channel) const {
        const auto total = static_cast<int64_t>(frames);
        if (loop) frame = ((frame % total) + total) % total;
        if (frame < 0 || frame >= total) return 0.0f;
        const size_t at = (static_cast<size_t>(frame) * format.channels + static_cast<size_t>(channel)) * 2;
        const auto value = static_cast<int16_t>(static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
        return static_cast<float>(value) * kSampleScale;
    }
};

// A stream voice's state, shared by the producer's handle and the mix. Frames are numbered from
// the first ever written; the ring holds those from `read` - 1 (the interpolation's history) up
// to `written`, so it has room for the capacity and a little more.
struct StreamState {
    static constexpr uint32_t kSpareFrames = 4;

    detail::Mutex mu;  // the voice's lock: every operation and the mix take it, briefly
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t capacity = 0;
    uint32_t ring_frames = 0;
    std::vector<float> ring;
    uint64_t written = 0;   // frames written so far
    uint64_t read = 0;      // frames the position has passed, or flushed
    uint64_t first = 0;     // the first frame written since open or the last flush
    double fraction = 0.0;  // the position between frame `read` and the next
    uint64_t played = 0;
    uint64_t underruns = 0;
    float gain = 1.0f;
    bool paused = false;
    bool dry = true;   // nothing played since open, a flush or the last underrun
    bool live = true;  // false once the engine stopped

    // A queued frame's sample; frames outside what is held repeat the nearest one held.
    float Sample(int64_t frame, uint32_t channel) const {
        const auto oldest = static_cast<int64_t>(std::max(first, read > 0 ? read - 1 : 0));
        const auto held = static_cast<uint64_t>(std::clamp(frame, oldest, static_cast<int64_t>(written) - 1));
        return ring[(held % ring_frames) * channels + channel];
    }
};

// The buffers and voices that play while the engine runs, and the engine's rate and block.
struct PcmMix {
    std::mutex mu;
    bool running = false;
    uint32_t rate = 48000;
    uint32_t block = 512;
    std::vector<std::shared_ptr<PcmBuffer>> buffers;
    std::vector<std::shared_ptr<StreamState>> voices;
};

PcmMix& TheMix() {
    static PcmMix mix;
    return mix;
}

// Adds `frames` of one playing buffer into `out` and moves its play cursor; a non-looping buffer
// stops at its end with its cursor back at 0. The caller holds the buffer's lock.
void MixBuffer(PcmBuffer& b, float* out, uint32_t frames, uint32_t rate) {
    const float gain =
        DbToGain(static_cast<float>(b.centi_db) / kCentiDb) * (b.format.channels == 1 ? kCentreGain : 1.0f);
    const double step = static_cast<double>(b.format.rate) / static_cast<double>(rate);
    const int channels = b.format.channels;
    for (uint32_t i = 0; i < frames; ++i) {
        const auto index = static_cast<int64_t>(b.position);
        const auto t = static_cast<float>(b.position - static_cast<double>(index));
        float s[2];
        for (int c = 0; c < channels; ++c)
            s[c] =
                Hermite(b.Sample(index - 1, c), b.Sample(index, c), b.Sample(index + 1, c), b.Sample(index + 2, c), t);
        out[2 * i] += s[0] * gain;
        out[2 * i + 1] += s[channels - 1] * gain;
        b.position += step;
        if (b.position < static_cast<double>(b.frames)) continue;
        if (b.loop) {
            b.position -= static_cast<double>(b.frames);
            continue;
        }
        b.playing = false;
        b.position = 0.0;
        return;
    }
}

// Adds up to `frames` of a playing stream voice's queue into `out`, moving its position over the
// real frames it plays. When the queue runs dry the rest of the stretch stays silent, the
// position holds, and the dry spell counts as one underrun. The caller holds the voice's lock.
void MixStream(StreamState& v, float* out, uint32_t frames, uint32_t rate) {
    const float gain = v.gain * (v.channels == 1 ? kCentreGain : 1.0f);
    const double step = static_cast<double>(v.rate) / static_cast<double>(rate);
    const uint32_t last = v.channels - 1;
    for (uint32_t i = 0; i < frames; ++i) {
        const uint64_t queued = v.written - v.read;
        if (queued == 0) {
            if (!v.dry) ++v.underruns;
            v.dry = true;
            return;
        }
        const auto t = static_cast<float>(v.fraction);
        const auto at = static_cast<int64_t>(v.read);
        float s[2];
        for (uint32_t c = 0; c < v.channels; ++c)
            s[c] = Hermite(v.Sample(at - 1, c), v.Sample(at, c), v.Sample(at + 1, c), v.Sample(at + 2, c), t);
        out[2 * i] += s[0] * gain;
        out[2 * i + 1] += s[last] * gain;
        v.dry = false;
        v.fraction += step;
        const auto passed = std::min(static_cast<uint64_t>(v.fraction), queued);
        v.fraction = passed == queued ? 0.0 : v.fraction - static_cast<double>(passed);
        v.read += passed;
        v.played += passed;
    }
}

class StreamVoiceImpl final : public StreamVoice {
public:
    explicit StreamVoiceImpl(std::shared_ptr<StreamState> v) : v_(std::move(v)) {}

    uint32_t write(const float* samples, uint32_t frames) override {
        if (!samples) return 0;
        Lock lock(v_->mu);
        if (!v_->live) return 0;
        const auto room = static_cast<uint32_t>(v_->capacity - (v_->written - v_->read));
        const uint32_t taken = std::min(frames, room);
        for (uint32_t done = 0; done < taken;) {
            // One copy up to the end of the ring, then one from its start.
            const auto at = static_cast<uint32_t>(v_->written % v_->ring_frames);
            const uint32_t part = std::min(taken - done, v_->ring_frames - at);
            std::memcpy(v_->ring.data() + static_cast<size_t>(at) * v_->channels,
                        samples + static_cast<size_t>(done) * v_->channels, sizeof(float) * part * v_->channels);
            v_->written += part;
            done += part;
        }
        return taken;
    }

    uint64_t frames_played() override {
        Lock lock(v_->mu);
        return v_->played;
    }

    uint32_t queued() override {
        Lock lock(v_->mu);
        return static_cast<uint32_t>(v_->written - v_->read);
    }

    uint64_t underruns() override {
        Lock lock(v_->mu);
        return v_->underruns;
    }

    Result set_gain(float gain) override {
        if (!std::isfinite(gain) || gain < 0.0f) return Result::bad_param;
        Lock lock(v_->mu);
        v_->gain = gain;
        return Result::ok;
    }

    void pause(bool paused) override {
        Lock lock(v_->mu);
        v_->paused = paused;
    }

    void flush() override {
        Lock lock(v_->mu);
        v_->read = v_->first = v_->written;
        v_->fraction = 0.0;
        v_->dry = true;
    }

    void close() override {
        PcmMix& m = TheMix();
        {
            std::lock_guard lock(m.mu);
            std::erase(m.voices, v_);
        }
        delete this;
    }

private:
    std::shared_ptr<StreamState> v_;
};

class CursorBufferImpl final : public CursorBuffer {
public:
    explicit CursorBufferImpl(std::shared_ptr<PcmBuffer> b) : b_(std::move(b)) {}

    Result set_volume(int32_t centi_db) override {
        Lock lock(b_->mu);
        b_->centi_db = std::clamp(centi_db, volume_min, volume_max);
        return Result::ok;
    }

    Result positions(uint32_t* play, uint32_t* write) override {
        if (!play && !write) return Result::bad_param;
        Lock lock(b_->mu);
        const uint32_t size = static_cast<uint32_t>(b_->bytes.size());
        const uint32_t at = static_cast<uint32_t>(b_->position) * b_->format.block_align;
        if (play) *play = at;
        if (write) *write = (at + b_->lead_bytes) % size;
        return Result::ok;
    }

    Result lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                uint32_t* bytes2) override {
        if (!part1 || !bytes1 || !part2 || !bytes2) return Result::bad_param;
        Lock lock(b_->mu);
        const uint32_t size = static_cast<uint32_t>(b_->bytes.size());
        if (offset >= size || bytes > size) return Result::bad_param;
        if (detail::fault_hit("lost")) {
            b_->lost = true;
            detail::log(log_warning, "cursor buffer lost (seeded fault)");
        }
        if (b_->lost) return Result::lost;
        const uint32_t first = std::min(bytes, size - offset);
        *part1 = b_->bytes.data() + offset;
        *bytes1 = first;
        *part2 = first < bytes ? b_->bytes.data() : nullptr;
        *bytes2 = bytes - first;
        return Result::ok;
    }

    // The bytes were written in place: nothing to copy back.
    Result unlock(void*, uint32_t, void*, uint32_t) override {
        Lock lock(b_->mu);
        return Result::ok;
    }

    Result play(bool loop) override {
        Lock lock(b_->mu);
        if (b_->lost) return Result::lost;
        b_->playing = true;
        b_->loop = loop;
        return Result::ok;
    }

    Result stop() override {
        Lock lock(b_->mu);
        b_->playing = false;
        return Result::ok;
    }

    bool playing() override {
        Lock lock(b_->mu);
        return b_->playing;
    }

    Result set_play_position(uint32_t offset) override {
        Lock lock(b_->mu);
        if (offset >= b_->bytes.size()) return Result::bad_param;
        b_->position = static_cast<double>(offset / b_->format.block_align);
        return Result::ok;
    }

    Result restore() override {
        Lock lock(b_->mu);
        b_->lost = false;
        return Result::ok;
    }

    void release() override {
        PcmMix& m = TheMix();
        {
            std::lock_guard lock(m.mu);
            std::erase(m.buffers, b_);
        }
        delete this;
    }

private:
    std::shared_ptr<PcmBuffer> b_;
};

bool ValidFormat(const PcmFormat& f) {
    return f.rate >= kMinRate && f.rate <= kMaxRate && (f.channels == 1 || f.channels == 2) && f.bits == kBits &&
           f.block_align == f.channels * (kBits / 8) && f.bytes_per_s == f.rate * f.block_align;
}

class VoiceOutputImpl final : public VoiceOutput {
public:
    Result create_buffer(const PcmFormat& format, uint32_t bytes, BufferFlags, CursorBuffer** buffer) override {
        if (!buffer || !ValidFormat(format) || bytes % format.block_align != 0 || bytes < min_cursor_buffer_bytes ||
            bytes > max_cursor_buffer_bytes)
            return Result::bad_param;
        auto b = std::make_shared<PcmBuffer>();
        b->format = format;
        b->bytes.assign(bytes, 0);
        b->frames = bytes / format.block_align;
        PcmMix& m = TheMix();
        {
            std::lock_guard lock(m.mu);
            if (!m.running) return Result::not_started;
            // One mix block at the output rate, in this buffer's bytes.
            const uint64_t lead = (uint64_t{m.block} * format.bytes_per_s + m.rate - 1) / m.rate;
            b->lead_bytes =
                static_cast<uint32_t>((lead + format.block_align - 1) / format.block_align * format.block_align +
                                      kReadAheadFrames * format.block_align);
            m.buffers.push_back(b);
        }
        *buffer = new CursorBufferImpl(std::move(b));
        return Result::ok;
    }
};

}  // namespace

Result open_stream_voice(uint32_t rate, uint32_t channels, uint32_t capacity_frames, StreamVoice** voice) {
    if (!voice || rate < min_stream_voice_rate || rate > max_stream_voice_rate || channels < 1 || channels > 2 ||
        capacity_frames < min_stream_voice_frames || capacity_frames > max_stream_voice_seconds * rate)
        return Result::bad_param;
    auto v = std::make_shared<StreamState>();
    v->rate = rate;
    v->channels = channels;
    v->capacity = capacity_frames;
    v->ring_frames = capacity_frames + StreamState::kSpareFrames;
    v->ring.assign(static_cast<size_t>(v->ring_frames) * channels, 0.0f);
    PcmMix& m = TheMix();
    {
        std::lock_guard lock(m.mu);
        if (!m.running) return Result::not_started;
        m.voices.push_back(v);
    }
    *voice = new StreamVoiceImpl(std::move(v));
    return Result::ok;
}

Result open_voice_output(VoiceOutput** output) {
    static VoiceOutputImpl voice_output;
    if (!output) return Result::bad_param;
    {
        PcmMix& m = TheMix();
        std::lock_guard lock(m.mu);
        if (!m.running) return Result::not_started;
    }
    if (detail::fault_set("nodevice")) return Result::no_device;
    *output = &voice_output;
    return Result::ok;
}

namespace detail {

void pcm_start(uint32_t rate, uint32_t block_frames) {
    PcmMix& m = TheMix();
    std::lock_guard lock(m.mu);
    m.running = true;
    m.rate = rate;
    m.block = block_frames;
}

// On the mixing thread: the buffers and voices are taken under the list's lock, each mixed under
// its own.
void pcm_mix(float* out, uint32_t frames) {
    PcmMix& m = TheMix();
    std::lock_guard lock(m.mu);
    for (const std::shared_ptr<PcmBuffer>& b : m.buffers) {
        Lock buffer(b->mu);
        if (b->playing && !b->lost) MixBuffer(*b, out, frames, m.rate);
    }
    for (const std::shared_ptr<StreamState>& v : m.voices) {
        Lock voice(v->mu);
        if (!v->paused) MixStream(*v, out, frames, m.rate);
    }
}

// Buffers and voices leave the mix; a voice takes no more frames.
void pcm_stop() {
    PcmMix& m = TheMix();
    std::lock_guard lock(m.mu);
    m.running = false;
    m.buffers.clear();
    for (const std::shared_ptr<StreamState>& v : m.voices) {
        Lock voice(v->mu);
        v->live = false;
    }
    m.voices.clear();
}

}  // namespace detail
}  // namespace snd
