// Stream voices: a written tone reaches the mix at its own rate, the clock counts real frames
// only, underruns, pause, flush and gain as heard, the argument table, the engine's stop, and a
// close from another thread while the mix runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "snd/pcm.h"
#include "snd/snd.h"
#include "snd/test.h"
#include "wait_until.h"

namespace stream_voice_test {

using engine_fixture::EngineFixture;
using snd::Result;

constexpr uint32_t kOutputRate = 48000;
constexpr uint32_t kMixBlock = 512;  // the engine's default block
constexpr float kLevel = 0.5f;
// A mono voice plays at -3 dB on each side.
constexpr double kCentreGain = std::numbers::sqrt2 / 2.0;

// `frames` frames of a sine (every channel the same) at `rate`.
std::vector<float> Sine(double hz, uint32_t rate, uint32_t channels, uint32_t frames) {
    std::vector<float> samples;
    for (uint32_t i = 0; i < frames; ++i) {
        const auto s = static_cast<float>(kLevel * std::sin(2.0 * std::numbers::pi * hz * i / rate));
        for (uint32_t c = 0; c < channels; ++c) samples.push_back(s);
    }
    return samples;
}

// `frames` mono frames at one level.
std::vector<float> Steady(uint32_t frames) { return std::vector<float>(frames, kLevel); }

class StreamVoices : public EngineFixture {
protected:
    void TearDown() override {
        for (snd::StreamVoice* v : opened_) v->close();
        EngineFixture::TearDown();
    }

    snd::StreamVoice* Open(uint32_t rate, uint32_t channels, uint32_t capacity) {
        snd::StreamVoice* v = nullptr;
        EXPECT_EQ(snd::open_stream_voice(rate, channels, capacity, &v), Result::ok);
        if (v) opened_.push_back(v);
        return v;
    }

    static uint32_t Write(snd::StreamVoice* v, const std::vector<float>& samples, uint32_t channels = 1) {
        return v->write(samples.data(), static_cast<uint32_t>(samples.size() / channels));
    }

    std::vector<snd::StreamVoice*> opened_;
};

// A 1 kHz tone fed in pieces through a small queue (so the ring wraps many times) comes out as
// the same tone at the output rate: the waveform matches sample by sample, its zero crossings
// give 1 kHz, and the clock moves at the voice's own rate.
TEST_F(StreamVoices, AWrittenToneReachesTheMixAtItsRate) {
    constexpr double kHz = 1000.0;
    constexpr uint32_t kCapacity = 1024;
    constexpr uint32_t kStretch = 256;
    constexpr uint32_t kOutFrames = kOutputRate / 4;  // 250 ms
    const struct { uint32_t rate, channels; } kCases[] = {{44100, 2}, {44100, 1}, {22050, 1}, {96000, 2}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        snd::StreamVoice* v = Open(c.rate, c.channels, kCapacity);
        ASSERT_NE(v, nullptr);
        const std::vector<float> tone = Sine(kHz, c.rate, c.channels, c.rate / 2);
        const uint32_t tone_frames = c.rate / 2;
        uint32_t fed = 0;
        std::vector<float> out;
        while (out.size() < 2 * size_t{kOutFrames}) {
            fed += v->write(tone.data() + size_t{fed} * c.channels, tone_frames - fed);
            EXPECT_EQ(v->queued(), kCapacity);
            const std::vector<float> stretch = Mix(kStretch);
            out.insert(out.end(), stretch.begin(), stretch.end());
        }
        EXPECT_EQ(v->underruns(), 0u);
        EXPECT_NEAR(static_cast<double>(v->frames_played()), out.size() / 2.0 * c.rate / kOutputRate, 1.0);

        const double gain = c.channels == 1 ? kCentreGain : 1.0;
        double worst = 0.0;
        int crossings = 0;
        for (uint32_t i = 0; i < kOutFrames; ++i) {
            const double want = gain * kLevel * std::sin(2.0 * std::numbers::pi * kHz * i / kOutputRate);
            worst = std::max({worst, std::fabs(out[2 * i] - want), std::fabs(out[2 * i + 1] - want)});
            if (i > 0 && (out[2 * i - 2] < 0.0f) != (out[2 * i] < 0.0f)) ++crossings;
        }
        EXPECT_LT(worst, 0.01);
        EXPECT_NEAR(crossings, 2.0 * kHz * kOutFrames / kOutputRate, 2.0);
        v->close();
        opened_.clear();
    }
}

// The clock counts the frames played, not the silence of an underrun: a voice that runs dry
// plays silence, counts one underrun per dry spell, and goes on where it stopped when fed again.
// An empty queue before the first frame is not an underrun.
TEST_F(StreamVoices, UnderrunsPlaySilenceAndStopTheClock) {
    snd::StreamVoice* v = Open(kOutputRate, 1, kOutputRate);
    ASSERT_NE(v, nullptr);
    Mix(kMixBlock);
    EXPECT_EQ(v->underruns(), 0u);

    ASSERT_EQ(Write(v, Steady(1000)), 1000u);
    std::vector<float> out = Mix(4 * kMixBlock);
    EXPECT_EQ(v->frames_played(), 1000u);
    EXPECT_EQ(v->queued(), 0u);
    EXPECT_EQ(v->underruns(), 1u);
    EXPECT_NEAR(engine_fixture::Peak(out, 0, 1000), kLevel * kCentreGain, 1e-6);
    EXPECT_EQ(engine_fixture::Peak(out, 1000), 0.0);

    out = Mix(4 * kMixBlock);
    EXPECT_EQ(engine_fixture::Peak(out), 0.0);
    EXPECT_EQ(v->frames_played(), 1000u);
    EXPECT_EQ(v->underruns(), 1u);

    ASSERT_EQ(Write(v, Steady(100)), 100u);
    out = Mix(kMixBlock);
    EXPECT_NEAR(engine_fixture::Peak(out, 0, 100), kLevel * kCentreGain, 1e-6);
    EXPECT_EQ(v->frames_played(), 1100u);
    EXPECT_EQ(v->underruns(), 2u);
}

// Pause holds the queue and the position; flush empties the queue without moving the clock back
// and is no underrun; a full queue takes only what fits.
TEST_F(StreamVoices, PauseHoldsAndFlushEmpties) {
    constexpr uint32_t kCapacity = 4800;
    snd::StreamVoice* v = Open(kOutputRate, 1, kCapacity);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(Write(v, Steady(kCapacity + 100)), kCapacity);
    EXPECT_EQ(Write(v, Steady(10)), 0u);
    EXPECT_EQ(v->write(nullptr, 10), 0u);
    Mix(1000);
    EXPECT_EQ(v->frames_played(), 1000u);

    v->pause(true);
    EXPECT_EQ(engine_fixture::Peak(Mix(1000)), 0.0);
    EXPECT_EQ(v->frames_played(), 1000u);
    EXPECT_EQ(v->queued(), kCapacity - 1000);
    v->pause(false);
    EXPECT_GT(engine_fixture::Peak(Mix(1000)), 0.3);
    EXPECT_EQ(v->frames_played(), 2000u);

    v->flush();
    EXPECT_EQ(v->queued(), 0u);
    EXPECT_EQ(engine_fixture::Peak(Mix(1000)), 0.0);
    EXPECT_EQ(v->frames_played(), 2000u);
    EXPECT_EQ(v->underruns(), 0u);
    EXPECT_EQ(Write(v, Steady(kCapacity)), kCapacity);
    Mix(500);
    EXPECT_EQ(v->frames_played(), 2500u);
}

// The gain scales what is heard; 0 is silence; negative and non-finite gains are refused.
TEST_F(StreamVoices, GainScalesTheVoice) {
    for (const float gain : {1.0f, 0.25f, 0.0f}) {
        SCOPED_TRACE(gain);
        snd::StreamVoice* v = Open(kOutputRate, 1, kOutputRate);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->set_gain(gain), Result::ok);
        ASSERT_EQ(Write(v, Steady(kMixBlock)), kMixBlock);
        const std::vector<float> out = Mix(kMixBlock);
        for (const float s : out) ASSERT_NEAR(s, kLevel * kCentreGain * gain, 1e-6);
        EXPECT_EQ(v->frames_played(), kMixBlock);
        v->close();
        opened_.clear();
    }
    snd::StreamVoice* v = Open(kOutputRate, 1, kOutputRate);
    ASSERT_NE(v, nullptr);
    for (const float bad : {-0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        EXPECT_EQ(v->set_gain(bad), Result::bad_param) << bad;
}

// Rates, channel counts and capacities outside their ranges are refused; the engine must run.
// After the engine stops an open voice is silent, takes nothing, and can still be closed.
TEST_F(StreamVoices, BadArgumentsAndTheEnginesStop) {
    const struct {
        const char* what;
        uint32_t rate, channels, capacity;
    } kCases[] = {
        {"rate 7999", 7999, 1, 1024},   {"rate 192001", 192001, 1, 1024}, {"no channels", 48000, 0, 1024},
        {"3 channels", 48000, 3, 1024}, {"255 frames", 48000, 1, 255},    {"over 10 s", 8000, 2, 80001},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        snd::StreamVoice* v = nullptr;
        EXPECT_EQ(snd::open_stream_voice(c.rate, c.channels, c.capacity, &v), Result::bad_param);
        EXPECT_EQ(v, nullptr);
    }
    EXPECT_EQ(snd::open_stream_voice(48000, 1, 1024, nullptr), Result::bad_param);
    snd::StreamVoice* edges[] = {Open(8000, 1, 256), Open(192000, 2, 1920000)};
    for (snd::StreamVoice* v : edges) EXPECT_NE(v, nullptr);

    snd::StreamVoice* v = Open(kOutputRate, 1, kOutputRate);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(Write(v, Steady(1000)), 1000u);
    snd::stop();
    EXPECT_EQ(Write(v, Steady(10)), 0u);
    snd::StreamVoice* late = nullptr;
    EXPECT_EQ(snd::open_stream_voice(48000, 1, 1024, &late), Result::not_started);
    StartEngine(snd::Output::manual);
    EXPECT_EQ(engine_fixture::Peak(Mix(kMixBlock)), 0.0);
    EXPECT_EQ(v->frames_played(), 0u);
}

// Voices close on one thread while another mixes and a third writes; under TSan this shows the
// mix never touches a closed voice and the queue is shared safely.
TEST_F(StreamVoices, CloseFromAnotherThreadWhileMixing) {
    std::atomic<bool> mixing{true};
    std::thread mixer([&] {
        std::vector<float> out(2 * kMixBlock);
        while (mixing.load()) snd::test::mix(out.data(), kMixBlock);
    });
    constexpr int kRounds = 20;
    const std::vector<float> tone = Sine(440.0, 44100, 2, 4096);
    for (int round = 0; round < kRounds; ++round) {
        snd::StreamVoice* v = nullptr;
        ASSERT_EQ(snd::open_stream_voice(44100, 2, 2048, &v), Result::ok);
        std::thread producer([&] {
            for (int i = 0; i < 4; ++i) v->write(tone.data(), 4096);
        });
        producer.join();
        // Until the mix has played some of it (a failing mix must not hang the test).
        EXPECT_TRUE(gravnor_test::WaitUntil("the mix to play the voice", [&] { return v->frames_played() > 0; }));
        v->close();
    }
    mixing = false;
    mixer.join();
}

}  // namespace stream_voice_test
