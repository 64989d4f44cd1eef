// The owner settings record: its defaults, its clamp and the online team's accessors.
#include "save/owner_setting.h"

#include <algorithm>
#include <iterator>

namespace application {
namespace {

using Field = OwnerSetting::Field;

// A field's default and whether it is a flag.
struct FieldShape {
    int32_t defaultValue;
    bool flag;
};

// Indexed by field; the language takes the default language instead of its entry.
constexpr FieldShape kShapes[] = {
    {1, false},                             // coin mode, first value
    {1, false},                             // coin mode, second value
    {60, false},                            // round time
    {1, false},                             // frame-rate method
    {1, false},                             // background render method
    {1, false},                             // display mode: full screen
    {1, true},                              // continue enabled
    {1, true},                              // separate coin slots
    {0, true},                              // free play
    {0, true},                              // button position select
    {60, false},                            // avatar select time
    {1, false},                             // language (the default language)
    {1, false},                             // voice
    {1, true},                              // attract mode sound
    {0, true},                              // input delay
    {2, false},                             // difficulty
    {7, false},                             // training limit
    {0, false},                             // versus limit
    {0, true},                              // rally mode
    {15, false},                            // BGM volume
    {15, false},                            // ambience volume
    {15, false},                            // voice volume
    {15, false},                            // sound-effect volume
    {15, false},                            // voice-chat volume
    {2, false},                             // rounds to win
    {0, true},                              // vibration
    {0, true},                              // old BGM
    {0, false},                             // brightness
    {0, false},                             // scaling
    {0, false},                             // online icon
    {0, false},                             // online message
    {0, true},                              // cheat switch
    {OwnerSetting::kStartLanguage, false},  // default language
};
static_assert(std::size(kShapes) == OwnerSetting::kFieldCount);

// One step of the clamp: a value outside low..high becomes the replacement. The comparison is
// unsigned (a negative value counts as very large) unless the range is signed.
struct ClampRule {
    Field field;
    int32_t low;
    int32_t high;
    int32_t replacement;
    bool isSigned = false;
};

// In the order the clamp applies them.
constexpr ClampRule kClampRules[] = {
    {Field::kLanguage, 0, 8, 1},
    {Field::kVoice, 0, 1, 1},
    {Field::kDifficulty, 0, 4, 2},
    {Field::kRoundTime, 0, 99, 60},
    {Field::kFrameRate, 0, 1, 1},
    {Field::kBgRender, 0, 1, 1},
    {Field::kDisplayMode, 0, 1, 1},
    {Field::kTrainingLimit, 0, 10, 7},
    {Field::kVersusLimit, 0, 10, 0},
    {Field::kAvatarSelectTime, 0, 60, 60},
    {Field::kCoinMode0, 1, 10, 1},
    {Field::kCoinMode1, 1, 10, 1},
    {Field::kBgmVolume, 0, OwnerSetting::kVolumeMax, 15},
    {Field::kAmbienceVolume, 0, OwnerSetting::kVolumeMax, 15},
    {Field::kVoiceVolume, 0, OwnerSetting::kVolumeMax, 15},
    {Field::kSeVolume, 0, OwnerSetting::kVolumeMax, 15},
    {Field::kVoiceChatVolume, 0, OwnerSetting::kVolumeMax, 15},
    {Field::kRound, 1, OwnerSetting::kMaxRound, OwnerSetting::kDefaultRound},
    {Field::kBrightness, -50, 50, 0, true},
    {Field::kScaling, 0, 3, 0},
    {Field::kOnlineIcon, 0, 182, 0},
    {Field::kOnlineMessage, 0, 19, 0},
};

// Whether the value lies in the rule's range, compared as the rule says.
constexpr bool InRange(const ClampRule& rule, int32_t value) {
    if (rule.isSigned) return value >= rule.low && value <= rule.high;
    const uint32_t v = static_cast<uint32_t>(value);
    return v >= static_cast<uint32_t>(rule.low) && v <= static_cast<uint32_t>(rule.high);
}

// A team entry's fighter and colour are both in range (unsigned: -1 is out of range).
constexpr bool IsValidMember(int32_t fighter, int32_t colour) {
    return static_cast<uint32_t>(fighter) < static_cast<uint32_t>(OwnerSetting::kFighterCount) &&
           static_cast<uint32_t>(colour) <= static_cast<uint32_t>(OwnerSetting::kMaxTeamColour);
}

}  // namespace

OwnerSetting& OwnerSetting::Instance() {
    static OwnerSetting instance;
    return instance;
}

// The team starts empty and the default language is the start-up one before the defaults run.
OwnerSetting::OwnerSetting() {
    ClearOnlineTeam();
    Set(Field::kDefaultLanguage, kStartLanguage);
    SetDefaults();
}

void OwnerSetting::SetDefaults() {
    const int32_t defaultLanguage = Get(Field::kDefaultLanguage);
    for (size_t i = 0; i < kFieldCount; ++i) fields_[i] = kShapes[i].defaultValue;
    Set(Field::kDefaultLanguage, defaultLanguage);
    Set(Field::kLanguage, defaultLanguage);
    ClearOnlineTeam();
    customColours_ = {};
}

void OwnerSetting::Clamp() {
    for (const ClampRule& rule : kClampRules) {
        if (!InRange(rule, Get(rule.field))) Set(rule.field, rule.replacement);
    }
    // A team survives only whole: the first empty or invalid entry empties all three.
    for (const TeamMember& member : onlineTeam_) {
        if (!IsValidMember(member.fighter, member.colour)) {
            ClearOnlineTeam();
            break;
        }
    }
}

void OwnerSetting::Set(Field field, int32_t value) {
    const size_t index = static_cast<size_t>(field);
    fields_[index] = kShapes[index].flag ? (value != 0 ? 1 : 0) : value;
}

OwnerSetting::TeamMember OwnerSetting::GetOnlineTeamMember(int32_t index) const {
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(kTeamSize)) return {};
    return onlineTeam_[static_cast<size_t>(index)];
}

void OwnerSetting::SetOnlineTeamMember(int32_t index, int32_t fighter, int32_t colour, int32_t alternative) {
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(kTeamSize)) return;
    onlineTeam_[static_cast<size_t>(index)] =
        IsValidMember(fighter, colour) ? TeamMember{fighter, colour, alternative} : TeamMember{};
}

void OwnerSetting::ClearOnlineTeam() { onlineTeam_.fill(TeamMember{}); }

OwnerSetting::CustomColour& OwnerSetting::CustomColourSet(int32_t fighter, int32_t slot) {
    return customColours_[static_cast<uint32_t>(fighter) % kFighterCount][static_cast<uint32_t>(slot) % kColourSlots];
}

const OwnerSetting::CustomColour& OwnerSetting::CustomColourSet(int32_t fighter, int32_t slot) const {
    return customColours_[static_cast<uint32_t>(fighter) % kFighterCount][static_cast<uint32_t>(slot) % kColourSlots];
}

}  // namespace application
