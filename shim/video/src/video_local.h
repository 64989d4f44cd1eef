// The video stand-in's insides shared by its files: diagnostics and seeded faults, the play clock,
// the opened media (FFmpeg's demuxer and decoders), the state a player shares with its
// `vid-decode` thread, and the decode loop.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "snd/pcm.h"
#include "vid/vid.h"

namespace vid::detail {

// --- Diagnostics and seeded faults (base.cpp) --------------------------------------------------

void Log(int level, const std::string& line);
// Logs a message about a file once per file and message.
void LogOnce(const std::string& path, const std::string& line);
// Routes FFmpeg's warnings and errors to the log (once per process).
void RouteFfmpegLog();
// FFmpeg's text for an error code.
std::string ErrorText(int code);

struct Faults {
    bool open = false;           // every open answers bad_file
    uint64_t decode_packet = 0;  // the n-th video packet (from 1) is bad; 0: none
};
Faults CurrentFaults();

// --- The play clock (clock.cpp) ----------------------------------------------------------------

// A player's position in seconds: moved by vid::test::advance (manual), or by the sound voice's
// frames played while the voice has sound to play, else by the steady clock (automatic). It
// holds while paused or stopped and stops at the limit. Used under the player's lock.
class PlayClock {
public:
    explicit PlayClock(Clock kind) : kind_(kind) {}

    // The voice whose frames played drive an automatic clock.
    void AttachVoice(snd::StreamVoice* voice, uint32_t rate);
    void Run();
    void Hold();
    // Jumps to `seconds`; an automatic clock with a voice follows the voice again.
    void Seek(double seconds);
    // The voice was flushed after a seek: its frames played count from the seek position.
    void RebaseAudio();
    // The voice has played all the sound there is: the steady clock carries on from here.
    void AudioDrained();
    void Advance(double seconds);
    void Limit(double end) { limit_ = end; }
    void Unlimit() { limit_ = std::numeric_limits<double>::infinity(); }
    double Now() const;
    bool running() const { return running_; }

private:
    double Unlimited() const;

    Clock kind_;
    bool running_ = false;
    double base_ = 0.0;       // the position when the clock last started, held or jumped
    double seek_base_ = 0.0;  // the last seek's position
    std::chrono::steady_clock::time_point started_{};
    snd::StreamVoice* voice_ = nullptr;
    uint32_t rate_ = 0;
    uint64_t played_base_ = 0;
    bool on_audio_ = false;
    double limit_ = std::numeric_limits<double>::infinity();
};

// --- The opened media (decode.cpp) -------------------------------------------------------------

// The stream an opened player decodes, with what open found out about it.
struct Media {
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;  // null without sound, or when it is not played
    int video_index = -1;
    int audio_index = -1;
    uint32_t width = 0;  // even, cropped
    uint32_t height = 0;
    uint64_t stated_size = 0;  // the file size its header states; 0 when unknown
    Info info;

    Media() = default;
    Media(const Media&) = delete;
    Media& operator=(const Media&) = delete;
    ~Media();

    size_t FrameBytes() const { return size_t{width} * height * 3 / 2; }
};

// Opens the file and its decoders (the sound's only when `audio`), probing at most 1 MiB.
Result OpenMedia(const char* path, bool audio, Media& media);

// --- What a player shares with its decode thread -----------------------------------------------

// A decoded picture packed Y, V, U with unpadded rows, and its time. Packing on the decode thread
// lets the decoder reuse its own (cache-warm) pictures.
struct Frame {
    double pts = 0.0;
    std::vector<uint8_t> planes;
};

// Frames decoded ahead of the position, and the sound ahead in the voice.
inline constexpr size_t kFramesAhead = 3;
inline constexpr double kAudioAheadSeconds = 1.0;
// Bad video packets in a row that end playback.
inline constexpr uint32_t kFatalBadPackets = 10;

// Under `mutex`; `wake` tells either side something changed.
struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    PlayClock clock;
    std::deque<Frame> frames;                 // decoded, not yet presented, oldest first
    std::vector<std::vector<uint8_t>> spare;  // the planes of presented frames, for reuse
    uint64_t generation = 0;                  // counts seeks: a frame decoded for an older one is dropped
    bool seek_requested = false;
    double seek_to = 0.0;
    bool prerolling = true;  // no frame yet since the open or the last seek
    bool ended = false;      // the decoder has given every frame (end of file or fatal error)
    bool fatal = false;
    bool audio_fed = false;  // every sound frame went into the voice
    double end = 0.0;        // once ended: where the last frame and the sound end
    std::deque<Event> events;
    bool quit = false;

    explicit Shared(Clock kind) : clock(kind) {}
};

// The `vid-decode` thread's work: reads and decodes ahead of the position until told to quit.
void DecodeLoop(Media& media, Shared& shared, snd::StreamVoice* voice);

}  // namespace vid::detail
