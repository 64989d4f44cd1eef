// The script library "OwnerSetting": the menus' and the game scripts' access to the owner settings
// record and to the key tables and device names of the key bindings. Getter-setters answer a field
// and, given an argument (nil included), set it first; setters only set. A value set without a
// limit of the library's own is brought into the record's range as the record's clamp would bring
// it; colour, key-table and device arguments outside their ranges raise a Lua error naming the
// function, before anything is touched. Persisting the settings is the profile map's work.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "core/controller_settings.h"
#include "core/input_node.h"
#include "save/owner_setting.h"
#include "save/save_libraries.h"
#include "script/script_arguments.h"

namespace application {
namespace {

using Field = OwnerSetting::Field;
using script_arguments::HasArgument;
using script_arguments::OptInteger;
using script_arguments::ReturnBoolean;
using script_arguments::ReturnNumber;
using script_arguments::StrictInteger;
using script_arguments::Truth;

// How a value set through the library is limited.
enum class LimitKind : uint8_t {
    kNone,         // stored as given; the next profile save or load brings it into range
    kAbove,        // a value above `max` (unsigned) becomes `replacement`
    kZeroIgnored,  // 0 leaves the field unchanged
};

struct Limit {
    LimitKind kind = LimitKind::kNone;
    int32_t max = 0;
    int32_t replacement = 0;
};

constexpr Limit kNoLimit{};
constexpr Limit kRoundTimeLimit{LimitKind::kAbove, 99, 99};
constexpr Limit kDifficultyLimit{LimitKind::kAbove, 4, 2};
constexpr Limit kLanguageLimit{LimitKind::kAbove, 8, 1};
constexpr Limit kPlayLimit{LimitKind::kAbove, 10, 10};  // the training and versus limits
constexpr Limit kZeroIgnored{LimitKind::kZeroIgnored};

// The names of the key bindings' devices; a DirectInput pad answers its own product name, cut to
// kDeviceNameLength characters and marked with kCutMark.
constexpr const char* kKeyboardName = "Keyboard";
constexpr const char* kControllerPadName = "Xbox 360 Controller";
constexpr size_t kDeviceNameLength = 25;
constexpr const char* kCutMark = "...";

// A key-table code set through "SetButton_1p" or "SetButton_2p" of 255 or more (unsigned) is stored as this.
constexpr int kMaxSetCode = 254;

// The customised colour set's words: the colour values, then the alternative-colour flag.
constexpr int kColourWords = OwnerSetting::kColourValues + 1;

// Stores the value in the field under the limit.
void SetLimited(Field field, Limit limit, int32_t value) {
    OwnerSetting& settings = OwnerSetting::Instance();
    switch (limit.kind) {
        case LimitKind::kNone:
            settings.Set(field, value);
            return;
        case LimitKind::kAbove:
            settings.Set(field,
                         static_cast<uint32_t>(value) > static_cast<uint32_t>(limit.max) ? limit.replacement : value);
            return;
        case LimitKind::kZeroIgnored:
            if (value != 0) settings.Set(field, value);
            return;
    }
}

// Getter-setters keep exactly one argument when given any.
bool KeepOneArgument(lua_State* L) {
    if (!HasArgument(L, 1)) return false;
    lua_settop(L, 1);
    return true;
}

// Name([value]) -> number: the field, set first from the checked value under the limit.
template <Field kField, Limit kLimit>
int IntegerSetting(LuaStack* stack) {
    lua_State* L = stack->State();
    if (KeepOneArgument(L)) SetLimited(kField, kLimit, StrictInteger(L, 1));
    return ReturnNumber(L, static_cast<lua_Number>(OwnerSetting::Instance().Get(kField)));
}

// Name([value]): the field := the value (default kDefault) under the limit.
template <Field kField, Limit kLimit, int32_t kDefault = 1>
int SetIntegerSetting(LuaStack* stack) {
    SetLimited(kField, kLimit, OptInteger(stack->State(), 1, kDefault));
    return 0;
}

// Name([flag]) -> boolean (or 0/1 when kAnswerNumber): the flag, set first from the argument's truth.
template <Field kField, bool kAnswerNumber = false>
int FlagSetting(LuaStack* stack) {
    lua_State* L = stack->State();
    OwnerSetting& settings = OwnerSetting::Instance();
    if (KeepOneArgument(L)) settings.Set(kField, Truth(L, 1));
    const int32_t flag = settings.Get(kField);
    return kAnswerNumber ? ReturnNumber(L, static_cast<lua_Number>(flag)) : ReturnBoolean(L, flag != 0);
}

// Name([value]): the flag := absent or nil 1, else whether the checked value is 1.
template <Field kField>
int SetFlagSetting(LuaStack* stack) {
    OwnerSetting::Instance().Set(kField, OptInteger(stack->State(), 1, 1) == 1);
    return 0;
}

// A coin-mode value of 0 or 1 (unsigned) counts as 1; any other is stored as passed.
int32_t CoinModeValue(int32_t value) { return static_cast<uint32_t>(value) <= 1 ? 1 : value; }

// CoinMode([first], [second]) -> first, second: both set first (default 1) when any is given.
int CoinMode(LuaStack* stack) {
    lua_State* L = stack->State();
    OwnerSetting& settings = OwnerSetting::Instance();
    if (HasArgument(L, 1)) {
        const int32_t first = OptInteger(L, 1, 1);
        const int32_t second = OptInteger(L, 2, 1);
        settings.SetCoinModes(CoinModeValue(first), CoinModeValue(second));
    }
    lua_pushnumber(L, static_cast<lua_Number>(settings.GetCoinMode(0)));
    lua_pushnumber(L, static_cast<lua_Number>(settings.GetCoinMode(1)));
    return 2;
}

// DefaultLanguage() -> number.
int DefaultLanguage(LuaStack* stack) {
    return ReturnNumber(stack->State(), static_cast<lua_Number>(OwnerSetting::Instance().GetDefaultLanguage()));
}

// DefaultSetting(): every setting back to its default.
int DefaultSetting(LuaStack*) {
    OwnerSetting::Instance().SetDefaults();
    return 0;
}

// OnlineTeam([index]) -> the fighter of the entry (default 0); -1 for an empty or missing entry.
int OnlineTeam(LuaStack* stack) {
    lua_State* L = stack->State();
    const int32_t index = OptInteger(L, 1, 0);
    return ReturnNumber(L, static_cast<lua_Number>(OwnerSetting::Instance().GetOnlineTeamMember(index).fighter));
}

// SetOnlineTeam([index], [fighter], [colour], [flag]): the record stores an invalid member as an
// empty entry and ignores an index outside the team.
int SetOnlineTeam(LuaStack* stack) {
    lua_State* L = stack->State();
    const int32_t index = OptInteger(L, 1, 0);
    const int32_t fighter = OptInteger(L, 2, 0);
    const int32_t colour = OptInteger(L, 3, 0);
    OwnerSetting::Instance().SetOnlineTeamMember(index, fighter, colour, Truth(L, 4) ? 1 : 0);
    return 0;
}

// Raises the function's Lua error unless low <= value <= high. The numbers are written as integers
// here: Lua's own "%d" goes through its number type and would print a large one as "2.147484e+09".
void CheckRange(lua_State* L, const char* function, const char* what, int value, int low, int high) {
    if (value >= low && value <= high) return;
    const std::string message = std::string(function) + ": " + what + " " + std::to_string(value) + " is outside " +
                                std::to_string(low) + " to " + std::to_string(high);
    luaL_error(L, "%s", message.c_str());
}

// The customised colour set of the checked fighter (argument 1) and slot (argument 2).
OwnerSetting::CustomColour& CheckedColourSet(lua_State* L, const char* function) {
    const int32_t fighter = OptInteger(L, 1, 0);
    const int32_t slot = OptInteger(L, 2, 0);
    CheckRange(L, function, "fighter", fighter, 0, OwnerSetting::kFighterCount - 1);
    CheckRange(L, function, "slot", slot, 0, OwnerSetting::kColourSlots - 1);
    return OwnerSetting::Instance().CustomColourSet(fighter, slot);
}

// CustomizeColorData([fighter], [slot], [index], [value]) -> the set's word at index (0 to 24, 24
// the alternative-colour flag), set first from argument 4 (default 0) when four are given.
int CustomizeColorData(LuaStack* stack) {
    constexpr const char* kName = "CustomizeColorData";
    lua_State* L = stack->State();
    const bool setting = lua_gettop(L) >= 4;
    OwnerSetting::CustomColour& set = CheckedColourSet(L, kName);
    const int32_t index = OptInteger(L, 3, 0);
    CheckRange(L, kName, "index", index, 0, kColourWords - 1);
    int32_t& word = index < OwnerSetting::kColourValues ? set.values[static_cast<size_t>(index)] : set.alternative;
    if (setting) word = OptInteger(L, 4, 0);
    return ReturnNumber(L, static_cast<lua_Number>(word));
}

// CustomizeAlternativeColor([fighter], [slot], [flag]) -> the low byte of the set's
// alternative-colour flag, set first from the truth of argument 3 when three are given.
int CustomizeAlternativeColor(LuaStack* stack) {
    lua_State* L = stack->State();
    const bool setting = lua_gettop(L) >= 3;
    OwnerSetting::CustomColour& set = CheckedColourSet(L, "CustomizeAlternativeColor");
    if (setting) set.alternative = (set.alternative & ~0xFF) | (Truth(L, 3) ? 1 : 0);
    return ReturnBoolean(L, (set.alternative & 0xFF) != 0);
}

// The player's key table of the device kind (1 keyboard, 2 and 3 pads); null for other kinds.
KeyCodeTable* KeyTable(int kind, bool secondPlayer) {
    ControllerSettings& bindings = ControllerSettings::Instance();
    switch (kind) {
        case kInputDeviceKeyboard:
            return &bindings
                        .SlotAt(secondPlayer ? ControllerSettings::kKeyboardPlayer2
                                             : ControllerSettings::kKeyboardPlayer1)
                        .codes;
        case kInputDeviceJoystickPad:
        case kInputDeviceControllerPad:
            return &bindings.SlotAt(secondPlayer ? ControllerSettings::kPadPlayer2 : ControllerSettings::kPadPlayer1)
                        .codes;
        default:
            return nullptr;
    }
}

// Raises the function's error for a key-table position outside 0 to 18.
void CheckPosition(lua_State* L, const char* function, int position) {
    CheckRange(L, function, "position", position, 0, kBindableActionCount - 1);
}

// Raises the function's error for a device kind other than the keyboard and the two pads.
void CheckKind(lua_State* L, const char* function, int kind) {
    CheckRange(L, function, "device kind", kind, kInputDeviceKeyboard, kInputDeviceControllerPad);
}

// Button_Np([position], [kind], [code]) -> the code at the position of the player's table of the
// kind (defaults 1), set first from argument 3 (default 1, its low byte) when three are given.
template <bool kSecondPlayer>
int Button(LuaStack* stack) {
    constexpr const char* kName = kSecondPlayer ? "Button_2p" : "Button_1p";
    lua_State* L = stack->State();
    const bool setting = lua_gettop(L) >= 3;
    const int position = OptInteger(L, 1, 1);
    const int kind = OptInteger(L, 2, 1);
    CheckPosition(L, kName, position);
    CheckKind(L, kName, kind);
    uint8_t& code = (*KeyTable(kind, kSecondPlayer))[static_cast<size_t>(position)];
    if (setting) code = static_cast<uint8_t>(OptInteger(L, 3, 1));
    return ReturnNumber(L, code);
}

// SetButton_Np([position], [code], [kind]) (defaults 1): a code of 255 or more (unsigned) is
// stored as 254; kinds without a table store nothing.
template <bool kSecondPlayer>
int SetButton(LuaStack* stack) {
    lua_State* L = stack->State();
    const int position = OptInteger(L, 1, 1);
    const int code = OptInteger(L, 2, 1);
    const int kind = OptInteger(L, 3, 1);
    CheckPosition(L, kSecondPlayer ? "SetButton_2p" : "SetButton_1p", position);
    KeyCodeTable* table = KeyTable(kind, kSecondPlayer);
    if (table == nullptr) return 0;
    (*table)[static_cast<size_t>(position)] =
        static_cast<uint8_t>(static_cast<uint32_t>(code) > static_cast<uint32_t>(kMaxSetCode) ? kMaxSetCode : code);
    return 0;
}

// The default table of the checked kind (argument 1) and variant (argument 2, both default 1): for
// the keyboard the second player's unless the variant is 0; for the pads the pad table.
const KeyCodeTable& CheckedDefaultTable(lua_State* L, const char* function, int* kind) {
    *kind = OptInteger(L, 1, 1);
    const int variant = OptInteger(L, 2, 1);
    CheckKind(L, function, *kind);
    if (*kind != kInputDeviceKeyboard) return ControllerSettings::kPadDefaults;
    return variant != 0 ? ControllerSettings::kKeyboardPlayer2Defaults : ControllerSettings::kKeyboardPlayer1Defaults;
}

// GetDefaultButtons([kind], [variant]) -> a new table of the 19 default codes (keys 1 to 19).
int GetDefaultButtons(LuaStack* stack) {
    lua_State* L = stack->State();
    int kind = 0;
    const KeyCodeTable& codes = CheckedDefaultTable(L, "GetDefaultButtons", &kind);
    lua_createtable(L, kBindableActionCount, 0);
    for (int i = 0; i < kBindableActionCount; ++i) {
        lua_pushnumber(L, codes[static_cast<size_t>(i)]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// GetDefaultButtonText([kind], [variant]) -> a new table of the display names of the same codes.
int GetDefaultButtonText(LuaStack* stack) {
    lua_State* L = stack->State();
    int kind = 0;
    const KeyCodeTable& codes = CheckedDefaultTable(L, "GetDefaultButtonText", &kind);
    std::vector<std::string> names;
    ControllerSettings::GetKeyNames(&names, codes, kind);
    lua_createtable(L, kBindableActionCount, 0);
    for (int i = 0; i < kBindableActionCount; ++i) {
        lua_pushstring(L, names[static_cast<size_t>(i)].c_str());
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// GetButtonText([code], [kind]) -> the code's key or pad button name; empty for other kinds.
int GetButtonText(LuaStack* stack) {
    lua_State* L = stack->State();
    const int code = OptInteger(L, 1, 1);
    const int kind = OptInteger(L, 2, 1);
    std::string name;
    if (kind == kInputDeviceKeyboard) name = GetKeyboardKeyName(code);
    if (kind == kInputDeviceJoystickPad || kind == kInputDeviceControllerPad) name = GetPadButtonName(code);
    lua_pushstring(L, name.c_str());
    return 1;
}

// A binding slot counts as bound to the kind when its device is of that kind and it binds a code.
bool IsBound(const BindingSlot& slot, int kind) {
    return slot.kind == kind && std::any_of(slot.codes.begin(), slot.codes.end(), [](uint8_t c) { return c != 0; });
}

// GetAvailableDevices([player]) -> {keyboard bound, pad bound to a DirectInput pad, pad bound to
// an XInput pad} as 1 or 0, for player 0 or 1 (default 1).
int GetAvailableDevices(LuaStack* stack) {
    lua_State* L = stack->State();
    const int player = OptInteger(L, 1, 1);
    CheckRange(L, "GetAvailableDevices", "player", player, 0, 1);
    const ControllerSettings& bindings = ControllerSettings::Instance();
    const bool second = player != 0;
    const BindingSlot& keyboard =
        bindings.SlotAt(second ? ControllerSettings::kKeyboardPlayer2 : ControllerSettings::kKeyboardPlayer1);
    const BindingSlot& pad =
        bindings.SlotAt(second ? ControllerSettings::kPadPlayer2 : ControllerSettings::kPadPlayer1);
    const bool available[] = {IsBound(keyboard, kInputDeviceKeyboard), IsBound(pad, kInputDeviceJoystickPad),
                              IsBound(pad, kInputDeviceControllerPad)};
    lua_createtable(L, 3, 0);
    for (int i = 0; i < 3; ++i) {
        lua_pushnumber(L, available[i] ? 1 : 0);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// The product name of the DirectInput pad in the player's pad slot, cut and marked when long.
std::string PadDeviceName(int player) {
    const std::u16string& name =
        ControllerSettings::Instance()
            .SlotAt(player == 0 ? ControllerSettings::kPadPlayer1 : ControllerSettings::kPadPlayer2)
            .deviceName;
    if (name.size() <= kDeviceNameLength) return vorlin::Utf16ToUtf8(name);
    return vorlin::Utf16ToUtf8(std::u16string_view(name).substr(0, kDeviceNameLength)) + kCutMark;
}

// GetDeviceName([player], [kind]) -> the UTF-8 name of the device kind (defaults 1); empty for
// kinds without a device.
int GetDeviceName(LuaStack* stack) {
    lua_State* L = stack->State();
    const int player = OptInteger(L, 1, 1);
    const int kind = OptInteger(L, 2, 1);
    std::string name;
    if (kind == kInputDeviceKeyboard) name = kKeyboardName;
    if (kind == kInputDeviceControllerPad) name = kControllerPadName;
    if (kind == kInputDeviceJoystickPad) name = PadDeviceName(player);
    lua_pushstring(L, name.c_str());
    return 1;
}

}  // namespace

const LuaLibEntry kOwnerSettingLibraryEntries[] = {
    {"ContinueEnable", FlagSetting<Field::kContinueEnable>},
    {"SeparateCoinSlot", FlagSetting<Field::kSeparateCoinSlot>},
    {"FreePlay", FlagSetting<Field::kFreePlay>},
    {"CoinMode", CoinMode},
    {"BattleRoundTime", IntegerSetting<Field::kRoundTime, kRoundTimeLimit>},
    {"SetBattleRoundTime", SetIntegerSetting<Field::kRoundTime, kRoundTimeLimit>},
    {"FrameRateMethod", IntegerSetting<Field::kFrameRate, kNoLimit>},
    {"SetFrameRateMethod", SetIntegerSetting<Field::kFrameRate, kNoLimit>},
    {"BGRenderMethod", IntegerSetting<Field::kBgRender, kNoLimit>},
    {"SetBGRenderMethod", SetIntegerSetting<Field::kBgRender, kNoLimit>},
    {"DisplayMode", IntegerSetting<Field::kDisplayMode, kNoLimit>},
    {"SetDisplayMode", SetIntegerSetting<Field::kDisplayMode, kNoLimit>},
    {"ButtonPosSelect", FlagSetting<Field::kButtonPosSelect>},
    {"GetAvatarSelectTime", IntegerSetting<Field::kAvatarSelectTime, kZeroIgnored>},
    {"AttractModeSound", FlagSetting<Field::kAttractModeSound>},
    {"InputDelay", FlagSetting<Field::kInputDelay>},
    {"Difficulty", IntegerSetting<Field::kDifficulty, kDifficultyLimit>},
    {"SetDifficulty", SetIntegerSetting<Field::kDifficulty, kDifficultyLimit>},
    {"Language", IntegerSetting<Field::kLanguage, kLanguageLimit>},
    {"SetLanguage", SetIntegerSetting<Field::kLanguage, kLanguageLimit>},
    {"DefaultLanguage", DefaultLanguage},
    {"Voice", IntegerSetting<Field::kVoice, kNoLimit>},
    {"TrainingLimit", IntegerSetting<Field::kTrainingLimit, kPlayLimit>},
    {"VersusLimit", IntegerSetting<Field::kVersusLimit, kPlayLimit>},
    {"RarryMode", FlagSetting<Field::kRallyMode>},
    {"BGMVolume", IntegerSetting<Field::kBgmVolume, kNoLimit>},
    {"SetBGMVolume", SetIntegerSetting<Field::kBgmVolume, kNoLimit>},
    {"AMBIENCEVolume", IntegerSetting<Field::kAmbienceVolume, kNoLimit>},
    {"SetAMBIENCEVolume", SetIntegerSetting<Field::kAmbienceVolume, kNoLimit>},
    {"VOICEVolume", IntegerSetting<Field::kVoiceVolume, kNoLimit>},
    {"SetVOICEVolume", SetIntegerSetting<Field::kVoiceVolume, kNoLimit>},
    {"SEVolume", IntegerSetting<Field::kSeVolume, kNoLimit>},
    {"SetSEVolume", SetIntegerSetting<Field::kSeVolume, kNoLimit>},
    {"VOICECHATVolume", IntegerSetting<Field::kVoiceChatVolume, kNoLimit>},
    {"SetVOICECHATVolume", SetIntegerSetting<Field::kVoiceChatVolume, kNoLimit>},
    {"DefaultSetting", DefaultSetting},
    {"Round", IntegerSetting<Field::kRound, kNoLimit>},
    {"SetRound", SetIntegerSetting<Field::kRound, kNoLimit>},
    {"Vibration", FlagSetting<Field::kVibration, true>},
    {"SetVibration", SetFlagSetting<Field::kVibration>},
    {"OldBGM", FlagSetting<Field::kOldBgm, true>},
    {"SetOldBGM", SetFlagSetting<Field::kOldBgm>},
    {"Brightness", IntegerSetting<Field::kBrightness, kNoLimit>},
    {"SetBrightness", SetIntegerSetting<Field::kBrightness, kNoLimit>},
    {"Scaling", IntegerSetting<Field::kScaling, kNoLimit>},
    {"SetScaling", SetIntegerSetting<Field::kScaling, kNoLimit>},
    {"Button_1p", Button<false>},
    {"SetButton_1p", SetButton<false>},
    {"Button_2p", Button<true>},
    {"SetButton_2p", SetButton<true>},
    {"GetDefaultButtons", GetDefaultButtons},
    {"GetDefaultButtonText", GetDefaultButtonText},
    {"GetButtonText", GetButtonText},
    {"GetAvailableDevices", GetAvailableDevices},
    {"GetDeviceName", GetDeviceName},
    {"OnlineIcon", IntegerSetting<Field::kOnlineIcon, kNoLimit>},
    {"SetOnlineIcon", SetIntegerSetting<Field::kOnlineIcon, kNoLimit, 0>},
    {"OnlineTeam", OnlineTeam},
    {"SetOnlineTeam", SetOnlineTeam},
    {"OnlineMessage", IntegerSetting<Field::kOnlineMessage, kNoLimit>},
    {"SetOnlineMessage", SetIntegerSetting<Field::kOnlineMessage, kNoLimit, 0>},
    {"CustomizeColorData", CustomizeColorData},
    {"GetCustomizeColorData", CustomizeColorData},
    {"CustomizeAlternativeColor", CustomizeAlternativeColor},
    {"SetCustomizeAlternativeColor", CustomizeAlternativeColor},
    {"CheatEnable", FlagSetting<Field::kCheatEnable>},
    {nullptr, nullptr},
};

}  // namespace application
