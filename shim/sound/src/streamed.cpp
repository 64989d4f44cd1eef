// Streamed Vorbis media: each streamed voice's source reads `<media id>.ogg` through an automatic
// stream of the stream manager and decodes it with libvorbisfile ahead of the mixer, on
// `snd-decode` (or inline in manual mode), into a ring of float frames in play order: a loop
// goes back to its start by seeking the stream to the file's start and decoding up to the loop
// start again, so the frame after loop end - 1 is exactly the frame at loop start.
#include <pthread.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "internal.h"
#include "snd/stream.h"
#include "streamed_local.h"

namespace snd::detail {
namespace {

// How far the decoder works ahead of the mixer.
constexpr uint32_t kDecodeAheadMs = 500;
// Room beyond that for the frames one block may take at the highest rate and pitch.
constexpr uint32_t kRingSpareFrames = 8192;
// Decoded before a voice starts playing (on `snd-decode`; inline decoding needs none).
constexpr uint32_t kPrerollMs = 100;
// Frames asked of libvorbisfile per call, and calls per source in one turn of `snd-decode`.
constexpr int kChunkFrames = 4096;
constexpr int kChunksPerTurn = 8;
// How often `snd-decode` looks again at streams that had nothing to give.
constexpr auto kPollInterval = std::chrono::milliseconds(3);
// A streamed file's declared read rate: the media's bytes per second with a margin.
constexpr float kStreamRateMargin = 1.25f;
// Headers not complete within this many bytes make a damaged file.
constexpr size_t kMaxHeaderBytes = 1u << 20;

}  // namespace

// The decoder's side of a source; only the thread decoding it touches this.
struct StreamedDecode {
    AutoStream* stream = nullptr;
    OggVorbis_File file{};
    bool file_open = false;
    bool wait = false;  // reads may wait for the stream (inline decoding)
    bool closed = false;
    uint64_t preroll = 1;
    // The stream buffer being read.
    const uint8_t* held = nullptr;
    uint32_t held_bytes = 0, held_used = 0;
    bool input_end = false, input_failed = false;
    // Bytes read while opening: an open that ran out of data is retried over them.
    std::vector<uint8_t> header;
    size_t replayed = 0;
    bool opening = false;
    // Where decoding is in the file, what it drops there, and the plays left.
    uint64_t file_frame = 0, skip = 0, pass_frames = 0;
    uint32_t plays_left = 1;
    bool forever = false;
};

namespace {

struct DecoderState {
    std::mutex mu;
    std::condition_variable wake_cv;    // `snd-decode` waits here
    std::condition_variable closed_cv;  // flushes wait here
    std::vector<StreamedPtr> sources;   // registered and not closed
    bool running = false;
    bool inline_decode = true;
    bool quit = false;
    bool woken = false;
    std::thread thread;
    std::set<Id> logged;  // media whose trouble was logged
    std::atomic<uint32_t> starved{0}, errors{0};
};

DecoderState& TheDecoder() {
    static DecoderState decoder;
    return decoder;
}

// One line per streamed file and engine run, whatever goes wrong with it and how often.
void LogOnce(const StreamedPlan& plan, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogOnce(const StreamedPlan& plan, const char* format, ...) {
    {
        DecoderState& d = TheDecoder();
        std::lock_guard lock(d.mu);
        if (!d.logged.insert(plan.media).second) return;
    }
    char why[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(why, sizeof why, format, args);
    va_end(args);
    log(log_error, "streamed media %u (sound/%s%u.ogg): %s; its voice stops", plan.media,
        plan.language_specific ? "<language>/" : "", plan.media, why);
}

// libvorbisfile's read: the replayed header bytes first, then the stream's buffers. Running dry
// answers 0 like the end of the file; the flags tell the two apart.
size_t ReadStream(void* out, size_t size, size_t count, void* user) {
    auto& d = *static_cast<StreamedDecode*>(user);
    const size_t wanted = size * count;
    if (wanted == 0) return 0;
    if (d.replayed < d.header.size()) {
        const size_t n = std::min(wanted, d.header.size() - d.replayed);
        std::memcpy(out, d.header.data() + d.replayed, n);
        d.replayed += n;
        if (!d.opening && d.replayed == d.header.size()) {
            d.header.clear();
            d.replayed = 0;
        }
        return n / size;
    }
    if (!d.held) {
        const void* data = nullptr;
        uint32_t bytes = 0;
        const Result r = d.stream->next_buffer(d.wait, &data, &bytes);
        if (r != Result::ok || bytes == 0) {
            if (r == Result::ok) d.stream->release_buffer();
            d.input_end = r == Result::end_of_data;
            d.input_failed = r != Result::ok && r != Result::end_of_data && r != Result::not_ready;
            errno = 0;
            return 0;
        }
        d.held = static_cast<const uint8_t*>(data);
        d.held_bytes = bytes;
        d.held_used = 0;
    }
    const size_t n = std::min<size_t>(wanted, d.held_bytes - d.held_used);
    std::memcpy(out, d.held + d.held_used, n);
    if (d.opening) {
        d.header.insert(d.header.end(), d.held + d.held_used, d.held + d.held_used + n);
        d.replayed = d.header.size();
    }
    d.held_used += static_cast<uint32_t>(n);
    if (d.held_used == d.held_bytes) {
        d.stream->release_buffer();
        d.held = nullptr;
    }
    return n / size;
}

}  // namespace

// The decoding steps of one source; the friend of StreamedSource that fills its ring.
class StreamDecoder {
public:
    enum class Step { progress, blocked, done };

    // The voice must stop; said once per file.
    static void Fail(StreamedSource& s, const StreamedPlan& plan, const char* why) {
        LogOnce(plan, "%s", why);
        s.failed_.store(true, std::memory_order_release);
    }

    // Opens the stream by the media's id and makes the ring.
    static bool OpenStream(StreamedSource& s) {
        StreamedDecode& d = *s.decode_;
        const StreamedPlan& plan = s.plan_;
        const OpenFlags flags{vorbis_company, vorbis_codec, plan.language_specific};
        StreamHints hints;
        hints.bytes_per_ms = static_cast<float>(plan.stream_bytes_per_second) * kStreamRateMargin / 1000.0f;
        hints.priority = plan.priority;
        const Result r = open_auto_stream(plan.media, &flags, hints, nullptr, false, &d.stream);
        if (r != Result::ok) {
            d.stream = nullptr;
            Fail(s, plan, r == Result::not_found ? "file not found" : "the stream did not open");
            return false;
        }
        d.stream->start();
        const uint64_t frames =
            std::bit_ceil(static_cast<uint64_t>(plan.rate) * kDecodeAheadMs / 1000 + kRingSpareFrames);
        s.ring_.assign(static_cast<size_t>(frames) * plan.channels, 0.0f);
        s.mask_ = frames - 1;
        return true;
    }

    // Opens libvorbisfile over the stream; false while the headers have not all arrived (the
    // open is retried over the same bytes) or on a failure.
    static bool OpenDecoder(StreamedSource& s) {
        StreamedDecode& d = *s.decode_;
        const StreamedPlan& plan = s.plan_;
        d.opening = true;
        d.replayed = 0;
        // Read as a stream, without seeking: libvorbisfile leaks when a damaged file fails to
        // open while it seeks through it, and loops seek the stream instead.
        const ov_callbacks callbacks{ReadStream, nullptr, nullptr, nullptr};
        const int r = ov_open_callbacks(&d, &d.file, nullptr, 0, callbacks);
        d.opening = false;
        if (r != 0) {
            if (d.input_failed)
                Fail(s, plan, "read failed");
            else if (d.input_end || d.header.size() >= kMaxHeaderBytes)
                Fail(s, plan, "not an Ogg Vorbis stream");
            return false;
        }
        d.file_open = true;
        if (d.replayed == d.header.size()) {
            d.header.clear();
            d.replayed = 0;
        }
        const vorbis_info* info = ov_info(&d.file, -1);
        if (!info || info->rate != static_cast<long>(plan.rate) || info->channels != plan.channels) {
            char why[160];
            std::snprintf(why, sizeof why, "rate %ld and %d channels differ from the media record's %u and %u",
                          info ? info->rate : 0, info ? info->channels : 0, plan.rate, plan.channels);
            Fail(s, plan, why);
            return false;
        }
        return true;
    }

    // Back to the file's start for another play, dropping the frames before `skip`.
    static void Restart(StreamedSource& s, uint64_t skip) {
        StreamedDecode& d = *s.decode_;
        ov_clear(&d.file);
        d.file_open = false;
        d.held = nullptr;  // the seek lets the held buffer go
        uint64_t reached = 0;
        if (d.stream->seek(0, &reached) != Result::ok) d.input_failed = true;
        d.input_end = false;
        d.header.clear();
        d.replayed = 0;
        d.file_frame = 0;
        d.pass_frames = 0;
        d.skip = skip;
        if (!d.forever) --d.plays_left;
    }

    // The file ended: another play from the loop start (or the file's start), or the end.
    static Step EndOfFile(StreamedSource& s) {
        StreamedDecode& d = *s.decode_;
        const bool again = (d.forever || d.plays_left > 1) && d.pass_frames > 0;
        if (!again) {
            s.ended_.store(true, std::memory_order_release);
            return Step::done;
        }
        Restart(s, s.plan_.loop_points ? s.plan_.loop_start : 0);
        return Step::progress;
    }

    // Decodes one chunk into the ring, up to `limit` frames written in all.
    static Step DecodeChunk(StreamedSource& s, uint64_t limit) {
        StreamedDecode& d = *s.decode_;
        const StreamedPlan& plan = s.plan_;
        if (s.failed() || s.ended()) return Step::done;
        if (!d.stream && !OpenStream(s)) return Step::done;
        if (!d.file_open && !OpenDecoder(s)) return s.failed() ? Step::done : Step::blocked;
        const uint64_t written = s.written_.load(std::memory_order_relaxed);
        const uint64_t room = (s.mask_ + 1) - (written - s.read_.load(std::memory_order_acquire));
        const uint64_t want = std::min(room, limit > written ? limit - written : 0);
        if (want == 0) return Step::blocked;
        float** pcm = nullptr;
        int section = 0;
        const long n = ov_read_float(&d.file, &pcm, static_cast<int>(std::min<uint64_t>(want, kChunkFrames)), &section);
        if (n == 0) {
            if (d.input_failed) {
                Fail(s, plan, "read failed");
                return Step::done;
            }
            return d.input_end ? EndOfFile(s) : Step::blocked;
        }
        if (n == OV_HOLE) return Step::progress;
        if (n < 0) {
            TheDecoder().errors.fetch_add(1, std::memory_order_relaxed);
            Fail(s, plan, "damaged Vorbis data");
            return Step::done;
        }
        const vorbis_info* info = ov_info(&d.file, section);
        if (!info || info->rate != static_cast<long>(plan.rate) || info->channels != plan.channels) {
            Fail(s, plan, "rate or channels change inside the stream");
            return Step::done;
        }
        // While plays remain, the loop end is where this play stops.
        const bool again = d.forever || d.plays_left > 1;
        const uint64_t stop_at = again && plan.loop_points ? plan.loop_end : UINT64_MAX;
        const uint64_t first = std::max(d.file_frame, std::min(d.skip, d.file_frame + static_cast<uint64_t>(n)));
        const uint64_t last = std::min(d.file_frame + static_cast<uint64_t>(n), stop_at);
        uint64_t w = written;
        for (uint64_t frame = first; frame < last; ++frame, ++w) {
            float* out = &s.ring_[static_cast<size_t>(w & s.mask_) * plan.channels];
            for (int c = 0; c < plan.channels; ++c) out[c] = pcm[c][frame - d.file_frame];
        }
        d.file_frame += static_cast<uint64_t>(n);
        d.pass_frames += w - written;
        s.written_.store(w, std::memory_order_release);
        if (d.file_frame >= stop_at) Restart(s, plan.loop_start);
        return Step::progress;
    }

    static void MarkReady(StreamedSource& s) {
        if (!s.ready() && (s.written() >= s.decode_->preroll || s.ended()))
            s.ready_.store(true, std::memory_order_release);
    }

    // Closes the stream and the decoder, and lets the bank go.
    static void Close(StreamedSource& s) {
        StreamedDecode& d = *s.decode_;
        if (d.closed) return;
        d.closed = true;
        if (d.file_open) ov_clear(&d.file);
        d.file_open = false;
        if (d.stream) d.stream->destroy();  // lets the held buffer go too
        d.stream = nullptr;
        d.held = nullptr;
        s.plan_.bank.reset();
    }

    static bool Closed(const StreamedSource& s) { return s.decode_->closed; }
    static bool Retired(const StreamedSource& s) { return s.retired_.load(std::memory_order_acquire); }
    static void Retire(StreamedSource& s) { s.retired_.store(true, std::memory_order_release); }
    static StreamedDecode& Decode(StreamedSource& s) { return *s.decode_; }
};

StreamedSource::StreamedSource(StreamedPlan plan)
    : plan_(std::move(plan)), decode_(std::make_unique<StreamedDecode>()) {
    decode_->forever = plan_.loops == 0;
    decode_->plays_left = plan_.loops;
}

StreamedSource::~StreamedSource() { StreamDecoder::Close(*this); }

namespace {

// `snd-decode`: decodes every source ahead in turns, closes the retired ones, and looks again
// every few milliseconds at the streams that had nothing to give.
void DecodeThread() {
    pthread_setname_np(pthread_self(), "snd-decode");
    DecoderState& d = TheDecoder();
    std::vector<StreamedPtr> work;
    std::unique_lock lock(d.mu);
    while (!d.quit) {
        work.assign(d.sources.begin(), d.sources.end());
        d.woken = false;
        lock.unlock();
        bool busy = false, closed = false;
        for (const StreamedPtr& s : work) {
            if (StreamDecoder::Retired(*s)) {
                StreamDecoder::Close(*s);
                closed = true;
                continue;
            }
            for (int i = 0; i < kChunksPerTurn; ++i) {
                if (StreamDecoder::DecodeChunk(*s, UINT64_MAX) != StreamDecoder::Step::progress) break;
                busy = true;
            }
            StreamDecoder::MarkReady(*s);
        }
        work.clear();
        lock.lock();
        if (closed) {
            std::erase_if(d.sources, [](const StreamedPtr& s) { return StreamDecoder::Closed(*s); });
            d.closed_cv.notify_all();
        }
        if (!busy) d.wake_cv.wait_for(lock, kPollInterval, [&] { return d.quit || d.woken; });
    }
}

}  // namespace

void decoder_start(bool inline_decode) {
    DecoderState& d = TheDecoder();
    std::lock_guard lock(d.mu);
    if (d.running) return;
    d.running = true;
    d.inline_decode = inline_decode;
    d.quit = false;
    d.logged.clear();
    d.starved = 0;
    d.errors = 0;
    if (!inline_decode) d.thread = std::thread(DecodeThread);
}

void decoder_stop() {
    DecoderState& d = TheDecoder();
    std::thread thread;
    {
        std::lock_guard lock(d.mu);
        if (!d.running) return;
        d.quit = true;
        thread = std::move(d.thread);
    }
    d.wake_cv.notify_all();
    if (thread.joinable()) thread.join();
    std::vector<StreamedPtr> left;
    {
        std::lock_guard lock(d.mu);
        left.swap(d.sources);
        d.running = false;
    }
    for (const StreamedPtr& s : left) StreamDecoder::Close(*s);
    d.closed_cv.notify_all();
}

StreamedPtr decoder_add(StreamedPlan plan) {
    DecoderState& d = TheDecoder();
    const uint32_t rate = plan.rate;
    auto source = std::make_shared<StreamedSource>(std::move(plan));
    {
        std::lock_guard lock(d.mu);
        if (!d.running) return nullptr;
        StreamDecoder::Decode(*source).wait = d.inline_decode;
        StreamDecoder::Decode(*source).preroll =
            d.inline_decode ? 1 : std::max<uint64_t>(1, uint64_t{rate} * kPrerollMs / 1000);
        d.sources.push_back(source);
        d.woken = true;
    }
    d.wake_cv.notify_one();
    return source;
}

void decoder_retire(const StreamedPtr& source) {
    DecoderState& d = TheDecoder();
    StreamDecoder::Retire(*source);
    bool now;
    {
        std::lock_guard lock(d.mu);
        now = d.inline_decode;
        d.woken = true;
    }
    if (!now) {
        d.wake_cv.notify_one();
        return;
    }
    StreamDecoder::Close(*source);
    std::lock_guard lock(d.mu);
    std::erase(d.sources, source);
}

void decoder_fill(StreamedSource& source, uint64_t frames) {
    if (StreamDecoder::Retired(source)) return;
    while (source.written() < frames) {
        if (StreamDecoder::DecodeChunk(source, frames) != StreamDecoder::Step::progress) break;
    }
    StreamDecoder::MarkReady(source);
}

void decoder_flush() {
    DecoderState& d = TheDecoder();
    std::unique_lock lock(d.mu);
    d.closed_cv.wait(lock, [&] {
        return !d.running || d.inline_decode ||
               std::none_of(d.sources.begin(), d.sources.end(),
                            [](const StreamedPtr& s) { return StreamDecoder::Retired(*s); });
    });
}

void decoder_count_starved() { TheDecoder().starved.fetch_add(1, std::memory_order_relaxed); }

uint32_t decoder_starved() { return TheDecoder().starved.load(std::memory_order_relaxed); }

uint32_t decoder_errors() { return TheDecoder().errors.load(std::memory_order_relaxed); }

}  // namespace snd::detail
