// The sound kit for voice tests: started with manual output, so that the test's own mix calls
// move the voice playback's play cursor, and the loudest sample of what it mixes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "snd/snd.h"
#include "snd/test.h"

namespace application::voice_test_kit {

// The kit mixes a block of this many frames at its output rate at a time.
inline constexpr uint32_t kMixFrames = 512;

// Starts the kit with manual output, and stops it (with any seeded faults cleared).
class ManualSoundKit {
public:
    ManualSoundKit() {
        snd::memory_start(1);
        snd::EngineSettings settings = snd::default_engine_settings();
        settings.output = snd::Output::manual;
        started_ = snd::start(settings, snd::default_platform_settings()) == snd::Result::ok;
    }
    ~ManualSoundKit() { Stop(); }
    ManualSoundKit(const ManualSoundKit&) = delete;
    ManualSoundKit& operator=(const ManualSoundKit&) = delete;

    void Stop() {
        snd::stop();
        snd::memory_stop();
        snd::test::set_faults("");
    }
    bool Started() const { return started_; }

private:
    bool started_ = false;
};

// Mixes blocks and answers the loudest sample.
inline float MixPeak(int blocks) {
    std::vector<float> out(2 * kMixFrames);
    float peak = 0;
    for (int i = 0; i < blocks; ++i) {
        std::fill(out.begin(), out.end(), 0.0f);
        snd::test::mix(out.data(), kMixFrames);
        for (float sample : out) peak = std::max(peak, std::abs(sample));
    }
    return peak;
}

}  // namespace application::voice_test_kit
