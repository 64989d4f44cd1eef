// The working translator on the script host's fixtures (the process-wide renderer on a fake
// device, "ui/translate.lua" served from memory): the table "Translator" and its natives, the
// rewritten message ids, the script's errors raised into Lua and swallowed by the protected forms,
// a broken script leaving the translator unready without stopping the game, the selectors, the
// demo's own translation script in English and French, the credit line's texts and a movie's
// "@ID" text.
#include "game/game_translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/match/battle_profile.h"
#include "battle/status/coin_indicator.h"
#include "movie_tree.h"
#include "save/owner_setting.h"
#include "script/script_host.h"
#include "script_world.h"
#include "test_folder.h"
#include "ui/gfx_translator.h"
#include "uikit/loader.h"
#include "uikit/movie.h"
#include "uikit/testing/memory_file_opener.h"
#include "text_lines.h"

namespace {
using gravnor_test::Occurrences;

using application::BattleProfile;
using application::GameTranslator;
using application::OwnerSetting;

// The numbers are the owner settings' language values: the selector test below pairs 1 with "en"
// and 4 with "fr".
constexpr int32_t kEnglish = 1;
constexpr int32_t kFrench = 4;

// A script that answers every id with the id itself: it shows what the program asks for.
constexpr const char* kEchoScript = "function convertMessageId(id) return id end\n";

// The demo's translation script as the data folder holds it.
std::string DemoScript() { return gravnor_test::ReadWholeFile(GRAVNOR_SOURCE_DIR "/data/ui/translate.lua"); }

// A case loads a script through StartWith and then asks for texts either from C++ through
// Translator() or from Lua through Eval, so both entrances are tested on the same main state. The
// translator, the owner settings, the battle profile and the main Lua state are shared by the
// whole process, so what one case leaves there would reach the next one if SetUp and TearDown did
// not reset it.
class GameTranslatorTest : public script_test::ScriptWorld {
protected:
    void SetUp() override {
        ScriptWorld::SetUp();
        // Cases change these two settings and do not put them back, so each test begins by setting
        // them. With a versus limit of 0 a win message stays "WIN_MES", which the tests of the
        // rewritten ids rely on.
        OwnerSetting::Instance().SetLanguage(kEnglish);
        OwnerSetting::Instance().SetVersusLimit(0);
    }
    void TearDown() override {
        application::Translator::Install(nullptr);
        // An empty record takes away the game state, wins and team that the win message and avatar
        // cases wrote into the profile.
        for (int side = 0; side < 2; ++side) BattleProfile::Instance().Side(side) = {};
        ScriptWorld::TearDown();
        application::MainLuaState.Reset();
        // The renderer's shutdown drops its updaters; the next test's frames run the empty ones.
        application::Renderer& renderer = application::Renderer::Instance();
        renderer.SetFrameUpdater({});
        renderer.SetDrawUpdater({});
        renderer.SetThirdUpdater({});
    }

    static GameTranslator& Translator() { return GameTranslator::Instance(); }

    // A new main state whose translator starts with the script as "ui/translate.lua"; with
    // `arrive` the frames run until the script has run.
    void StartWith(const std::string& script, bool arrive = true) {
        // A fresh state per call lets one test loop over several scripts: a definition from the
        // last script, or a game script's "Translator = nil", does not carry over into the next
        // case.
        application::MainLuaState = application::LuaState::Create();
        ASSERT_TRUE(application::MainLuaState);
        // The script has to be in the opener before Initialize, so that it is there whenever the
        // load asks for it.
        opener_->Put(GameTranslator::kScriptPath, script);
        ASSERT_TRUE(GameTranslator::Initialize());
        // Without `arrive` the translator is left started but not ready, and the caller runs
        // Frames(2) itself when it wants the script to have run.
        if (!arrive) return;
        Frames(2);
        // IsFinished is asked rather than IsReady because a broken script also finishes. Cases
        // that need a working translator check IsReady themselves.
        ASSERT_TRUE(Translator().IsFinished());
    }

    // The value of the Lua expression in the main state as text ("nil", "true"), or "error: " and
    // the message when it raised.
    static std::string Eval(const std::string& expression) {
        lua_State* L = application::MainLuaState->MainState();
        // The height is kept so that lua_settop can drop whatever the call left, a result or an
        // error message. Cases that expect an empty stack afterwards depend on this.
        const int top = lua_gettop(L);
        const std::string code = "return " + expression;
        std::string answer;
        // A failed load skips the call, and either failure leaves its message on top of the stack,
        // where the next line reads it. The call asks for exactly one result, so further results
        // are dropped and a missing one becomes nil.
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            answer = std::string("error: ") + lua_tostring(L, -1);
        } else if (lua_isstring(L, -1)) {
            // lua_isstring also accepts numbers, so a Lua 7 comes back as "7" and cannot be told
            // from the string '7'. The text is copied into `answer` before lua_settop releases the
            // Lua value.
            answer = lua_tostring(L, -1);
        } else {
            // Any other value is reduced to its truth, so a table or a function would read as
            // "true". Cases that care about the type ask for type(...) in the expression.
            answer = lua_isnil(L, -1) ? "nil" : (lua_toboolean(L, -1) ? "true" : "false");
        }
        lua_settop(L, top);
        return answer;
    }
};

TEST_F(GameTranslatorTest, TheTableHasSevenNativesFromTheStartAndEightMoreOnceTheScriptArrived) {
    const std::vector<std::string> atStart = {
        "IsReady",         "IDConvert",        "IDConvertFromPath",           "DebugCategoryLength",
        "DebugItemLength", "DebugIndexToPath", "DebugMessageFontFlugFromPath"};
    // These names must still be nil while the script is on its way, so a game script can meet the
    // table with only the first seven in it.
    const std::vector<std::string> onArrival = {"selectorLanguage",
                                                "selectorBattleWinAvater",
                                                "selectorBattleLoseAvater",
                                                "selectorMovie",
                                                "selectorMovieTitle",
                                                "selectorKeyword",
                                                "IsVersusLimit",
                                                "GetSuffix"};
    StartWith(kEchoScript, false);
    for (const std::string& name : atStart) EXPECT_EQ(Eval("type(Translator." + name + ")"), "function") << name;
    for (const std::string& name : onArrival) EXPECT_EQ(Eval("type(Translator." + name + ")"), "nil") << name;

    // Not ready: every operation answers nothing.
    EXPECT_EQ(Eval("Translator.IsReady()"), "false");
    EXPECT_EQ(Eval("Translator.IDConvert('PRESS_START')"), "nil");
    EXPECT_EQ(Eval("Translator.DebugCategoryLength()"), "0");
    EXPECT_EQ(Translator().ProtectedConvertMessageID("PRESS_START"), std::nullopt);
    EXPECT_EQ(Translator().ProtectedTranslatedTextFromPath("Translator"), std::nullopt);
    EXPECT_FALSE(application::CreditLineServices().IsTranslatorReady());

    Frames(2);
    for (const std::string& name : onArrival) EXPECT_EQ(Eval("type(Translator." + name + ")"), "function") << name;
    EXPECT_EQ(Eval("Translator.IsReady()"), "true");
    // The script's `_G` is a different table from the game's, yet reading string.format through it
    // gives the very same function.
    EXPECT_EQ(Eval("Translator._G ~= _G and Translator._G.string.format == string.format"), "true")
        << "the script reads the globals through a read-only view";
    // rawget looks only in the globals table itself, so no metatable could supply the answer.
    EXPECT_EQ(Eval("rawget(_G, 'convertMessageId')"), "nil") << "the script's definitions stay in its table";

    // The fixed answers, and a keyword read back as text.
    const std::pair<const char*, const char*> fixed[] = {
        {"Translator.selectorMovie()", ""},           {"Translator.selectorMovieTitle()", ""},
        {"Translator.IsVersusLimit()", "false"},      {"Translator.GetSuffix()", "_XBOX"},
        {"Translator.selectorKeyword('KEY')", "KEY"}, {"Translator.selectorKeyword(12)", "12"},
        {"Translator.selectorKeyword({})", ""},
    };
    // Eval gives "" only for a real empty string and "nil" for nil, so the two movie selectors and
    // the keyword of a table are shown to answer a string.
    for (const auto& [expression, answer] : fixed) EXPECT_EQ(Eval(expression), answer) << expression;
}

TEST_F(GameTranslatorTest, TheScriptIsAskedForTheRewrittenIds) {
    StartWith(kEchoScript);
    // The platform's ids, written out here apart from the program's list.
    // clang-format off
    const char* suffixed[] = {
        "MAINMENU_12", "ON_MESSAGE01", "ON_MESSAGE02", "ON_MESSAGE03", "ONLINEMENU_RANKING", "WARNING_MESSAGE123",
        "WARNING_MESSAGE112", "WARNING_MESSAGE57", "WARNING_MESSAGE07", "WARNING_MESSAGE27", "ONLINE_ID", "FRIEND",
        "CHAT", "RANKING", "NETWORK", "STORE", "CONTROLLER", "ACHIEVEMENTS", "GAMEDATA", "VIBRATION", "STORAGE",
        "ONLINE", "PRIVATE_SETTION", "RANKED_MATCH", "PLAYER_MATCH", "SELECT_BUTTON"};
    // clang-format on
    for (const char* id : suffixed) {
        // The echo script returns its argument, so the answer is the id as it stood after the
        // rewriting.
        EXPECT_EQ(Translator().ProtectedConvertMessageID(id), std::string(id) + "_XBOX") << id;
    }
    // The suffix needs an exact match, case included: one letter more at either end leaves the id
    // alone, and an id that already ends in "_XBOX" does not get it twice. "WinMsg" is different:
    // found anywhere, it replaces the whole id, so "aWinMsgb" becomes "WIN_MES", while "winmsg"
    // stays.
    const std::pair<const char*, const char*> others[] = {
        {"CONTROLLERx", "CONTROLLERx"}, {"controller", "controller"},
        {"XCONTROLLER", "XCONTROLLER"}, {"CONTROLLER_XBOX", "CONTROLLER_XBOX"},
        {"aWinMsgb", "WIN_MES"},        {"WinMsg", "WIN_MES"},
        {"winmsg", "winmsg"},           {"", ""},
    };
    for (const auto& [id, asked] : others) EXPECT_EQ(Eval(std::string("Translator.IDConvert('") + id + "')"), asked);
    EXPECT_EQ(Eval("Translator.IDConvert(7)"), "7") << "a number is a message id too";
    // A table is no message id, and the answer is a plain nil; a raised error would have come back
    // from Eval starting with "error: ".
    EXPECT_EQ(Eval("Translator.IDConvert({})"), "nil");
}

TEST_F(GameTranslatorTest, AWinMessageBecomesTheLimitMessageOnceAPlayingSideWonTheVersusLimit) {
    StartWith(kEchoScript);
    struct Side {
        int32_t state;
        bool membersLeft;
        int32_t wins;
    };
    constexpr int32_t kPlaying = BattleProfile::kPlaying, kReady = BattleProfile::kReady;
    // The first side that is playing and has members left is compared with the limit, and reaching
    // it is enough: 3 wins at limit 3 give the limit message, 2 do not. In the fourth case side 0
    // is passed over despite its 5 wins because its team is used up, so side 1's 3 wins count. In
    // the fifth, side 0's single win settles it and side 1's 5 are not looked at.
    const struct {
        int32_t limit;
        Side sides[2];
        const char* asked;
    } cases[] = {
        {3, {{kPlaying, true, 3}, {kReady, false, 0}}, "PVP_BATTLE_LIMIT_MESSAGE"},
        {3, {{kPlaying, true, 2}, {kReady, false, 0}}, "WIN_MES"},
        {0, {{kPlaying, true, 9}, {kPlaying, true, 9}}, "WIN_MES"},                    // no limit
        {3, {{kPlaying, false, 5}, {kPlaying, true, 3}}, "PVP_BATTLE_LIMIT_MESSAGE"},  // side 0 has nobody left
        {3, {{kPlaying, true, 1}, {kPlaying, true, 5}}, "WIN_MES"},                    // the first such side decides
        {3, {{kReady, true, 9}, {kReady, true, 9}}, "WIN_MES"},                        // nobody plays
    };
    for (const auto& c : cases) {
        OwnerSetting::Instance().SetVersusLimit(c.limit);
        for (int side = 0; side < 2; ++side) {
            BattleProfile::SideRecord& record = BattleProfile::Instance().Side(side);
            record.gameState = c.sides[side].state;
            record.winCount = c.sides[side].wins;
            record.team.count = 2;
            // frontIndex is the place of the first member still in the match. With a count of 2,
            // index 1 leaves one member and index 2, equal to the count, leaves none.
            record.team.frontIndex = c.sides[side].membersLeft ? 1 : 2;
        }
        // The id contains "WinMsg", which is what brings it to the choice between the two
        // messages.
        EXPECT_EQ(Translator().ProtectedConvertMessageID("eventWinMsg"), c.asked) << c.limit << " " << c.sides[0].wins;
    }
}

TEST_F(GameTranslatorTest, AScriptWithoutAnAnswerRaisesIntoLuaAndTheProtectedFormGivesNoTextLoggedOncePerId) {
    const struct {
        const char* script;
        const char* error;
        const char* thenGame = "";  // what the game's own scripts do after the script ran
    } cases[] = {
        {"function convertMessageId(id) end", "Translator::ConvertMessageID [translator.lua] description error."},
        {"function convertMessageId(id) return {} end",
         "Translator::ConvertMessageID [translator.lua] description error."},
        {"function convertMessageId(id) _G.error('no such id: ' .. id) end", "no such id: PRESS_START"},
        {"x = 1", "Translator::ConvertMessageID [convertMessageId] function is not deciared."},
        {"x = 1", "Translator::ConvertMessageID [Translator] table is not found.", "Translator = nil"},
    };
    for (const auto& c : cases) {
        StartWith(c.script);
        ASSERT_TRUE(Translator().IsReady()) << c.script;
        // Eval puts "return" before its text, and an assignment such as "Translator = nil" is a
        // statement, so it is wrapped in a function that is called at once. An empty `thenGame`
        // makes a function that does nothing.
        Eval(std::string("(function() ") + c.thenGame + " end)()");
        // The log is emptied here so that the counts below cover the look-ups alone.
        TakeLog();
        EXPECT_EQ(Translator().ProtectedConvertMessageID("PRESS_START"), std::nullopt) << c.script;
        // The second request for the same id must add no line to the log, while "OTHER" gets a
        // line of its own. Each case starts the translator anew and expects one line again, so the
        // ids already reported are forgotten on a restart.
        EXPECT_EQ(Translator().ProtectedConvertMessageID("PRESS_START"), std::nullopt) << c.script;
        EXPECT_EQ(Translator().ProtectedConvertMessageID("OTHER"), std::nullopt) << c.script;
        const std::string log = TakeLog();
        EXPECT_EQ(Occurrences(log, "\"PRESS_START\" has no text: "), 1u) << log;
        EXPECT_EQ(Occurrences(log, "\"OTHER\" has no text: "), 1u) << log;
        EXPECT_NE(log.find(c.error), std::string::npos) << log;
        EXPECT_EQ(lua_gettop(application::MainLuaState->MainState()), 0) << "the stack is as it was";
    }
    // Inside Lua the error reaches the calling script.
    StartWith(cases[0].script);
    // The whole message is compared, so the error reaches Lua without a script name or line number
    // in front of it.
    EXPECT_EQ(Eval("Translator.IDConvert('PRESS_START')"), std::string("error: ") + cases[0].error);
    // This script defines only convertMessageId, so the function behind DebugIndexToPath is nil.
    // pcall returns false and the message, and select(2, ...) picks the message.
    EXPECT_EQ(Eval("select(2, pcall(Translator.DebugIndexToPath, 0, 0))"), "attempt to call a nil value")
        << "a function used as found fails as Lua's own call";
}

TEST_F(GameTranslatorTest, ABrokenScriptIsLoggedWithItsLineAndLeavesTheTranslatorUnreadyButFinished) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"function convertMessageId(id) return id end\nbroken(", "TranslateTable\"]:2:"},
        {"function convertMessageId(id) return id end\nlocal x = nil + 1\n", "TranslateTable\"]:2:"},
    };
    for (const auto& c : cases) {
        StartWith(c.script);
        const std::string log = TakeLog();
        EXPECT_NE(log.find("\"ui/translate.lua\" did not run: [string \"" + std::string(c.error)), std::string::npos)
            << log;
        // A failed load leaves its error message, a string, where the chunk would be. Calling that
        // string would put this second error in the log.
        EXPECT_EQ(log.find("attempt to call a string value"), std::string::npos)
            << "a chunk that did not load is not called";
        EXPECT_TRUE(Translator().IsFinished()) << "the resources do not wait for it";
        EXPECT_FALSE(Translator().IsReady());
        EXPECT_EQ(Eval("Translator.IDConvert('PRESS_START')"), "nil");
        EXPECT_EQ(Translator().ProtectedConvertMessageID("PRESS_START"), std::nullopt);
    }
}

// A translation table sees the game's globals through a read-only view: one that tries to plant
// code in the game's libraries or on its globals fails there, is refused as a broken one, and
// changes nothing the game's scripts run.
TEST_F(GameTranslatorTest, AScriptThatTriesToChangeTheGamesLibrariesIsRefusedAndChangesNothing) {
    // Each script first defines a working convertMessageId, so only the attempt after it can be
    // the reason for the refusal. The four try a metatable on the view, a field of a library, the
    // environment of the running thread, and the globals reached through the environment of print.
    const struct {
        const char* script;
        const char* change;
    } cases[] = {
        {"function convertMessageId(id) return id end\n"
         "_G.setmetatable(_G, {__index = function() while true do end end})",
         "cannot change a protected metatable"},
        {"function convertMessageId(id) return id end\n_G.string.format = function() while true do end end",
         "the game's tables are read-only to a data script"},
        {"function convertMessageId(id) return id end\n_G.setfenv(0, {})", "the thread's globals are the game's own"},
        {"function convertMessageId(id) return id end\n_G.getfenv(_G.print).string = {}",
         "the game's tables are read-only to a data script"},
    };
    for (const auto& c : cases) {
        StartWith(c.script);
        const std::string log = TakeLog();
        const size_t line = log.find("\"ui/translate.lua\" did not run: ");
        ASSERT_NE(line, std::string::npos) << log;
        // The search is cut to the line that reports the refusal, so the reason must stand there
        // and not elsewhere in the log.
        EXPECT_NE(log.substr(line, log.find('\n', line) - line).find(c.change), std::string::npos) << log;
        EXPECT_FALSE(Translator().IsReady());
        // Lua's `and` passes on its last operand when those before it are true, so "7" means that
        // all three hold: no metatable on the globals, the thread's environment unchanged and
        // string.format working. A failed comparison would give "false".
        EXPECT_EQ(Eval("tostring(getmetatable(_G) == nil and getfenv(0) == _G and string.format('%d', 7))"), "7");
    }
}

// A look-up runs the script's functions and metamethods under the limits of one look-up: one that
// runs away is stopped, said once with the function and the limit, and the translator is no
// longer ready, from the script as from the program; the game goes on untranslated.
TEST_F(GameTranslatorTest, ALookUpThatRunsAwayStopsTheTranslationsSaidOnce) {
    // The first script uses up the instruction limit. The second doubles a string, so it meets the
    // limit of 4194304 bytes, which is 2 to the 22nd, after about 22 rounds and long before the
    // instructions run out. The third defines no look-up function at all: the search for the
    // missing name runs its endless __index.
    const struct {
        const char* script;
        const char* lookUp;  // a look-up from Lua that meets the runaway
        const char* said;
    } cases[] = {
        {"function convertMessageId(id) while true do end end", "Translator.IDConvert('PRESS_START')",
         "stopped in convertMessageId: step limit reached (200000 instructions)"},
        {"function convertMessageId(id) local s = 'x' while true do s = s .. s end end",
         "Translator.IDConvert('PRESS_START')", "stopped in convertMessageId: memory limit reached (4194304 bytes)"},
        {"_G.setmetatable(_G.getfenv(1), {__index = function() while true do end end})",
         "Translator.IDConvertFromPath('A.B')", "stopped in convertMessageIdFromPath: step limit reached"},
        {"function GetCategoryLength() while true do end end", "Translator.DebugCategoryLength()",
         "stopped in GetCategoryLength: step limit reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        StartWith(c.script);
        ASSERT_TRUE(Translator().IsReady());
        TakeLog();
        const std::string stopped = Eval(c.lookUp);
        EXPECT_FALSE(Translator().IsReady());
        // The first answer comes from the stopped look-up and the second from a translator that is
        // no longer ready. They are compared with each other because unready answers differ by
        // function: nil for an id, 0 for the category length.
        EXPECT_EQ(stopped, Eval(c.lookUp)) << "the stopped look-up answers as an unready translator";
        EXPECT_EQ(stopped.find("error"), std::string::npos) << stopped;
        EXPECT_EQ(Translator().ProtectedConvertMessageID("PRESS_START"), std::nullopt);
        const std::string log = TakeLog();
        // Three look-ups have been made by now, and only the first may have written the line.
        EXPECT_EQ(Occurrences(log, "\"ui/translate.lua\" stopped in "), 1u) << log;
        EXPECT_NE(log.find(std::string(c.said)), std::string::npos) << log;
        EXPECT_NE(log.find("; the texts stay untranslated"), std::string::npos) << log;
        EXPECT_EQ(lua_gettop(application::MainLuaState->MainState()), 0) << "the stack is as it was";
        EXPECT_EQ(Eval("string.format('%d', 7)"), "7");
    }
}

// A look-up that tries to plant code in the game's libraries fails as any script error does: the
// look-up gives no text, and the library is as it was.
TEST_F(GameTranslatorTest, ALookUpThatTriesToChangeTheGamesLibrariesFailsAndChangesNothing) {
    // The assignment sits inside the function, so the script itself runs without error and the
    // translator becomes ready; the read-only error comes only with the look-up.
    StartWith("function convertMessageId(id) _G.string.format = function() while true do end end return id end");
    ASSERT_TRUE(Translator().IsReady());
    TakeLog();
    EXPECT_EQ(Translator().ProtectedConvertMessageID("PRESS_START"), std::nullopt);
    EXPECT_NE(TakeLog().find("the game's tables are read-only to a data script"), std::string::npos);
    EXPECT_EQ(Eval("string.format('%d', 7)"), "7");
}

TEST_F(GameTranslatorTest, TheLanguageSelectorFollowsTheOwnerSettings) {
    StartWith(kEchoScript);
    // The script is started once and the setting changes inside the loop, so the selector has to
    // read the setting at each call. Values outside 0 to 8, here 9 and -1, give "en".
    const std::pair<int32_t, const char*> cases[] = {{0, "ja"}, {1, "en"}, {2, "zhCN"}, {3, "zhTW"},
                                                     {4, "fr"}, {5, "it"}, {6, "de"},   {7, "es"},
                                                     {8, "ko"}, {9, "en"}, {-1, "en"}};
    for (const auto& [language, code] : cases) {
        OwnerSetting::Instance().SetLanguage(language);
        EXPECT_EQ(Eval("Translator.selectorLanguage()"), code) << language;
    }
}

TEST_F(GameTranslatorTest, TheAvatarSelectorsNameTheWinnersFighterAndTheLosersLastOne) {
    StartWith(kEchoScript);
    struct Team {
        uint32_t count;
        uint32_t front;
        int16_t ids[3];
    };
    // A name is "C" and the fighter id in upper-case hex with at least two digits: 5 gives "C05",
    // 0x1A gives "C1A". In the first case side 1's front index 1 picks id 5 from {4, 5, 6}, and
    // side 0's last member, at count minus one, is id 3. With empty teams the id is -1, whose 32
    // bits print as "CFFFFFFFF".
    const struct {
        Team teams[2];
        int32_t state0;
        const char* win;
        const char* lose;
    } cases[] = {
        // Side 1 has members left: its front member wins; side 0's last member loses.
        {{{3, 3, {1, 2, 3}}, {3, 1, {4, 5, 6}}}, BattleProfile::kReady, "C05", "C03"},
        // Side 0 has members left, side 1 none.
        {{{2, 0, {0x1A, 2, 0}}, {1, 1, {7, 0, 0}}}, BattleProfile::kReady, "C1A", "C07"},
        // Everyone retired and side 0 plays: side 1 wins with its last member.
        {{{1, 1, {8, 0, 0}}, {2, 2, {9, 10, 0}}}, BattleProfile::kPlaying, "C0A", "C08"},
        // No members at all.
        {{{0, 0, {0, 0, 0}}, {0, 0, {0, 0, 0}}}, BattleProfile::kReady, "CFFFFFFFF", "CFFFFFFFF"},
    };
    for (const auto& c : cases) {
        for (int side = 0; side < 2; ++side) {
            BattleProfile::SideRecord& record = BattleProfile::Instance().Side(side);
            record = {};
            record.team.count = c.teams[side].count;
            record.team.frontIndex = c.teams[side].front;
            for (int i = 0; i < 3; ++i) record.team.members[static_cast<size_t>(i)].fighterId = c.teams[side].ids[i];
        }
        // The state is set after the loop because the loop clears each record first. It matters
        // when both teams are used up: with side 0 playing, side 1 is the winner.
        BattleProfile::Instance().Side(0).gameState = c.state0;
        EXPECT_EQ(Eval("Translator.selectorBattleWinAvater()"), c.win);
        EXPECT_EQ(Eval("Translator.selectorBattleLoseAvater()"), c.lose);
    }
}

TEST_F(GameTranslatorTest, TheDemoScriptAnswersInEnglishAndFrenchAndItsPathsBrowse) {
    StartWith(DemoScript());
    ASSERT_TRUE(Translator().IsReady()) << TakeLog();
    const struct {
        const char* id;
        const char* english;
        const char* french;
    } texts[] = {
        {"PRESS_START", "PRESS START", "APPUYEZ SUR START"},
        {"UZA_BEAT_BY", "BEAT BY", "VICTOIRES"},
        {"CONTROLLER", "CONTROLLER", "MANETTE"},
        {"NO_SUCH_ID", "NO_SUCH_ID", "NO_SUCH_ID"},
    };
    // Asking in both languages without restarting the script shows that the language is read at
    // each look-up. "CONTROLLER" is asked for with its "_XBOX" suffix and still finds a text, and
    // an id the script does not know comes back unchanged.
    for (const auto& t : texts) {
        OwnerSetting::Instance().SetLanguage(kFrench);
        EXPECT_EQ(Translator().ProtectedConvertMessageID(t.id), t.french);
        OwnerSetting::Instance().SetLanguage(kEnglish);
        EXPECT_EQ(Translator().ProtectedConvertMessageID(t.id), t.english);
    }
    // The language stays at 0 for the rest of this test, so the English texts expected below also
    // come through the script's fallback.
    OwnerSetting::Instance().SetLanguage(0);
    EXPECT_EQ(Translator().ProtectedConvertMessageID("UZA_REPLAY"), "REPLAY") << "no Japanese text: English";

    // An answer is a copy of its own: it outlives the Lua string it came from.
    std::optional<std::string> text = Translator().ProtectedConvertMessageID("UZA_RECORDING");
    lua_gc(application::MainLuaState->MainState(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(text, "RECORDING");

    // Every indexed path has a text; a category's font flags reach its texts.
    int32_t paths = 0;
    for (int32_t category = 0; category < Translator().GetCategoryLength(); ++category) {
        for (int32_t item = 0; item < Translator().GetItemLength(category); ++item, ++paths) {
            const std::optional<std::string> path = Translator().IndexToPath(category, item);
            ASSERT_TRUE(path);
            EXPECT_NE(Translator().ProtectedTranslatedTextFromPath(*path), *path);
        }
        // Valid items run from 0 to the length minus one, so the length itself is the first index
        // without a path. The same holds for the categories below.
        EXPECT_EQ(Translator().IndexToPath(category, Translator().GetItemLength(category)), std::nullopt);
    }
    // Without a least count, the loops above would pass on an empty index too.
    EXPECT_GE(paths, 6);
    EXPECT_EQ(Translator().IndexToPath(Translator().GetCategoryLength(), 0), std::nullopt);
    // The string '0' is taken as a number and 0.9 is cut down to 0, so this is the path at (0, 0).
    // On the next line a table, which is no number, counts as 0.
    EXPECT_EQ(Eval("Translator.DebugIndexToPath('0', 0.9)"), *Translator().IndexToPath(0, 0)) << "numbers truncate";
    EXPECT_EQ(Eval("Translator.DebugItemLength({})"), std::to_string(Translator().GetItemLength(0)));

    EXPECT_EQ(Translator().ProtectedTranslatedTextFromPath("Translator.trans_table.CREDIT.Contents.UZA_REPLAY"),
              "REPLAY");
    // This form takes the short path, category and id, where the one above needs the full path
    // through "trans_table" and "Contents".
    EXPECT_EQ(Translator().ProtectedConvertMessageIDfromPath("CREDIT.UZA_REPLAY"), "REPLAY");
    EXPECT_EQ(Eval("Translator.IDConvertFromPath('CREDIT.PRESS_START')"), "PRESS START");
    EXPECT_EQ(Translator().ProtectedMessageFontFlugFromPath("Translator.trans_table.MOVIE.Contents.OPENING"), 1);
    EXPECT_EQ(Translator().ProtectedMessageFontFlugFromPath("Translator.trans_table.CREDIT.Contents.UZA_REPLAY"), 0);
    // The path may also stop at the category, which answers with its own flag, the same 1 that its
    // text OPENING gave above.
    EXPECT_EQ(Eval("Translator.DebugMessageFontFlugFromPath('Translator.trans_table.MOVIE')"), "1");
}

TEST_F(GameTranslatorTest, TheCreditLineSpeaksTheDemoScriptsLanguage) {
    // The object is made before the translator starts and used across the script's arrival, so it
    // has to ask the translator at each call instead of keeping what it found when it was made.
    const application::CreditLineServices neutral;
    StartWith(DemoScript(), false);
    EXPECT_EQ(neutral.Translate("UZA_BEAT_BY"), "") << "before the translations are in";
    Frames(2);
    EXPECT_TRUE(neutral.IsTranslatorReady());
    EXPECT_EQ(neutral.Translate("UZA_BEAT_BY"), "BEAT BY");
    OwnerSetting::Instance().SetLanguage(kFrench);
    // The two escaped bytes are the UTF-8 form of the capital E with an acute accent. The hex
    // escape ends by itself there because M is not a hex digit.
    EXPECT_EQ(neutral.Translate("UZA_DEMONSTRATION"), "D\xC3\x89MONSTRATION");
}

TEST_F(GameTranslatorTest, AMoviesIdTextShowsItsTranslationOnceTheScriptHasRun) {
    OwnerSetting::Instance().SetLanguage(kFrench);
    auto files = uikit::make_ref<uikit::testing::MemoryFileOpener>();
    files->put("labels.gfx",
               "gfx 1\nstage 400 100 fps 60\nroot frames 1\n"
               "  text label 0 0 400 20 \"@PRESS_START\"\n"
               "  text plain 0 40 400 20 \"PRESS_START\"\n"
               "end\n");
    uikit::Loader loader(files);
    // The translator goes into the loader's slot before the movie is created from it, so the
    // movie's texts have it to ask.
    loader.set_slot(uikit::Slot::translator, uikit::make_ref<application::GFX_Translator>());
    const uikit::Ref<uikit::MovieDef> def = loader.create_movie("labels.gfx", 0);
    ASSERT_TRUE(def);
    const uikit::Ref<uikit::Movie> movie = def->create_instance(true);
    ASSERT_TRUE(movie);
    const auto shown = [&](const char* name) {
        return uikit::movie_detail::FindChild(*movie->instance().root, name)->text->shown;
    };

    // The movie already exists when the translator starts, so its label first meets a translator
    // that has no answer yet.
    StartWith(DemoScript(), false);
    movie->advance(1 / 60.f, 0);
    EXPECT_EQ(shown("label"), "@PRESS_START") << "before the translations are in";
    Frames(2);
    // The label has to ask again on a later advance: a text that kept its first, untranslated
    // result would still show "@PRESS_START".
    movie->advance(1 / 60.f, 0);
    EXPECT_EQ(shown("label"), "APPUYEZ SUR START");
    // The words are a known id, but without the leading "@" the text is shown as written.
    EXPECT_EQ(shown("plain"), "PRESS_START");
}

}  // namespace
