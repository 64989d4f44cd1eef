// The owner settings record: how the game is shown and paced, the language, the battle rules the
// owner chose, the sound volumes, the owner's online presentation (icon, message, team) and the
// customised colours of every fighter. A plain record: defaults, a clamp of every value into its
// range, and the online team's accessors; the profile map saves it to and loads it from the
// profile file. "displayMode" 0 starts the game windowed (1, the default, full screen); frame-rate
// method 0 runs the frame-skip estimate always, 1 only during online games. Render thread only,
// except where start-up reads it before the render thread runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace application {

class OwnerSetting {
public:
    // The scalar fields, in the record's order. Byte fields (flags) hold 0 or 1.
    enum class Field : uint8_t {
        kCoinMode0,         // "CoinMode", first value, 1 to 10
        kCoinMode1,         // "CoinMode", second value, 1 to 10
        kRoundTime,         // seconds of a round, 0 to 99 (0: untimed)
        kFrameRate,         // frame-rate method, 0 or 1
        kBgRender,          // background render method, 0 or 1
        kDisplayMode,       // 0 windowed, 1 full screen
        kContinueEnable,    // flag
        kSeparateCoinSlot,  // flag
        kFreePlay,          // flag
        kButtonPosSelect,   // flag
        kAvatarSelectTime,  // seconds at the fighter select, 0 to 60
        kLanguage,          // 0 to 8
        kVoice,             // 0 or 1
        kAttractModeSound,  // flag
        kInputDelay,        // flag
        kDifficulty,        // 0 to 4
        kTrainingLimit,     // minutes of training play, 0 to 10
        kVersusLimit,       // fights won in a row in versus play, 0 to 10 (0: no limit)
        kRallyMode,         // flag
        kBgmVolume,         // the five volumes, 0 to 20
        kAmbienceVolume,
        kVoiceVolume,
        kSeVolume,
        kVoiceChatVolume,
        kRound,          // won rounds that decide a single battle, 1 to 3
        kVibration,      // flag
        kOldBgm,         // flag
        kBrightness,     // -50 to 50
        kScaling,        // 0 to 3
        kOnlineIcon,     // 0 to 182
        kOnlineMessage,  // 0 to 19
        kCheatEnable,    // flag
        kDefaultLanguage,
        kCount,
    };
    static constexpr std::size_t kFieldCount = static_cast<std::size_t>(Field::kCount);

    // The volumes, each 0 to 20, in the order of their fields.
    enum class Volume { kBgm, kAmbience, kVoice, kSe, kVoiceChat };
    static constexpr int32_t kVolumeMax = 20;

    // One online team entry: a fighter id 0 to 37 (-1 empty), a colour 0 to 14 and the
    // alternative-colour flag.
    struct TeamMember {
        int32_t fighter = -1;
        int32_t colour = 0;
        int32_t alternative = 0;
        bool operator==(const TeamMember&) const = default;
    };
    static constexpr int32_t kTeamSize = 3;
    static constexpr int32_t kFighterCount = 38;
    static constexpr int32_t kMaxTeamColour = 14;

    // A customised colour set of a fighter's colour-edit slot: its colour values (each meant to
    // be 0 to 31, one 5-bit field of a packed colour) and the alternative-colour flag, of which
    // only the low byte counts.
    static constexpr int32_t kColourSlots = 5;
    static constexpr int32_t kColourValues = 24;
    static constexpr int32_t kMaxColourValue = 31;
    struct CustomColour {
        std::array<int32_t, kColourValues> values = {};
        int32_t alternative = 0;
    };

    static constexpr int32_t kDefaultRound = 2;
    static constexpr int32_t kMaxRound = 3;
    static constexpr int32_t kStartLanguage = 1;

    static OwnerSetting& Instance();

    // Every field to its default but the default language; the language takes the default
    // language; the online team is emptied and the customised colours cleared.
    void SetDefaults();
    // Brings every field into its range (see the table in owner_setting.cpp). An online team is
    // kept only when all three entries are filled and valid; otherwise all three are emptied.
    void Clamp();

    int32_t Get(Field field) const { return fields_[static_cast<std::size_t>(field)]; }
    // A flag field stores whether the value is not 0; the others store it as given.
    void Set(Field field, int32_t value);

    int32_t GetDisplayMode() const { return Get(Field::kDisplayMode); }
    void SetDisplayMode(int32_t mode) { Set(Field::kDisplayMode, mode); }
    int32_t GetFrameRate() const { return Get(Field::kFrameRate); }
    void SetFrameRate(int32_t frameRate) { Set(Field::kFrameRate, frameRate); }
    int32_t GetLanguage() const { return Get(Field::kLanguage); }
    void SetLanguage(int32_t language) { Set(Field::kLanguage, language); }
    int32_t GetDefaultLanguage() const { return Get(Field::kDefaultLanguage); }
    void SetDefaultLanguage(int32_t language) { Set(Field::kDefaultLanguage, language); }
    int32_t GetRoundTime() const { return Get(Field::kRoundTime); }
    void SetRoundTime(int32_t seconds) { Set(Field::kRoundTime, seconds); }
    int32_t GetTrainingLimit() const { return Get(Field::kTrainingLimit); }
    void SetTrainingLimit(int32_t minutes) { Set(Field::kTrainingLimit, minutes); }
    int32_t GetAvatarSelectTime() const { return Get(Field::kAvatarSelectTime); }
    void SetAvatarSelectTime(int32_t seconds) { Set(Field::kAvatarSelectTime, seconds); }

    // "CoinMode" of slot 0 or 1.
    int32_t GetCoinMode(int slot) const { return Get(slot & 1 ? Field::kCoinMode1 : Field::kCoinMode0); }
    void SetCoinModes(int32_t slot0, int32_t slot1) {
        Set(Field::kCoinMode0, slot0);
        Set(Field::kCoinMode1, slot1);
    }
    bool IsSeparateCoinSlot() const { return Get(Field::kSeparateCoinSlot) != 0; }
    void SetSeparateCoinSlot(bool on) { Set(Field::kSeparateCoinSlot, on); }
    bool IsFreePlay() const { return Get(Field::kFreePlay) != 0; }
    void SetFreePlay(bool on) { Set(Field::kFreePlay, on); }
    // Pads vibrate when the game asks them to; off by default.
    bool IsVibrationOn() const { return Get(Field::kVibration) != 0; }
    void SetVibration(bool on) { Set(Field::kVibration, on); }
    // "RarryMode": every side starts without credits.
    bool IsRallyMode() const { return Get(Field::kRallyMode) != 0; }
    void SetRallyMode(bool on) { Set(Field::kRallyMode, on); }
    // Command entries judge their presses over their "ToVewlix" windows.
    bool IsInputDelay() const { return Get(Field::kInputDelay) != 0; }
    void SetInputDelay(bool on) { Set(Field::kInputDelay, on); }
    // "Round": 1 to 3; any other value stores the default.
    int32_t GetRound() const { return Get(Field::kRound); }
    void SetRound(int32_t rounds) { Set(Field::kRound, rounds >= 1 && rounds <= kMaxRound ? rounds : kDefaultRound); }
    // 0 sets no limit.
    int32_t GetVersusLimit() const { return Get(Field::kVersusLimit); }
    void SetVersusLimit(int32_t limit) { Set(Field::kVersusLimit, limit); }
    int32_t GetVolume(Volume volume) const { return Get(VolumeField(volume)); }
    void SetVolume(Volume volume, int32_t value) { Set(VolumeField(volume), value); }
    int32_t GetOnlineIcon() const { return Get(Field::kOnlineIcon); }
    void SetOnlineIcon(int32_t icon) { Set(Field::kOnlineIcon, icon); }
    int32_t GetOnlineMessage() const { return Get(Field::kOnlineMessage); }
    void SetOnlineMessage(int32_t message) { Set(Field::kOnlineMessage, message); }

    // A copy of online team entry 0 to 2; an empty entry for any other index.
    TeamMember GetOnlineTeamMember(int32_t index) const;
    // Stores the entry at 0 to 2 (other indices change nothing); a fighter outside 0 to 37 or a
    // colour outside 0 to 14 stores an empty entry.
    void SetOnlineTeamMember(int32_t index, int32_t fighter, int32_t colour, int32_t alternative);
    void ClearOnlineTeam();

    // The customised colour set of fighter 0 to 37, slot 0 to 4 (both taken modulo their counts).
    CustomColour& CustomColourSet(int32_t fighter, int32_t slot);
    const CustomColour& CustomColourSet(int32_t fighter, int32_t slot) const;

private:
    OwnerSetting();

    static constexpr Field VolumeField(Volume volume) {
        return static_cast<Field>(static_cast<int>(Field::kBgmVolume) + static_cast<int>(volume));
    }

    std::array<int32_t, kFieldCount> fields_ = {};
    std::array<TeamMember, kTeamSize> onlineTeam_ = {};
    std::array<std::array<CustomColour, kColourSlots>, kFighterCount> customColours_ = {};
};

}  // namespace application
