// The output modes with real SDL drivers: `dummy` runs as a device, `disk` writes what is mixed
// to a file, and no device (the `nodevice` fault, or a device that does not open) runs silent and
// says so once.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "snd/snd.h"
#include "snd/test.h"
#include "wait_until.h"

namespace {

using engine_fixture::EngineFixture;
using snd::Output;
using snd::Result;

std::vector<std::string> g_output_lines;
void CaptureOutputLog(int, const char* line) { g_output_lines.emplace_back(line); }

// Sets an environment variable for the test's length.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

class SoundOutput : public EngineFixture {
protected:
    void Restart(Output output) {
        snd::stop();
        StartEngine(output);
    }
};

TEST_F(SoundOutput, NoDeviceRunsSilentAndSaysSoOnce) {
    g_output_lines.clear();
    snd::set_log(CaptureOutputLog);
    snd::test::set_faults("nodevice");
    Restart(Output::device);
    EXPECT_EQ(snd::output(), Output::silent);
    EXPECT_EQ(snd::stats().mode, Output::silent);
    ASSERT_EQ(g_output_lines.size(), 1u);
    EXPECT_NE(g_output_lines[0].find("runs silent"), std::string::npos);
    float block[2 * 16];
    EXPECT_EQ(snd::test::mix(block, 16), Result::fail);  // only manual mode mixes on request
    snd::stop();
    snd::set_log(nullptr);
}

TEST_F(SoundOutput, TheDummyDriverStartsAndStopsCleanly) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    for (int round = 0; round < 2; ++round) {
        Restart(Output::device);
        EXPECT_EQ(snd::output(), Output::device);
        EXPECT_EQ(snd::render(), Result::ok);
    }
    snd::stop();
    EXPECT_FALSE(snd::started());
}

// A driver whose device does not open (the disk driver's file cannot be made) runs silent; SDL's
// audio subsystem stays held until the stop, which releases it.
TEST_F(SoundOutput, ADeviceThatDoesNotOpenRunsSilentAndTheStopReleasesTheSubsystem) {
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", "/nonexistent-gravnor-folder/sound.raw");
    ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    Restart(Output::device);
    EXPECT_EQ(snd::output(), Output::silent);
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    snd::stop();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

// The disk driver plays into a file at the real pace: a posted tone shows up in it.
TEST_F(SoundOutput, APostedToneReachesTheDiskDriversFile) {
    const std::string path = ::testing::TempDir() + "gravnor_sound_disk_" + std::to_string(getpid()) + ".raw";
    std::remove(path.c_str());
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", path.c_str());
    PutBank(engine_fixture::ToneBank());
    Restart(Output::device);
    ASSERT_EQ(snd::output(), Output::device);
    ASSERT_EQ(Prepare(snd::BankOp::load, "tones"), Result::ok);
    ASSERT_EQ(snd::register_object(1), Result::ok);
    ASSERT_NE(snd::post_event("play_hum", 1), 0u);
    ASSERT_EQ(snd::render(), Result::ok);

    // Each look reads only the samples written since the last one, up to the file's end when the
    // look begins: the driver goes on writing at the real pace while a slow machine reads.
    float peak = 0.0f;
    std::streamoff looked = 0;
    gravnor_test::WaitUntil(
        "the hum in the driver's file", [&] { return peak >= 0.2f; },
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::ifstream in(path, std::ios::binary | std::ios::ate);
            const std::streamoff end = in ? static_cast<std::streamoff>(in.tellg()) : 0;
            std::vector<float> samples(static_cast<size_t>(std::max<std::streamoff>(end - looked, 0)) / sizeof(float));
            in.seekg(looked);
            in.read(reinterpret_cast<char*>(samples.data()),
                    static_cast<std::streamsize>(samples.size() * sizeof(float)));
            looked += static_cast<std::streamoff>(samples.size() * sizeof(float));
            for (const float sample : samples) peak = std::max(peak, std::fabs(sample));
        },
        [&] { return "a peak of " + std::to_string(peak) + " in " + std::to_string(looked) + " bytes"; });
    snd::stop();
    std::remove(path.c_str());
    EXPECT_NEAR(peak, engine_fixture::kAmplitude * std::numbers::sqrt2_v<float> / 2, 0.02f);
}

}  // namespace
