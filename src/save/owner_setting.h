// The owner settings record, as far as the engine core reads it. "frameRate" 0 means the
// frame-skip estimate always runs; any other value limits it to online games.
#pragma once

#include <cstdint>

namespace application {

class OwnerSetting {
public:
    static OwnerSetting& Instance() {
        static OwnerSetting instance;
        return instance;
    }

    int32_t GetFrameRate() const { return frameRate_; }
    void SetFrameRate(int32_t frameRate) { frameRate_ = frameRate; }

private:
    int32_t frameRate_ = 0;  // "frameRate"
};

}  // namespace application
