// Streamed Vorbis media: a voice's source opens an automatic stream by the media's id, decodes
// it ahead (on `snd-decode`, or inline in manual mode) into a ring of float frames in play order
// (loops already unrolled), and the mixer reads that ring without locking or allocating.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "loaded_bank.h"
#include "snd/snd.h"

namespace snd::detail {

// What a streamed voice plays: the media record's fields and the sound's loops and priority.
struct StreamedPlan {
    Id media = 0;
    uint32_t rate = 0;
    uint8_t channels = 0;
    bool language_specific = false;
    bool loop_points = false;
    uint32_t loop_start = 0, loop_end = 0;  // frames; used when loop_points
    uint32_t loops = 1;                     // plays; 0 = forever
    uint32_t stream_bytes_per_second = 0;
    uint8_t priority = 0;
    BankPtr bank;  // kept until the stream is closed
};

struct StreamedDecode;  // the decoder's own state of a source

// One streamed voice's source. The decoder writes frames and publishes them with `written`; the
// mixer reads frames below `written` and gives back what it no longer needs with `consumed`.
class StreamedSource {
public:
    explicit StreamedSource(StreamedPlan plan);
    ~StreamedSource();
    StreamedSource(const StreamedSource&) = delete;
    StreamedSource& operator=(const StreamedSource&) = delete;

    // The mixer's side.
    // True once the first frames are decoded (or the media turned out empty).
    bool ready() const { return ready_.load(std::memory_order_acquire); }
    // The voice must stop: the file is missing, damaged or of another format.
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    // Every frame is written (read it before `written`).
    bool ended() const { return ended_.load(std::memory_order_acquire); }
    uint64_t written() const { return written_.load(std::memory_order_acquire); }
    // A frame below written() and not yet given back.
    float sample(uint64_t frame, int channel) const {
        return ring_[static_cast<size_t>(frame & mask_) * plan_.channels + static_cast<size_t>(channel)];
    }
    // Frames below `frame` are no longer needed.
    void consumed(uint64_t frame) { read_.store(frame, std::memory_order_release); }

private:
    friend class StreamDecoder;

    StreamedPlan plan_;
    std::vector<float> ring_;  // sized by the decoder before `ready` is set
    uint64_t mask_ = 0;
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> read_{0};
    std::atomic<bool> ready_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> retired_{false};  // the mixer let go: close the stream
    std::unique_ptr<StreamedDecode> decode_;
};

using StreamedPtr = std::shared_ptr<StreamedSource>;

// The decoder: a `snd-decode` thread, or inline decoding (manual mode). Started and stopped with
// the engine; stopping closes every stream.
void decoder_start(bool inline_decode);
void decoder_stop();
// A new source for a voice, registered for decoding; null when the decoder does not run.
StreamedPtr decoder_add(StreamedPlan plan);
// The mixer lets go of a source: its stream is closed (at once when decoding inline).
void decoder_retire(const StreamedPtr& source);
// Inline decoding: decodes (waiting for the stream) until `frames` are written, the ring is
// full, or the source ends or fails.
void decoder_fill(StreamedSource& source, uint64_t frames);
// Waits until every retired source's stream is closed.
void decoder_flush();
// Counters for stats(): voices that ran dry, decode errors.
void decoder_count_starved();
uint32_t decoder_starved();
uint32_t decoder_errors();

}  // namespace snd::detail
