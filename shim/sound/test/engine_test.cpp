#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snd/snd.h"
#include "snd/stream.h"
#include "snd/test.h"

namespace {

using snd::Result;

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
    for (const std::string& line : g_lines) warned |= line.find("GRAVNOR_SOUND_FAULTS ignored: 'bogus' is not a fault") != std::string::npos;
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
        "start ok",
        "unregister 5 unknown_id",
    };
    EXPECT_EQ(snd::test::take_record(), expected);
    EXPECT_TRUE(snd::test::take_record().empty());
}

}  // namespace
