// The owner settings record, as far as the engine core reads it: "displayMode" 0 starts the
// game windowed; "frameRate" 0 means the frame-skip estimate always runs, any other value limits
// it to online games; the language and the default language are set when the online service
// starts. The coin settings, free play and the volumes (0 to 20) are applied by the script
// library's ApplyOwnerSetting.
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

    // The remaining fields are read and written directly, render thread only.
    int32_t coinMode[2] = {0, 0};   // "CoinMode"
    bool separateCoinSlot = false;  // "SeparateCoinSlot"
    bool freePlay = false;          // "FreePlay"
    bool rarryMode = false;         // "RarryMode"
    uint32_t bgmVolume = 20;        // "BGMVolume"
    uint32_t ambienceVolume = 20;   // "AMBIENCEVolume"
    uint32_t voiceVolume = 20;      // "VOICEVolume"
    uint32_t seVolume = 20;         // "SEVolume"
    uint32_t voiceChatVolume = 20;  // "VOICECHATVolume"

private:
    int32_t displayMode_ = 0;  // "displayMode": windowed
    int32_t frameRate_ = 0;    // "frameRate"
    int32_t language_ = 0;
    int32_t defaultLanguage_ = 0;
};

}  // namespace application
