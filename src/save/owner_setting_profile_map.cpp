// The owner-settings profile map: the profile's keys, how each is saved and loaded, and the
// start-up lookup of the display mode and the language.
#include "save/owner_setting_profile_map.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/saved_file_format.h"
#include "save/owner_setting.h"

namespace application {
namespace {

using Field = OwnerSetting::Field;

// A single key: its field, the largest value a load takes as it is (unsigned; larger ones, and
// negative ones, become `overLimit`), and the value of a missing key. Flag fields store whether
// the loaded value is not 0.
struct SingleKey {
    const char* key;
    Field field;
    int32_t missing;
    uint32_t limit = UINT32_MAX;
    int32_t overLimit = 0;
};

// In the order a load applies them ("CheatEnable" comes after the colours).
constexpr SingleKey kSingleKeys[] = {
    {"battle", Field::kRoundTime, 60, 99, 99},
    {"frameRate", Field::kFrameRate, 1},
    {"bgRender", Field::kBgRender, 1},
    {"displayMode", Field::kDisplayMode, 1},
    {"language", Field::kLanguage, 1, 8, 1},
    {"Difficulty", Field::kDifficulty, 2, 4, 2},
    {"TrainingLimit", Field::kTrainingLimit, 7, 10, 10},
    {"VsLimit", Field::kVersusLimit, 0, 10, 10},
    {"FlgRallyMode", Field::kRallyMode, 0},
    {"BGMVolume", Field::kBgmVolume, 15},
    {"AMBIENCEVolume", Field::kAmbienceVolume, 15},
    {"VOICEVolume", Field::kVoiceVolume, 15},
    {"SEVolume", Field::kSeVolume, 15},
    {"VOICECHATVolume", Field::kVoiceChatVolume, 15},
    {"Round", Field::kRound, 2},
    {"Vibration", Field::kVibration, 0},
    {"OldBGM", Field::kOldBgm, 0},
    {"Brightness", Field::kBrightness, 0},
    {"Scaling", Field::kScaling, 0},
    {"OnlineIcon", Field::kOnlineIcon, 0},
    {"OnlineMessage", Field::kOnlineMessage, 0},
};
constexpr SingleKey kCheatKey = {"CheatEnable", Field::kCheatEnable, 0};

// The keys the start-up lookup picks out of the raw file.
constexpr std::string_view kDisplayModeKey = "displayMode";
constexpr std::string_view kLanguageKey = "language";
// The start-up lookup gives up after this many bisection rounds.
constexpr int kPeekRounds = 100;

// The parts of a team entry's keys, in the order of TeamKey's `part`.
constexpr const char* kTeamParts[] = {"_id", "_Color", "_Ura"};
enum TeamPart : size_t { kTeamFighter, kTeamColour, kTeamFlag };

// The names of the per-fighter and team keys, made once a process: a fill and an apply each name
// every key of the profile.
struct KeyNames {
    KeyNames() {
        for (int32_t fighter = 0; fighter < OwnerSetting::kFighterCount; ++fighter) {
            flags.push_back("ColorCustomUra_" + std::to_string(fighter));
            for (int32_t slot = 0; slot < OwnerSetting::kColourSlots; ++slot)
                for (int32_t k = 0; k < OwnerSetting::kColourValues; ++k)
                    colours.push_back("ColorCustom_" + std::to_string(fighter) + "_" + std::to_string(slot) + "_" +
                                      std::to_string(k));
        }
        for (int32_t i = 0; i < OwnerSetting::kTeamSize; ++i)
            for (const char* part : kTeamParts) team.push_back("OnlineTeam_" + std::to_string(i) + part);
    }
    std::vector<std::string> colours;
    std::vector<std::string> flags;
    std::vector<std::string> team;
};
const KeyNames& Names() {
    static const KeyNames names;
    return names;
}

// "ColorCustom_" f "_" s "_" k: colour value k of fighter f's slot s.
const std::string& ColourKey(int32_t fighter, int32_t slot, int32_t index) {
    const auto at = (fighter * OwnerSetting::kColourSlots + slot) * OwnerSetting::kColourValues + index;
    return Names().colours[static_cast<size_t>(at)];
}

// "ColorCustomUra_" f: the five alternative-colour flags of fighter f, slot s at bit 4 - s.
const std::string& ColourFlagsKey(int32_t fighter) { return Names().flags[static_cast<size_t>(fighter)]; }

int32_t SlotBit(int32_t slot) { return OwnerSetting::kColourSlots - 1 - slot; }

// "OnlineTeam_" i and one of "_id", "_Color", "_Ura".
const std::string& TeamKey(int32_t index, TeamPart part) {
    return Names().team[static_cast<size_t>(index) * std::size(kTeamParts) + part];
}

// The value of a present key, or nothing.
const int32_t* Find(const SettingMap& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// A single key's field from the loaded map, by its load rule.
void LoadSingle(const SettingMap& map, const SingleKey& single, OwnerSetting& settings) {
    const int32_t* value = Find(map, single.key);
    if (!value) {
        settings.Set(single.field, single.missing);
        return;
    }
    settings.Set(single.field, static_cast<uint32_t>(*value) > single.limit ? single.overLimit : *value);
}

// A fighter's flag key and colour keys; missing keys leave the colours as they are. Every value
// is brought into the 5-bit range of a packed colour.
void LoadFighterColours(const SettingMap& map, int32_t fighter, OwnerSetting& settings) {
    if (const int32_t* flags = Find(map, ColourFlagsKey(fighter))) {
        for (int32_t slot = 0; slot < OwnerSetting::kColourSlots; ++slot)
            settings.CustomColourSet(fighter, slot).alternative = (*flags >> SlotBit(slot)) & 1;
    }
    for (int32_t slot = 0; slot < OwnerSetting::kColourSlots; ++slot) {
        OwnerSetting::CustomColour& set = settings.CustomColourSet(fighter, slot);
        for (int32_t k = 0; k < OwnerSetting::kColourValues; ++k) {
            if (const int32_t* value = Find(map, ColourKey(fighter, slot, k)))
                set.values[static_cast<size_t>(k)] = std::clamp(*value, 0, OwnerSetting::kMaxColourValue);
        }
    }
}

// The three team entries through the record's setter, so an invalid one is stored empty.
void LoadTeam(const SettingMap& map, OwnerSetting& settings) {
    for (int32_t i = 0; i < OwnerSetting::kTeamSize; ++i) {
        const int32_t* fighter = Find(map, TeamKey(i, kTeamFighter));
        const int32_t* colour = Find(map, TeamKey(i, kTeamColour));
        const int32_t* flag = Find(map, TeamKey(i, kTeamFlag));
        settings.SetOnlineTeamMember(i, fighter ? *fighter : -1, colour ? *colour : 0, flag ? *flag & 1 : 0);
    }
}

// The record's name: its bytes up to the first zero, at most the name field.
std::string_view RecordName(const uint8_t* record) {
    const char* name = reinterpret_cast<const char*>(record);
    return {name, strnlen(name, SettingRecord::kNameBytes)};
}

// One bisection over the sorted records for one key.
struct Bisection {
    std::string_view key;
    int32_t* result;
    size_t low = 0;
    size_t high = 0;
    bool done = false;

    // One round: probe the middle record, take its value on an exact match, then narrow.
    void Step(const uint8_t* records) {
        if (done) return;
        const size_t middle = low + (high - low) / 2;
        const uint8_t* record = records + middle * SettingRecord::kSize;
        const std::string_view name = RecordName(record);
        if (name == key) {
            *result = SettingRecordValue(record);
            done = true;
        }
        if (name <= key)
            low = middle;
        else
            high = middle;
    }
};

}  // namespace

OwnerSettingProfileMap& OwnerSettingProfileMap::Instance() {
    static OwnerSettingProfileMap instance;
    return instance;
}

// Single keys, per fighter the colour values of each slot and the collected flags, the cheat
// switch, then the team entries. Every fill writes the same keys, so the map made by the first
// keeps them and later fills only set their values.
void OwnerSettingProfileMap::Fill() {
    OwnerSetting& settings = OwnerSetting::Instance();
    settings.Clamp();
    for (const SingleKey& single : kSingleKeys) map_[single.key] = settings.Get(single.field);
    for (int32_t fighter = 0; fighter < OwnerSetting::kFighterCount; ++fighter) {
        int32_t flags = 0;
        for (int32_t slot = 0; slot < OwnerSetting::kColourSlots; ++slot) {
            const OwnerSetting::CustomColour& set = settings.CustomColourSet(fighter, slot);
            for (int32_t k = 0; k < OwnerSetting::kColourValues; ++k)
                map_[ColourKey(fighter, slot, k)] = set.values[static_cast<size_t>(k)];
            flags += (set.alternative & 0xFF) << SlotBit(slot);
        }
        map_[ColourFlagsKey(fighter)] = flags;
    }
    map_[kCheatKey.key] = settings.Get(kCheatKey.field);
    for (int32_t i = 0; i < OwnerSetting::kTeamSize; ++i) {
        const OwnerSetting::TeamMember member = settings.GetOnlineTeamMember(i);
        map_[TeamKey(i, kTeamFighter)] = member.fighter;
        map_[TeamKey(i, kTeamColour)] = member.colour;
        map_[TeamKey(i, kTeamFlag)] = member.alternative & 0xFF;
    }
}

void OwnerSettingProfileMap::Apply(const uint8_t* bytes, size_t length) {
    SettingMap loaded;
    ParseSettingRecords(bytes, length, &loaded);
    OwnerSetting& settings = OwnerSetting::Instance();
    for (const SingleKey& single : kSingleKeys) LoadSingle(loaded, single, settings);
    for (int32_t fighter = 0; fighter < OwnerSetting::kFighterCount; ++fighter)
        LoadFighterColours(loaded, fighter, settings);
    LoadSingle(loaded, kCheatKey, settings);
    LoadTeam(loaded, settings);
    settings.Clamp();
}

// The keys a save writes, whatever the record holds.
bool OwnerSettingProfileMap::IsDamaged(const uint8_t* bytes, size_t length) {
    static const std::set<std::string, std::less<>> keys = [] {
        std::set<std::string, std::less<>> all;
        for (const SingleKey& single : kSingleKeys) all.insert(single.key);
        all.insert(kCheatKey.key);
        for (const std::vector<std::string>* names : {&Names().colours, &Names().flags, &Names().team})
            all.insert(names->begin(), names->end());
        return all;
    }();
    if (!bytes) return true;
    const auto isKnown = [](std::string_view name) { return keys.contains(name); };
    return InspectRecords(std::span(bytes, length), isKnown).damaged;
}

// Both keys are searched side by side, one probe each per round, until both are found or the
// rounds run out. Records sort by name, so only the records are probed, never the filler.
void OwnerSettingProfileMap::PeekDisplayAndLanguage(const uint8_t* bytes, size_t length, int32_t* displayMode,
                                                    int32_t* language) {
    const size_t count = length / SettingRecord::kSize;
    if (count == 0) return;
    Bisection searches[] = {{kDisplayModeKey, displayMode, 0, count}, {kLanguageKey, language, 0, count}};
    for (int round = 0; round < kPeekRounds; ++round) {
        for (Bisection& search : searches) search.Step(bytes);
        if (searches[0].done && searches[1].done) return;
    }
}

}  // namespace application
