// Cursor buffers: the lock table, a lost buffer and its restore, the write cursor one mix block
// ahead, the end of a non-looping buffer, and the gains of the volumes, heard through the mix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "engine_fixture.h"
#include "snd/pcm.h"
#include "snd/snd.h"
#include "snd/test.h"

namespace cursor_buffer_test {

using engine_fixture::EngineFixture;
using snd::Result;

constexpr uint32_t kOutputRate = 48000;
constexpr uint32_t kMixBlock = 512;  // the engine's default block

snd::PcmFormat Format(uint32_t rate, uint16_t channels) {
    snd::PcmFormat f;
    f.rate = rate;
    f.channels = channels;
    f.bits = 16;
    f.block_align = static_cast<uint16_t>(channels * 2);
    f.bytes_per_s = rate * f.block_align;
    return f;
}

class CursorBuffers : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_EQ(snd::open_voice_output(&output_), Result::ok);
    }
    void TearDown() override {
        for (snd::CursorBuffer* b : made_) b->release();
        EngineFixture::TearDown();
    }

    snd::CursorBuffer* Make(const snd::PcmFormat& format, uint32_t bytes) {
        snd::CursorBuffer* b = nullptr;
        EXPECT_EQ(output_->create_buffer(format, bytes, {}, &b), Result::ok);
        if (b) made_.push_back(b);
        return b;
    }

    // Fills the whole buffer with one 16-bit value.
    static void Fill(snd::CursorBuffer* b, uint32_t bytes, int16_t value) {
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        ASSERT_EQ(b->lock(0, bytes, &p1, &n1, &p2, &n2), Result::ok);
        auto* samples = static_cast<int16_t*>(p1);
        for (uint32_t i = 0; i < n1 / 2; ++i) samples[i] = value;
        ASSERT_EQ(b->unlock(p1, n1, p2, n2), Result::ok);
    }

    snd::VoiceOutput* output_ = nullptr;
    std::vector<snd::CursorBuffer*> made_;
};

// One part, or two when the region wraps past the end; bad offsets and sizes are refused.
TEST_F(CursorBuffers, LockHandsOutOneOrTwoParts) {
    constexpr uint32_t kSize = 1024;
    snd::CursorBuffer* b = Make(Format(22050, 1), kSize);
    ASSERT_NE(b, nullptr);
    const struct {
        uint32_t offset, bytes;
        Result result;
        uint32_t first, second;
    } kCases[] = {
        {0, 100, Result::ok, 100, 0},        {1000, 100, Result::ok, 24, 76},
        {0, kSize, Result::ok, kSize, 0},    {512, kSize, Result::ok, 512, 512},
        {kSize, 1, Result::bad_param, 0, 0}, {0, kSize + 1, Result::bad_param, 0, 0},
        {9999, 2, Result::bad_param, 0, 0},
    };
    uint8_t* base = nullptr;
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.bytes);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        ASSERT_EQ(b->lock(c.offset, c.bytes, &p1, &n1, &p2, &n2), c.result);
        if (c.result != Result::ok) continue;
        if (!base) base = static_cast<uint8_t*>(p1) - c.offset;
        EXPECT_EQ(p1, base + c.offset);
        EXPECT_EQ(n1, c.first);
        EXPECT_EQ(n2, c.second);
        EXPECT_EQ(p2, c.second ? base : nullptr);
        EXPECT_EQ(b->unlock(p1, n1, p2, n2), Result::ok);
    }
    void* p = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(b->lock(0, 2, nullptr, &n, &p, &n), Result::bad_param);
}

// The seeded `lost=2`: the second lock answers lost, and so does everything after it until restore.
TEST_F(CursorBuffers, ALostBufferAnswersLostUntilRestored) {
    snd::test::set_faults("lost=2");
    snd::CursorBuffer* b = Make(Format(22050, 1), 256);
    ASSERT_NE(b, nullptr);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    EXPECT_EQ(b->lock(0, 16, &p1, &n1, &p2, &n2), Result::ok);
    EXPECT_EQ(b->lock(0, 16, &p1, &n1, &p2, &n2), Result::lost);
    EXPECT_EQ(b->lock(0, 16, &p1, &n1, &p2, &n2), Result::lost);
    EXPECT_EQ(b->play(true), Result::lost);
    EXPECT_EQ(b->restore(), Result::ok);
    EXPECT_EQ(b->lock(0, 16, &p1, &n1, &p2, &n2), Result::ok);
    EXPECT_EQ(b->play(true), Result::ok);
}

// write = play + one mix block's worth of the buffer's bytes, rounded up to block_align, and the
// two frames the interpolation reads beyond it, while the play cursor follows the frames mixed at
// the buffer's rate.
TEST_F(CursorBuffers, TheWriteCursorLeadsByOneMixBlockAndTheInterpolation) {
    const struct {
        uint32_t rate;
        uint16_t channels;
        uint32_t lead;  // ceil(512 x bytes_per_s / 48000) rounded up to block_align, + 2 frames
    } kCases[] = {{22050, 1, 476}, {8000, 2, 352}, {48000, 2, 2056}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rate);
        const snd::PcmFormat format = Format(c.rate, c.channels);
        const uint32_t size = format.bytes_per_s;  // one second
        snd::CursorBuffer* b = Make(format, size);
        ASSERT_NE(b, nullptr);
        uint32_t play = 1, write = 1;
        ASSERT_EQ(b->positions(&play, &write), Result::ok);
        EXPECT_EQ(play, 0u);
        EXPECT_EQ(write, c.lead);
        ASSERT_EQ(b->play(true), Result::ok);
        Mix(kOutputRate / 10);  // 100 ms
        ASSERT_EQ(b->positions(&play, &write), Result::ok);
        const int64_t frames_played = play / format.block_align;
        EXPECT_NEAR(static_cast<double>(frames_played), c.rate / 10.0, 1.0);  // the step is not exact in binary
        EXPECT_EQ(write, play + c.lead);
        ASSERT_EQ(b->stop(), Result::ok);
    }
}

// A non-looping buffer stops at its end with its play cursor at 0; a looping one goes round.
TEST_F(CursorBuffers, ANonLoopingBufferStopsAtItsEnd) {
    constexpr uint32_t kFrames = 480;
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        snd::CursorBuffer* b = Make(Format(kOutputRate, 1), kFrames * 2);
        ASSERT_NE(b, nullptr);
        Fill(b, kFrames * 2, 16384);
        ASSERT_EQ(b->play(loop), Result::ok);
        const std::vector<float> out = Mix(1000);
        uint32_t play = 1, write = 0;
        ASSERT_EQ(b->positions(&play, &write), Result::ok);
        EXPECT_EQ(b->playing(), loop);
        EXPECT_EQ(play, loop ? (1000 % kFrames) * 2 : 0u);
        EXPECT_GT(engine_fixture::Peak(out, 100, 400), 0.3);
        if (loop)
            EXPECT_GT(engine_fixture::Peak(out, kFrames + 100), 0.3);
        else
            EXPECT_EQ(engine_fixture::Peak(out, kFrames + 1), 0.0);
        b->stop();
    }
}

// A steady half-scale signal comes out at the volume's gain (mono: -3 dB on each side), at the
// output rate and resampled from another; volumes below -10000 clamp to silence.
TEST_F(CursorBuffers, VolumesGiveTheirGains) {
    const struct {
        int32_t volume;
        uint32_t rate;
        double gain;
    } kCases[] = {
        {0, kOutputRate, 1.0},
        {-2500, kOutputRate, std::pow(10.0, -25.0 / 20.0)},
        {-2500, 22050, std::pow(10.0, -25.0 / 20.0)},
        {-10000, kOutputRate, 0.0},
        {-20000, kOutputRate, 0.0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.volume << " at " << c.rate);
        snd::CursorBuffer* b = Make(Format(c.rate, 1), 4096);
        ASSERT_NE(b, nullptr);
        Fill(b, 4096, 16384);
        ASSERT_EQ(b->set_volume(c.volume), Result::ok);
        ASSERT_EQ(b->play(true), Result::ok);
        const std::vector<float> out = Mix(kMixBlock);
        const double want = 0.5 * c.gain * std::numbers::sqrt2 / 2.0;
        for (size_t i = 4; i < out.size(); ++i) ASSERT_NEAR(out[i], want, 1e-6) << i;
        b->stop();
    }
}

// Inconsistent formats and sizes are refused; the voice output needs the engine and a device.
TEST_F(CursorBuffers, BadFormatsAndSizesAreRefused) {
    auto with = [](auto change) {
        snd::PcmFormat f = Format(22050, 1);
        change(f);
        return f;
    };
    const struct {
        const char* what;
        snd::PcmFormat format;
        uint32_t bytes;
    } kCases[] = {
        {"rate 7999", Format(7999, 1), 1024},
        {"rate 48001", Format(48001, 1), 1024},
        {"3 channels", Format(22050, 3), 1200},
        {"8 bits", with([](snd::PcmFormat& f) { f.bits = 8; }), 1024},
        {"block align", with([](snd::PcmFormat& f) { f.block_align = 4; }), 1024},
        {"bytes per second", with([](snd::PcmFormat& f) { f.bytes_per_s = 22050; }), 1024},
        {"62 bytes", Format(22050, 1), 62},
        {"odd size", Format(22050, 1), 1023},
        {"over 8 MiB", Format(22050, 1), snd::max_cursor_buffer_bytes + 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        snd::CursorBuffer* b = nullptr;
        EXPECT_EQ(output_->create_buffer(c.format, c.bytes, {}, &b), Result::bad_param);
        EXPECT_EQ(b, nullptr);
    }
    snd::VoiceOutput* output = nullptr;
    snd::test::set_faults("nodevice");
    EXPECT_EQ(snd::open_voice_output(&output), Result::no_device);
    snd::test::set_faults("");
    snd::stop();
    EXPECT_EQ(snd::open_voice_output(&output), Result::not_started);
    snd::CursorBuffer* b = nullptr;
    EXPECT_EQ(output_->create_buffer(Format(22050, 1), 1024, {}, &b), Result::not_started);
}

}  // namespace cursor_buffer_test
