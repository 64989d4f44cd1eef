// Test fixtures for the engine: bank files kept in memory (memory_bank_files.h), a small bank of
// sine tones, and helpers that load banks and mix.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "memory_bank_files.h"
#include "snd/bank_format.h"
#include "snd/snd.h"
#include "snd/stream.h"
#include "snd/test.h"
#include "sound_settle.h"

namespace engine_fixture {

using snd::Id;
using snd::Result;
namespace bank = snd::bank;

// Rate of the tone bank's 440 Hz sine. The bank's frame counts derive from it: kRate / 2 is half a
// second, kRate / 20 is 50 ms.
inline constexpr uint32_t kRate = 48000;
inline constexpr float kAmplitude = 0.5f;

// A sine as 16-bit PCM media appended to the bank; answers the media index.
inline uint32_t AddSine(bank::Bank& b, const char* name, float hz, uint32_t rate, uint32_t frames) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < frames; ++i) {
        // The product runs left to right in double, so i / rate never becomes an integer division.
        // Half amplitude peaks near 16384, well inside int16_t.
        const auto s =
            static_cast<int16_t>(std::lround(32767.0 * kAmplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate)));
        // Low byte first, as pcm_s16le needs. The masks keep negative samples right: -2 is stored
        // as FE FF.
        bytes.push_back(static_cast<uint8_t>(s & 0xFF));
        bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
    bank::Media m;
    m.id = snd::id_of(name);
    m.codec = bank::Codec::pcm_s16le;
    m.channels = 1;
    m.rate = rate;
    m.data_offset = bank::add_data(b, bytes);
    m.data_bytes = static_cast<uint32_t>(bytes.size());
    b.media.push_back(m);
    // Entries are only appended, so the index stays valid as a sound's target.
    return static_cast<uint32_t>(b.media.size() - 1);
}

// Answers the sound index that actions and children refer to. The sound comes in by value, so the
// id is set on the copy that is stored.
inline uint32_t AddSound(bank::Bank& b, const char* name, bank::Sound s) {
    s.id = snd::id_of(name);
    b.sounds.push_back(s);
    return static_cast<uint32_t>(b.sounds.size() - 1);
}

// With loops at 0 the media repeats until stopped, as the hums do; 1 plays it once.
inline bank::Sound MediaSound(uint32_t media, uint32_t loops) {
    bank::Sound s;
    s.kind = bank::SoundKind::media;
    s.target = media;
    s.loops = loops;
    return s;
}

inline bank::Action Act(bank::ActionKind kind, uint32_t target, uint16_t fade_ms = 0, uint32_t delay_ms = 0) {
    bank::Action a;
    a.kind = kind;
    a.target = target;
    a.fade_ms = fade_ms;
    a.delay_ms = delay_ms;
    return a;
}

// Sound indices of the tone bank.
enum ToneSound : uint32_t { kHum, kHumPositional, kBlip, kLow, kHigh, kStep, kRandom };

// "tones": a looping 440 Hz hum on the "level" parameter's volume curve (0 -> -96, 1 -> -40,
// 10 -> -12, 20 -> 0 dB) and -12 dB in the state pause=on (100 ms transition), a positional hum, a 50 ms blip, low and
// high tones picked by the "surface" switch (default low) or at random (1:3).
inline bank::Bank ToneBank(const char* name = "tones") {
    bank::Bank b;
    b.name = name;
    b.id = snd::id_of(name);
    bank::add_param(b, "level", 20.0f, 0.0f, 20.0f);
    // Values between two points are interpolated linearly in dB: 5.5 lies halfway from 1 to 10 and
    // gives -26 dB. The parameter rests at 20, so the hum starts at 0 dB.
    const bank::Point curve[] = {{0, -96}, {1, -40}, {10, -12}, {20, 0}};
    bank::add_curve(b, curve);
    const std::string_view surfaces[] = {"grass", "stone"};
    bank::add_group(b, "surface", bank::GroupKind::switch_group, surfaces);
    const std::string_view pause[] = {"off", "on"};
    bank::add_group(b, "pause", bank::GroupKind::state_group, pause, 100);
    // 24000 frames hold exactly 220 cycles of 440 Hz, so the loop joins without a click.
    const uint32_t sine = AddSine(b, "sine", 440.0f, kRate, kRate / 2);
    const uint32_t low = AddSine(b, "low", 220.0f, 44100, 4410);
    const uint32_t high = AddSine(b, "high", 880.0f, 44100, 4410);
    bank::Binding level;
    level.source = snd::id_of("level");
    level.kind = bank::BindingKind::param_volume;
    b.bindings.push_back(level);
    bank::Binding paused;
    paused.source = snd::id_of("pause");
    paused.kind = bank::BindingKind::state_volume;
    paused.state_value = snd::id_of("on");
    paused.db = -12.0f;
    b.bindings.push_back(paused);
    bank::Sound hum = MediaSound(sine, 0);
    // Covers the level and pause bindings pushed above.
    hum.binding_count = 2;
    AddSound(b, "hum", hum);
    bank::Sound positional = MediaSound(sine, 0);
    positional.flags = bank::sound_positional;
    // The pan reaches full left or right at x = -1 or 1; positions farther out sound the same.
    positional.pan_range = 1.0f;
    AddSound(b, "hum_positional", positional);
    bank::Sound blip = MediaSound(sine, 1);
    AddSound(b, "blip", blip);
    // The copy keeps the sine's data offset, so both media share the same samples and only the
    // length differs.
    b.media.push_back(b.media[sine]);  // a short copy of the sine for the blip
    b.media.back().id = snd::id_of("blip_media");
    // 2400 frames of 2 bytes make 4800 bytes, or 50 ms. That is 22 whole cycles, so the blip ends
    // near zero.
    b.media.back().data_bytes = kRate / 20 * 2;
    // The blip was added with the full sine as its target; here it is pointed at the short copy,
    // now the last media entry.
    b.sounds[kBlip].target = static_cast<uint32_t>(b.media.size() - 1);
    AddSound(b, "low", MediaSound(low, 1));
    AddSound(b, "high", MediaSound(high, 1));
    // Children 0 to 2 belong to the step sound. The entry with value 0 is the default, used for an
    // object with no surface set.
    b.children.push_back({0, kLow, 1.0f});
    b.children.push_back({snd::id_of("stone"), kHigh, 1.0f});
    b.children.push_back({snd::id_of("grass"), kLow, 1.0f});
    bank::Sound step;
    step.kind = bank::SoundKind::switch_container;
    // A container's target is the index of its first child, and child_count entries follow from
    // there. Inserting children earlier would shift both containers.
    step.target = 0;
    step.child_count = 3;
    step.switch_group = snd::id_of("surface");
    AddSound(b, "step", step);
    // Children 3 and 4 belong to the random sound. Weights 1 and 3 give the high tone about 30 of
    // 40 picks.
    b.children.push_back({0, kLow, 1.0f});
    b.children.push_back({0, kHigh, 3.0f});
    bank::Sound random;
    random.kind = bank::SoundKind::random;
    random.target = 3;
    random.child_count = 2;
    // The AddSound calls must keep the order of ToneSound, since actions and children use those
    // values as indices.
    AddSound(b, "random", random);

    using K = bank::ActionKind;
    const bank::Action play_hum[] = {Act(K::play, kHum)};
    const bank::Action stop_hum[] = {Act(K::stop, kHum, 10)};
    const bank::Action play_positional[] = {Act(K::play, kHumPositional)};
    const bank::Action play_blip[] = {Act(K::play, kBlip)};
    const bank::Action later[] = {Act(K::play, kBlip, 0, 100)};
    const bank::Action play_step[] = {Act(K::play, kStep)};
    const bank::Action play_random[] = {Act(K::play, kRandom)};
    bank::add_event(b, "play_hum", play_hum);
    bank::add_event(b, "stop_hum", stop_hum);
    bank::add_event(b, "play_positional", play_positional);
    bank::add_event(b, "play_blip", play_blip);
    bank::add_event(b, "later", later);
    bank::add_event(b, "play_step", play_step);
    bank::add_event(b, "play_random", play_random);
    return b;
}

// A running engine in manual mode over a stream device that reads MemoryFiles.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears what an earlier suite may have left running. The engine goes first because
        // memory_stop fails while it still runs.
        snd::stop();
        if (snd::stream_manager_exists()) snd::destroy_stream_manager();
        snd::memory_stop();
        snd::test::set_faults("");
        ASSERT_EQ(snd::memory_start(4), Result::ok);
        ASSERT_EQ(snd::create_stream_manager(snd::default_stream_manager_settings()), Result::ok);
        snd::DeviceSettings device = snd::default_device_settings();
        device.scheduler = snd::Scheduler::deferred;
        files_.device = snd::create_device(device, files_);
        ASSERT_NE(files_.device, snd::no_device_id);
        snd::set_resolver(&files_);
        StartEngine(snd::Output::manual);
    }
    // The device and the resolver both refer to files_, so they are released here, before the
    // fixture and its member are destroyed.
    void TearDown() override {
        snd::test::record(false);
        snd::stop();
        snd::destroy_device(files_.device);
        snd::set_resolver(nullptr);
        snd::destroy_stream_manager();
        snd::memory_stop();
        snd::test::set_faults("");
    }

    void StartEngine(snd::Output output) {
        snd::EngineSettings settings = snd::default_engine_settings();
        settings.output = output;
        ASSERT_EQ(snd::start(settings, snd::default_platform_settings()), Result::ok);
    }

    // The file is stored under b.id, which must equal id_of the name later given to Prepare. Later
    // changes to b need another PutBank.
    void PutBank(const bank::Bank& b) { files_.Put(b.id, bank::write_bank(b)); }

    // Queues a load or unload and waits for its answer.
    Result Prepare(snd::BankOp op, const char* name) {
        // Lives on this stack frame and is written through the cookie, so the request has to be
        // answered before Prepare returns.
        struct Answer {
            Result result = Result::fail;
            bool done = false;
        } answer;
        const Result accepted = snd::prepare_bank(
            op, name,
            [](Id, Result r, int, void* cookie) {
                auto* a = static_cast<Answer*>(cookie);
                a->result = r;
                a->done = true;
            },
            &answer);
        // A refused request is reported at once, with no wait for an answer.
        if (accepted != Result::ok) return accepted;
        // EXPECT and not ASSERT, because ASSERT's bare return does not compile in a function that
        // returns a value.
        EXPECT_TRUE(gravnor_test::SettleSound());
        EXPECT_TRUE(answer.done);
        return answer.result;
    }

    // Mixes `frames` stereo frames.
    static std::vector<float> Mix(uint32_t frames) {
        // Samples are interleaved left, right: 480 frames take 960 floats. Widening first keeps
        // the doubling from overflowing 32 bits.
        std::vector<float> out(2 * static_cast<size_t>(frames));
        EXPECT_EQ(snd::test::mix(out.data(), frames), Result::ok);
        return out;
    }

    MemoryFiles files_;
};

// RMS of one channel (0 left, 1 right) over frames [from, to).
inline double Rms(const std::vector<float>& stereo, int channel, size_t from = 0, size_t to = 0) {
    // A zero end means the whole buffer. The range must hold at least one frame, as the sum is
    // divided by its length.
    if (to == 0) to = stereo.size() / 2;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(stereo[2 * i + channel]) * stereo[2 * i + channel];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Largest absolute sample of both channels over frames [from, to), with a zero end meaning the
// whole buffer. Frames 476 to 480 cover samples 952 to 959.
inline double Peak(const std::vector<float>& stereo, size_t from = 0, size_t to = 0) {
    if (to == 0) to = stereo.size() / 2;
    double peak = 0.0;
    for (size_t i = 2 * from; i < 2 * to; ++i) peak = std::max(peak, std::fabs(static_cast<double>(stereo[i])));
    return peak;
}

}  // namespace engine_fixture
