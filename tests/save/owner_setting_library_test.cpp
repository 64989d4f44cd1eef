// The script library "OwnerSetting" on the process-wide owner settings and key bindings: its
// registration, the limits of its setters, its flags, colours, key tables and device answers, and
// the errors of arguments outside their ranges, which leave everything as it was.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "core/controller_settings.h"
#include "core/input_node.h"
#include "save/owner_setting.h"
#include "save/owner_setting_profile_map.h"
#include "save/save_libraries.h"
#include "script_fixture.h"

namespace application::owner_setting_library_test {
namespace {

using Field = OwnerSetting::Field;
using Member = OwnerSetting::TeamMember;

// Every value the library can touch: the record's fields, team and colour words, and the codes,
// kinds and device names of the four binding slots.
struct Snapshot {
    std::vector<int32_t> words;
    std::vector<std::u16string> names;
    bool operator==(const Snapshot&) const = default;
};

Snapshot TakeSnapshot() {
    Snapshot snapshot;
    const OwnerSetting& settings = OwnerSetting::Instance();
    for (size_t i = 0; i < OwnerSetting::kFieldCount; ++i)
        snapshot.words.push_back(settings.Get(static_cast<Field>(i)));
    for (int32_t i = 0; i < OwnerSetting::kTeamSize; ++i) {
        const Member member = settings.GetOnlineTeamMember(i);
        snapshot.words.insert(snapshot.words.end(), {member.fighter, member.colour, member.alternative});
    }
    for (int32_t fighter = 0; fighter < OwnerSetting::kFighterCount; ++fighter) {
        for (int32_t slot = 0; slot < OwnerSetting::kColourSlots; ++slot) {
            const OwnerSetting::CustomColour& set = settings.CustomColourSet(fighter, slot);
            snapshot.words.insert(snapshot.words.end(), set.values.begin(), set.values.end());
            snapshot.words.push_back(set.alternative);
        }
    }
    for (int slot = 0; slot < ControllerSettings::kSlotCount; ++slot) {
        const BindingSlot& binding = ControllerSettings::Instance().SlotAt(static_cast<ControllerSettings::Slot>(slot));
        snapshot.words.insert(snapshot.words.end(), binding.codes.begin(), binding.codes.end());
        snapshot.words.push_back(binding.kind);
        snapshot.names.push_back(binding.deviceName);
    }
    return snapshot;
}

// A script state with "OwnerSetting" registered over default settings and default key tables;
// the process-wide bindings are given back as they were.
class OwnerSettingLibraryTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        for (int slot = 0; slot < ControllerSettings::kSlotCount; ++slot) savedSlots_[slot] = Slot(slot);
        ResetSettings();
        state_->RegisterLibrary("OwnerSetting", kOwnerSettingLibraryEntries);
        lua_settop(L, 0);
    }
    void TearDown() override {
        ResetSettings();
        for (int slot = 0; slot < ControllerSettings::kSlotCount; ++slot) Slot(slot) = savedSlots_[slot];
        ScriptTest::TearDown();
    }

    static void ResetSettings() {
        settings().SetDefaultLanguage(OwnerSetting::kStartLanguage);
        settings().SetDefaults();
        ControllerSettings::Instance().SetDefaultKeys();
    }
    static OwnerSetting& settings() { return OwnerSetting::Instance(); }
    static BindingSlot& Slot(int slot) {
        return ControllerSettings::Instance().SlotAt(static_cast<ControllerSettings::Slot>(slot));
    }

    // Runs the code, which must succeed, and answers its first result as text (Lua's tostring).
    std::string Answer(const std::string& code) {
        const int top = lua_gettop(L);
        std::string text = "<error>";
        if (luaL_loadstring(L, code.c_str()) == 0 && lua_pcall(L, 0, 1, 0) == 0) {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, -2);
            lua_call(L, 1, 1);
            text = lua_tostring(L, -1);
        } else {
            ADD_FAILURE() << code << ": " << lua_tostring(L, -1);
        }
        lua_settop(L, top);
        return text;
    }

    std::array<BindingSlot, ControllerSettings::kSlotCount> savedSlots_;
};

// The table holds the 66 names over 64 functions: the two colour entries are one function each
// under two names.
TEST_F(OwnerSettingLibraryTest, RegistersSixtySixNamesOverSixtyFourFunctions) {
    const std::vector<std::string> kNames = {
        "ContinueEnable",
        "SeparateCoinSlot",
        "FreePlay",
        "CoinMode",
        "BattleRoundTime",
        "SetBattleRoundTime",
        "FrameRateMethod",
        "SetFrameRateMethod",
        "BGRenderMethod",
        "SetBGRenderMethod",
        "DisplayMode",
        "SetDisplayMode",
        "ButtonPosSelect",
        "GetAvatarSelectTime",
        "AttractModeSound",
        "InputDelay",
        "Difficulty",
        "SetDifficulty",
        "Language",
        "SetLanguage",
        "DefaultLanguage",
        "Voice",
        "TrainingLimit",
        "VersusLimit",
        "RarryMode",
        "BGMVolume",
        "SetBGMVolume",
        "AMBIENCEVolume",
        "SetAMBIENCEVolume",
        "VOICEVolume",
        "SetVOICEVolume",
        "SEVolume",
        "SetSEVolume",
        "VOICECHATVolume",
        "SetVOICECHATVolume",
        "DefaultSetting",
        "Round",
        "SetRound",
        "Vibration",
        "SetVibration",
        "OldBGM",
        "SetOldBGM",
        "Brightness",
        "SetBrightness",
        "Scaling",
        "SetScaling",
        "Button_1p",
        "SetButton_1p",
        "Button_2p",
        "SetButton_2p",
        "GetDefaultButtons",
        "GetDefaultButtonText",
        "GetButtonText",
        "GetAvailableDevices",
        "GetDeviceName",
        "OnlineIcon",
        "SetOnlineIcon",
        "OnlineTeam",
        "SetOnlineTeam",
        "OnlineMessage",
        "SetOnlineMessage",
        "CustomizeColorData",
        "GetCustomizeColorData",
        "CustomizeAlternativeColor",
        "SetCustomizeAlternativeColor",
        "CheatEnable",
    };
    std::vector<std::string> names;
    std::set<LuaNativeFunction> functions;
    for (const LuaLibEntry* entry = kOwnerSettingLibraryEntries; entry->name != nullptr; ++entry) {
        names.emplace_back(entry->name);
        functions.insert(entry->function);
    }
    EXPECT_EQ(kNames, names);
    EXPECT_EQ(64u, functions.size());
    EXPECT_EQ("66", Answer("local n = 0; for _, f in pairs(OwnerSetting) do "
                           "  if type(f) == 'function' then n = n + 1 end end; return n"));
}

// What each setter stores: the library's own limits, and for the others the value as given (the
// next profile save or load brings it into range); getter-setters answer what they stored.
TEST_F(OwnerSettingLibraryTest, SettersKeepTheirOwnLimitsAndOtherwiseTheValueGiven) {
    const struct {
        const char* code;
        Field field;
        int32_t stored;
    } cases[] = {
        // The library's own limits.
        {"return OwnerSetting.BattleRoundTime(150)", Field::kRoundTime, 99},
        {"OwnerSetting.BattleRoundTime(150); return OwnerSetting.BattleRoundTime()", Field::kRoundTime, 99},
        {"OwnerSetting.SetBattleRoundTime(-1)", Field::kRoundTime, 99},
        {"OwnerSetting.SetBattleRoundTime()", Field::kRoundTime, 1},
        {"return OwnerSetting.BattleRoundTime(45.9)", Field::kRoundTime, 45},
        {"return OwnerSetting.Difficulty(5)", Field::kDifficulty, 2},
        {"return OwnerSetting.Language(9)", Field::kLanguage, 1},
        {"OwnerSetting.SetLanguage(8)", Field::kLanguage, 8},
        {"return OwnerSetting.TrainingLimit(11)", Field::kTrainingLimit, 10},
        {"return OwnerSetting.VersusLimit(-2)", Field::kVersusLimit, 10},
        {"return OwnerSetting.GetAvatarSelectTime(0)", Field::kAvatarSelectTime, 60},
        {"return OwnerSetting.GetAvatarSelectTime(15)", Field::kAvatarSelectTime, 15},
        // As given, out of the record's range or not.
        {"OwnerSetting.SetBGMVolume(30)", Field::kBgmVolume, 30},
        {"return OwnerSetting.VOICECHATVolume(20)", Field::kVoiceChatVolume, 20},
        {"return OwnerSetting.SEVolume(-1)", Field::kSeVolume, -1},
        {"return OwnerSetting.OnlineMessage(25)", Field::kOnlineMessage, 25},
        {"return OwnerSetting.OnlineMessage(3)", Field::kOnlineMessage, 3},
        {"return OwnerSetting.OnlineIcon(57)", Field::kOnlineIcon, 57},
        {"OwnerSetting.SetOnlineIcon(183)", Field::kOnlineIcon, 183},
        {"OwnerSetting.SetOnlineIcon(57); OwnerSetting.SetOnlineIcon()", Field::kOnlineIcon, 0},
        {"return OwnerSetting.Brightness(-50)", Field::kBrightness, -50},
        {"OwnerSetting.SetBrightness(-51)", Field::kBrightness, -51},
        {"return OwnerSetting.Scaling(4)", Field::kScaling, 4},
        {"OwnerSetting.SetDisplayMode(0)", Field::kDisplayMode, 0},
        {"OwnerSetting.SetDisplayMode(0); OwnerSetting.SetDisplayMode()", Field::kDisplayMode, 1},
        {"return OwnerSetting.FrameRateMethod(2)", Field::kFrameRate, 2},
        {"return OwnerSetting.Voice(0)", Field::kVoice, 0},
        {"return OwnerSetting.Round(3)", Field::kRound, 3},
        {"return OwnerSetting.Round(4)", Field::kRound, 4},
        {"OwnerSetting.SetRound()", Field::kRound, 1},
    };
    for (const auto& c : cases) {
        ResetSettings();
        const std::string answer = Answer(c.code);
        EXPECT_EQ(c.stored, settings().Get(c.field)) << c.code;
        if (std::string(c.code).starts_with("return")) {
            EXPECT_EQ(std::to_string(c.stored), answer) << c.code;
        }
    }
}

// A value set out of range stays as set until the profile is saved: the save's clamp brings it in
// before the record is written.
TEST_F(OwnerSettingLibraryTest, AnOutOfRangeValueStaysUntilTheProfileIsSaved) {
    ResetSettings();
    Answer("OwnerSetting.SetBGMVolume(30)");
    EXPECT_EQ("30", Answer("return OwnerSetting.BGMVolume()"));
    OwnerSettingProfileMap::Instance().Fill();
    EXPECT_EQ("15", Answer("return OwnerSetting.BGMVolume()"));
    EXPECT_EQ(15, OwnerSettingProfileMap::Instance().Map().at("BGMVolume"));
}

// Flags take the truth of any argument (0 is true in Lua) and answer booleans, except the
// vibration and old-BGM flags, which answer numbers; their setters store 1 only for exactly 1.
TEST_F(OwnerSettingLibraryTest, FlagsTakeTheTruthOfTheirArgument) {
    const struct {
        const char* code;
        Field field;
        int32_t stored;
        const char* answer;
    } cases[] = {
        {"return OwnerSetting.FreePlay(0)", Field::kFreePlay, 1, "true"},
        {"return OwnerSetting.ContinueEnable(nil)", Field::kContinueEnable, 0, "false"},
        {"return OwnerSetting.ContinueEnable()", Field::kContinueEnable, 1, "true"},
        {"return OwnerSetting.CheatEnable('on')", Field::kCheatEnable, 1, "true"},
        {"return OwnerSetting.RarryMode(false)", Field::kRallyMode, 0, "false"},
        {"return OwnerSetting.Vibration(true)", Field::kVibration, 1, "1"},
        {"return OwnerSetting.OldBGM(false)", Field::kOldBgm, 0, "0"},
        {"OwnerSetting.SetVibration(); return OwnerSetting.Vibration()", Field::kVibration, 1, "1"},
        {"OwnerSetting.SetVibration(2); return OwnerSetting.Vibration()", Field::kVibration, 0, "0"},
        {"OwnerSetting.SetOldBGM(1.5); return OwnerSetting.OldBGM()", Field::kOldBgm, 1, "1"},
    };
    for (const auto& c : cases) {
        ResetSettings();
        EXPECT_EQ(c.answer, Answer(c.code)) << c.code;
        EXPECT_EQ(c.stored, settings().Get(c.field)) << c.code;
    }
}

// Coin modes, the default language, the defaults, the online team and the customised colours.
TEST_F(OwnerSettingLibraryTest, CoinModesTeamAndColours) {
    EXPECT_EQ("1", Answer("return select(2, OwnerSetting.CoinMode(0))"));  // the second defaults to 1
    EXPECT_EQ(1, settings().GetCoinMode(0));
    Answer("return OwnerSetting.CoinMode(7, -3)");  // only 0 and 1 are replaced
    EXPECT_EQ(7, settings().GetCoinMode(0));
    EXPECT_EQ(-3, settings().GetCoinMode(1));
    EXPECT_EQ("7 -3", Answer("local a, b = OwnerSetting.CoinMode(); return a .. ' ' .. b"));

    settings().SetDefaultLanguage(4);
    EXPECT_EQ("4", Answer("return OwnerSetting.DefaultLanguage()"));
    Answer("OwnerSetting.SetBGMVolume(3); return OwnerSetting.DefaultSetting()");
    EXPECT_EQ(15, settings().GetVolume(OwnerSetting::Volume::kBgm));
    EXPECT_EQ(4, settings().GetLanguage());

    Answer("return OwnerSetting.SetOnlineTeam(1, 12, 3, true)");
    EXPECT_EQ((Member{12, 3, 1}), settings().GetOnlineTeamMember(1));
    EXPECT_EQ("12", Answer("return OwnerSetting.OnlineTeam(1)"));
    EXPECT_EQ("-1", Answer("return OwnerSetting.OnlineTeam(5)"));
    Answer("return OwnerSetting.SetOnlineTeam(1, 12, 20, true)");
    EXPECT_EQ(Member{}, settings().GetOnlineTeamMember(1));

    EXPECT_EQ("1", Answer("return OwnerSetting.CustomizeColorData(3, 2, 24, 1)"));
    EXPECT_EQ("true", Answer("return OwnerSetting.CustomizeAlternativeColor(3, 2)"));
    EXPECT_EQ("17", Answer("return OwnerSetting.GetCustomizeColorData(3, 2, 5, 17)"));
    EXPECT_EQ("17", Answer("return OwnerSetting.CustomizeColorData(3, 2, 5)"));  // three arguments only read
    EXPECT_EQ(17, settings().CustomColourSet(3, 2).values[5]);
    // The flag's setter writes only the low byte of the word.
    settings().CustomColourSet(3, 2).alternative = 0x101;
    EXPECT_EQ("false", Answer("return OwnerSetting.SetCustomizeAlternativeColor(3, 2, false)"));
    EXPECT_EQ(0x100, settings().CustomColourSet(3, 2).alternative);
}

// The key tables: which table each kind reaches, the argument orders of the two entries, the
// codes' limits, the default tables and the names.
TEST_F(OwnerSettingLibraryTest, KeyTablesDefaultsAndNames) {
    const KeyCodeTable& keyboard1 = Slot(ControllerSettings::kKeyboardPlayer1).codes;
    const KeyCodeTable& pad2 = Slot(ControllerSettings::kPadPlayer2).codes;
    EXPECT_EQ("10", Answer("return OwnerSetting.Button_1p(8, 1)"));
    EXPECT_EQ("44", Answer("return OwnerSetting.Button_1p(8, 1, 300)"));  // the low byte
    EXPECT_EQ(44, keyboard1[8]);
    Answer("OwnerSetting.SetButton_1p(3, 77)");  // position, code, kind
    EXPECT_EQ(77, keyboard1[3]);
    Answer("OwnerSetting.SetButton_2p(0, 300, 2)");
    EXPECT_EQ(254, pad2[0]);
    EXPECT_EQ("254", Answer("return OwnerSetting.Button_2p(0, 3)"));
    const Snapshot before = TakeSnapshot();
    Answer("OwnerSetting.SetButton_2p(0, 5, 4)");  // a kind without a table
    EXPECT_EQ(before, TakeSnapshot());

    EXPECT_EQ("200 19", Answer("local t = OwnerSetting.GetDefaultButtons(1, 0); return t[1] .. ' ' .. #t"));
    EXPECT_EQ("35", Answer("return OwnerSetting.GetDefaultButtons()[1]"));
    EXPECT_EQ("255", Answer("return OwnerSetting.GetDefaultButtons(3)[19]"));
    EXPECT_EQ("Up Button 10", Answer("local t = OwnerSetting.GetDefaultButtonText(2); return t[1] .. ' ' .. t[5]"));
    EXPECT_EQ("Button 6", Answer("return OwnerSetting.GetButtonText(5, 3)"));
    EXPECT_EQ("", Answer("return OwnerSetting.GetButtonText(200, 7)"));
}

// A table counts as available when its device is of the kind asked and it binds a code; pad names
// are cut to 25 characters.
TEST_F(OwnerSettingLibraryTest, AvailableDevicesAndDeviceNames) {
    Slot(ControllerSettings::kKeyboardPlayer1).kind = kInputDeviceKeyboard;
    Slot(ControllerSettings::kKeyboardPlayer2).kind = kInputDeviceKeyboard;
    Slot(ControllerSettings::kKeyboardPlayer2).codes = {};
    Slot(ControllerSettings::kPadPlayer1).kind = kInputDeviceJoystickPad;
    Slot(ControllerSettings::kPadPlayer1).deviceName = u"Gamepad with a rather long product name";
    Slot(ControllerSettings::kPadPlayer2).kind = kInputDeviceControllerPad;
    Slot(ControllerSettings::kPadPlayer2).deviceName = u"Manette \u00e9";
    auto devices = [&](const std::string& player) {
        return Answer("local t = OwnerSetting.GetAvailableDevices(" + player + "); return t[1] .. t[2] .. t[3]");
    };
    EXPECT_EQ("110", devices("0"));
    EXPECT_EQ("001", devices(""));  // the second player's keyboard table binds no code

    EXPECT_EQ("Keyboard", Answer("return OwnerSetting.GetDeviceName(0, 1)"));
    EXPECT_EQ("Keyboard", Answer("return OwnerSetting.GetDeviceName(7)"));
    EXPECT_EQ("Xbox 360 Controller", Answer("return OwnerSetting.GetDeviceName(0, 3)"));
    EXPECT_EQ("Gamepad with a rather lon...", Answer("return OwnerSetting.GetDeviceName(0, 2)"));
    EXPECT_EQ("Manette \xc3\xa9", Answer("return OwnerSetting.GetDeviceName(1, 2)"));
    EXPECT_EQ("", Answer("return OwnerSetting.GetDeviceName(0, 0)"));
}

// Arguments outside their ranges, and values that are not numbers, raise an error that names the
// function; nothing is touched.
TEST_F(OwnerSettingLibraryTest, BadArgumentsRaiseNamedErrorsAndTouchNothing) {
    const struct {
        const char* code;
        const char* function;
    } cases[] = {
        {"OwnerSetting.CustomizeColorData(38, 0, 0, 5)", "CustomizeColorData"},
        {"OwnerSetting.CustomizeColorData(-1, 0, 0, 5)", "CustomizeColorData"},
        {"OwnerSetting.GetCustomizeColorData(0, 5, 0, 5)", "CustomizeColorData"},
        {"OwnerSetting.CustomizeColorData(0, 0, 25, 5)", "CustomizeColorData"},
        {"OwnerSetting.CustomizeColorData(37, 4, 24, 'x')", "CustomizeColorData"},
        {"OwnerSetting.CustomizeAlternativeColor(0, 5, true)", "CustomizeAlternativeColor"},
        {"OwnerSetting.SetCustomizeAlternativeColor(38, 0, true)", "CustomizeAlternativeColor"},
        {"OwnerSetting.Button_1p(19, 1, 5)", "Button_1p"},
        {"OwnerSetting.Button_1p(-1)", "Button_1p"},
        {"OwnerSetting.Button_2p(0, 4, 5)", "Button_2p"},
        {"OwnerSetting.Button_2p(0, 0)", "Button_2p"},
        {"OwnerSetting.SetButton_1p(19, 5, 1)", "SetButton_1p"},
        {"OwnerSetting.SetButton_2p(-1, 5, 2)", "SetButton_2p"},
        {"OwnerSetting.GetDefaultButtons(4)", "GetDefaultButtons"},
        {"OwnerSetting.GetDefaultButtonText(0)", "GetDefaultButtonText"},
        {"OwnerSetting.GetAvailableDevices(2)", "GetAvailableDevices"},
        {"OwnerSetting.GetAvailableDevices(-1)", "GetAvailableDevices"},
        {"OwnerSetting.BattleRoundTime(nil)", "BattleRoundTime"},
        {"OwnerSetting.SetBGMVolume('loud')", "SetBGMVolume"},
        {"OwnerSetting.CoinMode(5, {})", "CoinMode"},
        {"OwnerSetting.SetOnlineTeam(0, 5, 'red')", "SetOnlineTeam"},
    };
    settings().CustomColourSet(37, 4).values[3] = 9;  // a non-default value that must stay
    for (const auto& c : cases) {
        const Snapshot before = TakeSnapshot();
        const std::string error = ErrorOf(c.code);
        EXPECT_NE(std::string::npos, error.find(c.function)) << c.code << " -> " << error;
        EXPECT_TRUE(before == TakeSnapshot()) << c.code;
    }
}

}  // namespace
}  // namespace application::owner_setting_library_test
