// The command table factory: the table file's environment, reading entries into a fighter's
// table, and what it does with bad files, tables and entries.
#include "fighter/commands/command_table_factory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fake_lockstep.h"
#include "script/named_event.h"
#include "script_fixture.h"
#include "sparse_lua_list.h"

namespace {

using application::CommandEntryRecord;
using application::CommandInputPolicy;
using application::CommandRapidFireRates;
using application::CommandTable;
using application::CommandTableFactory;
using application::EngineEvent;
using application::EngineEventIds;
using testing::HasSubstr;

class CommandTableFactoryTest : public script_test::ScriptTest {
protected:
    // Attach needs state_, which belongs to the base fixture, so the base is set up first.
    void SetUp() override {
        ScriptTest::SetUp();
        factory_.Attach(state_);
    }
    // The input policy and the rapid-fire rates live outside the fixture and would carry over into
    // the next test, so both go back to their defaults here.
    void TearDown() override {
        application::SetCommandInputPolicy({});
        CommandRapidFireRates() = {};
        ScriptTest::TearDown();
    }

    // Builds the file text and the fighter's table.
    vorlin::VrRefCountablePtr<CommandTable> Load(const std::string& file, int32_t fighter = 1) {
        // Each call hands the factory a new file text before building, so one test can load
        // several files in turn. The default fighter 1 reads command_table_01.
        factory_.BuildFromText(file);
        return factory_.Build(fighter);
    }

    CommandTableFactory factory_;
};

// The digits are lower case and padded with a zero. An id that does not fit two digits, such as -1
// or 256, gets an empty name instead of a longer one.
TEST_F(CommandTableFactoryTest, FighterTablesAreNamedByTheIdInTwoHexDigits) {
    EXPECT_EQ(CommandTableFactory::FighterTableName(10), "command_table_0a");
    EXPECT_EQ(CommandTableFactory::FighterTableName(31), "command_table_1f");
    EXPECT_EQ(CommandTableFactory::FighterTableName(0), "command_table_00");
    EXPECT_EQ(CommandTableFactory::FighterTableName(-1), "");
    EXPECT_EQ(CommandTableFactory::FighterTableName(256), "");
}

TEST_F(CommandTableFactoryTest, ACommonEntryComesBeforeTheFightersOwnAndFieldsAreReadWithTheirRules) {
    // Fighter 31 is 0x1f, so command_table_1f is its own table and the entry of command_table_0a
    // must not appear. One common entry and two of its own make three records, with the common one
    // at index 0.
    auto table = Load(R"lua(
        command_table_common = { { NAME = "jump", stroke = "8", event = 2 } }
        command_table_1f = {
            { NAME = "fireball", stroke = "2,3,6P", event = "7", use_power = 100, need_power = 50,
              need_counter_power = 25, use_counter_power = 10, ObjectNAME = "ball", CommandRank = 4,
              HitCommandRank = 5, Condition = 40, PrecedeInput = 1, JudgeTime = 6, SkillGroup = 3,
              NotDelayInput = true, ConditionParam1 = 9, LimitHoldExpand = 1 },
            { NAME = 12, stroke = 6, event = 8.9, CommandRank = -1, HitCommandRank = 11, use_power = {} },
        }
        command_table_0a = { { NAME = "other", stroke = "P", event = 3 } }
    )lua", 31);
    ASSERT_EQ(table->EntryCount(), 3);
    EXPECT_EQ(table->RecordAt(0).name, "jump");
    const CommandEntryRecord& fireball = table->RecordAt(1);
    // The file gives this event as the string "7"; a numeric string counts as a number here.
    EXPECT_EQ(fireball.event, 7);
    EXPECT_EQ(fireball.usePower, 100);
    EXPECT_EQ(fireball.needPower, 50);
    EXPECT_EQ(fireball.needCounterPower, 25);
    EXPECT_EQ(fireball.useCounterPower, 10);
    EXPECT_EQ(fireball.objectName, "ball");
    // Both ranks are stored after MapRank: 4 becomes 10 and 5 becomes 1.
    EXPECT_EQ(fireball.commandRank, 10);
    EXPECT_EQ(fireball.hitCommandRank, 1);
    // The stored condition agrees with MapRank too: 40 is above the last rank, 11, and comes out
    // as 12.
    EXPECT_EQ(fireball.condition, 12);
    EXPECT_EQ(fireball.precedeInput, 1);
    EXPECT_EQ(fireball.judgeTime, 6);
    EXPECT_EQ(fireball.skillGroup, 3);
    EXPECT_TRUE(fireball.notDelayInput);
    EXPECT_EQ(fireball.conditionParam1, 9);
    EXPECT_TRUE(fireball.limitHoldExpand);
    EXPECT_EQ(table->PatternAt(1).StepCount(), 3);
    // These two flags are kept twice, in the record and in the compiled pattern, and the two must
    // agree.
    EXPECT_TRUE(table->PatternAt(1).notDelay);
    EXPECT_TRUE(table->PatternAt(1).limitHoldExpand);

    const CommandEntryRecord& numeric = table->RecordAt(2);
    // Values of another type are converted where they can be: the number 12 becomes a name, 8.9
    // loses its fraction, and the numeric stroke 6 compiles to one step. A table given for
    // use_power reads as 0.
    EXPECT_EQ(numeric.name, "12");
    EXPECT_EQ(numeric.event, 8);
    EXPECT_EQ(numeric.commandRank, 12);
    EXPECT_EQ(numeric.hitCommandRank, 11);
    EXPECT_EQ(numeric.usePower, 0);
    EXPECT_EQ(table->PatternAt(2).StepCount(), 1);
    // Building must leave the Lua stack as it found it, since the state is shared with the test.
    EXPECT_EQ(lua_gettop(L), 0);
    // The file ran in its own environment.
    lua_getglobal(L, "command_table_common");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

TEST_F(CommandTableFactoryTest, TheRankMapping) {
    // Ranks 0 and 11 map to themselves and 1 to 10 are reordered among themselves, so no two ranks
    // in range share a result. Anything below 0 or above 11 becomes 12, which no valid rank gives.
    const int32_t expected[] = {0, 6, 7, 8, 10, 1, 9, 2, 3, 4, 5, 11};
    for (int32_t rank = 0; rank < 12; ++rank) EXPECT_EQ(CommandTableFactory::MapRank(rank), expected[rank]) << rank;
    EXPECT_EQ(CommandTableFactory::MapRank(12), 12);
    EXPECT_EQ(CommandTableFactory::MapRank(-3), 12);
}

TEST_F(CommandTableFactoryTest, EntriesWithoutAPositiveEventAreLeftOutAndARecoveryIsJudgedOverSixFrames) {
    // The recovery entry is recognised by comparing its event with the id in EngineEventIds. The
    // test puts 19 there, the event its third entry uses.
    const size_t recovery = static_cast<size_t>(EngineEvent::kRecovery);
    int32_t saved = EngineEventIds[recovery];
    EngineEventIds[recovery] = 19;
    auto table = Load(R"lua(
        command_table_01 = {
            { NAME = "zero", stroke = "P", event = 0 },
            { NAME = "none", stroke = "P" },
            { NAME = "recovery", stroke = "P", event = 19, JudgeTime = 1, Condition = 5 },
        }
    )lua");
    // The id table is global, so it is restored before the first ASSERT, which would leave the
    // test early on failure.
    EngineEventIds[recovery] = saved;
    ASSERT_EQ(table->EntryCount(), 1);
    // The file asks for a judge time of 1, but a recovery takes 6 whatever the entry says. Its
    // condition still follows the usual mapping, 5 to 1.
    EXPECT_EQ(table->RecordAt(0).judgeTime, 6);
    EXPECT_EQ(table->RecordAt(0).condition, 1);
}

TEST_F(CommandTableFactoryTest, BadEntriesAreLoggedAndSkippedAndTheRestLoads) {
    auto table = Load(R"lua(
        command_table_01 = {
            "not a table",
            { NAME = "open", stroke = "2,(6P", event = 1 },
            { NAME = "empty group", stroke = "()", event = 2 },
            { NAME = "spaced", stroke = "2, 6P", event = 3 },
            { NAME = "good", stroke = "6P", event = 4 },
        }
    )lua");
    std::string log = TakeLog();
    // The number in brackets is the Lua position, counted from 1 and including skipped entries. An
    // entry that is no table has no NAME to show, so the quotes are empty.
    EXPECT_THAT(log, HasSubstr("command_table_01[1] \"\" is not a table; skipped"));
    EXPECT_THAT(log, HasSubstr("Command Pattern Pars Error..\n"));
    EXPECT_THAT(log, HasSubstr("command_table_01[2] \"open\" stroke \"2,(6P\" does not compile; skipped"));
    EXPECT_THAT(log, HasSubstr("command_table_01[3] \"empty group\" stroke \"()\" does not compile; skipped"));
    // Stray characters such as the space in "2, 6P" bring a warning, not a refusal: the entry is
    // still added.
    EXPECT_THAT(log, HasSubstr("Command Pattern Warning\n"));
    EXPECT_THAT(log, HasSubstr("command_table_01[4] \"spaced\" stroke \"2, 6P\" has characters that were skipped"));
    ASSERT_EQ(table->EntryCount(), 2);
    // Record indices close up over skipped entries: Lua positions 4 and 5 become records 0 and 1.
    EXPECT_EQ(table->RecordAt(0).name, "spaced");
    EXPECT_EQ(table->RecordAt(1).name, "good");
}

TEST_F(CommandTableFactoryTest, AFileThatFailsLeavesFightersWithoutTheirCommandsAndSaysSo) {
    // Not loaded at all.
    CommandTableFactory unloaded;
    // Attached but given no file text, the factory still answers Build with a table, an empty one,
    // so the caller gets an object to use.
    unloaded.Attach(state_);
    EXPECT_EQ(unloaded.Build(1)->EntryCount(), 0);
    EXPECT_THAT(TakeLog(), HasSubstr("the command tables are not loaded; fighter 1 has no commands"));

    // A syntax error: the environment exists but holds nothing.
    auto broken = Load("command_table_01 = { { NAME = 'x', stroke = 'P', event = 1 }");
    EXPECT_EQ(broken->EntryCount(), 0);
    std::string log = TakeLog();
    EXPECT_THAT(log, HasSubstr("command_table"));
    EXPECT_THAT(log, HasSubstr("no table command_table_common"));
    EXPECT_THAT(log, HasSubstr("fighter 1 has no command table of its own"));

    // A run-time error keeps what was defined before it.
    auto partial = Load("command_table_01 = { { NAME = 'x', stroke = 'P', event = 1 } }\nlocal late; late.x = 1");
    // The chunk runs from top to bottom, so the table assigned on its first line is already in the
    // environment when the second line fails.
    EXPECT_EQ(partial->EntryCount(), 1);
    EXPECT_THAT(TakeLog(), HasSubstr("attempt to index local 'late'"));
    EXPECT_EQ(lua_gettop(L), 0);
}

// A table is read entry by entry up to its first nil, never by its length: a sparse table whose
// length is 2^26 reads its two leading entries at once and logs nothing about the holes.
TEST_F(CommandTableFactoryTest, ATableIsReadUpToItsFirstHoleWhateverItsLengthSays) {
    auto table = Load("command_table_01 = " + script_test::SparseLuaList("{ NAME = 'x', stroke = 'P', event = 1 }", 26));
    EXPECT_EQ(table->EntryCount(), 2);
    EXPECT_THAT(TakeLog(), testing::Not(HasSubstr("is not a table")));
}

// A table longer than the limit refuses the whole file: reported with the table and the limit,
// and no fighter has commands. A table of exactly the limit is read.
TEST_F(CommandTableFactoryTest, ATableLongerThanTheLimitRefusesTheFile) {
    // The second case overfills the table of fighter 255 while the test builds fighter 1, so the
    // limit is checked for tables that were not asked for. 1024 and 1025 entries stand on either
    // side of it.
    const struct {
        const char* table;
        int length;
        const char* line;  // empty: the file is taken
    } cases[] = {
        {"command_table_common", 1025,
         "data file \"fighter/command_table.lua\": command_table_common has more than 1024 entries"},
        {"command_table_ff", 1025, "data file \"fighter/command_table.lua\": command_table_ff has more than 1024 entries"},
        {"command_table_01", 1024, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        auto table = Load(std::string(c.table) + " = {} for i = 1, " + std::to_string(c.length) + " do " + c.table +
                          "[i] = { NAME = 'x', stroke = 'P', event = 1 } end");
        const std::string log = TakeLog();
        // An empty line marks the case that is accepted. There the count equals the length,
        // because the file defines no common table that would add entries.
        if (*c.line) {
            EXPECT_THAT(log, HasSubstr(c.line));
            EXPECT_FALSE(factory_.IsBuilt());
            EXPECT_EQ(table->EntryCount(), 0);
        } else {
            EXPECT_TRUE(factory_.IsBuilt()) << log;
            EXPECT_EQ(table->EntryCount(), c.length);
        }
    }
}

TEST_F(CommandTableFactoryTest, RapidFireRatesComeFromTheGameParameters) {
    ASSERT_EQ(Run("GameParams = { Player = { command_weak_rapid_fire_rate = 12, "
                  "command_strong_rapid_fire_rate = '20.5' } }"),
              0);
    // An empty file is enough: the rates come from the GameParams global of the script state, not
    // from the command file, and are read again on each load.
    Load("");
    EXPECT_FLOAT_EQ(CommandRapidFireRates().weak, 12.0f);
    EXPECT_FLOAT_EQ(CommandRapidFireRates().strong, 20.5f);
    // Text that is no number and a missing key both read as 0. The strong rate must not keep the
    // 20.5 of the load before.
    ASSERT_EQ(Run("GameParams = { Player = { command_weak_rapid_fire_rate = 'fast' } }"), 0);
    Load("");
    EXPECT_FLOAT_EQ(CommandRapidFireRates().weak, 0.0f);
    EXPECT_FLOAT_EQ(CommandRapidFireRates().strong, 0.0f);
}

TEST_F(CommandTableFactoryTest, DelayedInputWindowsReplaceThePrecedeTimeOnlyWhenTheyApply) {
    // All three entries have a precede time of 2, so a 2 in a result means ToVewlix was not used.
    // Entry b has a negative window, and entry c gives its window as a string, which is not
    // converted here although a string event is.
    const char* file = R"lua(
        command_table_01 = {
            { NAME = "a", stroke = "P", event = 1, PrecedeInput = 2, ToVewlix = 5 },
            { NAME = "b", stroke = "P", event = 2, PrecedeInput = 2, ToVewlix = -1 },
            { NAME = "c", stroke = "P", event = 3, PrecedeInput = 2, ToVewlix = "7" },
        }
    )lua";
    // With no policy set and no lockstep running, even the valid window of 5 is left aside.
    EXPECT_EQ(Load(file)->RecordAt(0).precedeInput, 2);

    application::SetCommandInputPolicy({[] { return true; }, nullptr});
    auto delayed = Load(file);
    EXPECT_EQ(delayed->RecordAt(0).precedeInput, 5);
    EXPECT_EQ(delayed->RecordAt(1).precedeInput, 2);
    EXPECT_EQ(delayed->RecordAt(2).precedeInput, 2);

    // Either of the two policy functions is enough by itself, and a null one counts as no.
    application::SetCommandInputPolicy({nullptr, [] { return true; }});
    EXPECT_EQ(Load(file)->RecordAt(0).precedeInput, 5);

    // The policy is cleared first, so that the running lockstep is the one reason left for the 5
    // below. Once it stops, the next load gives 2 again.
    application::SetCommandInputPolicy({});
    gravnor_test::FakeLockstep lockstep;
    lockstep.Run();
    EXPECT_EQ(Load(file)->RecordAt(0).precedeInput, 5);
    lockstep.Stop();
    EXPECT_EQ(Load(file)->RecordAt(0).precedeInput, 2);
}

}  // namespace
