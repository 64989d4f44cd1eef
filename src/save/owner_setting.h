// The owner settings record, as far as the engine core reads it: "displayMode" 0 starts the
// game windowed; "frameRate" 0 means the frame-skip estimate always runs, any other value limits
// it to online games; the language and the default language are set when the online service
// starts.
#pragma once

#include <cstdint>

namespace application {

class OwnerSetting {
public:
    static OwnerSetting& Instance() {
        static OwnerSetting instance;
        return instance;
    }

    int32_t GetDisplayMode() const { return displayMode_; }
    void SetDisplayMode(int32_t mode) { displayMode_ = mode; }
    int32_t GetFrameRate() const { return frameRate_; }
    void SetFrameRate(int32_t frameRate) { frameRate_ = frameRate; }
    int32_t GetLanguage() const { return language_; }
    void SetLanguage(int32_t language) { language_ = language; }
    int32_t GetDefaultLanguage() const { return defaultLanguage_; }
    void SetDefaultLanguage(int32_t language) { defaultLanguage_ = language; }

private:
    int32_t displayMode_ = 0;  // "displayMode": windowed
    int32_t frameRate_ = 0;    // "frameRate"
    int32_t language_ = 0;
    int32_t defaultLanguage_ = 0;
};

}  // namespace application
