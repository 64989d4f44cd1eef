// Opening a file with FFmpeg (demuxer, video decoder, sound decoder) and the `vid-decode` thread:
// it keeps 3 frames and 1 s of sound decoded ahead of the position, packs each picture Y, V, U,
// turns the sound into interleaved float for the player's voice, seeks to the keyframe at or
// before a position and decodes forward, and turns a broken file into an error event.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include "video_local.h"

namespace vid::detail {

namespace {

// The most of a file read to find its streams.
constexpr int64_t kProbeBytes = 1 << 20;
// Timestamps closer than this are the same instant.
constexpr double kTimeEpsilon = 0.0005;
// A file whose packets end this much before its stated duration was cut short.
constexpr double kShortfallSeconds = 0.1;
// How often the decoder looks at the voice's queue while it waits.
constexpr auto kPoll = std::chrono::milliseconds(5);

// The ASF file-properties object's id as stored; the file size it states follows 24 bytes on.
constexpr uint8_t kAsfFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                            0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr size_t kAsfFileSizeAt = 16 + 8 + 16;
// How much of a file's start is searched for that object.
constexpr size_t kAsfHeaderBytes = 64 << 10;

// The size an ASF file's header states, or 0 when it states none (a broadcast) or is no ASF.
uint64_t StatedFileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> head(kAsfHeaderBytes);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    const auto* begin = reinterpret_cast<const uint8_t*>(head.data());
    const auto* end = begin + head.size();
    const auto* found = std::search(begin, end, std::begin(kAsfFileProperties), std::end(kAsfFileProperties));
    if (end - found < static_cast<ptrdiff_t>(kAsfFileSizeAt + 8)) return 0;
    uint64_t size = 0;
    for (int i = 7; i >= 0; --i) size = size << 8 | found[kAsfFileSizeAt + i];
    return size;
}

bool IsYuv420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

// Opens a stream's decoder on one thread; unsupported when FFmpeg has none.
Result OpenDecoder(const AVStream& stream, AVCodecContext*& context) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec) return Result::unsupported;
    context = avcodec_alloc_context3(codec);
    if (!context || avcodec_parameters_to_context(context, stream.codecpar) < 0) return Result::unsupported;
    context->pkt_timebase = stream.time_base;
    context->thread_count = 1;
    return avcodec_open2(context, codec, nullptr) < 0 ? Result::unsupported : Result::ok;
}

// A missing path, or one that is not a file.
Result CheckPath(const char* path) {
    struct stat status {};
    if (stat(path, &status) != 0) return errno == ENOENT || errno == ENOTDIR ? Result::not_found : Result::bad_file;
    return S_ISREG(status.st_mode) ? Result::ok : Result::bad_file;
}

// Reads the demuxed streams into `media`, stopping at the first thing the player cannot play.
Result OpenStreams(Media& media, bool audio) {
    AVFormatContext& format = *media.format;
    media.video_index = av_find_best_stream(&format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (media.video_index < 0) {
        LogOnce(media.path, "has no video stream");
        return Result::unsupported;
    }
    const AVStream& video = *format.streams[media.video_index];
    const AVCodecParameters& picture = *video.codecpar;
    const auto outside = [](int side) { return side < int{min_side} || side > int{max_side}; };
    if (outside(picture.width) || outside(picture.height)) {
        LogOnce(media.path, "picture size " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                                " outside 2..4096");
        return Result::too_large;
    }
    if (picture.format != AV_PIX_FMT_NONE && !IsYuv420(picture.format)) {
        LogOnce(media.path, std::string("pictures are not 4:2:0 but ") +
                                av_get_pix_fmt_name(static_cast<AVPixelFormat>(picture.format)));
        return Result::unsupported;
    }
    if (OpenDecoder(video, media.video) != Result::ok) {
        LogOnce(media.path, std::string("no decoder for ") + avcodec_get_name(picture.codec_id));
        return Result::unsupported;
    }
    media.stated_size = StatedFileSize(media.path);
    media.width = static_cast<uint32_t>(picture.width) & ~1u;
    media.height = static_cast<uint32_t>(picture.height) & ~1u;
    const int sound = av_find_best_stream(&format, AVMEDIA_TYPE_AUDIO, -1, media.video_index, nullptr, 0);
    if (sound >= 0 && audio) {
        if (OpenDecoder(*format.streams[sound], media.audio) == Result::ok) {
            media.audio_index = sound;
        } else {
            avcodec_free_context(&media.audio);
            LogOnce(media.path, "sound not played: no decoder for its codec");
        }
    }
    const AVRational rate = video.avg_frame_rate.num ? video.avg_frame_rate : video.r_frame_rate;
    media.info = Info{media.width, media.height,
                      format.duration == AV_NOPTS_VALUE ? -1.0 : static_cast<double>(format.duration) / AV_TIME_BASE,
                      sound >= 0, rate.den ? av_q2d(rate) : 0.0};
    return Result::ok;
}

}  // namespace

Media::~Media() {
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_close_input(&format);
}

Result OpenMedia(const char* path, bool audio, Media& media) {
    media.path = path;
    if (const Result checked = CheckPath(path); checked != Result::ok) {
        LogOnce(path, checked == Result::not_found ? "not found" : "not a file");
        return checked;
    }
    if (CurrentFaults().open) {
        LogOnce(path, "cannot be opened (seeded fault)");
        return Result::bad_file;
    }
    RouteFfmpegLog();
    media.format = avformat_alloc_context();
    media.format->probesize = kProbeBytes;
    media.format->format_probesize = static_cast<int>(kProbeBytes);
    int status = avformat_open_input(&media.format, path, nullptr, nullptr);
    if (status >= 0) status = avformat_find_stream_info(media.format, nullptr);
    if (status < 0) {
        LogOnce(path, "cannot be read as a media file: " + ErrorText(status));
        return Result::bad_file;
    }
    return OpenStreams(media, audio);
}

namespace {

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// The decode thread's own state; it touches the shared state only under the lock.
class Decoder {
public:
    Decoder(Media& media, Shared& shared, snd::StreamVoice* voice)
        : media_(media),
          shared_(shared),
          voice_(voice),
          video_base_(media.format->streams[media.video_index]->time_base) {
        // The first picture is time 0: sound before it (an encoder's priming) is dropped.
        const int64_t start = media.format->streams[media.video_index]->start_time;
        start_ = start == AV_NOPTS_VALUE ? 0.0 : start * av_q2d(video_base_);
        frame_seconds_ = media.info.frame_rate > 0.0 ? 1.0 / media.info.frame_rate : 0.0;
        if (voice_) {
            audio_base_ = media.format->streams[media.audio_index]->time_base;
            rate_ = static_cast<uint32_t>(media.audio->sample_rate);
            channels_ = std::min(media.audio->ch_layout.nb_channels, 2);
        }
    }

    // Works while there is work, waits otherwise, until told to quit.
    void Run() {
        std::unique_lock lock(shared_.mutex);
        for (;;) {
            shared_.wake.wait_for(lock, kPoll, [&] { return shared_.quit || shared_.seek_requested || WantsWork(); });
            if (shared_.quit) return;
            if (shared_.seek_requested) {
                shared_.seek_requested = false;
                generation_ = shared_.generation;
                const double to = shared_.seek_to;
                lock.unlock();
                Seek(to);
                lock.lock();
            } else if (WantsWork()) {
                lock.unlock();
                const bool moved = Step();
                lock.lock();
                // A voice that takes nothing (its engine stopped) is looked at again later.
                if (!moved) shared_.wake.wait_for(lock, kPoll);
            }
        }
    }

private:
    // Under the lock: fewer frames than wanted ahead, too little sound ahead, or sound waiting
    // for room in the voice.
    bool WantsWork() const {
        if (shared_.generation != generation_) return false;  // a seek is on its way
        const bool picture = !drained_ && shared_.frames.size() < kFramesAhead;
        if (!voice_) return picture;
        const double ahead = kAudioAheadSeconds * rate_;
        const uint32_t queued = voice_->queued();
        const bool read_sound = !eof_ && queued + Pending() < ahead;
        const bool feed_sound = Pending() > 0 && queued < ahead;
        return picture || read_sound || feed_sound;
    }

    uint32_t Pending() const { return channels_ ? static_cast<uint32_t>(pending_.size() / channels_) : 0; }

    // One step: sound into the voice, then one video packet decoded, one packet read, or the
    // decoders drained at the end.
    // False when nothing moved.
    bool Step() {
        const bool fed = FeedVoice();
        if (!video_packets_.empty() && FramesAhead() < kFramesAhead) {
            PacketPtr packet = std::move(video_packets_.front());
            video_packets_.pop_front();
            DecodeVideo(packet.get());
        } else if (!eof_) {
            ReadPacket();
        } else if (video_packets_.empty() && !drained_) {
            Drain();
        } else {
            return fed;
        }
        return true;
    }

    size_t FramesAhead() const {
        std::lock_guard lock(shared_.mutex);
        return shared_.frames.size();
    }

    void ReadPacket() {
        const int status = av_read_frame(media_.format, packet_.get());
        if (status < 0) {
            eof_ = true;
            if (status != AVERROR_EOF && !avio_feof(media_.format->pb)) {
                Fatal(cause_read, "read failed: " + ErrorText(status));
            } else if (Truncated()) {
                Fatal(cause_read, "ends before its stated length");
            }
            return;
        }
        PacketPtr packet(av_packet_alloc());
        av_packet_move_ref(packet.get(), packet_.get());
        const AVRational base = media_.format->streams[packet->stream_index]->time_base;
        if (packet->pts != AV_NOPTS_VALUE)
            read_end_ = std::max(read_end_, Seconds(packet->pts + std::max<int64_t>(packet->duration, 0), base));
        if (packet->stream_index == media_.video_index) {
            const Faults faults = CurrentFaults();
            if (++video_packets_read_ == faults.decode_packet) {
                BadPacket();
            } else {
                video_packets_.push_back(std::move(packet));
            }
        } else if (voice_ && packet->stream_index == media_.audio_index) {
            DecodeAudio(packet.get());
        }
    }

    // The file is shorter than its header says, or its packets stop before its stated duration.
    bool Truncated() const {
        const int64_t size = avio_size(media_.format->pb);
        if (media_.stated_size > 0 && size >= 0 && static_cast<uint64_t>(size) < media_.stated_size) return true;
        return media_.info.duration > 0.0 && read_end_ < media_.info.duration - kShortfallSeconds;
    }

    // Seconds on the file's timeline.
    double Seconds(int64_t timestamp, AVRational base) const { return timestamp * av_q2d(base) - start_; }

    void DecodeVideo(const AVPacket* packet) {
        const int status = avcodec_send_packet(media_.video, packet);
        if (status < 0 && status != AVERROR(EAGAIN) && status != AVERROR_EOF) {
            BadPacket();
            return;
        }
        ReceiveVideo();
    }

    void ReceiveVideo() {
        for (;;) {
            const int status = avcodec_receive_frame(media_.video, frame_.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            if (status < 0) {
                BadPacket();
                return;
            }
            OnVideoFrame(*frame_);
            av_frame_unref(frame_.get());
        }
    }

    // Counts a bad packet; kFatalBadPackets in a row end playback.
    void BadPacket() {
        ++bad_packets_;
        if (++bad_in_row_ == kFatalBadPackets)
            Fatal(cause_decode, std::to_string(kFatalBadPackets) + " bad video packets in a row");
    }

    // Packs a decoded picture; after a seek, pictures before the target are dropped except the
    // last one at or before it.
    void OnVideoFrame(const AVFrame& picture) {
        if (!IsYuv420(picture.format) || picture.width < int(media_.width) || picture.height < int(media_.height)) {
            BadPacket();
            return;
        }
        bad_in_row_ = 0;
        const int64_t stamp = picture.best_effort_timestamp;
        const double pts = stamp == AV_NOPTS_VALUE ? last_pts_ + frame_seconds_ : Seconds(stamp, video_base_);
        last_pts_ = pts;
        Frame frame{pts, TakeSpare()};
        Pack(picture, frame.planes);
        if (seeking_) {
            if (pts <= target_ + kTimeEpsilon) {
                held_ = std::move(frame);
                has_held_ = true;
                return;
            }
            seeking_ = false;
            PushHeld();
        }
        Push(std::move(frame));
    }

    // Y, then V, then U, each without row padding, cropped to the even size.
    void Pack(const AVFrame& picture, std::vector<uint8_t>& planes) const {
        const uint32_t w = media_.width, h = media_.height;
        planes.resize(media_.FrameBytes());
        uint8_t* to = planes.data();
        const struct {
            int slot;
            uint32_t width, height;
        } order[] = {{0, w, h}, {2, w / 2, h / 2}, {1, w / 2, h / 2}};
        for (const auto& plane : order) {
            const uint8_t* from = picture.data[plane.slot];
            const int pitch = picture.linesize[plane.slot];
            if (pitch == static_cast<int>(plane.width)) {  // rows without padding: one copy
                std::memcpy(to, from, size_t{plane.width} * plane.height);
                to += size_t{plane.width} * plane.height;
                continue;
            }
            for (uint32_t row = 0; row < plane.height; ++row, to += plane.width)
                std::memcpy(to, from + size_t{row} * pitch, plane.width);
        }
    }

    // The planes of a presented frame, or new ones.
    std::vector<uint8_t> TakeSpare() {
        std::lock_guard lock(shared_.mutex);
        if (shared_.spare.empty()) return {};
        std::vector<uint8_t> planes = std::move(shared_.spare.back());
        shared_.spare.pop_back();
        return planes;
    }

    void PushHeld() {
        if (!has_held_) return;
        has_held_ = false;
        Push(std::move(held_));
    }

    // Queues a picture. One stamped before the picture queued ahead of it shows right after that
    // one: the queue stays in time order, so a stamp that goes back (a damaged file) never holds
    // the pictures ahead of it back, nor the decoding behind a full queue.
    void Push(Frame&& frame) {
        std::lock_guard lock(shared_.mutex);
        if (shared_.generation == generation_ && !shared_.frames.empty())
            frame.pts = std::max(frame.pts, shared_.frames.back().pts);
        last_end_ = frame.pts + frame_seconds_;
        if (shared_.generation != generation_) return;
        shared_.frames.push_back(std::move(frame));
        shared_.prerolling = false;
        shared_.wake.notify_all();
    }

    void DecodeAudio(const AVPacket* packet) {
        if (avcodec_send_packet(media_.audio, packet) < 0 && packet) return;  // a bad sound packet is skipped
        while (avcodec_receive_frame(media_.audio, frame_.get()) >= 0) {
            OnAudioFrame(*frame_);
            av_frame_unref(frame_.get());
        }
        FeedVoice();
    }

    // Appends the first two channels as interleaved float, dropping what lies before a seek's
    // target.
    void OnAudioFrame(const AVFrame& sound) {
        const auto format = static_cast<AVSampleFormat>(sound.format);
        const bool planar = av_sample_fmt_is_planar(format);
        const AVSampleFormat packed = av_get_packed_sample_fmt(format);
        if (packed != AV_SAMPLE_FMT_FLT && packed != AV_SAMPLE_FMT_S16) {
            LogOnce(media_.path, std::string("sound format ") + av_get_sample_fmt_name(format) + " not played");
            return;
        }
        const int count = sound.ch_layout.nb_channels;
        const int64_t stamp = sound.best_effort_timestamp;
        const double time = stamp == AV_NOPTS_VALUE ? audio_end_ : Seconds(stamp, audio_base_);
        int first = 0;
        if (seeking_audio_) {
            first = std::clamp(static_cast<int>(std::lround((target_ - time) * rate_)), 0, sound.nb_samples);
            if (first < sound.nb_samples) seeking_audio_ = false;
        }
        audio_end_ = time + static_cast<double>(sound.nb_samples) / rate_;
        for (int i = first; i < sound.nb_samples; ++i)
            for (int c = 0; c < channels_; ++c) {
                const int source = std::min(c, count - 1);
                const size_t at = planar ? size_t(i) : size_t(i) * count + source;
                const uint8_t* data = sound.extended_data[planar ? source : 0];
                pending_.push_back(packed == AV_SAMPLE_FMT_FLT ? reinterpret_cast<const float*>(data)[at]
                                                               : reinterpret_cast<const int16_t*>(data)[at] / 32768.0f);
            }
    }

    // Writes what fits of the pending sound into the voice.
    // Writes what fits of the pending sound into the voice; false when it took nothing.
    bool FeedVoice() {
        if (!voice_ || pending_.empty()) return false;
        const uint32_t taken = voice_->write(pending_.data(), Pending());
        pending_.erase(pending_.begin(), pending_.begin() + size_t{taken} * channels_);
        if (drained_ && pending_.empty()) MarkAudioFed();
        return taken > 0;
    }

    void MarkAudioFed() {
        std::lock_guard lock(shared_.mutex);
        if (shared_.generation == generation_) shared_.audio_fed = true;
    }

    // At the end of the file: the decoders give what they hold, and the end is known.
    void Drain() {
        DecodeVideo(nullptr);
        PushHeld();
        if (voice_) DecodeAudio(nullptr);
        drained_ = true;
        if (pending_.empty() || !voice_) MarkAudioFed();
        std::lock_guard lock(shared_.mutex);
        if (shared_.generation != generation_) return;
        shared_.ended = true;
        shared_.prerolling = false;
        shared_.end = std::max({last_end_, voice_ ? audio_end_ : 0.0, 0.0});
        shared_.clock.Limit(shared_.end);
        shared_.wake.notify_all();
    }

    // A read or decode failure that ends playback: an error event, then what was decoded plays
    // out and completes.
    void Fatal(ErrorCause cause, const std::string& why) {
        LogOnce(media_.path, why);
        eof_ = true;
        video_packets_.clear();
        std::lock_guard lock(shared_.mutex);
        if (shared_.fatal) return;
        shared_.fatal = true;
        shared_.events.push_back(Event{EventType::error, cause});
    }

    // Goes to the keyframe at or before `to` and decodes forward from there.
    void Seek(double to) {
        const int64_t stamp = static_cast<int64_t>(std::floor((to + start_) / av_q2d(video_base_)));
        if (av_seek_frame(media_.format, media_.video_index, stamp, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(media_.format, media_.video_index, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
            Log(log_warning, media_.path + ": seek failed, decoding on from where it was");
        avcodec_flush_buffers(media_.video);
        if (voice_) avcodec_flush_buffers(media_.audio);
        video_packets_.clear();
        pending_.clear();
        eof_ = drained_ = has_held_ = false;
        seeking_ = seeking_audio_ = true;
        target_ = to;
        bad_in_row_ = 0;
        last_pts_ = to - frame_seconds_;
        read_end_ = 0.0;
        audio_end_ = to;
        if (!voice_) return;
        voice_->flush();
        std::lock_guard lock(shared_.mutex);
        if (shared_.generation == generation_) shared_.clock.RebaseAudio();
    }

    Media& media_;
    Shared& shared_;
    snd::StreamVoice* voice_;
    AVRational video_base_;
    AVRational audio_base_{1, 1};
    double start_ = 0.0;
    double frame_seconds_ = 0.0;
    uint32_t rate_ = 0;
    int channels_ = 0;
    uint64_t generation_ = 0;

    PacketPtr packet_{av_packet_alloc()};
    FramePtr frame_{av_frame_alloc()};
    std::deque<PacketPtr> video_packets_;  // read, waiting for room in the frame queue
    std::vector<float> pending_;           // decoded sound waiting for room in the voice
    bool eof_ = false;
    bool drained_ = false;
    uint64_t video_packets_read_ = 0;
    uint32_t bad_in_row_ = 0;
    uint64_t bad_packets_ = 0;
    bool seeking_ = false;
    bool seeking_audio_ = true;
    double target_ = 0.0;
    Frame held_;
    bool has_held_ = false;
    double last_pts_ = 0.0, last_end_ = 0.0, audio_end_ = 0.0, read_end_ = 0.0;
};

}  // namespace

void DecodeLoop(Media& media, Shared& shared, snd::StreamVoice* voice) {
    Decoder decoder(media, shared, voice);
    decoder.Run();
}

}  // namespace vid::detail
