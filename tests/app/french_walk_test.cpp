// Every text the demo shows speaks French once French is chosen: the game booted in-process on
// OpenGL offscreen, on an account of the test's own playing on the service inside the game, French
// chosen on the options page as a player does, then walked page by page with the first player's
// keys (a table of the pages: the main menu and each of its pages, the Online page with a standard
// room's screen and a search, the training with its page, the character select and a battle's
// first seconds with the heads-up display). A watch on the UI kit's translator keeps every text
// the movies lay out; none may hold a word that only the English texts of the translation table
// use (their French texts never do); the player's own name is no text of the game's.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "keyed_game.h"
#include "online/online_device.h"
#include "shim/online/client.h"
#include "test_account.h"
#include "ui/gfx_loader.h"
#include "ui/gfx_translator.h"

namespace {

using gravnor_test::KeyedGame;
using enum gravnor_test::DefaultKey;
using enum gravnor_test::MenuEntry;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
// Frames a page is looked at, past its fade, and frames a request to the service may take.
constexpr int kLookFrames = 60;
constexpr int kRequestFrames = 30 * 60 + 60;

// The game's translator, keeping each text it is asked to lay out as it shows: the page walked
// when it was laid out, and the text.
class TextWatch final : public uikit::Translator {
public:
    uint32_t caps() const override { return inner_.caps(); }
    bool translate(std::u16string& out, std::u16string_view key) override {
        const bool translated = inner_.translate(out, key);
        const std::string shown = vorlin::Utf16ToUtf8(translated ? std::u16string_view(out) : key);
        if (watching) shown_[shown].insert(page);
        return translated;
    }

    bool watching = false;
    std::string page;
    // Each text laid out while watching, and the pages it was laid out on.
    const std::map<std::string, std::set<std::string>>& Shown() const { return shown_; }

private:
    application::GFX_Translator inner_;
    std::map<std::string, std::set<std::string>> shown_;
};

// The words (runs of ASCII letters, upper case) of a text.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + ' ') {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// The words only the English texts of the translation table use: in no French text.
std::set<std::string> EnglishOnlyWords() {
    lua_State* L = application::MainLuaState->MainState();
    const int top = lua_gettop(L);
    luaL_dostring(L, R"(
        local texts = { en = {}, fr = {} }
        local function Walk(node)
            for key, value in pairs(node) do
                if type(value) == "table" then
                    if type(value.en) == "string" then
                        texts.en[#texts.en + 1] = value.en
                        texts.fr[#texts.fr + 1] = value.fr or ""
                    else
                        Walk(value)
                    end
                end
            end
        end
        Walk(Translator.trans_table)
        return table.concat(texts.en, "\n"), table.concat(texts.fr, "\n"))");
    const std::string english = lua_isstring(L, -2) ? lua_tostring(L, -2) : "";
    const std::string french = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_settop(L, top);
    std::set<std::string> words;
    for (const std::string& word : Words(english)) words.insert(word);
    for (const std::string& word : Words(french)) words.erase(word);
    return words;
}

// A page of the walk: its name, how it is reached from the main menu (its entry, then the keys
// pressed once its condition holds, each followed by what must hold next) and the keys that bring
// the main menu back.
struct Step {
    int key;
    const char* then;
};
struct Page {
    const char* name;
    gravnor_test::MenuEntry entry;
    const char* shown;
    std::vector<Step> steps;
    std::vector<int> back;
};

// Moves the main menu's cursor down from the entry it stays on (the one chosen last) to the entry,
// and chooses it; false when the menu does not come.
bool ChooseFrom(KeyedGame& game, gravnor_test::MenuEntry& cursor, gravnor_test::MenuEntry entry) {
    constexpr int kEntries = kExit + 1;
    if (!game.StepUntil(gravnor_test::kMenuShown)) return false;
    for (int step = 0; step < (entry - cursor + kEntries) % kEntries; ++step) game.Press(kDown);
    game.Press(kLightPunch);
    cursor = entry;
    return true;
}

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(FrenchWalk, EveryPageInFrenchLaysOutNoEnglishText) {
    const gravnor_test::TestAccount account("french_walk", [](shim::online::Config& config) {
        config.service = std::string(shim::online::Config::kLocalService);
        config.boards_file = std::string(GRAVNOR_DATA_DIR) + "/online/boards.txt";
    });
    ASSERT_TRUE(account.Started());
    uikit::Ref<TextWatch> watch = uikit::make_ref<TextWatch>();
    application::GetGFxLoader().loader.set_slot(uikit::Slot::translator, watch);
    auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    ASSERT_NE(front->Platform(), nullptr);
    KeyedGame game(std::move(front));
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(game.SkipToTitle()) << "no title" << game.EndLine();

    // French on the options page: up from the first row is the language, right chooses French and
    // starts the menu's screen afresh in it, the options page laid out again in French; heavy
    // punch leaves for the menu.
    ASSERT_TRUE(game.ChooseOnMenu(kOptions)) << game.EndLine();
    ASSERT_TRUE(game.StepUntil(gravnor_test::kOptionsShown)) << game.EndLine();
    game.Press(kUp);
    watch->watching = true;
    watch->page = "options, the language changed";
    game.Press(kRight);
    ASSERT_TRUE(KeyedGame::Holds("OwnerSetting.Language() == 4")) << "French not chosen";
    ASSERT_TRUE(game.StepUntil(gravnor_test::kOptionsShown)) << "the options page not back" << game.EndLine();
    watch->page = "main menu";
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil(gravnor_test::kMenuShown)) << game.EndLine();
    game.Frames(kLookFrames);

    const std::string inRoom = "OnlinePlay.state == 'room' and SceneConfig.online_room_scene:IsReady()";
    const std::string onPage = "OnlinePlay.state == 'page'";
    const Page pages[] = {
        {"records", kRecords, "Menu.page == 'records'", {}, {kHeavyPunch}},
        {"replays", kReplays, "Menu.page == 'replays'", {}, {kHeavyPunch}},
        {"rankings", kRankings, "Menu.page == 'rankings'", {}, {kHeavyPunch}},
        {"options", kOptions, "Menu.page == 'options'", {}, {kHeavyPunch}},
        {"online",
         kOnline,
         "Menu.page == 'online' and OnlinePlay.state == 'page'",
         {{kLightPunch, inRoom.c_str()},
          {kHeavyPunch, onPage.c_str()},
          {kDown, onPage.c_str()},
          {kDown, onPage.c_str()},
          {kLightPunch, "OnlinePlay.state == 'results'"},
          {kHeavyPunch, onPage.c_str()}},
         {kHeavyPunch}},
        {"training",
         kTraining,
         "KZR.IsSceneMode('practice') and SceneConfig.training_scene:IsReady() and KZR.FadeIsEnd()",
         {{kPlayer1Start, "Training ~= nil"}},
         {kHeavyPunch}},
        {"versus computer",
         kVersusComputer,
         gravnor_test::kSelectShown,
         {{kLightPunch, gravnor_test::kSelectShown},
          {kRight, gravnor_test::kSelectShown},
          {kLightPunch, gravnor_test::kSelectShown},
          {kRight, gravnor_test::kSelectShown},
          {kLightPunch, "KZR.IsSceneMode('versus') and SceneConfig.battle_scene:IsReady()"}},
         {}},
    };
    gravnor_test::MenuEntry cursor = kOptions;
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        watch->page = page.name;
        ASSERT_TRUE(ChooseFrom(game, cursor, page.entry)) << "no main menu" << game.EndLine();
        ASSERT_TRUE(game.StepUntil(page.shown, kRequestFrames)) << "the page does not show" << game.EndLine();
        game.Frames(kLookFrames);
        for (const Step& step : page.steps) {
            game.Press(step.key);
            ASSERT_TRUE(game.StepUntil(step.then, kRequestFrames)) << "not after the key: " << step.then << game.EndLine();
            game.Frames(kLookFrames);
        }
        for (int key : page.back) game.Press(key);
        if (!page.back.empty()) {
            ASSERT_TRUE(game.StepUntil(gravnor_test::kMenuShown)) << "no way back" << game.EndLine();
        }
    }
    // The battle's calls and heads-up display over its first seconds.
    watch->page = "battle";
    game.Frames(kLookFrames * 10);

    std::set<std::string> english = EnglishOnlyWords();
    for (const std::string& word : Words(application::OnlineDevice::Instance().GetPersonaName())) english.erase(word);
    ASSERT_GT(english.size(), 100u) << "the translation table's English words were not read";
    ASSERT_GT(watch->Shown().size(), 100u) << "too few texts laid out: the walk did not see the pages";
    for (const auto& [text, where] : watch->Shown()) {
        if (text.starts_with("@")) continue;  // laid out again once the translations are in
        for (const std::string& word : Words(text)) {
            EXPECT_EQ(english.count(word), 0u)
                << "\"" << text << "\" on " << *where.begin() << " holds the English word " << word;
        }
    }
}

}  // namespace
