// The "GameDebug" script library: key tests, on-screen texts, log lines, time lines and the AI
// request.
#include "game/game_debug_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/developer_mode.h"
#include "core/game_pause.h"
#include "debug/cheat_key_state.h"
#include "fighter/ai/ai_requests.h"
#include "script/script_host.h"
#include "script_fixture.h"
#include "ui/gfx_text_drawer.h"

namespace {

using application::GFX_TextDrawer;
using testing::HasSubstr;
using testing::MatchesRegex;

// Remembers every text queued, in one line each: "text x y size alignment frozen" or, for box
// texts, "box text x y size r,g,b,a mode" with " filtered" when the filter is not the kit's
// default.
class RecordingDrawer final : public GFX_TextDrawer::Entity {
public:
    // A test can clear the flag to play a drawer without a font.
    bool HasFont() const override { return hasFont; }
    void DrawText(std::string_view text, float x, float y, float size, GFX_TextDrawer::Alignment alignment,
                  bool drawWhileFrozen) override {
        // The alignment is written as its number and the frozen mark is added last, so a text at
        // 10, 20 of size 30 with alignment 1 reads "b 10 20 30 1".
        queued.push_back(std::string(text) + " " + Number(x) + " " + Number(y) + " " + Number(size) + " " +
                         std::to_string(alignment) + (drawWhileFrozen ? " frozen" : ""));
    }
    void DrawTextInBox(float x, float y, float size, std::array<uint8_t, 4> colour, const uikit::TextEffect& filter,
                       int mode, std::string_view text) override {
        // The whole filter is compared with a default one, so an expected line without " filtered"
        // also asserts that the library passed the default.
        const bool filtered = std::memcmp(&filter, &kDefaultFilter, sizeof filter) != 0;
        queued.push_back("box " + std::string(text) + " " + Number(x) + " " + Number(y) + " " + Number(size) + " " +
                         std::to_string(colour[0]) + "," + std::to_string(colour[1]) + "," + std::to_string(colour[2]) +
                         "," + std::to_string(colour[3]) + " " + std::to_string(mode) + (filtered ? " filtered" : ""));
    }
    static constexpr uikit::TextEffect kDefaultFilter{};
    static std::string Number(float value) {
        char text[32];
        // The %g format drops trailing zeros, so 20.0f becomes "20" and 12.5f stays "12.5", which
        // keeps the expected lines short.
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
        return text;
    }

    bool hasFont = true;
    std::vector<std::string> queued;
};

// Scan codes of the keys pressed: A and the numeric pad's 8 (virtual key 0x68).
constexpr uint8_t kAKey = 0x1E;
// Scripts ask by virtual key or character, but the key block is indexed by scan code, so the tests
// hold 0x1E and ask for 65, or hold 0x48 and ask for 0x68.
constexpr uint8_t kPad8Key = 0x48;

// Fixture with the library registered on the script state, a recording drawer installed and a key
// source that reports the keys in held_. The drawer, the key state, the developer switch and the
// pause are process-wide, so TearDown undoes each of them.
class GameDebugTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_TRUE(application::RegisterGameDebugLibrary(*state_));
        GFX_TextDrawer::Entity::Install(&drawer_);
        application::SetDeveloperMode(true);
        keys().SetEnabled(true);
        // The source runs at each poll and reads held_ through the captured fixture, so it must be
        // removed before the fixture is destroyed.
        shim::input::SetKeySource([this](shim::input::KeyStateBlock& block) {
            for (uint8_t code : held_) block[code] = application::kKeyDownBit;
        });
    }
    void TearDown() override {
        GFX_TextDrawer::Entity::Install(nullptr);
        application::SetDeveloperMode(true);  // the next test starts from empty snapshots
        // A key press is judged from two snapshots, this frame's and the last one's, so two empty
        // polls are needed to clear both. They come before the key source and the switches are
        // taken away.
        PollKeys({}, application::kAfterDraw);
        PollKeys({}, application::kAfterDraw);
        shim::input::SetKeySource(nullptr);
        keys().SetEnabled(false);
        application::SetDeveloperMode(false);
        SetFrozen(false);
        ScriptTest::TearDown();
    }

    static application::CheatKeyState& keys() { return application::CheatKeyState::Instance(); }
    // One poll of the key state with the keys held.
    void PollKeys(std::set<uint8_t> held, uint32_t event) {
        // The keys must be stored before the event is sent, since the poll the event starts reads
        // them from held_.
        held_ = std::move(held);
        keys().GetImpl()->OnRendererEvent(event);
    }
    static void SetFrozen(bool frozen) {
        application::GamePause& pause = application::GamePause::Instance();
        if (frozen) {
            pause.SetCheatPause(true);
        } else {
            pause.Cancel();
        }
        // The pause is given its after-draw event before the state is checked. A failed ASSERT
        // here ends this helper alone, not the test that called it.
        pause.OnRendererEvent(application::kAfterDraw);
        ASSERT_EQ(pause.IsFrozen(), frozen);
    }

    // The results of the Lua expression list, each in its string form, joined by " ".
    std::string Results(const std::string& expressions) {
        // The count from select('#', ...) keeps nil results, which the length operator could lose,
        // and tostring makes them fit for table.concat. Two nil results therefore read "nil nil".
        std::string code = "local function pack(...) return {n = select('#', ...), ...} end local r = pack(" +
                           expressions +
                           ") for i = 1, r.n do r[i] = tostring(r[i]) end return table.concat(r, ' ', 1, r.n)";
        // A compile or run error comes back as the result text, so it shows up in the caller's
        // comparison.
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) return lua_tostring(L, -1);
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }

    RecordingDrawer drawer_;
    std::set<uint8_t> held_;
};

TEST_F(GameDebugTest, TheLibraryHoldsItsSixEntries) {
    EXPECT_EQ(lua_gettop(L), 0);  // the registration popped the table
    // ErrorOf gives an empty string when the chunk runs without error; a missing entry fails its
    // assert with the entry's name as the message. The last assert checks that require would find
    // the same table as the global.
    EXPECT_EQ(ErrorOf("for _, name in ipairs{'IsKeyDown', 'DebugDisplay', 'DisplayText', 'Log', "
                      "'TestModeAIDifficulty', 'DebugDisplay_PauseVolatile'} do "
                      "assert(type(GameDebug[name]) == 'function', name) end "
                      "assert(package.loaded.GameDebug == GameDebug)"),
              "");
}

// A global of that name that is not a table used to end the process; now the game goes on.
TEST(GameDebugRegistration, AConflictingGlobalIsLoggedAndRegistrationGoesOn) {
    // A fresh state is used instead of the fixture, whose SetUp demands that the registration
    // succeeds.
    auto state = application::LuaState::Create();
    lua_State* L = state->MainState();
    ASSERT_EQ(luaL_dostring(L, "GameDebug = 5"), 0);
    // A value already on the stack shows that the failed registration leaves the stack as it found
    // it: the top is still 1 afterwards.
    lua_pushstring(L, "caller's value");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(application::RegisterGameDebugLibrary(*state));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr("GameDebug: not registered"));
    EXPECT_EQ(lua_gettop(L), 1);
    // The conflicting global keeps its own value; the library does not replace it.
    lua_getglobal(L, "GameDebug");
    EXPECT_EQ(lua_tonumber(L, -1), 5);
}

// A is down this frame and was up in the last; the numeric pad's 8 was down in both.
TEST_F(GameDebugTest, IsKeyDownTakesTheLowByteOfANumberOrTheFirstByteOfAText) {
    PollKeys({kPad8Key}, application::kAfterDraw);
    PollKeys({kPad8Key, kAKey}, application::kAfterDraw);
    // Numbers are cut to a whole number and then to the low byte: 321 is 256 + 65, -191 + 256 is
    // 65, and 65.9 becomes 65, so all three mean A. A text gives its first byte, so '65' asks for
    // '6' and 'a' for 97, neither of which is A. The last call, 0x68, is false because that key
    // was already down in the frame before.
    EXPECT_EQ(Results("GameDebug.IsKeyDown(65), GameDebug.IsKeyDown('A'), GameDebug.IsKeyDown('Apple'), "
                      "GameDebug.IsKeyDown(321), GameDebug.IsKeyDown(65.9), GameDebug.IsKeyDown(-191), "
                      "GameDebug.IsKeyDown(66), GameDebug.IsKeyDown('a'), GameDebug.IsKeyDown(''), "
                      "GameDebug.IsKeyDown(1e30), GameDebug.IsKeyDown('65'), GameDebug.IsKeyDown(0x68)"),
              "true true true true true true false false false false false false");

    // An argument that is neither a number nor a text gives nil, which is distinct from the false
    // of a key that is not newly pressed.
    EXPECT_EQ(Results("GameDebug.IsKeyDown(nil), GameDebug.IsKeyDown(), GameDebug.IsKeyDown({}), "
                      "GameDebug.IsKeyDown(true)"),
              "nil nil nil nil");

    // A is still newly down in the snapshots, so the false comes from disabling the key state.
    keys().SetEnabled(false);
    EXPECT_EQ(Results("GameDebug.IsKeyDown(65)"), "false");
}

// After a device reset no key is newly pressed until the next frame's poll; a key held across the
// reset is not newly pressed then either.
TEST_F(GameDebugTest, IsKeyDownAnswersFalseFromADeviceResetToTheNextFrame) {
    PollKeys({}, application::kAfterDraw);
    PollKeys({kAKey}, application::kDeviceResetCompleted);
    EXPECT_EQ(Results("GameDebug.IsKeyDown(65)"), "false");
    // A was already down at the reset, so this first frame sees it as held, not as newly pressed.
    PollKeys({kAKey}, application::kAfterDraw);
    EXPECT_EQ(Results("GameDebug.IsKeyDown(65)"), "false");
    // Letting go for one frame and pressing again makes it a new press, which shows that the reset
    // has no lasting effect.
    PollKeys({}, application::kAfterDraw);
    PollKeys({kAKey}, application::kAfterDraw);
    EXPECT_EQ(Results("GameDebug.IsKeyDown(65)"), "true");
}

// Without the developer switch the key state reads no keys.
TEST_F(GameDebugTest, IsKeyDownAnswersFalseWithoutTheDeveloperSwitch) {
    application::SetDeveloperMode(false);
    // The same up-then-down pair of polls counts as a press in the tests above, so the switch
    // makes the difference.
    PollKeys({}, application::kAfterDraw);
    PollKeys({kAKey}, application::kAfterDraw);
    EXPECT_EQ(Results("GameDebug.IsKeyDown(65)"), "false");
}

// Omitted or nil arguments become position 0, 0, size 20 and alignment 0, while 'right' is 1 and
// 'center' 2. Numeric strings are accepted as numbers. DisplayText always ends in white with mode
// 2 here and turns a nil or a table into an empty text or a zero instead of raising an error.
TEST_F(GameDebugTest, DebugDisplayQueuesTextsWithTheirPlacement) {
    const char* calls[][2] = {
        {"GameDebug.DebugDisplay('a')", "a 0 0 20 0"},
        {"GameDebug.DebugDisplay('b', 10, '20', 30, 'right')", "b 10 20 30 1"},
        {"GameDebug.DebugDisplay(12.5, nil, nil, nil, 'center')", "12.5 0 0 20 2"},
        {"GameDebug.DebugDisplay_PauseVolatile('c', 1, 2)", "c 1 2 20 0 frozen"},
        {"GameDebug.DebugDisplay_PauseVolatile('d', 1, 2, 3, 'default')", "d 1 2 3 0 frozen"},
        {"GameDebug.DebugDisplay_PauseVolatile('e', 1, 2, 3, 'center')", "e 1 2 3 2 frozen"},
        {"GameDebug.DisplayText('f', 8, '9', 16)", "box f 8 9 16 255,255,255,255 2"},
        {"GameDebug.DisplayText(nil, {}, nil)", "box  0 0 0 255,255,255,255 2"},
    };
    for (const auto& call : calls) {
        // Cleared for each call, so the comparison below also proves that the call queued exactly
        // one text.
        drawer_.queued.clear();
        EXPECT_EQ(ErrorOf(call[0]), "");
        EXPECT_EQ(drawer_.queued, std::vector<std::string>{call[1]}) << call[0];
    }
}

// The option 'default' belongs to DebugDisplay_PauseVolatile and is refused by DebugDisplay, and
// option names are case-sensitive, so 'LEFT' is refused too. A string is accepted for a number if
// it converts, which 'x' does not.
TEST_F(GameDebugTest, BadArgumentsOfTheTextEntriesRaiseArgumentErrors) {
    const char* calls[][2] = {
        {"GameDebug.DebugDisplay('a', 0, 0, 20, 'default')",
         "bad argument #5 to 'DebugDisplay' (invalid option 'default')"},
        {"GameDebug.DebugDisplay('a', 0, 0, 20, 'up')", "bad argument #5 to 'DebugDisplay' (invalid option 'up')"},
        {"GameDebug.DebugDisplay_PauseVolatile('a', 0, 0, 20, 'LEFT')",
         "bad argument #5 to 'DebugDisplay_PauseVolatile' (invalid option 'LEFT')"},
        {"GameDebug.DebugDisplay('a', 'x')", "bad argument #2 to 'DebugDisplay' (number expected, got string)"},
        {"GameDebug.DebugDisplay({})", "bad argument #1 to 'DebugDisplay' (string expected, got table)"},
        {"GameDebug.DebugDisplay()", "bad argument #1 to 'DebugDisplay' (string expected, got no value)"},
    };
    for (const auto& call : calls) EXPECT_THAT(ErrorOf(call[0]), HasSubstr(call[1]));
    // The arguments are checked before anything is drawn, so a call that raises leaves no text
    // behind.
    EXPECT_TRUE(drawer_.queued.empty());
}

TEST_F(GameDebugTest, NothingIsQueuedWithoutAFontAndOnlyPauseVolatileTextsWhileFrozen) {
    SetFrozen(true);
    EXPECT_EQ(ErrorOf("GameDebug.DebugDisplay('a') GameDebug.DisplayText('b', 0, 0, 10) "
                      "GameDebug.DebugDisplay_PauseVolatile('c')"),
              "");
    // Of the three calls, just the pause-volatile one gets through, with its frozen mark set.
    EXPECT_EQ(drawer_.queued, std::vector<std::string>{"c 0 0 20 0 frozen"});

    // The pause is lifted first, so the missing font is the sole reason that nothing is queued
    // below.
    SetFrozen(false);
    drawer_.hasFont = false;
    drawer_.queued.clear();
    EXPECT_EQ(ErrorOf("GameDebug.DebugDisplay('a') GameDebug.DisplayText('b', 0, 0, 10) "
                      "GameDebug.DebugDisplay_PauseVolatile('c')"),
              "");
    EXPECT_TRUE(drawer_.queued.empty());
}

// Each case opens the log for one category and checks whether the line gets through, which shows
// the category the kind maps to. No kind means trace, numbers are written as text, and a boolean
// or nil still writes a line, with nothing after the prefix.
TEST_F(GameDebugTest, LogWritesOneLineUnderTheCategoryOfItsKind) {
    struct Case {
        const char* call;
        uint32_t mask;
        const char* line;
    } cases[] = {
        {"GameDebug.Log('abc')", vorlin::kLogScriptTrace, "lua:abc\n"},
        {"GameDebug.Log('abc', 'trace')", vorlin::kLogScriptError, ""},
        {"GameDebug.Log('abc', 'error')", vorlin::kLogScriptError, "lua:abc\n"},
        {"GameDebug.Log(12.5, 'error')", vorlin::kLogScriptError, "lua:12.5\n"},
        {"GameDebug.Log(true)", vorlin::kLogScriptTrace, "lua:\n"},
        {"GameDebug.Log(nil, 'trace')", vorlin::kLogScriptTrace, "lua:\n"},
        {"GameDebug.Log('abc', 'gmemory')", vorlin::kLogScriptTrace, ""},
    };
    for (const Case& c : cases) {
        vorlin::VrDebuggerLog::Instance().SetMask(c.mask);
        EXPECT_EQ(ErrorOf(c.call), "");
        EXPECT_EQ(TakeLog(), c.line) << c.call;
    }
    // A memory line carries the heap report.
    vorlin::VrDebuggerLog::Instance().SetMask(vorlin::kLogMemory | vorlin::kLogWarning);
    EXPECT_EQ(ErrorOf("GameDebug.Log('abc', 'gmemory')"), "");
    // The heap figures vary from run to run, so their form alone is checked: eight hex digits
    // each, following the text without a separator.
    EXPECT_THAT(TakeLog(), MatchesRegex("lua:abcalloc\\[0x[0-9a-f]{8}\\]difference\\[0x[0-9a-f]{8}\\]\n"));

    // The log has a warning category, but the script entry offers no kind for it.
    EXPECT_THAT(ErrorOf("GameDebug.Log('abc', 'warning')"),
                HasSubstr("bad argument #2 to 'Log' (invalid option 'warning')"));
}

TEST_F(GameDebugTest, LogDumpsATableWhateverTheKind) {
    // The table has a single field because Lua leaves the order of a traversal unspecified; with
    // two, the expected text could not be fixed.
    EXPECT_EQ(ErrorOf("GameDebug.Log({k = 1}, 'error')"), "");
    EXPECT_THAT(TakeLog(),
                MatchesRegex("---Lua Trace Table Field index=\\[1\\]:lua:----\nstring\\['k'\\]=number '1'\n"));
}

TEST_F(GameDebugTest, TimeLinesStampTheFrameAndTheFramesSinceThePreviousTimeLine) {
    // The frame counter and the stamp of the previous time line outlast a single call, so the test
    // sets the first itself and uses one throwaway time line to fix the second at 32.
    application::ScriptFrameCounter = 32;
    EXPECT_EQ(ErrorOf("GameDebug.Log('a', 'time')"), "");
    TakeLog();  // its difference depends on earlier time lines
    EXPECT_EQ(ErrorOf("GameDebug.Log('b', 'time')"), "");
    EXPECT_EQ(TakeLog(), "lua:(frame[      32],difference[       0])b\n");
    application::ScriptFrameCounter += 10;  // ten frames of the main coroutine
    EXPECT_EQ(ErrorOf("GameDebug.Log('a') GameDebug.Log(7, 'time')"), "");
    // The plain line before it ran in the same frame, 42. Had it moved the stamp, the difference
    // would be 0 instead of 42 - 32 = 10.
    EXPECT_EQ(TakeLog(), "lua:a\nlua:(frame[      42],difference[      10])7\n");
    application::ScriptFrameCounter = 123456789;
    EXPECT_EQ(ErrorOf("GameDebug.Log({}, 'time') GameDebug.Log('c', 'time')"), "");  // a table is no time line
    // The difference counts from 42, 123456789 - 42 = 123456747, so the table logged just before
    // did not move the stamp. Both numbers have nine digits and are written in full, although the
    // fields are padded to eight.
    EXPECT_THAT(TakeLog(), HasSubstr("lua:(frame[123456789],difference[123456747])c\n"));
    // The counter is global, so it is set back for the tests that follow.
    application::ScriptFrameCounter = 0;
}

TEST_F(GameDebugTest, TestModeAIDifficultyRaisesTheRequest) {
    // The request is process-wide; clearing it first makes sure the call itself raises it, and
    // clearing it at the end keeps it from later tests.
    application::ClearTestModeAIDifficultyRequest();
    EXPECT_EQ(ErrorOf("GameDebug.TestModeAIDifficulty()"), "");
    EXPECT_TRUE(application::IsTestModeAIDifficultyRequested());
    application::ClearTestModeAIDifficultyRequest();
}

}  // namespace
