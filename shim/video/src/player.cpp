// The player: opens the media and its sound voice, runs the `vid-decode` thread, and answers the
// render thread from what that thread decoded: state, position, events, volume and the current
// frame.
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "vid/test.h"
#include "video_local.h"

namespace vid {

namespace detail {
namespace {

// The voice holds twice the sound decoded ahead.
constexpr double kVoiceSeconds = 2.0 * kAudioAheadSeconds;
// Timestamps closer than this are the same instant.
constexpr double kTimeEpsilon = 0.0005;
// The most vid::test::advance waits for the decoder to catch up with the position.
constexpr auto kAdvanceWait = std::chrono::seconds(5);

// The linear gain of a volume in hundredths of a decibel; the lowest is silence.
float Gain(int32_t centi_db) { return centi_db <= volume_min ? 0.0f : std::pow(10.0f, centi_db / 2000.0f); }

class PlayerImpl final : public Player {
public:
    explicit PlayerImpl(Clock clock) : shared_(clock) {}

    // Opens the media, then the sound voice (the video plays silent without one), then starts
    // the decode thread, which prerolls the first frame.
    Result Start(const char* path, const OpenOptions& options) {
        if (const Result opened = OpenMedia(path, options.audio, media_); opened != Result::ok) return opened;
        if (media_.audio) OpenVoice();
        shared_.audio_fed = voice_ == nullptr;
        thread_ = std::thread([this] { DecodeLoop(media_, shared_, voice_); });
        pthread_setname_np(thread_.native_handle(), "vid-decode");
        return Result::ok;
    }

    Info info() override { return media_.info; }

    Result run() override { return Change(State::running); }
    Result pause() override { return Change(State::paused); }
    Result stop() override { return Change(State::stopped); }

    Result state(State* out) override {
        if (!out) return Result::bad_param;
        std::lock_guard lock(shared_.mutex);
        *out = state_;
        return shared_.prerolling ? Result::pending : Result::ok;
    }

    // Drops what was decoded ahead and tells the decode thread where to go; the frame shown
    // stays until the first one after the seek is decoded.
    Result set_position(double seconds) override {
        if (!std::isfinite(seconds) || seconds < 0.0) return Result::bad_param;
        std::lock_guard lock(shared_.mutex);
        ++shared_.generation;
        shared_.seek_requested = true;
        shared_.seek_to = seconds;
        for (Frame& frame : shared_.frames) shared_.spare.push_back(std::move(frame.planes));
        shared_.frames.clear();
        shared_.prerolling = true;
        shared_.ended = false;
        shared_.audio_fed = voice_ == nullptr;
        shared_.clock.Unlimit();
        shared_.clock.Seek(seconds);
        take_next_ = true;
        complete_given_ = false;
        shared_.wake.notify_all();
        return Result::ok;
    }

    double position() override {
        std::lock_guard lock(shared_.mutex);
        Refresh();
        return shared_.clock.Now();
    }

    Result next_event(Event* out) override {
        if (!out) return Result::bad_param;
        std::lock_guard lock(shared_.mutex);
        Refresh();
        if (!complete_given_ && CompleteDue()) {
            shared_.events.push_back(Event{EventType::complete, 0});
            complete_given_ = true;
        }
        if (shared_.events.empty()) return Result::empty;
        *out = shared_.events.front();
        shared_.events.pop_front();
        return Result::ok;
    }

    Result set_volume(int32_t centi_db) override {
        volume_ = std::clamp(centi_db, volume_min, volume_max);
        if (voice_) voice_->set_gain(Gain(volume_));
        return Result::ok;
    }

    int32_t volume() override { return volume_; }

    size_t frame_bytes() override {
        std::lock_guard lock(shared_.mutex);
        return has_current_ || !shared_.frames.empty() ? media_.FrameBytes() : 0;
    }

    // The shown frame changes only on the caller's thread, so it is copied outside the lock.
    Result copy_frame(void* dst, size_t capacity, FrameStamp* stamp) override {
        if (!dst) return Result::bad_param;
        {
            std::lock_guard lock(shared_.mutex);
            Refresh();
        }
        if (!has_current_) return Result::no_frame;
        if (capacity < current_.planes.size()) return Result::too_small;
        std::memcpy(dst, current_.planes.data(), current_.planes.size());
        if (stamp) *stamp = FrameStamp{current_.pts, serial_};
        return Result::ok;
    }

    void close() override {
        {
            std::lock_guard lock(shared_.mutex);
            shared_.quit = true;
            shared_.wake.notify_all();
        }
        if (thread_.joinable()) thread_.join();
        if (voice_) voice_->close();
        delete this;
    }

    // Moves a manual clock on, then waits (bounded) until the decoder has caught up with it.
    void Advance(double seconds) {
        std::unique_lock lock(shared_.mutex);
        shared_.clock.Advance(seconds);
        shared_.wake.wait_for(lock, kAdvanceWait, [&] {
            Refresh();
            return shared_.ended || shared_.quit ||
                   (!shared_.prerolling && !shared_.frames.empty() &&
                    shared_.frames.back().pts > shared_.clock.Now() + kTimeEpsilon);
        });
    }

private:
    void OpenVoice() {
        const auto rate = static_cast<uint32_t>(media_.audio->sample_rate);
        const auto channels = static_cast<uint32_t>(std::min(media_.audio->ch_layout.nb_channels, 2));
        const auto capacity = static_cast<uint32_t>(rate * kVoiceSeconds);
        const snd::Result opened = snd::open_stream_voice(rate, channels, capacity, &voice_);
        if (opened != snd::Result::ok) {
            voice_ = nullptr;
            avcodec_free_context(&media_.audio);
            Log(log_info, media_.path + ": plays silent (sound: " + snd::result_name(opened) + ")");
            return;
        }
        voice_->pause(true);
        voice_->set_gain(Gain(volume_));
        shared_.clock.AttachVoice(voice_, rate);
    }

    // run, pause and stop: the clock and the voice follow.
    Result Change(State next) {
        std::lock_guard lock(shared_.mutex);
        if (shared_.fatal) return Result::closed;
        state_ = next;
        if (next == State::running) {
            shared_.clock.Run();
        } else {
            shared_.clock.Hold();
        }
        if (voice_) voice_->pause(next != State::running);
        return Result::ok;
    }

    // Under the lock: the clock leaves a drained voice, and frames whose time has come are
    // presented (the first one after an open or a seek at once); older frames are dropped.
    void Refresh() {
        if (voice_ && shared_.audio_fed && voice_->queued() == 0) shared_.clock.AudioDrained();
        const double now = shared_.clock.Now();
        bool presented = false;
        while (!shared_.frames.empty() && (take_next_ || shared_.frames.front().pts <= now + kTimeEpsilon)) {
            if (has_current_) shared_.spare.push_back(std::move(current_.planes));
            current_ = std::move(shared_.frames.front());
            shared_.frames.pop_front();
            has_current_ = true;
            take_next_ = false;
            ++serial_;
            presented = true;
        }
        if (presented) shared_.wake.notify_all();
    }

    // Under the lock: the last frame was presented and the sound drained.
    bool CompleteDue() const {
        return shared_.ended && shared_.frames.empty() && shared_.clock.Now() >= shared_.end - kTimeEpsilon &&
               shared_.audio_fed && (!voice_ || voice_->queued() == 0);
    }

    Media media_;
    Shared shared_;
    snd::StreamVoice* voice_ = nullptr;
    std::thread thread_;
    State state_ = State::stopped;
    std::atomic<int32_t> volume_{volume_max};
    // The frame shown: changed under the lock, only on the caller's thread.
    Frame current_;
    bool has_current_ = false;
    bool take_next_ = true;
    uint64_t serial_ = 0;
    bool complete_given_ = false;
};

}  // namespace
}  // namespace detail

Result open(const char* utf8_path, const OpenOptions& options, Player** player) {
    if (!utf8_path || !player) return Result::bad_param;
    *player = nullptr;
    auto* opened = new detail::PlayerImpl(options.clock);
    const Result result = opened->Start(utf8_path, options);
    if (result != Result::ok) {
        delete opened;
        return result;
    }
    *player = opened;
    return Result::ok;
}

void test::advance(Player* player, double seconds) {
    if (player) static_cast<detail::PlayerImpl*>(player)->Advance(seconds);
}

}  // namespace vid
