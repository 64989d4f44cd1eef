// Voice: the mu-law codec, the frame decoder's refusals, the silence gate and the frame bound on
// a hub client fed by a test source, the voice source file (played at its pace, or refused), and
// capture with no device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "hub_fixture.h"
#include "mulaw.h"
#include "shim/online/client.h"
#include "voice.h"
#include "wait_until.h"

namespace shim::online::voice_test {
namespace {
namespace fs = std::filesystem;

// What one hub frame of capture holds.
constexpr size_t kFrameSamples = size_t{kVoiceSampleRate} * hub_fixture::kFrameMs / 1000;
// The samples the gate lets through after the last loud block.
constexpr size_t kHoldSamples = size_t{kGateHoldBlocks} * kGateBlockSamples;
// The loudest constant level under the gate's threshold: its RMS is the level itself, and
// 32768 * 10^(-45/20) is 184.3.
constexpr int16_t kLevelUnderGate = 184;
constexpr int16_t kToneAmplitude = 8000;
constexpr double kToneHz = 440.0;

std::vector<int16_t> Tone(size_t count) {
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(
            std::lround(kToneAmplitude * std::sin(2 * std::numbers::pi * kToneHz * i / kVoiceSampleRate)));
    return samples;
}

std::vector<int16_t> Constant(size_t count, int16_t level) { return std::vector<int16_t>(count, level); }

std::vector<int16_t> Join(std::vector<int16_t> first, const std::vector<int16_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// What a listener hears of `samples`: each through the codec.
std::vector<int16_t> Heard(const std::vector<int16_t>& samples) {
    std::vector<int16_t> heard;
    for (const int16_t sample : samples) heard.push_back(mulaw_decode(mulaw_encode(sample)));
    return heard;
}

// The samples of one frame, decoded as the receiving side does.
std::vector<int16_t> Decode(std::span<const std::byte> frame) {
    std::vector<std::byte> pcm(kVoiceFrameSamplesMax * sizeof(int16_t));
    uint32_t written = 0;
    EXPECT_EQ(decode_voice(frame, pcm, written, kVoiceSampleRate), VoiceStatus::ok);
    std::vector<int16_t> samples(written / sizeof(int16_t));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<int16_t>(static_cast<uint16_t>(pcm[2 * i]) | static_cast<uint16_t>(pcm[2 * i + 1]) << 8);
    return samples;
}

// Every frame a client has now, measured first and then taken with exactly that room; each is
// checked against the frame bound.
std::vector<int16_t> TakeAll(Client& client) {
    std::vector<int16_t> heard;
    for (;;) {
        uint32_t bytes = 0;
        const VoiceStatus status = client.voice_available(bytes);
        if (status == VoiceStatus::no_data) return heard;
        EXPECT_EQ(status, VoiceStatus::ok);
        EXPECT_LE(bytes, kVoiceFrameMax);
        std::vector<std::byte> frame(bytes);
        uint32_t written = 0;
        EXPECT_EQ(client.take_voice(frame, written), VoiceStatus::ok);
        EXPECT_EQ(written, bytes);
        if (written != bytes) return heard;
        const std::vector<int16_t> samples = Decode(frame);
        heard.insert(heard.end(), samples.begin(), samples.end());
    }
}

class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    ~ScopedVariable() { ::unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
};

// A folder of this test's own under the temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder()
        : path_(fs::temp_directory_path() / ("gravnor-voice-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// ---- Voice source files -----------------------------------------------------------------------

void PutLe16(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void PutLe32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void PutChunk(std::vector<uint8_t>& bytes, const char* id, const std::vector<uint8_t>& body) {
    bytes.insert(bytes.end(), id, id + 4);
    PutLe32(bytes, static_cast<uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    if (body.size() % 2) bytes.push_back(0);
}

struct WavShape {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = kVoiceSampleRate;
    uint16_t bits = 16;
    uint16_t block = 2;
    bool format = true;
    bool data = true;
};

// A WAV file as a recorder writes it, with chunks a reader must step over: an odd-sized one
// (padded) before the format and another after the samples.
std::vector<uint8_t> Wav(const std::vector<int16_t>& samples, const WavShape& shape = {}) {
    std::vector<uint8_t> body{'W', 'A', 'V', 'E'};
    PutChunk(body, "LIST", {'I', 'N', 'F', 'O', 'x'});
    if (shape.format) {
        std::vector<uint8_t> format;
        PutLe16(format, shape.tag);
        PutLe16(format, shape.channels);
        PutLe32(format, shape.rate);
        PutLe32(format, shape.rate * shape.block);
        PutLe16(format, shape.block);
        PutLe16(format, shape.bits);
        PutChunk(body, "fmt ", format);
    }
    if (shape.data) {
        std::vector<uint8_t> data;
        for (const int16_t sample : samples) PutLe16(data, static_cast<uint16_t>(sample));
        PutChunk(body, "data", data);
    }
    PutChunk(body, "cue ", {1, 2, 3, 4});
    std::vector<uint8_t> bytes{'R', 'I', 'F', 'F'};
    PutLe32(bytes, static_cast<uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- A hub client with a test source --------------------------------------------------------

class VoiceHubTest : public hub_fixture::HubClientTest {
protected:
    VoiceHubTest() : alice_(Add("alice")) {
        alice_.set_voice_source([this](int16_t* samples, size_t count) {
            const size_t given = std::min(count, fed_.size());
            std::copy_n(fed_.begin(), given, samples);
            fed_.erase(fed_.begin(), fed_.begin() + static_cast<std::ptrdiff_t>(given));
            return given;
        });
    }

    void Feed(const std::vector<int16_t>& samples) { fed_.insert(fed_.end(), samples.begin(), samples.end()); }

    // Speaks `samples` as a microphone would, a hub frame's worth at a time, taking every frame
    // after each; what the listener hears.
    std::vector<int16_t> Speak(const std::vector<int16_t>& samples) {
        std::vector<int16_t> heard;
        for (size_t at = 0; at < samples.size(); at += kFrameSamples) {
            const auto from = samples.begin() + static_cast<std::ptrdiff_t>(at);
            Feed({from, from + static_cast<std::ptrdiff_t>(std::min(kFrameSamples, samples.size() - at))});
            Frame();
            const std::vector<int16_t> taken = TakeAll(alice_);
            heard.insert(heard.end(), taken.begin(), taken.end());
        }
        return heard;
    }

    // Stops and starts again: the gate closed and nothing captured.
    void Restart() {
        alice_.stop_voice();
        ASSERT_TRUE(alice_.start_voice());
    }

    Client& alice_;
    std::deque<int16_t> fed_;
};

// ---- Tests --------------------------------------------------------------------------------------

TEST(MuLaw, KnownCodesAndEverySampleWithinTheStepBound) {
    struct Case {
        int16_t sample;
        uint8_t code;
        int16_t decoded;
    };
    const Case cases[] = {
        {0, 0xFF, 0},            // silence
        {-1, 0x7F, 0},           // the other zero
        {32767, 0x80, 32124},    // full scale, clipped to the top step
        {-32768, 0x00, -32124},  // negative full scale
        {100, 0xF2, 104},        // the first segment: the middle of its step
        {1000, 0xCE, 988},       // the fourth segment
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        EXPECT_EQ(mulaw_encode(c.sample), c.code);
        EXPECT_EQ(mulaw_decode(c.code), c.decoded);
    }
    // A code decodes to the middle of its step, so the error is at most half a step: with the
    // bias of 132, (|x| + 132) / 32. Every code also survives a second pass.
    for (int x = -32768; x <= 32767; ++x) {
        const int error = std::abs(mulaw_decode(mulaw_encode(static_cast<int16_t>(x))) - x);
        ASSERT_LE(error, (std::abs(x) + 132) / 32) << x;
    }
    for (int code = 0; code < 256; ++code) {
        if (code == 0x7F) continue;  // negative zero comes back as zero
        ASSERT_EQ(mulaw_encode(mulaw_decode(static_cast<uint8_t>(code))), code) << code;
    }
}

TEST(MuLaw, SineStaysWithinTheBoundAndKeepsG711Quality) {
    const std::vector<int16_t> tone = Tone(kVoiceSampleRate);
    const std::vector<int16_t> heard = Heard(tone);
    double signal = 0, noise = 0;
    for (size_t i = 0; i < tone.size(); ++i) {
        const double error = heard[i] - tone[i];
        ASSERT_LE(std::abs(error), (std::abs(tone[i]) + 132) / 32) << i;
        signal += static_cast<double>(tone[i]) * tone[i];
        noise += error * error;
    }
    // G.711 keeps a signal-to-noise ratio of about 38 dB over most of its range.
    EXPECT_GT(10 * std::log10(signal / noise), 35.0);
}

TEST(VoiceFrame, DecodesSamplesAndRefusesBadFramesRatesAndBuffers) {
    const std::vector<uint8_t> good{1, 0, 3, 0, 0xFF, 0x80, 0x00};
    auto bytes = [](const std::vector<uint8_t>& v) { return std::as_bytes(std::span(v)); };
    std::vector<std::byte> pcm(6);
    uint32_t written = 99;
    ASSERT_EQ(decode_voice(bytes(good), pcm, written, kVoiceSampleRate), VoiceStatus::ok);
    EXPECT_EQ(written, 6u);
    EXPECT_EQ(Decode(bytes(good)), (std::vector<int16_t>{0, 32124, -32124}));

    std::vector<uint8_t> longest{1, 0, 0xFC, 0x03};  // 1020 samples: exactly kVoiceFrameMax bytes
    longest.resize(kVoiceFrameMax, 0xFF);
    EXPECT_EQ(Decode(bytes(longest)).size(), kVoiceFrameSamplesMax);

    std::vector<uint8_t> too_many{1, 0, 0xFD, 0x03};  // 1021 samples
    too_many.resize(kVoiceFrameHeaderBytes + 1021, 0xFF);
    const std::vector<uint8_t> corrupt[] = {
        {},                        // empty
        {1, 0, 1},                 // no room for the count
        {1, 0, 0, 0},              // no samples
        {2, 0, 1, 0, 0xFF},        // another version
        {1, 1, 1, 0, 0xFF},        // byte 1 not zero
        {1, 0, 2, 0, 0xFF},        // fewer samples than counted
        {1, 0, 1, 0, 0xFF, 0xFF},  // a byte after the samples
        too_many,
    };
    for (const std::vector<uint8_t>& frame : corrupt) {
        SCOPED_TRACE(frame.size());
        written = 99;
        EXPECT_EQ(decode_voice(bytes(frame), pcm, written, kVoiceSampleRate), VoiceStatus::corrupt);
        EXPECT_EQ(written, 0u);
    }
    // The rate is judged before the frame; a short buffer gets nothing.
    EXPECT_EQ(decode_voice(bytes(corrupt[0]), pcm, written, 44100), VoiceStatus::unsupported_rate);
    std::vector<std::byte> short_pcm(5);
    EXPECT_EQ(decode_voice(bytes(good), short_pcm, written, kVoiceSampleRate), VoiceStatus::buffer_too_small);
    EXPECT_EQ(written, 0u);
}

TEST_F(VoiceHubTest, NotRecordingBeforeStartAfterStopAndAfterTheClientStops) {
    uint32_t bytes = 0, written = 0;
    std::vector<std::byte> frame(kVoiceFrameMax);
    EXPECT_EQ(alice_.voice_available(bytes), VoiceStatus::not_recording);
    EXPECT_EQ(alice_.take_voice(frame, written), VoiceStatus::not_recording);
    ASSERT_TRUE(alice_.start_voice());
    EXPECT_TRUE(alice_.start_voice());  // already recording
    EXPECT_EQ(alice_.voice_available(bytes), VoiceStatus::no_data);

    // What was captured goes with a stop.
    Feed(Tone(kGateBlockSamples * 4));
    ASSERT_EQ(alice_.voice_available(bytes), VoiceStatus::ok);
    Restart();
    EXPECT_EQ(alice_.voice_available(bytes), VoiceStatus::no_data);
    EXPECT_EQ(alice_.take_voice(frame, written), VoiceStatus::no_data);

    alice_.stop_voice();
    EXPECT_EQ(alice_.take_voice(frame, written), VoiceStatus::not_recording);
    ASSERT_TRUE(alice_.start_voice());
    alice_.stop();
    EXPECT_EQ(alice_.voice_available(bytes), VoiceStatus::not_recording);
}

TEST_F(VoiceHubTest, GateOpensAtMinus45DbfsAndClosesThreeHundredMsAfterTheLastLoudBlock) {
    ASSERT_TRUE(alice_.start_voice());
    // Quiet noise, under the threshold everywhere: only silence, so no data.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> quiet(-200, 200);  // RMS 115, -49 dBFS
    std::vector<int16_t> noise(kVoiceSampleRate);
    for (int16_t& sample : noise) sample = static_cast<int16_t>(quiet(random));
    EXPECT_TRUE(Speak(noise).empty());

    // The threshold itself: a constant level's RMS is the level.
    EXPECT_TRUE(Speak(Constant(kVoiceSampleRate / 2, kLevelUnderGate)).empty());
    Restart();
    EXPECT_EQ(Speak(Constant(kGateBlockSamples, kLevelUnderGate + 1)).size(), kGateBlockSamples);
    Restart();

    // A tone passes whole, then the 300 ms after it, then nothing; a second tone opens it again.
    const std::vector<int16_t> tone = Tone(kGateBlockSamples * 10);
    const std::vector<int16_t> silence = Constant(kGateBlockSamples * 50, 0);  // a second, in whole blocks
    const std::vector<int16_t> spoken = Join(Join(Join(tone, silence), tone), silence);
    const std::vector<int16_t> hold = Constant(kHoldSamples, 0);
    EXPECT_EQ(Speak(spoken), Join(Join(Join(Heard(tone), hold), Heard(tone)), hold));
}

TEST_F(VoiceHubTest, ALongBurstComesAsSeveralFullFramesWithNothingLost) {
    ASSERT_TRUE(alice_.start_voice());
    const std::vector<int16_t> burst = Tone(kVoiceSampleRate / kGateBlockSamples * kGateBlockSamples);
    Feed(Join(burst, Constant(kHoldSamples, 0)));
    std::vector<int16_t> heard;
    std::vector<uint32_t> sizes;
    for (;;) {
        std::vector<std::byte> frame(kVoiceFrameMax);
        uint32_t written = 0;
        const VoiceStatus status = alice_.take_voice(frame, written);
        if (status == VoiceStatus::no_data) break;
        ASSERT_EQ(status, VoiceStatus::ok);
        sizes.push_back(written);
        const std::vector<int16_t> samples = Decode(std::span(frame).first(written));
        heard.insert(heard.end(), samples.begin(), samples.end());
    }
    EXPECT_EQ(heard, Join(Heard(burst), Constant(kHoldSamples, 0)));
    ASSERT_GT(sizes.size(), 1u);
    for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], kVoiceFrameMax) << i;
}

TEST_F(VoiceHubTest, TheMeasuredFrameIsTheOneTakenAndATooSmallBufferLosesNothing) {
    ASSERT_TRUE(alice_.start_voice());
    const std::vector<int16_t> first = Tone(kGateBlockSamples * 2);
    Feed(first);
    uint32_t bytes = 0;
    ASSERT_EQ(alice_.voice_available(bytes), VoiceStatus::ok);
    EXPECT_EQ(bytes, kVoiceFrameHeaderBytes + first.size());

    // More arrives between the measure and the take: the frame stays the one measured.
    const std::vector<int16_t> second = Tone(kGateBlockSamples * 3);
    Feed(second);
    std::vector<std::byte> frame(bytes - 1);
    uint32_t written = 99;
    EXPECT_EQ(alice_.take_voice(frame, written), VoiceStatus::buffer_too_small);
    EXPECT_EQ(written, 0u);
    frame.resize(bytes);
    ASSERT_EQ(alice_.take_voice(frame, written), VoiceStatus::ok);
    EXPECT_EQ(written, bytes);
    EXPECT_EQ(Decode(frame), Heard(first));
    EXPECT_EQ(TakeAll(alice_), Heard(second));
}

TEST(VoiceFile, PlaysOnceAtItsOwnPaceFromEachStartThenSilence) {
    TempFolder folder;
    const fs::path file = folder.path() / "line.wav";
    const std::vector<int16_t> line = Tone(kGateBlockSamples * 11);
    Write(file, Wav(line));
    const std::vector<int16_t> expected = Join(Heard(line), Constant(kHoldSamples, 0));

    VoiceCapture capture;
    capture.set_file(file);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const uint64_t started_ms = 5000 + 10'000 * start;
        std::string warning;
        ASSERT_TRUE(capture.start(started_ms, &warning)) << warning;
        std::vector<int16_t> heard;
        for (uint64_t ms = 0; ms <= 2 * kVoiceBufferMs; ms += hub_fixture::kFrameMs) {
            for (;;) {
                std::vector<std::byte> frame(kVoiceFrameMax);
                uint32_t written = 0;
                if (capture.take(started_ms + ms, frame, written) != VoiceStatus::ok) break;
                const std::vector<int16_t> samples = Decode(std::span(frame).first(written));
                heard.insert(heard.end(), samples.begin(), samples.end());
            }
            // Every whole block that has fallen due has been judged, and nothing ahead of time.
            const size_t due = ms * kVoiceSampleRate / 1000;
            ASSERT_EQ(heard.size(), std::min(due / kGateBlockSamples * kGateBlockSamples, expected.size())) << ms;
        }
        EXPECT_EQ(heard, expected);
        capture.stop();
    }
}

TEST(VoiceFile, AnythingButMono16BitPcmAt11025HzIsRefusedNamingTheFileAndWhy) {
    TempFolder folder;
    const std::vector<int16_t> line = Tone(kGateBlockSamples);
    auto with = [](std::vector<uint8_t> bytes, const std::function<void(std::vector<uint8_t>&)>& change) {
        change(bytes);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* why;
    };
    const size_t data_size_at = Wav(line).size() - 12 - line.size() * 2 - 4;  // before the trailing chunk
    const Case cases[] = {
        {"not-riff", {'O', 'g', 'g', 'S', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "is not a RIFF WAVE file"},
        {"short", {'R', 'I', 'F', 'F'}, "is not a RIFF WAVE file"},
        {"stereo", Wav(line, {.channels = 2, .block = 4}), "has channel count 2, not 1"},
        {"rate", Wav(line, {.rate = 44100}), "has sample rate 44100, not 11025"},
        {"eight-bit", Wav(line, {.bits = 8, .block = 1}), "has bits per sample 8, not 16"},
        {"float", Wav(line, {.tag = 3}), "has format tag (1 is PCM) 3, not 1"},
        {"block", Wav(line, {.block = 3}), "has block size 3, not 2"},
        {"no-format", Wav(line, {.format = false}), "has no 'fmt ' chunk"},
        {"no-data", Wav(line, {.data = false}), "has no 'data' chunk"},
        {"cut-short", with(Wav(line), [](auto& b) { b.resize(b.size() - 100); }), "is truncated"},
        {"data-past-end", with(Wav(line), [&](auto& b) { b[data_size_at + 1] = 0x7F; }),
         "'data' chunk runs past the end"},
        {"half-sample", with(Wav(line), [&](auto& b) { b[data_size_at] -= 1; }), "ends in the middle of a sample"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder.path() / (std::string(c.name) + ".wav");
        Write(file, c.bytes);
        VoiceCapture capture;
        capture.set_file(file);
        std::string warning;
        EXPECT_FALSE(capture.start(0, &warning));
        EXPECT_NE(warning.find(file.string()), std::string::npos) << warning;
        EXPECT_NE(warning.find(c.why), std::string::npos) << warning;
        uint32_t bytes = 0;
        EXPECT_EQ(capture.available(0, bytes), VoiceStatus::not_recording);
    }

    // Missing, and too large to be a voice line (a sparse file: its size is judged before reading).
    const fs::path huge = folder.path() / "huge.wav";
    Write(huge, Wav(line));
    fs::resize_file(huge, kVoiceFileBytesMax + 1);
    const std::pair<fs::path, const char*> unreadable[] = {
        {folder.path() / "missing.wav", "cannot be read"},
        {huge, "is larger than 16 MiB"},
    };
    for (const auto& [file, why] : unreadable) {
        VoiceCapture capture;
        capture.set_file(file);
        std::string warning;
        EXPECT_FALSE(capture.start(0, &warning));
        EXPECT_NE(warning.find(why), std::string::npos) << warning;
    }
}

TEST(VoiceFile, TheClientReadsItFromTheEnvironmentAndWarnsOnceWhenItIsRefused) {
    TempFolder folder;
    const fs::path file = folder.path() / "stereo.wav";
    Write(file, Wav(Tone(kGateBlockSamples), {.channels = 2, .block = 4}));
    Config config;
    {
        ScopedVariable source("GRAVNOR_VOICE_SOURCE", file.string());
        config = Config::from_environment();
    }
    EXPECT_EQ(config.voice_source, file);
    config.data_root = folder.path() / "data";
    config.service.clear();
    Client client;
    ASSERT_TRUE(client.start(config).ok);
    std::vector<std::string> warnings;
    client.set_warning_hook([&](int, std::string_view text) { warnings.emplace_back(text); });
    EXPECT_FALSE(client.start_voice());
    client.run_callbacks();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(file.string()), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("channel count 2"), std::string::npos) << warnings[0];
    client.stop();
}

// SDL's disk driver reads its capture from a file, and with none there is no capture device; its
// dummy driver captures silence.
TEST_F(VoiceHubTest, WithNoCaptureDeviceStartAnswersFalseWithOneWarning) {
    alice_.set_voice_source({});
    TempFolder folder;
    std::vector<std::string> warnings;
    alice_.set_warning_hook([&](int, std::string_view text) { warnings.emplace_back(text); });
    {
        ScopedVariable driver("SDL_AUDIODRIVER", "disk");
        ScopedVariable input("SDL_DISKAUDIOFILEIN", (folder.path() / "absent.raw").string());
        EXPECT_FALSE(alice_.start_voice());
        EXPECT_FALSE(alice_.start_voice());  // tried again, but said once
        uint32_t bytes = 0;
        EXPECT_EQ(alice_.voice_available(bytes), VoiceStatus::not_recording);
    }
    alice_.run_callbacks();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("no voice capture device"), std::string::npos) << warnings[0];

    ScopedVariable driver("SDL_AUDIODRIVER", "dummy");
    ASSERT_TRUE(alice_.start_voice());
    uint32_t bytes = 0;
    EXPECT_EQ(alice_.voice_available(bytes), VoiceStatus::no_data);
    alice_.stop_voice();
    EXPECT_EQ(alice_.voice_available(bytes), VoiceStatus::not_recording);
}

// The disk driver's capture plays a raw file at the device's pace, then silence: the samples
// come through SDL's capture thread and the ring whole and in order, while another thread keeps
// measuring frames.
TEST_F(VoiceHubTest, TheCaptureDeviceDeliversItsSamplesThroughTheRing) {
    alice_.set_voice_source({});
    TempFolder folder;
    const std::vector<int16_t> line = Tone(kGateBlockSamples * 10);
    const fs::path raw = folder.path() / "line.raw";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(line.data()), static_cast<std::streamsize>(line.size() * 2));
    ScopedVariable driver("SDL_AUDIODRIVER", "disk");
    ScopedVariable input("SDL_DISKAUDIOFILEIN", raw.string());
    ASSERT_TRUE(alice_.start_voice());

    const std::vector<int16_t> expected = Join(Heard(line), Constant(kHoldSamples, 0));
    std::atomic<bool> done = false;
    std::thread measurer([&] {
        while (!done) {
            uint32_t bytes = 0;
            alice_.voice_available(bytes);
            std::this_thread::yield();
        }
    });
    std::vector<int16_t> heard;
    gravnor_test::WaitUntil(
        "the device's whole voice", [&] { return heard.size() >= expected.size(); },
        [&] {
            std::vector<std::byte> frame(kVoiceFrameMax);
            uint32_t written = 0;
            if (alice_.take_voice(frame, written) == VoiceStatus::ok) {
                const std::vector<int16_t> samples = Decode(std::span(frame).first(written));
                heard.insert(heard.end(), samples.begin(), samples.end());
            } else {
                gravnor_test::PauseALook();
            }
        },
        [&] { return std::to_string(heard.size()) + " of " + std::to_string(expected.size()) + " samples"; });
    done = true;
    measurer.join();
    EXPECT_EQ(heard, expected);
    alice_.stop_voice();
}

}  // namespace
}  // namespace shim::online::voice_test
