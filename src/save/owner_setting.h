// The owner settings record: "displayMode" 0 starts the game windowed (the default, 1, full screen);
// frame-skip estimate always runs, any other value limits it to online games; the language and
// the default language are set when the online service starts. The coin settings, free play,
// rally mode and the volumes (0 to 20) are applied by KZR's ApplyOwnerSetting; "Vibration" lets
// pads vibrate. Render thread only, except where start-up reads them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace application {

class OwnerSetting {
public:
    // The volumes, each 0 to 20.
    enum class Volume { kBgm, kAmbience, kVoice, kSe, kVoiceChat };
    static constexpr uint32_t kVolumeMax = 20;

    static OwnerSetting& Instance();

    int32_t GetDisplayMode() const { return displayMode_; }
    void SetDisplayMode(int32_t mode) { displayMode_ = mode; }
    int32_t GetFrameRate() const { return frameRate_; }
    void SetFrameRate(int32_t frameRate) { frameRate_ = frameRate; }
    int32_t GetLanguage() const { return language_; }
    void SetLanguage(int32_t language) { language_ = language; }
    int32_t GetDefaultLanguage() const { return defaultLanguage_; }
    void SetDefaultLanguage(int32_t language) { defaultLanguage_ = language; }

    // "CoinMode" of slot 0 or 1.
    int32_t GetCoinMode(int slot) const { return coinMode_[slot & 1]; }
    void SetCoinModes(int32_t slot0, int32_t slot1) { coinMode_ = {slot0, slot1}; }
    // "SeparateCoinSlot"
    bool IsSeparateCoinSlot() const { return separateCoinSlot_; }
    void SetSeparateCoinSlot(bool on) { separateCoinSlot_ = on; }
    // "FreePlay"
    bool IsFreePlay() const { return freePlay_; }
    void SetFreePlay(bool on) { freePlay_ = on; }
    // "Vibration": pads vibrate when the game asks them to; off by default.
    bool IsVibrationOn() const { return vibration_; }
    void SetVibration(bool on) { vibration_ = on; }
    // "RarryMode": every side starts without credits.
    bool IsRallyMode() const { return rallyMode_; }
    void SetRallyMode(bool on) { rallyMode_ = on; }
    // "InputDelay": command entries judge their presses over their "ToVewlix" windows.
    bool IsInputDelay() const { return inputDelay_; }
    void SetInputDelay(bool on) { inputDelay_ = on; }
    // "Round": the won rounds that decide a single battle, 1 to 3; any other value stores the
    // default.
    static constexpr int32_t kDefaultRound = 2;
    static constexpr int32_t kMaxRound = 3;
    int32_t GetRound() const { return round_; }
    void SetRound(int32_t rounds) { round_ = rounds >= 1 && rounds <= kMaxRound ? rounds : kDefaultRound; }
    // "VersusLimit": the fights a player may win in a row in versus play before the game asks
    // them to make way; 0, the default, sets no limit.
    int32_t GetVersusLimit() const { return versusLimit_; }
    void SetVersusLimit(int32_t limit) { versusLimit_ = limit; }
    // "BGMVolume", "AMBIENCEVolume", "VOICEVolume", "SEVolume", "VOICECHATVolume"
    uint32_t GetVolume(Volume volume) const { return volumes_[static_cast<std::size_t>(volume)]; }
    void SetVolume(Volume volume, uint32_t value) { volumes_[static_cast<std::size_t>(volume)] = value; }
    // "OnlineIcon" and "OnlineMessage": the icon and the greeting the owner shows online; 0 until
    // the save store keeps them.
    int32_t GetOnlineIcon() const { return onlineIcon_; }
    void SetOnlineIcon(int32_t icon) { onlineIcon_ = icon; }
    int32_t GetOnlineMessage() const { return onlineMessage_; }
    void SetOnlineMessage(int32_t message) { onlineMessage_ = message; }

private:
    OwnerSetting() = default;

    int32_t displayMode_ = 1;  // "displayMode": full screen (0: windowed)
    int32_t frameRate_ = 0;    // "frameRate"
    int32_t language_ = 0;
    int32_t defaultLanguage_ = 0;
    std::array<int32_t, 2> coinMode_ = {0, 0};
    bool separateCoinSlot_ = false;
    bool freePlay_ = false;
    bool rallyMode_ = false;
    bool vibration_ = false;
    bool inputDelay_ = false;
    int32_t round_ = kDefaultRound;
    int32_t versusLimit_ = 0;
    int32_t onlineIcon_ = 0;
    int32_t onlineMessage_ = 0;
    std::array<uint32_t, 5> volumes_ = {kVolumeMax, kVolumeMax, kVolumeMax, kVolumeMax, kVolumeMax};
};

}  // namespace application
