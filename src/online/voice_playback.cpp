// The voice playback ring in the sound kit's voice output, and the process's list of playbacks
// that the main loop's end closes.
#include "online/voice_playback.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace application {
namespace {

static_assert(VoicePlayback::kBufferBytes == 3 * VoicePlayback::kBytesPerSecond, "three seconds of voice");

// The volume setting's top step plays at full level; each step below it is 2.5 dB quieter.
constexpr int32_t kVolumeSteps = 20;
constexpr int32_t kVolumeRangeCentiDb = 5000;

constexpr uint16_t kChannels = 1;
constexpr uint16_t kBits = 16;
constexpr snd::PcmFormat kFormat{.rate = VoicePlayback::kSampleRate,
                                 .channels = kChannels,
                                 .bits = kBits,
                                 .block_align = VoicePlayback::kBytesPerSample,
                                 .bytes_per_s = VoicePlayback::kBytesPerSecond};

constexpr std::array<std::byte, VoicePlayback::kSilenceBytes> kSilence{};

// Every playback alive, for Close.
struct Playbacks {
    std::mutex mutex;
    std::vector<VoicePlayback*> list;
};

Playbacks& AllPlaybacks() {
    static Playbacks& playbacks = *new Playbacks;
    return playbacks;
}

}  // namespace

VoicePlayback::VoicePlayback() {
    Playbacks& all = AllPlaybacks();
    std::lock_guard lock(all.mutex);
    all.list.push_back(this);
}

VoicePlayback::~VoicePlayback() {
    {
        Playbacks& all = AllPlaybacks();
        std::lock_guard lock(all.mutex);
        std::erase(all.list, this);
    }
    Release();
}

int32_t VoicePlayback::VolumeFromSetting(int32_t setting) {
    if (setting <= 0) return snd::volume_min;
    return setting * kVolumeRangeCentiDb / kVolumeSteps - kVolumeRangeCentiDb;
}

void VoicePlayback::Close() {
    Playbacks& all = AllPlaybacks();
    std::lock_guard lock(all.mutex);
    for (VoicePlayback* playback : all.list) playback->Release();
}

// ---- Opening and releasing ----------------------------------------------------------------------

snd::Result VoicePlayback::Open(int32_t volumeCentiDb) {
    std::lock_guard lock(mutex_);
    volume_ = volumeCentiDb;
    return OpenLocked();
}

// A fresh ring: the write position at its start, and the play cursor counted as having come round.
snd::Result VoicePlayback::OpenLocked() {
    if (buffer_) return snd::Result::ok;
    snd::VoiceOutput* output = nullptr;
    snd::Result result = snd::open_voice_output(&output);
    if (result != snd::Result::ok) return result;
    result = output->create_buffer(kFormat, kBufferBytes, snd::BufferFlags{.volume_control = true}, &buffer_);
    if (result != snd::Result::ok) {
        buffer_ = nullptr;
        return result;
    }
    buffer_->set_volume(volume_);
    lastPlayCursor_ = 0;
    writePosition_ = 0;
    wrapped_ = true;
    return snd::Result::ok;
}

void VoicePlayback::Release() {
    std::lock_guard lock(mutex_);
    ReleaseLocked();
}

void VoicePlayback::ReleaseLocked() {
    if (!buffer_) return;
    if (buffer_->playing()) buffer_->stop();
    buffer_->release();
    buffer_ = nullptr;
}

// ---- Writing and playing --------------------------------------------------------------------------

void VoicePlayback::Queue(std::span<const std::byte> pcm) {
    std::lock_guard lock(mutex_);
    if (!buffer_ || pcm.empty()) return;
    uint32_t play = 0;
    uint32_t write = 0;
    buffer_->positions(&play, &write);
    const uint32_t at = std::max(writePosition_, write);
    const auto bytes = static_cast<uint32_t>(pcm.size());
    // Voice that would run round into the part being played is dropped: the kit's mix reads there.
    const uint32_t room = (play + kBufferBytes - at) % kBufferBytes;
    if (buffer_->playing() && bytes + kSilenceBytes > room) return;
    writePosition_ = at;
    bool ok = Write(writePosition_, pcm);
    if (writePosition_ + bytes > kBufferBytes) wrapped_ = false;
    writePosition_ = (writePosition_ + bytes) % kBufferBytes;
    ok = ok && Write(writePosition_, kSilence);
    if (ok && !buffer_->playing()) ok = buffer_->play(false) == snd::Result::ok;
    if (ok) return;
    ReleaseLocked();
    OpenLocked();
}

// Copies the bytes in at the offset, round the ring's end when they reach it; a lost buffer is
// restored and locked once more.
bool VoicePlayback::Write(uint32_t offset, std::span<const std::byte> bytes) {
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t bytes1 = 0;
    uint32_t bytes2 = 0;
    const auto size = static_cast<uint32_t>(bytes.size());
    snd::Result result = buffer_->lock(offset, size, &part1, &bytes1, &part2, &bytes2);
    if (result == snd::Result::lost) {
        buffer_->restore();
        result = buffer_->lock(offset, size, &part1, &bytes1, &part2, &bytes2);
    }
    if (result != snd::Result::ok) return false;
    std::memcpy(part1, bytes.data(), bytes1);
    if (part2) std::memcpy(part2, bytes.data() + bytes1, bytes2);
    return buffer_->unlock(part1, bytes1, part2, bytes2) == snd::Result::ok;
}

void VoicePlayback::Update() {
    std::lock_guard lock(mutex_);
    if (!buffer_) return;
    uint32_t play = 0;
    buffer_->positions(&play, nullptr);
    if (lastPlayCursor_ >= play) wrapped_ = true;
    if (wrapped_ && writePosition_ < play) {
        if (buffer_->playing()) buffer_->stop();
        writePosition_ = (writePosition_ + kSilenceBytes) % kBufferBytes;
        buffer_->set_play_position(writePosition_);
    }
    lastPlayCursor_ = play;
}

VoicePlayback::Snapshot VoicePlayback::Look() const {
    std::lock_guard lock(mutex_);
    Snapshot snapshot{.open = buffer_ != nullptr, .writePosition = writePosition_};
    if (buffer_) {
        snapshot.playing = buffer_->playing();
        buffer_->positions(&snapshot.playCursor, nullptr);
    }
    return snapshot;
}

}  // namespace application
