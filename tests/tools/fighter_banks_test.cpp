// The demo fighters as the sprite generator builds them from data/fighter/gen: every bank loads
// and every action of it runs to its end drawing its images; every command of the command table
// names an event of the event list and leads from standing to the bank action it names; the
// attacks' events lie where the trial check expects them; each fighter has its ten palettes, and
// its customisation images recolour the parts the game's mask lists name.
#include <gtest/gtest.h>
#include <lua.h>
#include <lualib.h>
#include <lauxlib.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "anim_probe/anim_probe.h"
#include "assets/file_contents.h"
#include "base/png_codec.h"
#include "core/renderer.h"
#include "demo_sources.h"
#include "fake_platform_device.h"
#include "fighter/objects/player_clut.h"
#include "loading_renderer.h"
#include "memory_opener.h"
#include "sprite_gen/raster.h"
#include "sprite_gen/sprite_gen.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;
namespace gen = application::sprite_gen;
namespace probe = application::anim_probe;

using gravnor_test::kDemoSources;
const std::vector<std::string> kFighters = {"00", "01", "02"};
const std::vector<std::string> kBanks = {"fighter/00", "fighter/01", "fighter/02", "fighter/common_fx"};
// Frames each action is run for: longer than any action of the demo.
constexpr int kActionFrames = 160;

// A Lua state that ran one file, for reading the tables it made.
class LuaFile {
public:
    explicit LuaFile(const std::string& text) : L_(luaL_newstate()) {
        for (lua_CFunction open : {luaopen_base, luaopen_table, luaopen_string, luaopen_math}) {
            lua_pushcfunction(L_, open);
            lua_call(L_, 0, 0);
        }
        if (luaL_loadstring(L_, text.c_str()) != 0 || lua_pcall(L_, 0, 0, 0) != 0) error_ = lua_tostring(L_, -1);
    }
    ~LuaFile() { lua_close(L_); }
    LuaFile(const LuaFile&) = delete;
    LuaFile& operator=(const LuaFile&) = delete;

    const std::string& Error() const { return error_; }
    // table[key] of a global table as an integer, -1 when it is not a number.
    int Number(const char* table, const std::string& key) {
        lua_getglobal(L_, table);
        lua_pushstring(L_, key.c_str());
        lua_gettable(L_, -2);
        const int value = lua_isnumber(L_, -1) ? static_cast<int>(lua_tonumber(L_, -1)) : -1;
        lua_pop(L_, 2);
        return value;
    }
    // The length of a global table.
    int Length(const char* table) {
        lua_getglobal(L_, table);
        const int length = static_cast<int>(lua_objlen(L_, -1));
        lua_pop(L_, 1);
        return length;
    }
    // The string and number fields of the entries of a global array of tables.
    struct Entry {
        std::map<std::string, std::string> text;
        std::map<std::string, int> number;
    };
    std::vector<Entry> Entries(const char* table) {
        std::vector<Entry> entries;
        lua_getglobal(L_, table);
        for (int i = 1; lua_istable(L_, -1) && i <= static_cast<int>(lua_objlen(L_, -1)); ++i) {
            lua_rawgeti(L_, -1, i);
            Entry entry;
            for (lua_pushnil(L_); lua_next(L_, -2) != 0; lua_pop(L_, 1)) {
                if (lua_type(L_, -2) != LUA_TSTRING) continue;
                const std::string key = lua_tostring(L_, -2);
                if (lua_type(L_, -1) == LUA_TNUMBER) entry.number[key] = static_cast<int>(lua_tonumber(L_, -1));
                else if (lua_type(L_, -1) == LUA_TSTRING) entry.text[key] = lua_tostring(L_, -1);
            }
            entries.push_back(std::move(entry));
            lua_pop(L_, 1);
        }
        lua_pop(L_, 1);
        return entries;
    }

    // table.field as lists of numbers: one list an entry of the array.
    std::vector<std::vector<int>> NumberLists(const char* table, const char* field) {
        std::vector<std::vector<int>> lists;
        lua_getglobal(L_, table);
        lua_getfield(L_, -1, field);
        for (int i = 1; lua_istable(L_, -1) && i <= static_cast<int>(lua_objlen(L_, -1)); ++i) {
            lua_rawgeti(L_, -1, i);
            std::vector<int>& list = lists.emplace_back();
            for (int k = 1; lua_istable(L_, -1) && k <= static_cast<int>(lua_objlen(L_, -1)); ++k) {
                lua_rawgeti(L_, -1, k);
                list.push_back(static_cast<int>(lua_tonumber(L_, -1)));
                lua_pop(L_, 1);
            }
            lua_pop(L_, 1);
        }
        lua_pop(L_, 2);
        return lists;
    }

private:
    lua_State* L_;
    std::string error_;
};

class FighterBanksTest : public ::testing::Test {
protected:
    // The banks are generated once, unmasked, into a folder of this process's own (ctest runs the
    // tests of the suite in processes side by side).
    static void SetUpTestSuite() {
        folder_ = fs::path(::testing::TempDir()) / ("fighter_banks_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        std::vector<std::string> events;
        std::string error;
        ASSERT_TRUE(gen::ReadEventNames((kDemoSources / "fighter/Game_event.lua").string(), events, error)) << error;
        for (const auto& entry : fs::directory_iterator(kDemoSources / "fighter/gen")) {
            if (entry.path().extension() != ".fig") continue;
            ASSERT_TRUE(gen::Generate(entry.path().string(), events, {folder_.string(), false, ""}, error)) << error;
        }
    }

    void SetUp() override {
        auto [front, device] = gravnor_test::MakeFakeDevice();
        ASSERT_NE(device, nullptr);
        opener_ = gravnor_test::StartLoadingRenderer(std::move(front));
        for (const std::string& bank : kBanks)
            for (const char* extension : {".lua", ".pcs"})
                opener_->Put(bank + extension, gravnor_test::ReadWholeFile(folder_ / (bank + extension)));
    }

    static void TearDownTestSuite() { fs::remove_all(folder_); }

    void TearDown() override {
        gravnor_test::FinishPostedWork();
        gravnor_test::StopLoadingRenderer();
    }

    static std::string BankScript(const std::string& bank) { return gravnor_test::ReadWholeFile(folder_ / (bank + ".lua")); }

    // The action the object plays at each frame ("a=N" of the probe's trace, -2 when it draws
    // nothing), with the events posted before the frames given.
    static std::vector<int> ActionsPlayed(const std::string& bank, const std::string& object, int32_t action,
                                          int frames, const std::multimap<int, int32_t>& events = {},
                                          int32_t actionEnd = -1) {
        probe::ProbeOptions options;
        options.bank = bank;
        options.object = object;
        options.action = action;
        options.frames = frames;
        options.actionEndId = actionEnd;
        options.events = events;
        std::vector<std::string> trace;
        std::string error;
        EXPECT_TRUE(probe::RunProbe(options, trace, error)) << error;
        std::vector<int> actions;
        for (const std::string& line : trace) {
            const size_t at = line.find(" a=");
            const size_t drawn = line.find(" d=");
            actions.push_back(at == std::string::npos ? -1 : std::stoi(line.substr(at + 3)));
            if (at != std::string::npos && line.substr(drawn + 3) == "0") actions.back() = -2;  // nothing drawn
        }
        return actions;
    }

    static inline fs::path folder_;
    uikit::Ref<gravnor_test::MemoryOpener> opener_;
};

TEST_F(FighterBanksTest, EveryActionOfEveryBankRunsDrawingItsImages) {
    for (const std::string& bank : kBanks) {
        LuaFile script(BankScript(bank));
        ASSERT_EQ(script.Error(), "") << bank;
        const int count = script.Length("actions");
        EXPECT_GT(count, 0) << bank;
        for (int action = 1; action <= count; ++action) {
            const std::vector<int> played = ActionsPlayed(bank, "", action, kActionFrames);
            ASSERT_EQ(played.size(), static_cast<size_t>(kActionFrames)) << bank << " action " << action;
            EXPECT_EQ(played.front(), action) << bank << " action " << action << " starts without an image";
        }
    }
}

// The commands that answer a reaction, by the event that starts the reaction.
const std::map<std::string, std::string> kCommandsOfReactions = {{"recovery", "空中ダメージ"}};

TEST_F(FighterBanksTest, EveryCommandNamesItsEventAndLeadsFromStandingToItsAction) {
    LuaFile commands(gravnor_test::ReadWholeFile(kDemoSources / "fighter/command_table.lua"));
    ASSERT_EQ(commands.Error(), "");
    for (const std::string& fighter : kFighters) {
        LuaFile bank(BankScript("fighter/" + fighter));
        ASSERT_EQ(bank.Error(), "") << fighter;
        const int actionEnd = bank.Number("EVENT", "アクション終了");
        auto entries = commands.Entries("command_table_common");
        const auto own = commands.Entries(("command_table_" + fighter).c_str());
        EXPECT_GE(own.size(), 3u) << fighter << ": a super and two specials";
        entries.insert(entries.end(), own.begin(), own.end());
        for (auto& entry : entries) {
            const std::string name = entry.text["NAME"];
            const int event = entry.number["event"];
            EXPECT_EQ(bank.Number("EVENT", entry.text["EVENT_NAME"]), event) << fighter << " " << name;
            const int action = bank.Number("ACTION", name);
            ASSERT_GT(action, 0) << fighter << ": no action " << name;
            // A command of a reaction is performed out of the state it answers; the rest from standing.
            const auto before = kCommandsOfReactions.find(name);
            if (before == kCommandsOfReactions.end()) {
                const auto played = ActionsPlayed("fighter/" + fighter, "body", 0, 3, {{2, event}}, actionEnd);
                EXPECT_EQ(played[1], action) << fighter << ": " << name << " from standing";
                continue;
            }
            const int reaction = bank.Number("EVENT", before->second);
            const auto played =
                ActionsPlayed("fighter/" + fighter, "body", 0, 4, {{2, reaction}, {3, event}}, actionEnd);
            EXPECT_EQ(played[2], action) << fighter << ": " << name << " after " << before->second;
        }
    }
}

// The body's way through guarding, jumping, being hit, knocked down and out, throwing, winning and
// cancelling, as events arrive.
TEST_F(FighterBanksTest, TheBodyFollowsItsEventsAndComesBackToStanding) {
    struct Case {
        std::vector<std::pair<int, const char*>> events;  // frame, event name
        int frame;                                        // the frame looked at
        std::vector<const char*> actions;                 // the action then (one of)
    };
    const Case cases[] = {
        {{{2, "ガードアクション"}}, 2, {"guard"}},
        {{{2, "ガードアクション"}, {3, "ガードアクション終了"}}, 3, {"stand"}},
        {{{2, "屈みＩＮＯＵＴ"}, {4, "ガードアクション"}, {6, "屈み強ガード"}}, 6, {"guard_crouch_hit"}},
        {{{2, "垂直Ｊ"}, {30, "着地"}}, 30, {"land"}},
        {{{2, "垂直Ｊ"}, {30, "着地"}}, 40, {"stand"}},
        {{{2, "垂直Ｊ"}, {10, "弱キック"}}, 10, {"jk"}},
        {{{2, "垂直Ｊ"}, {3, "弱キック"}}, 3, {"jump_up_start"}},  // no air attack before leaving the ground
        {{{2, "頭ダメージ"}}, 2, {"hit_high"}},
        {{{2, "頭ダメージ"}}, 40, {"stand"}},
        {{{2, "屈みＩＮＯＵＴ"}, {5, "屈みダメージ"}}, 40, {"crouch"}},
        {{{2, "空中ダメージ"}, {15, "着地"}}, 16, {"down"}},
        {{{2, "空中ダメージ"}, {15, "着地"}}, 70, {"stand"}},
        {{{2, "強攻撃Ｋ．Ｏ"}, {20, "着地"}, {25, "アイドル"}}, 40, {"ko_down"}},
        {{{2, "投げ"}, {6, "投げヒット"}}, 6, {"throw_hit"}},
        {{{2, "弱パンチ"}, {5, "必殺技1"}}, 5, {"fireball", "quake", "starshot"}},
        {{{2, "勝利演出"}}, 2, {"win_1", "win_2"}},
        {{{2, "前進"}, {4, "振り向き"}}, 4, {"turn"}},
    };
    for (const std::string& fighter : kFighters) {
        LuaFile bank(BankScript("fighter/" + fighter));
        for (const Case& c : cases) {
            std::multimap<int, int32_t> events;
            std::string story;
            for (const auto& [frame, name] : c.events) {
                events.emplace(frame, bank.Number("EVENT", name));
                story += std::string(name) + "@" + std::to_string(frame) + " ";
            }
            const std::vector<int> played =
                ActionsPlayed("fighter/" + fighter, "body", 0, c.frame, events, bank.Number("EVENT", "アクション終了"));
            std::vector<int> expected;
            for (const char* action : c.actions) expected.push_back(bank.Number("ACTION", action));
            EXPECT_NE(std::find(expected.begin(), expected.end(), played.back()), expected.end())
                << fighter << ": " << story << "-> action " << played.back() << " at frame " << c.frame;
        }
    }
}

TEST_F(FighterBanksTest, AttackEventsLieBetweenTheBackRollAndTheTurn) {
    LuaFile commands(gravnor_test::ReadWholeFile(kDemoSources / "fighter/command_table.lua"));
    LuaFile bank(BankScript("fighter/00"));
    const int backRoll = bank.Number("EVENT", "後転"), turn = bank.Number("EVENT", "振り向き");
    ASSERT_GT(backRoll, 0);
    for (const std::string table : {"common", "00", "01", "02"})
        for (auto& entry : commands.Entries(("command_table_" + table).c_str())) {
            if (entry.number["CommandRank"] == 0) continue;
            EXPECT_GT(entry.number["event"], backRoll - 4) << entry.text["NAME"];
            EXPECT_LT(entry.number["event"], turn - 1) << entry.text["NAME"];
        }
}

// The select offers every colour of a fighter: each has its own palette.
TEST_F(FighterBanksTest, EachFighterHasTenDistinctPalettes) {
    for (int fighter = 0; fighter < static_cast<int>(kFighters.size()); ++fighter) {
        std::set<std::vector<uint8_t>> distinct;
        for (int colour = 0; colour < application::PlayerClut::kColourCount; ++colour) {
            char name[32];
            std::snprintf(name, sizeof name, "palette/%04X_%02X.png", fighter, colour);
            vorlin::VrPngReader reader;
            ASSERT_TRUE(reader.OpenFile((folder_ / name).string())) << name;
            EXPECT_EQ(reader.Header().width, 256u) << name << ": an entry a column";
            EXPECT_EQ(reader.Header().height, 3u) << name << ": the colours and two shade rows";
            if (reader.Header().width != 256 || reader.Header().height != 3) continue;
            std::vector<uint8_t> rgba(256 * 3 * 4);
            ASSERT_TRUE(reader.ReadPixels(vorlin::PngPixelFormat::kRgba, rgba.data())) << name;
            EXPECT_EQ(rgba[3], 0) << name << ": entry 0 is transparent";
            const size_t base = 17 * 4, row = 256 * 4;  // the first slot's base colour
            EXPECT_EQ(rgba[base + 3], 0xFF) << name;
            EXPECT_LT(rgba[base + row] + rgba[base + row + 1] + rgba[base + row + 2],
                      rgba[base] + rgba[base + 1] + rgba[base + 2])
                << name << ": the shade row is darker";
            EXPECT_TRUE(distinct.insert(rgba).second) << name << ": the same colours as another colour";
        }
    }
}

// Each demo fighter's customisation images and the game's mask lists (GameConfig.CustomizeMask,
// set the same for every fighter) recolour each part's entries in the chosen colour's shades,
// read as the palette owner reads them: odd choices rotated, entries mapped by their colour
// number. The expected shades are the palette rows of a colour set made of the chosen colours.
TEST_F(FighterBanksTest, EachPartsChoiceRecoloursTheEntriesItsMaskListNames) {
    LuaFile config(gravnor_test::ReadWholeFile(kDemoSources / "script/game_config.lua"));
    ASSERT_EQ(config.Error(), "");
    const std::vector<std::vector<int>> masks = config.NumberLists("GameConfig", "CustomizeMask");
    // Odd and even choices, hues and greys, over parts whose entries take colour numbers of each
    // quarter of their row of 16 (part 0's odd choice wraps colour 0 round to the choice's end).
    const std::vector<int32_t> choices = {1, 30, 7, 12, 25};
    for (int fighter = 0; fighter < static_cast<int>(kFighters.size()); ++fighter) {
        gen::Figure figure;
        std::string error;
        const fs::path manifest = kDemoSources / "fighter/gen" / (kFighters[fighter] + ".fig");
        ASSERT_TRUE(gen::ReadFigure(manifest.string(), figure, error)) << error;
        ASSERT_EQ(masks.size(), figure.slots.size()) << "a mask list for each colour slot";
        ASSERT_EQ(choices.size(), figure.slots.size());

        const auto image = [&](const char* format, int number) {
            char name[40];
            std::snprintf(name, sizeof name, format, fighter, number);
            const std::string bytes = fs::exists(folder_ / name) ? gravnor_test::ReadWholeFile(folder_ / name) : "";
            return std::vector<uint8_t>(bytes.begin(), bytes.end());
        };
        std::vector<application::ClutImagePtr> primary(size_t(fighter + 1) * application::PlayerClut::kColourCount);
        primary[size_t(fighter) * application::PlayerClut::kColourCount] =
            application::PlayerClut::DecodePalette(image("palette/%04X_%02X.png", 0));
        std::vector<application::ClutImagePtr> customize(size_t(fighter + 1) * application::PlayerClut::kPartCount);
        for (size_t part = 0; part < masks.size(); ++part) {
            customize[size_t(fighter) * application::PlayerClut::kPartCount + part] =
                application::PlayerClut::DecodeCustomize(image("customize/%04X_%02X.png", int(part)));
            ASSERT_NE(customize[size_t(fighter) * application::PlayerClut::kPartCount + part], nullptr) << part;
        }
        EXPECT_TRUE(image("customize/%04X_%02X.png", int(masks.size())).empty()) << "no part beyond the slots";

        application::PlayerClut clut(application::Renderer::Instance());
        clut.HandOver(std::move(primary), {}, std::move(customize));
        for (size_t part = 0; part < masks.size(); ++part)
            for (int entry : masks[part]) ASSERT_TRUE(clut.SetCustomizeMaskPalette(fighter, int(part), entry));
        application::PaletteRows rows;
        ASSERT_TRUE(clut.BuildCustomPalette(fighter, choices, -1, 0, 0, rows));

        gen::Figure chosen = figure;
        for (size_t part = 0; part < masks.size(); ++part) {
            chosen.colours[0][part] = gen::ChoiceColour(figure, int(part), choices[part]);
            std::set<uint32_t> offered;
            for (int choice = 0; choice < gen::kCustomizeChoices; ++choice)
                offered.insert(gen::ChoiceColour(figure, int(part), choice));
            EXPECT_GE(offered.size(), size_t(gen::kCustomizeChoices) - 1) << "choices look alike (0 may repeat one)";
        }
        const std::vector<uint8_t> expected = gen::PaletteRows(chosen, 0);
        for (size_t part = 0; part < masks.size(); ++part)
            for (int entry : masks[part]) {
                const uint8_t* rgba = &expected[size_t(entry) * 4];
                const uint32_t argb =
                    uint32_t{rgba[3]} << 24 | uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2];
                EXPECT_EQ(rows[size_t(entry)], argb)
                    << "fighter " << fighter << " part " << part << " choice " << choices[part] << " entry " << entry;
            }
    }
}

}  // namespace
