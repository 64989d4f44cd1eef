// Script-owned values: the readers and writers, their empty answers, menu icons and script sounds.
#include "script/script_tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "main_state_fixture.h"
#include "engine/device.h"
#include "script/script_host.h"
#include "snd/test.h"
#include "sound/wwise_integrator.h"

namespace {

namespace ScriptTables = application::ScriptTables;
using testing::HasSubstr;

// Lua snippets set up globals, and the C++ functions of ScriptTables are then called on them, so
// each test fixes what a given Lua value means to C++. Readers go through Check, which runs a
// ReadCase's script, calls its read and hands back the log; writers are checked the other way
// round, by evaluating a Lua expression with Value after the call. The tests that take no fixture
// come last: one needs the main state to be absent, the other looks at the sound kit's call record
// instead of at Lua values.
struct ReadCase {
    const char* script;
    std::function<std::string()> read;
    std::string expected;
};

class ScriptTablesTest : public script_test::MainStateTest {
protected:
    // Runs the case's script, then its read on a stack that holds one value of the caller's;
    // answers what the read logged.
    std::string Check(const ReadCase& c) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(Run(c.script), 0);
        // Clearing the stack first makes the count below exact: with one value of the caller's on
        // it, a read that leaves a value behind gives 2 and one that pops too much gives 0.
        lua_settop(L, 0);
        lua_pushstring(L, "caller's value");
        EXPECT_EQ(c.read(), c.expected);
        EXPECT_EQ(lua_gettop(L), 1);
        // The log is taken once, at the end, so it also holds whatever running the script itself
        // wrote.
        return TakeLog();
    }

    // The value of the Lua expression in its string form ("nil" for nil).
    std::string Value(const std::string& expression) {
        // The tostring call is needed because lua_tostring answers null for nil and booleans, and
        // a std::string cannot be built from null. The expression must compile and must not raise
        // an error: the call below is unprotected.
        std::string code = "return tostring(" + expression + ")";
        luaL_loadstring(L, code.c_str());
        lua_call(L, 0, 1);
        // The text is copied before the pop, since Lua may free the string once it has left the
        // stack.
        std::string value = lua_tostring(L, -1);
        lua_pop(L, 1);
        return value;
    }
};

// Spells a bool as Lua's tostring does, so that bool readers fit the string comparison of
// ReadCase.
std::string Text(bool truth) { return truth ? "true" : "false"; }

TEST_F(ScriptTablesTest, ReadersAnswerTheScriptValuesAndLeaveTheStackAsItWas) {
    // Strings and numbers convert into each other as usual in Lua: version 2 reads as "2" and
    // ContinueService '3' as 3. Fractions are cut towards zero (-2.9 gives -2), and 1e30 stops at
    // the largest 32-bit int instead of wrapping. Booleans follow Lua's truth, where only nil and
    // false are false, so 0 and the empty string both read as true.
    const ReadCase cases[] = {
        {"KZR_VERSION = {version = '1.00'}", ScriptTables::GetVersion, "1.00"},
        {"KZR_VERSION = {version = 2}", ScriptTables::GetVersion, "2"},
        {"KZR_VERSION = {version = {}}", ScriptTables::GetVersion, ""},
        {"KZR = {AIGameMissionUIText = 'Win 3'}", ScriptTables::GetAIGameMissionUIText, "Win 3"},
        {"KZR = {}", ScriptTables::GetAIGameMissionUIText, ""},
        {"KZR = {ContinueService = -1.0}", [] { return std::to_string(ScriptTables::GetContinueService()); }, "-1"},
        {"KZR = {ContinueService = -2.9}", [] { return std::to_string(ScriptTables::GetContinueService()); }, "-2"},
        {"KZR = {ContinueService = '3'}", [] { return std::to_string(ScriptTables::GetContinueService()); }, "3"},
        {"KZR = {ContinueService = 1e30}", [] { return std::to_string(ScriptTables::GetContinueService()); },
         "2147483647"},
        {"KZR = {ContinueService = 'x'}", [] { return std::to_string(ScriptTables::GetContinueService()); }, "0"},
        {"KZR = {IsSystemMenu = 0}", [] { return Text(ScriptTables::IsSystemMenu()); }, "true"},
        {"KZR = {IsSystemMenu = false}", [] { return Text(ScriptTables::IsSystemMenu()); }, "false"},
        {"KZR = {IsRandomSelectedCharacter = ''}", [] { return Text(ScriptTables::IsRandomSelectedCharacter()); },
         "true"},
        {"KZR = {}", [] { return Text(ScriptTables::IsRandomSelectedCharacter()); }, "false"},
        {"GameConfig = {is_location_test = true}", [] { return Text(ScriptTables::IsLocationTest()); }, "true"},
        {"GameConfig = {CharacterSelectTable = {5, '7', 2.5}}",
         [] {
             // Keys 1 to 4 read 5, the string '7' as 7, 2.5 cut to 2, and 0 for the key the table
             // lacks.
             return std::to_string(ScriptTables::GetCharacterSelectTable(1)) + "," +
                    std::to_string(ScriptTables::GetCharacterSelectTable(2)) + "," +
                    std::to_string(ScriptTables::GetCharacterSelectTable(3)) + "," +
                    std::to_string(ScriptTables::GetCharacterSelectTable(4));
         },
         "5,7,2,0"},
        {"GameConfig = {CharacterSelectMapTableReverseSide = {[0] = 12, {}}}",
         [] {
             // The index is used as the Lua key without a shift: 0 finds the explicit [0] = 12,
             // while the positional {} lands at key 1 and, being no number, reads as 0.
             return std::to_string(ScriptTables::GetCharacterSelectMapTableReverseSide(0)) + "," +
                    std::to_string(ScriptTables::GetCharacterSelectMapTableReverseSide(1));
         },
         "12,0"},
        // Ordinary gets: metamethods answer too.
        {"KZR = setmetatable({}, {__index = function(t, k) return k .. '!' end})", ScriptTables::GetAIGameMissionUIText,
         "AIGameMissionUIText!"},
    };
    // An empty log is part of the expectation: a missing or unconvertible field inside an existing
    // table is ordinary and stays silent, unlike a missing table.
    for (const ReadCase& c : cases) EXPECT_EQ(Check(c), "") << c.script;
}

// Counting is stricter than reading: a numeric string is not converted but counts as 0. Thus hits
// goes from 2.7, cut to 2, to 3; throws goes from '5' to 1; and fresh, absent at first, reaches 2
// after two calls. The null name has to pass without a crash.
TEST_F(ScriptTablesTest, MissionResultsCountOnlyLuaNumbers) {
    ASSERT_EQ(Run("KZR = {AIGameMissionResult = {hits = 2.7, throws = '5', combo = 9}}"), 0);
    ScriptTables::IncrementAIGameMissionResult("hits");
    ScriptTables::IncrementAIGameMissionResult("throws");
    ScriptTables::IncrementAIGameMissionResult("fresh");
    ScriptTables::IncrementAIGameMissionResult("fresh");
    ScriptTables::IncrementAIGameMissionResult(nullptr);
    EXPECT_EQ(Value("KZR.AIGameMissionResult.hits"), "3");
    EXPECT_EQ(Value("KZR.AIGameMissionResult.throws"), "1");
    EXPECT_EQ(Value("KZR.AIGameMissionResult.fresh"), "2");

    // The combo keeps the higher value: 4 leaves 9 alone, 12 replaces it, and an absent combo
    // takes the 4.
    ScriptTables::UpdateAIGameMissionCombo(4);
    EXPECT_EQ(Value("KZR.AIGameMissionResult.combo"), "9");
    ScriptTables::UpdateAIGameMissionCombo(12);
    EXPECT_EQ(Value("KZR.AIGameMissionResult.combo"), "12");
    ASSERT_EQ(Run("KZR.AIGameMissionResult.combo = nil"), 0);
    ScriptTables::UpdateAIGameMissionCombo(4);
    EXPECT_EQ(Value("KZR.AIGameMissionResult.combo"), "4");
    // The old value is cut to a whole number before it is compared and is written back even when
    // it wins, so 6.5 against 4 ends as 6.
    ASSERT_EQ(Run("KZR.AIGameMissionResult.combo = 6.5"), 0);
    ScriptTables::UpdateAIGameMissionCombo(4);
    EXPECT_EQ(Value("KZR.AIGameMissionResult.combo"), "6");
}

TEST_F(ScriptTablesTest, TogglesStoreBooleans) {
    // The start value 1 is truthy, so its toggle must store false; the two fields that are absent
    // count as false and become true first.
    ASSERT_EQ(Run("GameConfig = {is_skip_AI_battle = 1}"), 0);
    ScriptTables::ToggleSkipDemo();
    EXPECT_EQ(Value("GameConfig.is_skip_demo"), "true");
    ScriptTables::ToggleSkipDemo();
    EXPECT_EQ(Value("GameConfig.is_skip_demo"), "false");
    ScriptTables::ToggleSkipAIBattle();
    EXPECT_EQ(Value("GameConfig.is_skip_AI_battle"), "false");
    ScriptTables::ToggleSkipIntrudeBattle();
    EXPECT_EQ(Value("GameConfig.is_skip_intrude_battle"), "true");
}

TEST_F(ScriptTablesTest, CongratulationsRankComparesTheDecidingScoreWithBothThresholds) {
    EXPECT_EQ(ScriptTables::GetCongratulationsRank(0), 2);  // no GameParams: both thresholds count as 0
    // A Player table without the fields behaves like no GameParams at all: a score of 0 reaches
    // both zero thresholds and gets the top rank, 2.
    ASSERT_EQ(Run("GameParams = {Player = {}}"), 0);
    EXPECT_EQ(ScriptTables::GetCongratulationsRank(0), 2);

    ASSERT_EQ(Run("GameParams.Player.congratulations_rank2 = 100 GameParams.Player.congratulations_rank3 = '200'"), 0);
    // Both thresholds are inclusive: 99 stays at rank 0 and 100 gives 1, 199 stays at 1 and 200
    // gives 2. The second threshold is the string '200', so these rows also show that it is
    // compared as a number.
    const struct {
        int64_t score;
        int rank;
    } cases[] = {{0, 0}, {99, 0}, {100, 1}, {199, 1}, {200, 2}, {99999999, 2}};
    for (const auto& c : cases) EXPECT_EQ(ScriptTables::GetCongratulationsRank(c.score), c.rank) << c.score;
}

// A missing script table, or a script value that raises an error, is logged and answered with
// the empty value; the process goes on.
TEST_F(ScriptTablesTest, MissingTablesAndFailingScriptValuesGiveTheEmptyAnswer) {
    // The table may be missing at either level: the global itself is nil, or it exists without the
    // inner table the function needs. The last row has both, but its __index raises an error,
    // which has to be caught and answered like a missing table.
    const ReadCase cases[] = {
        {"KZR_VERSION = nil", ScriptTables::GetVersion, ""},
        {"KZR = nil", [] { return std::to_string(ScriptTables::GetContinueService()); }, "0"},
        {"KZR = nil", [] { return Text(ScriptTables::IsSystemMenu()); }, "false"},
        {"KZR = {}",
         [] {
             // Neither writer returns anything, so "done" only shows that both came back; the log
             // check in the loop shows that they met the missing table.
             ScriptTables::IncrementAIGameMissionResult("hits");
             ScriptTables::UpdateAIGameMissionCombo(3);
             return std::string("done");
         },
         "done"},
        {"GameConfig = nil",
         [] {
             ScriptTables::ToggleSkipDemo();
             return Text(ScriptTables::IsLocationTest());
         },
         "false"},
        {"GameConfig = {}", [] { return std::to_string(ScriptTables::GetCharacterSelectTable(1)); }, "0"},
        {"GameConfig = {CharacterSelectTable = 3}",
         [] { return std::to_string(ScriptTables::GetCharacterSelectMapTableReverseSide(1)); }, "0"},
        {"KZR = setmetatable({}, {__index = function() error('guarded') end})",
         [] { return Text(ScriptTables::IsRandomSelectedCharacter()); }, "false"},
    };
    for (const ReadCase& c : cases) {
        std::string log = Check(c);
        EXPECT_THAT(log, HasSubstr("lua error:\n")) << c.script;
        EXPECT_THAT(log, HasSubstr("a script table is missing; the empty answer is used\n")) << c.script;
    }
    // KZR is still the table of the last case, whose __index raises an error; rawget passes the
    // metatable by, where a plain index would raise inside Value's unprotected call.
    EXPECT_EQ(Value("rawget(KZR, 'hits')"), "nil");  // nothing was stored into KZR itself
}

// The menu-icon call runs the script's function through a protected call: a failing script or a
// missing function leaves the stack as it was.
TEST_F(ScriptTablesTest, MenuIconsAreUpdatedThroughAProtectedCall) {
    ASSERT_EQ(Run("calls = 0 function UpdateMenuIcons() calls = calls + 1 end"), 0);
    // Starting from an empty stack lets the single count at the end stand for all three calls: the
    // one that works, the one that raises and the one on a value that cannot be called.
    lua_settop(L, 0);
    ScriptTables::CallUpdateMenuIcons();
    EXPECT_EQ(Value("calls"), "1");
    ASSERT_EQ(Run("function UpdateMenuIcons() error('broken icons') end"), 0);
    ScriptTables::CallUpdateMenuIcons();
    EXPECT_THAT(TakeLog(), HasSubstr("broken icons"));
    ASSERT_EQ(Run("UpdateMenuIcons = 5"), 0);
    ScriptTables::CallUpdateMenuIcons();
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST(ScriptTablesWithoutState, AnswerEmpty) {
    // An assertion that stops the test, because the answers below say something only while no main
    // state exists. The rank is 2 here too, as both thresholds count as 0.
    ASSERT_FALSE(application::MainLuaState);
    EXPECT_EQ(ScriptTables::GetVersion(), "");
    EXPECT_EQ(ScriptTables::GetContinueService(), 0);
    EXPECT_FALSE(ScriptTables::IsSystemMenu());
    ScriptTables::ToggleSkipDemo();
    EXPECT_EQ(ScriptTables::GetCongratulationsRank(0), 2);
}

// Script sounds and music play on the script host's sound object; no bank holds the events, so
// none of them plays.
TEST(ScriptSounds, PlayOnTheScriptHostsSoundObject) {
    // Init wants a VrDevice, and a VrDevice wants a factory; this one makes no platform device,
    // which is enough for a test that only reads the sound kit's record.
    struct NoDevice final : vorlin::platform::DeviceFactoryBase {
        std::unique_ptr<vorlin::platform::DeviceBase> CreateDevice() override { return nullptr; }
    } factory;
    vorlin::VrDevice device(factory);
    application::WwiseIntegrator& sound = application::WwiseIntegrator::Instance();
    ASSERT_TRUE(sound.Init(device, "/game/"));
    std::unique_ptr<application::WwiseGameObject> soundObject = sound.CreateGameObject();
    // PostScriptSoundEvent and ChangeBGM take no object and address this global id, so it must be
    // set before either is called.
    application::ScriptSoundObjectId = soundObject->GetID();
    const std::string object = "obj=" + std::to_string(application::ScriptSoundObjectId);

    // Recording starts only now, which keeps the requests of Init and CreateGameObject out of the
    // exact list below.
    snd::test::record(true);
    EXPECT_EQ(application::PostScriptSoundEvent("se_cursor"), 0u);
    // One call gives three requests in a fixed order: the music switch is set to the new name
    // first, then bgm_stop and bgm_start are posted, so the start already finds the new switch
    // value.
    application::ChangeBGM("bgm_title");
    snd::test::record(false);
    EXPECT_THAT(snd::test::take_record(),
                testing::ElementsAre("post se_cursor " + object + " -> 0 unknown-event", "switch music=bgm_title " + object,
                                     "post bgm_stop " + object + " -> 0 unknown-event",
                                     "post bgm_start " + object + " -> 0 unknown-event"));
    // Torn down in reverse: the global id is cleared before its object goes, and the object goes
    // before the integrator is terminated.
    application::ScriptSoundObjectId = 0;
    soundObject.reset();
    sound.Term();
}

}  // namespace
