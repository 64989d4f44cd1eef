// Voice capture and the voice frame. The input (a test's source, the voice source file, or SDL's
// capture device) is brought through the silence gate whenever the program asks for a frame: the
// gate judges 20 ms blocks and lets through what is loud enough, and the 300 ms after it, as
// mu-law codes; a frame then takes up to kVoiceFrameSamplesMax of them. A voice source file is
// read whole at the start and its samples fall due at its own pace on the client's clock.
#include "voice.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <utility>

#include "mulaw.h"
#include "shim/online/client.h"

namespace shim::online {
namespace {

// ---- The voice source file's layout -----------------------------------------------------------

// "RIFF", the size of what follows, "WAVE"; then chunks of an id, a size and a body, each body
// padded to an even length.
constexpr size_t kRiffHeaderBytes = 12;
constexpr size_t kRiffSizeAt = 4;
constexpr size_t kWaveIdAt = 8;
constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kChunkIdBytes = 4;
// Where a frame's sample count sits.
constexpr size_t kFrameCountAt = 2;
// The format chunk: tag, channels, sample rate, bytes a second, block size, bits a sample.
constexpr size_t kFormatBytesMin = 16;
constexpr size_t kFormatChannelsAt = 2;
constexpr size_t kFormatRateAt = 4;
constexpr size_t kFormatBlockAt = 12;
constexpr size_t kFormatBitsAt = 14;
constexpr uint32_t kPcmFormatTag = 1;
constexpr uint32_t kVoiceChannels = 1;
constexpr uint32_t kVoiceSampleBits = 16;
constexpr uint32_t kVoiceSampleBytes = kVoiceSampleBits / 8;

// Full scale, the reference of the gate's level.
constexpr double kFullScale = 32768.0;
// The mean square a block needs to open the gate.
const double kGateOpenPower = std::pow(kFullScale * std::pow(10.0, kGateOpenDbfs / 20.0), 2.0);

uint16_t Le16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t Le32(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

bool IdIs(std::span<const uint8_t> bytes, size_t at, const char* id) {
    return std::memcmp(bytes.data() + at, id, kChunkIdBytes) == 0;
}

// A chunk id as a message shows it: bytes outside printable ASCII become '?'.
std::string IdText(std::span<const uint8_t> bytes, size_t at) {
    std::string text;
    for (size_t i = 0; i < kChunkIdBytes; ++i) {
        const uint8_t byte = bytes[at + i];
        text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
    }
    return text;
}

struct ChunkPlace {
    bool found = false;
    size_t at = 0;  // where its body starts
    size_t size = 0;
};

// Finds the format and data chunks (the first of each), skipping any others; every size is
// checked against the bytes there are.
bool FindChunks(std::span<const uint8_t> bytes, ChunkPlace* format, ChunkPlace* data, std::string* why) {
    if (bytes.size() < kRiffHeaderBytes || !IdIs(bytes, 0, "RIFF") || !IdIs(bytes, kWaveIdAt, "WAVE")) {
        *why = "is not a RIFF WAVE file";
        return false;
    }
    const uint64_t end = uint64_t{kChunkHeaderBytes} + Le32(bytes, kRiffSizeAt);
    if (end > bytes.size()) {
        *why = "is truncated (its header counts " + std::to_string(end) + " bytes, the file has " +
               std::to_string(bytes.size()) + ")";
        return false;
    }
    for (size_t at = kRiffHeaderBytes; at + kChunkHeaderBytes <= end;) {
        const size_t body = at + kChunkHeaderBytes;
        const size_t size = Le32(bytes, at + kChunkIdBytes);
        if (size > end - body) {
            *why = "is truncated (its '" + IdText(bytes, at) + "' chunk runs past the end)";
            return false;
        }
        ChunkPlace* place = IdIs(bytes, at, "fmt ") ? format : IdIs(bytes, at, "data") ? data : nullptr;
        if (place && !place->found) *place = {true, body, size};
        at = body + size + (size & 1);
    }
    return true;
}

// The format must be what voice runs at; the first field that differs is named.
bool CheckFormat(std::span<const uint8_t> bytes, const ChunkPlace& format, std::string* why) {
    if (!format.found || format.size < kFormatBytesMin) {
        *why = format.found ? "has a short 'fmt ' chunk" : "has no 'fmt ' chunk";
        return false;
    }
    const size_t at = format.at;
    struct Field {
        const char* name;
        uint32_t value;
        uint32_t wanted;
    };
    const std::array<Field, 5> fields{{
        {"format tag (1 is PCM)", Le16(bytes, at), kPcmFormatTag},
        {"channel count", Le16(bytes, at + kFormatChannelsAt), kVoiceChannels},
        {"sample rate", Le32(bytes, at + kFormatRateAt), kVoiceSampleRate},
        {"bits per sample", Le16(bytes, at + kFormatBitsAt), kVoiceSampleBits},
        {"block size", Le16(bytes, at + kFormatBlockAt), kVoiceChannels * kVoiceSampleBytes},
    }};
    for (const Field& field : fields) {
        if (field.value == field.wanted) continue;
        *why = std::string("has ") + field.name + " " + std::to_string(field.value) + ", not " +
               std::to_string(field.wanted);
        return false;
    }
    return true;
}

bool ParseVoiceFile(std::span<const uint8_t> bytes, std::vector<int16_t>* samples, std::string* why) {
    ChunkPlace format, data;
    if (!FindChunks(bytes, &format, &data, why) || !CheckFormat(bytes, format, why)) return false;
    if (!data.found) {
        *why = "has no 'data' chunk";
        return false;
    }
    if (data.size % kVoiceSampleBytes != 0) {
        *why = "ends in the middle of a sample";
        return false;
    }
    samples->resize(data.size / kVoiceSampleBytes);
    for (size_t i = 0; i < samples->size(); ++i)
        (*samples)[i] = static_cast<int16_t>(Le16(bytes, data.at + i * kVoiceSampleBytes));
    return true;
}

// SDL's capture thread: the samples go to the ring, and nothing else happens there.
void Captured(void* ring, Uint8* stream, int length) {
    static_cast<VoiceCapture::Ring*>(ring)->push(stream, static_cast<size_t>(length) / kVoiceSampleBytes);
}

// The sample count of a well-formed frame; 0 for anything else.
size_t FrameSamples(std::span<const std::byte> frame) {
    if (frame.size() < kVoiceFrameHeaderBytes) return 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data());
    if (bytes[0] != kVoiceFrameVersion || bytes[1] != 0) return 0;
    const size_t count = Le16({bytes, frame.size()}, kFrameCountAt);
    if (count == 0 || count > kVoiceFrameSamplesMax || frame.size() != kVoiceFrameHeaderBytes + count) return 0;
    return count;
}

}  // namespace

// ---- The voice source file ----------------------------------------------------------------------

bool read_voice_file(const std::filesystem::path& path, std::vector<int16_t>* samples, std::string* why) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        *why = "cannot be read (" + error.message() + ")";
        return false;
    }
    if (size > kVoiceFileBytesMax) {
        *why = "is larger than " + std::to_string(kVoiceFileBytesMax >> 20) + " MiB";
        return false;
    }
    std::vector<uint8_t> bytes(size);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (!in) {
        *why = "cannot be read";
        return false;
    }
    return ParseVoiceFile(bytes, samples, why);
}

// ---- The device's ring --------------------------------------------------------------------------

void VoiceCapture::Ring::reset(size_t capacity) {
    std::lock_guard lock(mutex_);
    samples_.assign(capacity, 0);
    first_ = count_ = 0;
}

void VoiceCapture::Ring::push(const uint8_t* bytes, size_t samples) {
    std::lock_guard lock(mutex_);
    const size_t capacity = samples_.size();
    if (capacity == 0) return;
    for (size_t i = 0; i < samples; ++i) {
        int16_t sample = 0;
        std::memcpy(&sample, bytes + i * kVoiceSampleBytes, kVoiceSampleBytes);
        if (count_ == capacity) {
            samples_[first_] = sample;
            first_ = (first_ + 1) % capacity;
        } else {
            samples_[(first_ + count_) % capacity] = sample;
            ++count_;
        }
    }
}

void VoiceCapture::Ring::drain(std::vector<int16_t>* out) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < count_; ++i) out->push_back(samples_[(first_ + i) % samples_.size()]);
    first_ = count_ = 0;
}

// ---- Starting and stopping ----------------------------------------------------------------------

VoiceCapture::~VoiceCapture() { stop(); }

void VoiceCapture::set_file(std::filesystem::path file) {
    std::lock_guard lock(mutex_);
    file_ = std::move(file);
}

bool VoiceCapture::set_source(Source source, uint64_t now_ms, std::string* warning) {
    std::lock_guard lock(mutex_);
    const bool recording = input_ != Input::none;
    close();
    source_ = std::move(source);
    return !recording || open(now_ms, warning);
}

bool VoiceCapture::start(uint64_t now_ms, std::string* warning) {
    std::lock_guard lock(mutex_);
    return input_ != Input::none || open(now_ms, warning);
}

void VoiceCapture::stop() {
    std::lock_guard lock(mutex_);
    close();
}

bool VoiceCapture::open(uint64_t now_ms, std::string* warning) {
    std::string why;
    if (source_) {
        input_ = Input::source;
    } else if (!file_.empty()) {
        if (!read_voice_file(file_, &fileSamples_, &why)) {
            *warning = "the voice source " + file_.string() + " " + why + "; voice capture is off";
            fileSamples_ = {};
            return false;
        }
        fileStartMs_ = now_ms;
        input_ = Input::file;
    } else {
        if (!open_device(&why)) {
            *warning = "no voice capture device (" + why + "); voice capture is off";
            return false;
        }
        input_ = Input::device;
    }
    block_.reserve(kGateBlockSamples);
    return true;
}

// SDL counts its audio starts, so the sound output's own does not mind this one.
bool VoiceCapture::open_device(std::string* why) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *why = SDL_GetError();
        return false;
    }
    ring_.reset(kVoiceBufferSamples);
    SDL_AudioSpec wanted{}, got{};
    wanted.freq = static_cast<int>(kVoiceSampleRate);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = kVoiceChannels;
    wanted.samples = kCaptureCallbackSamples;
    wanted.callback = Captured;
    wanted.userdata = &ring_;
    device_ = SDL_OpenAudioDevice(nullptr, SDL_TRUE, &wanted, &got, 0);
    if (device_ == 0) {
        *why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

// The device first: once it is closed, its thread adds nothing more to the ring.
void VoiceCapture::close() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device_ = 0;
    }
    ring_.reset(0);
    input_ = Input::none;
    fileSamples_ = {};
    filePlayed_ = 0;
    block_.clear();
    holdBlocks_ = 0;
    passed_.clear();
    frame_.clear();
}

// ---- Frames -------------------------------------------------------------------------------------

VoiceStatus VoiceCapture::available(uint64_t now_ms, uint32_t& bytes) {
    std::lock_guard lock(mutex_);
    bytes = 0;
    if (input_ == Input::none) return VoiceStatus::not_recording;
    pull(now_ms);
    if (frame_.empty()) return VoiceStatus::no_data;
    bytes = static_cast<uint32_t>(frame_.size());
    return VoiceStatus::ok;
}

// A frame too big for the caller's buffer stays for the next call.
VoiceStatus VoiceCapture::take(uint64_t now_ms, std::span<std::byte> frame, uint32_t& written) {
    std::lock_guard lock(mutex_);
    written = 0;
    if (input_ == Input::none) return VoiceStatus::not_recording;
    pull(now_ms);
    if (frame_.empty()) return VoiceStatus::no_data;
    if (frame.size() < frame_.size()) return VoiceStatus::buffer_too_small;
    std::memcpy(frame.data(), frame_.data(), frame_.size());
    written = static_cast<uint32_t>(frame_.size());
    frame_.clear();
    return VoiceStatus::ok;
}

// A source that answers more than it was asked for is held to the count.
void VoiceCapture::pull(uint64_t now_ms) {
    switch (input_) {
        case Input::source: {
            scratch_.resize(kVoiceBufferSamples);
            const size_t given = std::min(source_(scratch_.data(), scratch_.size()), scratch_.size());
            gate({scratch_.data(), given});
            break;
        }
        case Input::file:
            pull_file(now_ms);
            break;
        case Input::device:
            scratch_.clear();
            ring_.drain(&scratch_);
            gate(scratch_);
            break;
        case Input::none:
            return;
    }
    prepare_frame();
}

// The samples due since the start, at the file's rate; after its end, silence. Like the device's
// ring, it keeps no more than kVoiceBufferSamples of what nobody came for.
void VoiceCapture::pull_file(uint64_t now_ms) {
    const uint64_t elapsed_ms = now_ms > fileStartMs_ ? now_ms - fileStartMs_ : 0;
    const uint64_t due = elapsed_ms * kVoiceSampleRate / 1000;
    if (due > filePlayed_ + kVoiceBufferSamples) filePlayed_ = due - kVoiceBufferSamples;
    scratch_.clear();
    for (; filePlayed_ < due; ++filePlayed_)
        scratch_.push_back(filePlayed_ < fileSamples_.size() ? fileSamples_[filePlayed_] : 0);
    gate(scratch_);
}

void VoiceCapture::gate(std::span<const int16_t> samples) {
    for (const int16_t sample : samples) {
        block_.push_back(sample);
        if (block_.size() == kGateBlockSamples) judge_block();
    }
}

// A loud block passes and holds the gate open; a quiet one passes while the hold lasts.
void VoiceCapture::judge_block() {
    double power = 0;
    for (const int16_t sample : block_) power += static_cast<double>(sample) * sample;
    power /= static_cast<double>(block_.size());
    bool passes = true;
    if (power >= kGateOpenPower) {
        holdBlocks_ = kGateHoldBlocks;
    } else if (holdBlocks_ > 0) {
        --holdBlocks_;
    } else {
        passes = false;
    }
    if (passes) {
        for (const int16_t sample : block_) passed_.push_back(mulaw_encode(sample));
        while (passed_.size() > kVoiceBufferSamples) passed_.pop_front();
    }
    block_.clear();
}

// Sets the next frame aside, so that what available measured is what take gives.
void VoiceCapture::prepare_frame() {
    if (!frame_.empty() || passed_.empty()) return;
    const size_t count = std::min(passed_.size(), kVoiceFrameSamplesMax);
    frame_ = {kVoiceFrameVersion, 0, static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)};
    const auto end = passed_.begin() + static_cast<std::ptrdiff_t>(count);
    frame_.insert(frame_.end(), passed_.begin(), end);
    passed_.erase(passed_.begin(), end);
}

// ---- Decoding -----------------------------------------------------------------------------------

VoiceStatus decode_voice(std::span<const std::byte> frame, std::span<std::byte> pcm, uint32_t& written, uint32_t rate) {
    written = 0;
    if (rate != kVoiceSampleRate) return VoiceStatus::unsupported_rate;
    const size_t count = FrameSamples(frame);
    if (count == 0) return VoiceStatus::corrupt;
    if (pcm.size() < count * kVoiceSampleBytes) return VoiceStatus::buffer_too_small;
    for (size_t i = 0; i < count; ++i) {
        const auto sample =
            static_cast<uint16_t>(mulaw_decode(static_cast<uint8_t>(frame[kVoiceFrameHeaderBytes + i])));
        pcm[kVoiceSampleBytes * i] = static_cast<std::byte>(sample & 0xFF);
        pcm[kVoiceSampleBytes * i + 1] = static_cast<std::byte>(sample >> 8);
    }
    written = static_cast<uint32_t>(count * kVoiceSampleBytes);
    return VoiceStatus::ok;
}

}  // namespace shim::online
