// The play clock: a player's position from the test's steps, the sound voice's frames played or
// the steady clock.
#include "video_local.h"

#include <algorithm>

namespace vid::detail {

namespace {
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

// Binds the voice; an automatic clock then follows it.
void PlayClock::AttachVoice(snd::StreamVoice* voice, uint32_t rate) {
    voice_ = voice;
    rate_ = rate;
    on_audio_ = voice && kind_ == Clock::automatic;
    played_base_ = voice ? voice->frames_played() : 0;
}

void PlayClock::Run() {
    if (running_) return;
    base_ = Unlimited();
    started_ = std::chrono::steady_clock::now();
    if (voice_) played_base_ = voice_->frames_played();
    running_ = true;
}

void PlayClock::Hold() {
    base_ = Unlimited();
    running_ = false;
}

void PlayClock::Seek(double seconds) {
    base_ = seek_base_ = seconds;
    started_ = std::chrono::steady_clock::now();
    on_audio_ = voice_ && kind_ == Clock::automatic;
    if (voice_) played_base_ = voice_->frames_played();
}

void PlayClock::RebaseAudio() {
    if (!on_audio_) return;
    base_ = seek_base_;
    played_base_ = voice_->frames_played();
}

void PlayClock::AudioDrained() {
    if (!on_audio_) return;
    base_ = Unlimited();
    started_ = std::chrono::steady_clock::now();
    on_audio_ = false;
}

void PlayClock::Advance(double seconds) {
    if (kind_ == Clock::manual && running_ && seconds > 0.0) base_ = std::min(base_ + seconds, limit_);
}

double PlayClock::Now() const { return std::min(Unlimited(), limit_); }

// The position before the limit applies.
double PlayClock::Unlimited() const {
    if (kind_ == Clock::manual || !running_) return base_;
    if (on_audio_) return base_ + static_cast<double>(voice_->frames_played() - played_base_) / rate_;
    return base_ + SecondsSince(started_);
}

}  // namespace vid::detail
