// The sound engine rendered frame by frame: start and stop, banks, game objects, events, mixing and
// limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "mediagen/mediagen.h"
#include "snd/snd.h"
#include "snd/stream.h"
#include "snd/test.h"
#include "sound_settle.h"

namespace {

using snd::Result;
namespace bank = snd::bank;

std::vector<std::string> g_lines;
void Capture(int, const char* line) { g_lines.emplace_back(line); }

// A hook that is never asked for anything: no stream is opened.
class IdleHook final : public snd::IoHook {
public:
    Result close(snd::FileDesc&) override { return Result::ok; }
    uint32_t block_size(snd::FileDesc&) override { return 2048; }
    Result read(snd::FileDesc&, const snd::ReadHints&, snd::Transfer&) override { return Result::fail; }
    Result write(snd::FileDesc&, const snd::ReadHints&, snd::Transfer&) override { return Result::fail; }
    void cancel(snd::FileDesc&, snd::Transfer&, bool&) override {}
};

class EngineStart : public ::testing::Test {
protected:
    void SetUp() override {
        StopAll();  // other suites may leave the memory gate started
        g_lines.clear();
        snd::set_log(Capture);
        snd::test::set_faults("");
    }
    void TearDown() override {
        StopAll();
        snd::test::set_faults("");
        snd::set_log(nullptr);
    }
    static void StopAll() {
        snd::stop();
        if (snd::stream_manager_exists()) snd::destroy_stream_manager();
        snd::memory_stop();
    }
};

TEST_F(EngineStart, StartsOnceOverTheMemoryGateAndStopsAgain) {
    EXPECT_EQ(snd::start(snd::default_engine_settings(), snd::default_platform_settings()), Result::fail);
    ASSERT_EQ(snd::memory_start(4), Result::ok);
    snd::EngineSettings bad = snd::default_engine_settings();
    bad.sample_rate = 0;
    EXPECT_EQ(snd::start(bad, {}), Result::bad_param);

    EXPECT_EQ(snd::start(snd::default_engine_settings(), {}), Result::ok);
    EXPECT_TRUE(snd::started());
    EXPECT_EQ(snd::start(snd::default_engine_settings(), {}), Result::already_started);
    EXPECT_EQ(snd::memory_stop(), Result::fail);  // the engine still runs on it

    snd::stop();
    snd::stop();
    EXPECT_FALSE(snd::started());
    EXPECT_EQ(snd::memory_stop(), Result::ok);
}

TEST_F(EngineStart, SeededFaultsRefuseTheirStartStepOnly) {
    IdleHook hook;
    const struct {
        const char* faults;
        Result memory, streams, engine;
        bool device;
    } kCases[] = {
        {"", Result::ok, Result::ok, Result::ok, true},
        {"start=memory", Result::fail, Result::fail, Result::fail, false},
        {"start=streams", Result::ok, Result::fail, Result::ok, false},
        {"start=device", Result::ok, Result::ok, Result::ok, false},
        {"start=engine", Result::ok, Result::ok, Result::fail, true},
        {"bogus,,start=engine", Result::ok, Result::ok, Result::fail, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.faults);
        snd::test::set_faults(c.faults);
        EXPECT_EQ(snd::memory_start(4), c.memory);
        EXPECT_EQ(snd::create_stream_manager(snd::default_stream_manager_settings()), c.streams);
        snd::DeviceSettings settings = snd::default_device_settings();
        settings.scheduler = snd::Scheduler::deferred;
        const snd::DeviceId device = snd::create_device(settings, hook);
        EXPECT_EQ(device != snd::no_device_id, c.device);
        EXPECT_EQ(snd::start(snd::default_engine_settings(), {}), c.engine);
        StopAll();
    }
    bool warned = false;
    for (const std::string& line : g_lines)
        warned |= line.find("GRAVNOR_SOUND_FAULTS ignored: 'bogus' is not a fault") != std::string::npos;
    EXPECT_TRUE(warned);
}

// Objects take events and switches only while registered on a running engine; no bank is
// loaded, so every event answers 0. The record shows each call with its outcome.
TEST_F(EngineStart, GameObjectsTakeEventsAndSwitchesOnlyWhileRegistered) {
    snd::test::record(true);
    EXPECT_EQ(snd::register_object(3), Result::not_started);
    ASSERT_EQ(snd::memory_start(4), Result::ok);
    ASSERT_EQ(snd::start(snd::default_engine_settings(), {}), Result::ok);
    EXPECT_EQ(snd::register_object(0), Result::bad_param);
    EXPECT_EQ(snd::register_object(snd::all_objects), Result::bad_param);
    EXPECT_EQ(snd::register_object(3), Result::ok);
    EXPECT_EQ(snd::register_object(3), Result::ok);  // again: no change

    EXPECT_EQ(snd::post_event("se_coin_in", 3), 0u);
    EXPECT_EQ(snd::post_event("se_coin_in", 4), 0u);
    EXPECT_EQ(snd::post_event(nullptr, 3), 0u);
    EXPECT_EQ(snd::set_switch("music", "bgm_title", 3), Result::ok);
    EXPECT_EQ(snd::set_switch("music", "bgm_title", 4), Result::unknown_id);
    EXPECT_EQ(snd::set_switch(nullptr, "bgm_title", 3), Result::bad_param);
    EXPECT_EQ(snd::unregister_object(3), Result::ok);
    EXPECT_EQ(snd::unregister_object(3), Result::unknown_id);
    EXPECT_EQ(snd::set_switch("music", "bgm_title", 3), Result::unknown_id);

    // Stopping forgets every object.
    EXPECT_EQ(snd::register_object(5), Result::ok);
    snd::stop();
    ASSERT_EQ(snd::start(snd::default_engine_settings(), {}), Result::ok);
    EXPECT_EQ(snd::unregister_object(5), Result::unknown_id);
    snd::test::record(false);

    const std::vector<std::string> expected = {
        "register 3 not_started",
        "start ok",
        "register 0 bad_param",
        "register 4294967295 bad_param",
        "register 3 ok",
        "register 3 ok",
        "post se_coin_in obj=3 -> 0 unknown-event",
        "post se_coin_in obj=4 -> 0 unknown-object",
        "post (null) obj=3 -> 0 null-name",
        "switch music=bgm_title obj=3",
        "switch music=bgm_title obj=4 unknown_id",
        "switch (null)=bgm_title obj=3 bad_param",
        "unregister 3 ok",
        "unregister 3 unknown_id",
        "switch music=bgm_title obj=3 unknown_id",
        "register 5 ok",
        "stop underruns=0 starved=0 decode-errors=0",
        "start ok",
        "unregister 5 unknown_id",
    };
    EXPECT_EQ(snd::test::take_record(), expected);
    EXPECT_TRUE(snd::test::take_record().empty());
}

// --- Banks, events and the mixer, in manual mode ----------------------------------------------

using engine_fixture::EngineFixture;
using engine_fixture::Peak;
using engine_fixture::Rms;
using snd::BankOp;

class EngineBanks : public EngineFixture {};

// Loads count up and unloads down; events answer only while their bank is loaded; the last
// release may come from inside the load's BankDone.
TEST_F(EngineBanks, CountsAcrossLoadUnloadLoadAndPostsFollowThem) {
    PutBank(engine_fixture::ToneBank());
    ASSERT_EQ(snd::register_object(1), Result::ok);
    snd::test::record(true);
    EXPECT_EQ(snd::post_event("play_hum", 1), 0u);
    EXPECT_EQ(Prepare(BankOp::load, "tones"), Result::ok);
    const snd::PlayingId first = snd::post_event("play_hum", 1);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(Prepare(BankOp::load, "tones"), Result::ok);
    EXPECT_EQ(Prepare(BankOp::unload, "tones"), Result::ok);
    EXPECT_GT(snd::post_event("play_hum", 1), first);  // one load still holds it
    EXPECT_EQ(Prepare(BankOp::unload, "tones"), Result::ok);
    EXPECT_EQ(snd::post_event("play_hum", 1), 0u);
    EXPECT_EQ(Prepare(BankOp::unload, "tones"), Result::unknown_id);
    EXPECT_EQ(Prepare(BankOp::load, "tones"), Result::ok);
    EXPECT_NE(snd::post_event(snd::id_of("play_hum"), 1), 0u);
    const std::vector<std::string> lines = snd::test::take_record();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "post play_hum obj=1 -> 0 unknown-event");
    EXPECT_EQ(lines[1], "bank load tones -> accepted");
    EXPECT_EQ(lines[2], "bank done tones ok");
    EXPECT_EQ(lines[3], "post play_hum obj=1 -> " + std::to_string(first));

    // A release from inside BankDone is accepted and runs next.
    static std::vector<Result> answers;
    answers.clear();
    auto done = [](snd::Id bank, Result r, int, void*) {
        answers.push_back(r);
        if (answers.size() == 1) {
            EXPECT_EQ(snd::prepare_bank(
                          BankOp::unload, bank, [](snd::Id, Result r2, int, void*) { answers.push_back(r2); }, nullptr),
                      Result::ok);
        }
    };
    ASSERT_EQ(snd::prepare_bank(BankOp::unload, "tones", done, nullptr), Result::ok);
    ASSERT_TRUE(gravnor_test::SettleSound());
    EXPECT_EQ(answers, (std::vector<Result>{Result::ok, Result::unknown_id}));
    EXPECT_EQ(snd::stats().banks, 0u);
    EXPECT_EQ(snd::prepare_bank(BankOp::load, "", nullptr, nullptr), Result::bad_param);
    EXPECT_EQ(snd::prepare_bank(BankOp::load, "tones", nullptr, nullptr, snd::BankContent::media_only),
              Result::bad_param);
}

// A missing or damaged bank fails with one line naming its file, leaves nothing loaded, and
// the engine runs on; embedded Vorbis needs the codec.
TEST_F(EngineBanks, MissingDamagedAndUncodedBanksFailWithOneLine) {
    g_lines.clear();
    snd::set_log(Capture);
    bank::Bank good = engine_fixture::ToneBank("damaged");
    std::vector<uint8_t> bytes = bank::write_bank(good);
    bytes[bytes.size() - 3] ^= 0x5A;
    files_.Put(good.id, bytes);

    application::mediagen::Recipe tone;
    application::mediagen::Pcm pcm = application::mediagen::Synthesize(tone, 0.1, 48000, 1, 1);
    std::vector<uint8_t> ogg;
    std::string why;
    ASSERT_TRUE(application::mediagen::EncodeVorbis(pcm, 0.3f, 7, ogg, why)) << why;
    bank::Bank coded = engine_fixture::ToneBank("coded");
    bank::Media vorbis;
    vorbis.id = snd::id_of("vorbis_tone");
    vorbis.codec = bank::Codec::vorbis;
    vorbis.rate = 48000;
    vorbis.data_offset = bank::add_data(coded, ogg);
    vorbis.data_bytes = static_cast<uint32_t>(ogg.size());
    coded.media.push_back(vorbis);
    PutBank(coded);

    const struct {
        const char* bank;
        Result result;
        const char* line;
    } kCases[] = {
        {"absent", Result::not_found, "bank absent (sound/"},
        {"damaged", Result::bad_data, "bank damaged (sound/"},
        {"coded", Result::no_codec, "bank coded (sound/"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.bank);
        g_lines.clear();
        EXPECT_EQ(Prepare(BankOp::load, c.bank), c.result);
        ASSERT_EQ(g_lines.size(), 1u);
        EXPECT_EQ(g_lines[0].rfind(c.line, 0), 0u) << g_lines[0];
        EXPECT_EQ(snd::stats().banks, 0u);
    }
    ASSERT_EQ(snd::register_codec(0, 4, snd::vorbis_file_source(), snd::vorbis_bank_source()), Result::ok);
    EXPECT_EQ(Prepare(BankOp::load, "coded"), Result::ok);
    EXPECT_EQ(snd::register_codec(0, 5, snd::vorbis_file_source(), snd::vorbis_bank_source()), Result::bad_param);
    snd::set_log(nullptr);
}

// clear_banks drops every bank and voice; each queued request is answered once (ok when it ran
// first, else cancelled); it refuses to run on `snd-bank`.
TEST_F(EngineBanks, ClearBanksDropsEverythingAndAnswersEachRequestOnce) {
    PutBank(engine_fixture::ToneBank());
    ASSERT_EQ(Prepare(BankOp::load, "tones"), Result::ok);
    ASSERT_EQ(snd::register_object(1), Result::ok);
    ASSERT_NE(snd::post_event("play_hum", 1), 0u);
    ASSERT_EQ(snd::render(), Result::ok);
    Mix(480);
    static std::vector<Result> answers;
    answers.clear();
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(snd::prepare_bank(
                      BankOp::load, "tones", [](snd::Id, Result r, int, void*) { answers.push_back(r); }, nullptr),
                  Result::ok);
    ASSERT_EQ(snd::clear_banks(), Result::ok);
    ASSERT_TRUE(gravnor_test::SettleSound());
    ASSERT_EQ(answers.size(), 8u);
    for (Result r : answers) EXPECT_TRUE(r == Result::ok || r == Result::cancelled) << snd::result_name(r);
    EXPECT_EQ(snd::stats().banks, 0u);
    EXPECT_EQ(snd::stats().voices, 0u);
    EXPECT_EQ(snd::post_event("play_hum", 1), 0u);

    static Result inside;
    ASSERT_EQ(snd::prepare_bank(
                  BankOp::load, "tones", [](snd::Id, Result, int, void*) { inside = snd::clear_banks(); }, nullptr),
              Result::ok);
    ASSERT_TRUE(gravnor_test::SettleSound());
    EXPECT_EQ(inside, Result::fail);
}

class EngineMix : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        PutBank(engine_fixture::ToneBank());
        ASSERT_EQ(Prepare(BankOp::load, "tones"), Result::ok);
        ASSERT_EQ(snd::register_object(1), Result::ok);
        ASSERT_EQ(snd::register_object(2), Result::ok);
    }
    static constexpr uint32_t kBlock = 480;  // 10 ms
};

// Posts between two renders stop at the cap, the first refusal said in one warning line for the
// engine's run; each render opens the next frame's posts.
TEST_F(EngineMix, PostsBeyondTheCapBetweenTwoRendersAreRefusedSaidOnce) {
    g_lines.clear();
    snd::set_log(Capture);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        for (uint32_t i = 0; i < snd::kMaxPostsPerRender; ++i) ASSERT_NE(snd::post_event("play_blip", 1 + i % 2), 0u);
        EXPECT_EQ(snd::post_event("play_blip", 1), 0u);
        EXPECT_EQ(snd::post_event("play_hum", 2), 0u);
        ASSERT_EQ(snd::render(), Result::ok);
    }
    snd::set_log(nullptr);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_NE(g_lines[0].find("events posted between two renders: the cap of 256 is reached"), std::string::npos)
        << g_lines[0];
}

// Calls are heard from the render after them, not before; a stop fade of 10 ms ends on the
// block's last frame.
TEST_F(EngineMix, NothingChangesBeforeRenderAndAStopFadeEndsOnItsFrame) {
    const snd::PlayingId hum = snd::post_event("play_hum", 1);
    ASSERT_NE(hum, 0u);
    EXPECT_EQ(Peak(Mix(kBlock)), 0.0);
    ASSERT_EQ(snd::render(), Result::ok);
    const std::vector<float> playing = Mix(kBlock);
    EXPECT_NEAR(Rms(playing, 0), engine_fixture::kAmplitude * std::numbers::sqrt2 / 2 / std::numbers::sqrt2, 0.01);

    snd::test::record(true);
    ASSERT_NE(snd::post_event("stop_hum", 1), 0u);
    const std::vector<float> still = Mix(kBlock);
    EXPECT_GT(Peak(still, kBlock - 48), 0.3);  // not rendered yet
    ASSERT_EQ(snd::render(), Result::ok);
    const std::vector<float> fading = Mix(kBlock);
    EXPECT_GT(Peak(fading, 0, 48), 0.25);
    EXPECT_LT(Peak(fading, kBlock - 4), 0.01);
    EXPECT_EQ(Peak(Mix(kBlock)), 0.0);
    EXPECT_EQ(snd::stats().voices, 0u);
    const std::vector<std::string> lines = snd::test::take_record();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "voice end " + std::to_string(hum)), lines.end());
}

// A delayed action starts on its exact frame, and EventDone runs once after the last voice.
TEST_F(EngineMix, DelayedActionsLandOnTheirFrameAndEventDoneRunsOnce) {
    static int ends;
    ends = 0;
    const snd::PlayingId id =
        snd::post_event("later", 1, snd::notify_end, [](snd::EventEnd, snd::PlayingId, snd::ObjectId o, void*) {
            EXPECT_EQ(o, 1u);
            ++ends;
        });
    ASSERT_NE(id, 0u);
    ASSERT_EQ(snd::render(), Result::ok);
    const std::vector<float> out = Mix(4800 + kBlock);  // the delay is 100 ms
    EXPECT_EQ(Peak(out, 0, 4801), 0.0);                 // the sine's first sample is 0
    EXPECT_GT(Peak(out, 4801, 4810), 0.0);
    for (int i = 0; i < 10; ++i) {
        Mix(kBlock);
        ASSERT_EQ(snd::render(), Result::ok);
    }
    EXPECT_EQ(ends, 1);
}

// Equal-power pan of a positional sound: the listener's right is +x, pan range 1.
TEST_F(EngineMix, PanFollowsThePositionWithEqualPower) {
    for (const float x : {-1.0f, -0.5f, 0.0f, 0.25f, 1.0f, 3.0f}) {
        SCOPED_TRACE(x);
        snd::Position where;
        where.position = {x, 0.0f, 0.0f};
        ASSERT_EQ(snd::set_position(1, where), Result::ok);
        ASSERT_NE(snd::post_event("play_positional", 1), 0u);
        ASSERT_EQ(snd::render(), Result::ok);
        Mix(kBlock);  // the gain ramps in over the first block
        const std::vector<float> out = Mix(4 * kBlock);
        const double p = std::clamp(static_cast<double>(x), -1.0, 1.0);
        const double angle = std::numbers::pi * (p + 1.0) / 4.0;
        const double full = engine_fixture::kAmplitude / std::numbers::sqrt2;
        EXPECT_NEAR(Rms(out, 0), full * std::cos(angle), 0.005);
        EXPECT_NEAR(Rms(out, 1), full * std::sin(angle), 0.005);
        ASSERT_EQ(snd::stop_all(), Result::ok);
        ASSERT_EQ(snd::render(), Result::ok);
        Mix(2 * kBlock);
    }
}

// The parameter's volume curve: 0 -> -96 (silence), 10 -> -12, 20 -> 0 dB; an object's own
// value wins over the global one; a state offset ramps; a mask without listener 0 is silent.
TEST_F(EngineMix, ParametersStatesAndMasksSetTheGain) {
    ASSERT_NE(snd::post_event("play_hum", 1), 0u);
    ASSERT_EQ(snd::render(), Result::ok);
    Mix(kBlock);
    const double reference = Rms(Mix(4 * kBlock), 0);
    const struct {
        float value;
        double db;
    } kCases[] = {{20.0f, 0.0}, {10.0f, -12.0}, {5.5f, -26.0}, {0.0f, -200.0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(snd::set_param("level", c.value), Result::ok);
        ASSERT_EQ(snd::render(), Result::ok);
        Mix(kBlock);
        const double rms = Rms(Mix(4 * kBlock), 0);
        if (c.db < -96.0)
            EXPECT_EQ(rms, 0.0);
        else
            EXPECT_NEAR(20.0 * std::log10(rms / reference), c.db, 0.05);
    }
    ASSERT_EQ(snd::set_param("level", 20.0f, 1), Result::ok);  // the object's own value
    ASSERT_EQ(snd::render(), Result::ok);
    Mix(kBlock);
    EXPECT_NEAR(Rms(Mix(kBlock), 0), reference, 0.001);
    EXPECT_EQ(snd::set_param("level", NAN), Result::bad_param);

    // A state's bound offset ramps over the group's transition (100 ms): halfway in dB at 50 ms.
    ASSERT_EQ(snd::set_state("pause", "on"), Result::ok);
    ASSERT_EQ(snd::render(), Result::ok);
    const std::vector<float> ramp = Mix(4800 + 4 * kBlock);
    EXPECT_NEAR(20.0 * std::log10(Rms(ramp, 0, 2400 - 240, 2400 + 240) / reference), -6.0, 0.3);
    EXPECT_NEAR(20.0 * std::log10(Rms(ramp, 0, 4800 + 512) / reference), -12.0, 0.05);  // after the next block
    ASSERT_EQ(snd::set_state("pause", "off"), Result::ok);
    ASSERT_EQ(snd::render(), Result::ok);
    Mix(4800);
    EXPECT_NEAR(Rms(Mix(kBlock), 0), reference, 0.001);

    ASSERT_EQ(snd::set_listener_mask(1, 2), Result::ok);
    ASSERT_EQ(snd::render(), Result::ok);
    Mix(kBlock);
    EXPECT_EQ(Peak(Mix(kBlock)), 0.0);
    EXPECT_EQ(snd::stats().voices, 1u);  // silent but still playing
}

// Unregistering an object stops its voices; unloading the bank stops the rest, each within 10 ms.
TEST_F(EngineMix, UnregisterAndUnloadStopVoices) {
    ASSERT_NE(snd::post_event("play_hum", 1), 0u);
    ASSERT_NE(snd::post_event("play_hum", 2), 0u);
    ASSERT_EQ(snd::render(), Result::ok);
    Mix(kBlock);
    EXPECT_EQ(snd::stats().voices, 2u);
    ASSERT_EQ(snd::unregister_object(1), Result::ok);
    ASSERT_EQ(snd::render(), Result::ok);
    Mix(kBlock);
    EXPECT_EQ(snd::stats().voices, 1u);
    EXPECT_EQ(Prepare(BankOp::unload, "tones"), Result::ok);
    Mix(kBlock);
    EXPECT_EQ(snd::stats().voices, 0u);
    EXPECT_EQ(Peak(Mix(kBlock)), 0.0);
}

// Switch containers follow the object's value (else the default child); random picks repeat
// under the same srand seed.
TEST_F(EngineMix, SwitchAndRandomPicks) {
    snd::test::record(true);
    ASSERT_EQ(snd::set_switch("surface", "stone", 1), Result::ok);
    ASSERT_NE(snd::post_event("play_step", 1), 0u);
    ASSERT_NE(snd::post_event("play_step", 2), 0u);
    ASSERT_EQ(snd::render(), Result::ok);
    Mix(kBlock);
    auto media_of = [](const std::vector<std::string>& lines) {
        std::vector<std::string> media;
        for (const std::string& line : lines) {
            if (line.rfind("voice start", 0) == 0) media.push_back(line.substr(line.find("media=") + 6));
        }
        return media;
    };
    const std::string low = std::to_string(snd::id_of("low")), high = std::to_string(snd::id_of("high"));
    EXPECT_EQ(media_of(snd::test::take_record()), (std::vector<std::string>{high, low}));

    auto picks = [&] {
        std::srand(7);
        for (int i = 0; i < 40; ++i) snd::post_event("play_random", 1);
        snd::render();
        Mix(kBlock);
        return media_of(snd::test::take_record());
    };
    const std::vector<std::string> first = picks();
    ASSERT_EQ(first.size(), 40u);
    EXPECT_EQ(picks(), first);
    const auto highs = std::count(first.begin(), first.end(), high);
    EXPECT_GT(highs, 20);  // weighted 3:1
    EXPECT_LT(highs, 40);
}

// Six hums in phase sum past full scale: a hard clip at 1.0 without the limiter; with effect 110
// the gain comes down so that the peaks stay at or below -1 dBFS once its 1 ms attack has passed.
TEST_F(EngineMix, TheLimiterHoldsPeaksAtItsCeiling) {
    const double ceiling = std::pow(10.0, -1.0 / 20.0);
    for (snd::ObjectId object = 3; object <= 6; ++object) ASSERT_EQ(snd::register_object(object), Result::ok);
    for (const bool limiter : {false, true}) {
        SCOPED_TRACE(limiter);
        if (limiter) {
            ASSERT_EQ(snd::register_effect(0, snd::effect_peak_limiter, snd::builtin_effect(snd::effect_peak_limiter),
                                           snd::builtin_effect_params(snd::effect_peak_limiter)),
                      Result::ok);
        }
        for (snd::ObjectId object = 1; object <= 6; ++object) ASSERT_NE(snd::post_event("play_hum", object), 0u);
        ASSERT_EQ(snd::render(), Result::ok);
        const std::vector<float> out = Mix(10 * kBlock);
        if (limiter) {
            EXPECT_LE(Peak(out, kBlock), ceiling);
            EXPECT_GT(Peak(out, kBlock), 0.95 * ceiling);
            // The gain comes down instead of the peaks being cut off: the sum keeps a sine's
            // crest factor.
            EXPECT_NEAR(Rms(out, 0, kBlock) * std::numbers::sqrt2 / Peak(out, kBlock), 1.0, 0.01);
        } else {
            EXPECT_EQ(Peak(out, kBlock), 1.0);
        }
        ASSERT_EQ(snd::stop_all(), Result::ok);
        ASSERT_EQ(snd::render(), Result::ok);
        Mix(2 * kBlock);
    }
}

// The engine-wide voice limit (two voices here): a new voice replaces the oldest voice of equal
// or lower priority; when every voice outranks it, it does not start ("voice limit").
TEST_F(EngineBanks, TheVoiceLimitReplacesTheOldestOfEqualOrLowerPriority) {
    snd::stop();
    snd::EngineSettings settings = snd::default_engine_settings();
    settings.output = snd::Output::manual;
    settings.max_voices = 2;
    ASSERT_EQ(snd::start(settings, snd::default_platform_settings()), Result::ok);
    bank::Bank b;
    b.name = "limits";
    b.id = snd::id_of("limits");
    const uint32_t sine = engine_fixture::AddSine(b, "sine", 440.0f, engine_fixture::kRate, engine_fixture::kRate / 10);
    bank::Sound quiet = engine_fixture::MediaSound(sine, 0);
    quiet.priority = 10;
    bank::Sound loud = engine_fixture::MediaSound(sine, 0);
    loud.priority = 90;
    engine_fixture::AddSound(b, "quiet", quiet);
    engine_fixture::AddSound(b, "loud", loud);
    const bank::Action play_quiet[] = {engine_fixture::Act(bank::ActionKind::play, 0)};
    const bank::Action play_loud[] = {engine_fixture::Act(bank::ActionKind::play, 1)};
    bank::add_event(b, "play_quiet", play_quiet);
    bank::add_event(b, "play_loud", play_loud);
    PutBank(b);
    ASSERT_EQ(Prepare(BankOp::load, "limits"), Result::ok);
    ASSERT_EQ(snd::register_object(1), Result::ok);

    // Each step's voice lines, naming voices by the step that posted them.
    const struct {
        const char* event;
        std::vector<std::pair<const char*, int>> lines;
    } kSteps[] = {
        {"play_quiet", {{"start", 0}}},
        {"play_loud", {{"start", 1}}},
        {"play_loud", {{"end", 0}, {"start", 2}}},  // the older, quieter voice goes
        {"play_quiet", {{"limit", 3}}},             // both outrank it
        {"play_loud", {{"end", 1}, {"start", 4}}},  // the oldest of equal priority goes
    };
    std::vector<snd::PlayingId> ids;
    snd::test::record(true);
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.event);
        ids.push_back(snd::post_event(step.event, 1));
        ASSERT_NE(ids.back(), 0u);
        ASSERT_EQ(snd::render(), Result::ok);
        Mix(480);
        std::vector<std::string> voices, expected;
        for (const std::string& line : snd::test::take_record()) {
            if (line.rfind("voice", 0) == 0) voices.push_back(line.substr(0, line.find(" media=")));
        }
        for (const auto& [kind, posted] : step.lines)
            expected.push_back(std::string("voice ") + kind + " " + std::to_string(ids[static_cast<size_t>(posted)]));
        EXPECT_EQ(voices, expected);
        EXPECT_LE(snd::stats().voices, 2u);
    }
}

}  // namespace
