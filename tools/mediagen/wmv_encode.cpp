// The media generator's Windows Media writer: FFmpeg's ASF muxer with the wmv2 and wmav2
// encoders, all bit-exact and with fixed settings, writing into memory, so that the same pictures
// and sound always give the same file.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <memory>

#include "mediagen/mediagen.h"

namespace application::mediagen {

namespace {

// Pictures and sound are encoded and muxed into an ASF file held in memory. EncodeWmv checks the
// input, opens an encoder per given track, adds its stream to the Muxer, and writes the header
// before any packet. FeedAudio and then FeedVideo fill their track's reusable frame and pass it to
// Encode, which moves finished packets to the muxer. FFmpeg's output arrives through WriteBytes
// and SeekBytes in the Muxer's MemoryFile. The trailer and a flush must come before the bytes are
// taken.
constexpr uint32_t kMinSide = 2;
// CheckTracks spells these limits out in its messages, so a change here needs one there.
constexpr uint32_t kMaxSide = 4096;
constexpr uint32_t kMaxFps = 120;
// The fixed quantiser of the video (2 is near lossless for flat test pictures).
constexpr int kVideoQuantiser = 2;
constexpr int64_t kAudioBitRate = 128000;
// The muxer's output buffer.
constexpr int kIoBufferBytes = 64 << 10;

// The file in memory with a write position, as the muxer's output (it seeks back to finish the
// header).
struct MemoryFile {
    std::vector<uint8_t> bytes;
    // May lie past the end after a seek; the next write then grows the file and zero-fills the
    // gap.
    size_t at = 0;
};

// The muxer's write callback.
int WriteBytes(void* opaque, uint8_t* data, int size) {
    auto& file = *static_cast<MemoryFile*>(opaque);
    // Grows the file but does not shrink it, so rewriting the header keeps what follows. With 100
    // bytes and at = 40, a write of 20 replaces bytes 40 to 59.
    if (file.bytes.size() < file.at + size) file.bytes.resize(file.at + size);
    std::memcpy(file.bytes.data() + file.at, data, size);
    file.at += size;
    return size;
}

// The muxer's seek callback.
int64_t SeekBytes(void* opaque, int64_t offset, int whence) {
    auto& file = *static_cast<MemoryFile*>(opaque);
    // FFmpeg asks for the size through the seek callback; the position must not move.
    if (whence == AVSEEK_SIZE) return static_cast<int64_t>(file.bytes.size());
    const int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(file.at)
                         : whence == SEEK_END ? static_cast<int64_t>(file.bytes.size())
                                              : 0;
    // A target before the start is refused with the position unchanged.
    if (base + offset < 0) return AVERROR(EINVAL);
    file.at = static_cast<size_t>(base + offset);
    return static_cast<int64_t>(file.at);
}

// FFmpeg's text for an error code.
std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The deleters take the pointer by value because FFmpeg's free functions want its address and null
// it; here they null the local copy.
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// The muxer with its memory output, torn down in reverse order of setting up.
class Muxer {
public:
    // Copes with a Start that failed halfway. The buffer is freed through pb because FFmpeg may
    // have replaced the one first handed over, and pb goes first because avformat_free_context
    // does not release a custom one.
    ~Muxer() {
        if (format_) {
            if (format_->pb) {
                av_freep(&format_->pb->buffer);
                avio_context_free(&format_->pb);
            }
            avformat_free_context(format_);
        }
    }

    bool Start(std::string& why) {
        if (avformat_alloc_output_context2(&format_, nullptr, "asf", nullptr) < 0 || !format_) {
            why = "FFmpeg has no ASF muxer";
            return false;
        }
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
        // The 1 makes the context writable. FFmpeg keeps the address of file_ for the callbacks,
        // so the Muxer must not move after this.
        format_->pb = avio_alloc_context(buffer, kIoBufferBytes, 1, &file_, nullptr, WriteBytes, SeekBytes);
        if (!format_->pb) {
            // Without a context the buffer still belongs to this function, and the destructor
            // could not reach it.
            av_free(buffer);
            why = "no memory for the muxer";
            return false;
        }
        // Lets the muxer go back and fill in header values known only at the end.
        format_->pb->seekable = AVIO_SEEKABLE_NORMAL;
        // Keeps volatile data out of the file, which repeatable output depends on.
        format_->flags |= AVFMT_FLAG_BITEXACT;
        return true;
    }

    // A stream carrying an opened encoder's output.
    AVStream* AddStream(const AVCodecContext* codec, std::string& why) {
        // The stream belongs to the format context, so the returned pointer is valid only while
        // the Muxer lives. The encoder must be open already, since its parameters are copied here.
        AVStream* stream = avformat_new_stream(format_, nullptr);
        if (!stream || avcodec_parameters_from_context(stream->codecpar, codec) < 0) {
            why = "the muxer refuses a stream";
            return nullptr;
        }
        // A wish only: writing the header may choose another time base, which is why Encode
        // rescales.
        stream->time_base = codec->time_base;
        return stream;
    }

    AVFormatContext* format() { return format_; }
    // Moves the bytes out, so it is meant for one call after the final flush.
    std::vector<uint8_t> Take() { return std::move(file_.bytes); }

private:
    AVFormatContext* format_ = nullptr;
    MemoryFile file_;
};

// One track: its encoder, its stream and the frame it fills.
struct Track {
    CodecPtr codec;
    AVStream* stream = nullptr;
    // EncodeWmv creates both tracks even when one is unused; that one holds just an empty frame
    // without a buffer.
    FramePtr frame{av_frame_alloc()};
    // Counted in samples by FeedAudio; video uses its picture index instead.
    int64_t next_pts = 0;
};

// Opens an encoder by name with the fixed bit-exact flags; the caller has set its parameters.
bool OpenEncoder(Track& track, std::string& why) {
    // Added to the flags so that the quantiser flag StartVideo set before survives.
    track.codec->flags |= AV_CODEC_FLAG_BITEXACT;
    const int status = avcodec_open2(track.codec.get(), track.codec->codec, nullptr);
    if (status < 0) {
        why = std::string("the ") + track.codec->codec->name + " encoder refuses the settings: " + ErrorText(status);
        return false;
    }
    return true;
}

// Makes an encoder context for a codec FFmpeg may lack.
bool MakeEncoder(Track& track, AVCodecID id, std::string& why) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) {
        why = std::string("FFmpeg has no ") + avcodec_get_name(id) + " encoder";
        return false;
    }
    track.codec.reset(avcodec_alloc_context3(codec));
    return track.codec != nullptr;
}

// The video encoder works on even sides (the file states the true ones, the decoder crops).
uint32_t EvenUp(uint32_t side) { return (side + 1) & ~1u; }

bool StartVideo(const WmvVideo& video, Track& track, std::string& why) {
    if (!MakeEncoder(track, AV_CODEC_ID_WMV2, why)) return false;
    AVCodecContext& c = *track.codec;
    // A 321x241 picture is encoded as 322x242; FillPicture fills the extra column and row.
    c.width = static_cast<int>(EvenUp(video.width));
    c.height = static_cast<int>(EvenUp(video.height));
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one picture, so a picture's index is its timestamp.
    c.time_base = AVRational{1, static_cast<int>(video.fps)};
    c.framerate = AVRational{static_cast<int>(video.fps), 1};
    // Asks for a key frame about once a second.
    c.gop_size = static_cast<int>(video.fps);
    c.max_b_frames = 0;
    // Selects a fixed quantiser instead of a bit rate. FFmpeg takes the quality in lambda units,
    // hence the FF_QP2LAMBDA factor.
    c.flags |= AV_CODEC_FLAG_QSCALE;
    c.global_quality = FF_QP2LAMBDA * kVideoQuantiser;
    // A single thread keeps the output independent of how work would be divided among threads.
    c.thread_count = 1;
    if (!OpenEncoder(track, why)) return false;
    AVFrame& f = *track.frame;
    f.format = c.pix_fmt;
    f.width = c.width;
    f.height = c.height;
    // The buffer is sized from the format and sides, so these must be set first.
    if (av_frame_get_buffer(&f, 0) < 0) {
        why = "no memory for a picture";
        return false;
    }
    return true;
}

bool StartAudio(Track& track, std::string& why) {
    if (!MakeEncoder(track, AV_CODEC_ID_WMAV2, why)) return false;
    AVCodecContext& c = *track.codec;
    c.sample_rate = static_cast<int>(kWmvAudioRate);
    av_channel_layout_default(&c.ch_layout, kWmvAudioChannels);
    // Planar floats: FeedAudio writes each channel to a plane of its own.
    c.sample_fmt = AV_SAMPLE_FMT_FLTP;
    c.bit_rate = kAudioBitRate;
    c.time_base = AVRational{1, static_cast<int>(kWmvAudioRate)};
    c.thread_count = 1;
    if (!OpenEncoder(track, why)) return false;
    AVFrame& f = *track.frame;
    f.format = c.sample_fmt;
    // The encoder decides its frame size while opening, so this cannot be read earlier.
    f.nb_samples = c.frame_size;
    f.sample_rate = c.sample_rate;
    if (av_channel_layout_copy(&f.ch_layout, &c.ch_layout) < 0 || av_frame_get_buffer(&f, 0) < 0) {
        why = "no memory for sound";
        return false;
    }
    return true;
}

// Sends a frame (null: the end) and writes every packet the encoder gives back.
bool Encode(Muxer& muxer, Track& track, const AVFrame* frame, std::string& why) {
    int status = avcodec_send_frame(track.codec.get(), frame);
    PacketPtr packet(av_packet_alloc());
    while (status >= 0) {
        status = avcodec_receive_packet(track.codec.get(), packet.get());
        // One frame may yield no packet or several. EAGAIN means the encoder wants more input, and
        // EOF that it is drained after the null frame; both end the call successfully.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
        if (status < 0) break;
        // Converts encoder ticks to the stream's. With a millisecond stream, picture 5 at 25 fps
        // gets timestamp 200.
        av_packet_rescale_ts(packet.get(), track.codec->time_base, track.stream->time_base);
        packet->stream_index = track.stream->index;
        // Takes over the packet's data and leaves the packet blank, so the next round can reuse
        // it.
        status = av_interleaved_write_frame(muxer.format(), packet.get());
    }
    why = std::string("encoding ") + track.codec->codec->name + " failed: " + ErrorText(status);
    return false;
}

// Paints frame `index` and copies the picture into the encoder's frame, the padding column and
// row repeating the last ones.
void FillPicture(const WmvVideo& video, uint32_t index, Picture& picture, AVFrame& frame) {
    // The same Picture is passed for every index, so the painter starts from what the previous
    // call left there.
    video.draw(index, picture);
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame
    // its own before it is overwritten.
    av_frame_make_writable(&frame);
    const struct {
        const std::vector<uint8_t>& plane;
        uint32_t width, height;
        int slot;
    } planes[] = {{picture.y, picture.width, picture.height, 0},
                  {picture.u, picture.ChromaWidth(), picture.ChromaHeight(), 1},
                  {picture.v, picture.ChromaWidth(), picture.ChromaHeight(), 2}};
    for (const auto& p : planes) {
        const int shift = p.slot == 0 ? 0 : 1;
        // Chroma planes have half the sides, rounded up: a 322x242 frame has 161x121 of them.
        const uint32_t rows = static_cast<uint32_t>(AV_CEIL_RSHIFT(frame.height, shift));
        const uint32_t columns = static_cast<uint32_t>(AV_CEIL_RSHIFT(frame.width, shift));
        for (uint32_t row = 0; row < rows; ++row) {
            // Clamping repeats the last source row: with 241 rows in a frame of 242, row 241 reads
            // row 240.
            const uint8_t* from = p.plane.data() + std::min(row, p.height - 1) * p.width;
            // Rows are linesize bytes apart, which may exceed the visible width.
            uint8_t* to = frame.data[p.slot] + row * frame.linesize[p.slot];
            std::memcpy(to, from, p.width);
            // Empty when the widths agree; otherwise the last pixel is repeated to the right.
            std::fill(to + p.width, to + columns, from[p.width - 1]);
        }
    }
}

// Hands the sound over in encoder frames; the last one is padded with silence.
bool FeedAudio(Muxer& muxer, Track& track, const Pcm& pcm, std::string& why) {
    AVFrame& f = *track.frame;
    const uint32_t frames = pcm.Frames();
    // With 2048 samples a frame, 5000 samples take three frames, the last with 904 real samples
    // and 1144 zeros.
    for (uint32_t at = 0; at < frames; at += static_cast<uint32_t>(f.nb_samples)) {
        av_frame_make_writable(&f);
        for (int c = 0; c < kWmvAudioChannels; ++c) {
            auto* out = reinterpret_cast<float*>(f.data[c]);
            // A channel the source lacks repeats its last one, so mono sound goes to every plane.
            for (uint32_t i = 0; i < static_cast<uint32_t>(f.nb_samples); ++i)
                out[i] =
                    at + i < frames ? pcm.samples[(at + i) * pcm.channels + std::min<int>(c, pcm.channels - 1)] : 0.0f;
        }
        f.pts = track.next_pts;
        track.next_pts += f.nb_samples;
        if (!Encode(muxer, track, &f, why)) return false;
    }
    // The null frame drains samples the encoder still holds; without it the end would be lost.
    return Encode(muxer, track, nullptr, why);
}

bool FeedVideo(Muxer& muxer, Track& track, const WmvVideo& video, std::string& why) {
    Picture picture;
    picture.width = video.width;
    picture.height = video.height;
    // Luma 16 and chroma 128 are black in limited-range YUV, so the first call to the painter
    // starts from black.
    picture.y.assign(size_t{video.width} * video.height, 16);
    picture.u.assign(size_t{picture.ChromaWidth()} * picture.ChromaHeight(), 128);
    picture.v = picture.u;
    for (uint32_t index = 0; index < video.frames; ++index) {
        FillPicture(video, index, picture, *track.frame);
        track.frame->pts = index;
        if (!Encode(muxer, track, track.frame.get(), why)) return false;
    }
    return Encode(muxer, track, nullptr, why);
}

// Reports the first rule broken and leaves why alone on success. Later code leans on these ranges:
// FillPicture subtracts 1 from the sides, and FeedAudio from the channel count.
bool CheckTracks(const WmvVideo* video, const Pcm* audio, std::string& why) {
    if (!video && !audio) {
        why = "a Windows Media file needs a track";
    } else if (video && (video->width < kMinSide || video->width > kMaxSide || video->height < kMinSide ||
                         video->height > kMaxSide)) {
        why = "video size " + std::to_string(video->width) + "x" + std::to_string(video->height) + " outside 2..4096";
    } else if (video && (video->fps < 1 || video->fps > kMaxFps || video->frames == 0 || !video->draw)) {
        why = "the video needs 1..120 fps, frames and a painter";
    } else if (audio &&
               (audio->rate != kWmvAudioRate || audio->channels < 1 || audio->channels > 2 || audio->Frames() == 0)) {
        why = "the sound must be 44100 Hz, 1 or 2 channels, not empty";
    } else {
        return true;
    }
    return false;
}

}  // namespace

// The output vector is assigned only at the end, so a failure leaves it as it was.
bool EncodeWmv(const WmvVideo* video, const Pcm* audio, std::vector<uint8_t>& file, std::string& why) {
    if (!CheckTracks(video, audio, why)) return false;
    Muxer muxer;
    if (!muxer.Start(why)) return false;
    // Declared after the muxer, so the encoders are freed before it; the stream pointers own
    // nothing.
    Track picture, sound;
    if (video && (!StartVideo(*video, picture, why) || !(picture.stream = muxer.AddStream(picture.codec.get(), why))))
        return false;
    if (audio && (!StartAudio(sound, why) || !(sound.stream = muxer.AddStream(sound.codec.get(), why)))) return false;
    // The file states the true picture size; the encoder's is rounded up to even.
    if (video) {
        // Must come after AddStream, which copied the even sides, and before the header is
        // written.
        picture.stream->codecpar->width = static_cast<int>(video->width);
        picture.stream->codecpar->height = static_cast<int>(video->height);
    }
    // Fixes the streams and their time bases, so both tracks must be added by now.
    int status = avformat_write_header(muxer.format(), nullptr);
    if (status < 0) {
        why = "the ASF muxer refuses the header: " + ErrorText(status);
        return false;
    }
    // All sound is encoded before the first picture, so ordering the two by time is left to the
    // interleaving write in Encode.
    if (audio && !FeedAudio(muxer, sound, *audio, why)) return false;
    if (video && !FeedVideo(muxer, picture, *video, why)) return false;
    // Writes out packets still queued for interleaving and completes the file, so both encoders
    // must be drained first.
    status = av_write_trailer(muxer.format());
    if (status < 0) {
        why = "the ASF muxer could not finish: " + ErrorText(status);
        return false;
    }
    // Bytes still in the I/O buffer reach the MemoryFile only through a flush, so this comes
    // before Take.
    avio_flush(muxer.format()->pb);
    file = muxer.Take();
    return true;
}

}  // namespace application::mediagen
