// Fighter events by name: the list, exact look-ups, the demo's event file, holes and broken files.
#include "script/named_event.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "main_state_fixture.h"
#include "sparse_lua_list.h"

namespace {

using application::EngineEvent;
using application::EngineEventId;
using application::EngineEventIds;
using application::kEngineEventCount;
using application::NamedEvent;
using testing::HasSubstr;

class NamedEventTest : public script_test::MainStateTest {
protected:
    // Builds the contents as "fighter/Game_event.lua" into the test's state.
    void Build(const std::string& contents) {
        events_.Load();
        events_.Build(contents);
    }

    NamedEvent events_;
};

TEST_F(NamedEventTest, AShortListNamesItsEventsByPositionAndLeavesTheOthersUnbound) {
    EngineEventIds.fill(7);  // stale values from an earlier list
    Build("event_table = { \"アイドル\", \"着地\" }");
    ASSERT_TRUE(events_.IsBuilt());
    EXPECT_EQ(events_.GetId(u"着地"), 2);
    EXPECT_EQ(events_.GetName(1), "アイドル");
    EXPECT_EQ(events_.GetName(3), "");
    EXPECT_EQ(events_.GetName(0), "");
    EXPECT_EQ(events_.GetName(EngineEventId(EngineEvent::kIdle)), "アイドル");
    EXPECT_EQ(events_.GetName(EngineEventId(EngineEvent::kLanding)), "着地");
    for (size_t k = 2; k < kEngineEventCount; ++k) EXPECT_EQ(EngineEventIds[k], -1) << k;
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(TakeLog(), "");

    // The file ran in an environment of its own: the main state's globals stay untouched.
    lua_getglobal(L, "event_table");
    EXPECT_TRUE(lua_isnil(L, -1));
}

TEST_F(NamedEventTest, LookupsAreExactUpToTheCodeUnit) {
    Build("event_table = { \"Ｋ．Ｏした\", \"J攻撃Ｃ\", \"BG-勝利者コール\", \"😀\" }");
    struct Case {
        const char16_t* name;
        int id;
    } cases[] = {
        {u"Ｋ．Ｏした", 1},      {u"KOした", -1},    {u"K.Oした", -1}, {u"J攻撃Ｃ", 2}, {u"Ｊ攻撃Ｃ", -1},
        {u"BG-勝利者コール", 3}, {u"BG-勝利者", -1}, {u"😀", 4},        {u"", -1},       {nullptr, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(events_.GetId(c.name), c.id);
    EXPECT_EQ(EngineEventId(EngineEvent::kKnockedOut), 1);
    EXPECT_EQ(EngineEventId(EngineEvent::kJumpAttackC), 2);
    EXPECT_EQ(EngineEventId(EngineEvent::kBgWinnerCall), 3);
    EXPECT_EQ(EngineEventId(EngineEvent::kAttackC), -1);
}

// The demo's own event list binds every event the engine raises, each to its place in the file.
TEST_F(NamedEventTest, TheDemoEventFileBindsEveryFixedName) {
    std::ifstream file(std::string(GRAVNOR_DATA_DIR) + "/fighter/Game_event.lua", std::ios::binary);
    ASSERT_TRUE(file) << "the demo's fighter/Game_event.lua";
    Build(std::string(std::istreambuf_iterator<char>(file), {}));
    ASSERT_TRUE(events_.IsBuilt());
    EXPECT_EQ(TakeLog(), "");

    std::set<int32_t> ids;
    for (size_t k = 0; k < kEngineEventCount; ++k) {
        EXPECT_GT(EngineEventIds[k], 0) << "the file lacks fixed name " << k;
        ids.insert(EngineEventIds[k]);
    }
    EXPECT_EQ(ids.size(), kEngineEventCount) << "two fixed names share one event";
    EXPECT_EQ(events_.GetName(EngineEventId(EngineEvent::kIdle)), "アイドル");
    EXPECT_EQ(events_.GetName(EngineEventId(EngineEvent::kLanding)), "着地");
    EXPECT_EQ(events_.GetName(EngineEventId(EngineEvent::kBgWinnerCall)), "BG-勝利者コール");
}

TEST_F(NamedEventTest, EntriesThatAreNotNamesAreSkippedAndTheLaterOfTwoNamesWins) {
    Build("event_table = { \"着地\", 7, {}, \"アイドル\", \"着地\", false }");
    EXPECT_EQ(events_.GetId(u"着地"), 5);
    EXPECT_EQ(events_.GetId(u"アイドル"), 4);
    EXPECT_EQ(events_.GetName(2), "7");
    EXPECT_EQ(events_.GetName(3), "");  // a table entry has no name
    EXPECT_EQ(events_.GetName(6), "");
    EXPECT_EQ(events_.GetId(u"7"), -1);
}

// The list ends before its first nil, whatever its length says: a sparse list whose length is
// 2^20 names its first two entries only.
TEST_F(NamedEventTest, TheListEndsAtItsFirstHoleWhateverItsLengthSays) {
    Build("event_table = " + script_test::SparseLuaList("\"着地\"", 20));
    EXPECT_EQ(events_.GetId(u"着地"), 2);
    EXPECT_EQ(EngineEventId(EngineEvent::kLanding), 2);
    EXPECT_EQ(TakeLog(), "");
}

// A broken file is reported with its name, and what the file listed before the error is built; a
// list longer than its limit is refused whole.
TEST_F(NamedEventTest, ABrokenFileIsLoggedAndLeavesTheEventsItDidNotList) {
    struct Case {
        const char* contents;
        const char* logged;
        int landing;
    } cases[] = {
        {"event_table = { \"着地\" ", "[string \"Game_event\"]:1: '}' expected near '<eof>'", -1},
        {"event_table = { \"アイドル\", \"着地\" }\nlocal t = nil t.x = 1",
         "[string \"Game_event\"]:2: attempt to index local 't' (a nil value)", 2},
        {"event_table = { print('x') }", "attempt to call global 'print' (a nil value)", -1},
        {"names = { \"着地\" }", "defines no table event_table", -1},
        {"event_table = \"着地\"", "defines no table event_table", -1},
        {"event_table = { \"\xff\xfe\", \"着地\" }", "", 2},
        {"event_table = { \"着地\" } for i = 2, 4097 do event_table[i] = 'e' .. i end",
         "event_table has more than 4096 entries", -1},
        {"event_table = { \"着地\" } for i = 2, 4096 do event_table[i] = 'e' .. i end", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        NamedEvent events;
        events.Load();
        events.Build(c.contents);
        EXPECT_TRUE(events.IsBuilt());
        EXPECT_EQ(events.GetId(u"着地"), c.landing);
        EXPECT_EQ(EngineEventId(EngineEvent::kLanding), c.landing);
        EXPECT_EQ(lua_gettop(L), 0);
        std::string log = TakeLog();
        EXPECT_THAT(log, HasSubstr(c.logged));
        if (*c.logged) {
            EXPECT_THAT(log, HasSubstr("\"fighter/Game_event.lua\""));
        }
    }
}

TEST_F(NamedEventTest, BeforeTheBuildEveryAnswerIsEmpty) {
    EXPECT_FALSE(events_.IsBuilt());
    EXPECT_EQ(events_.GetId(u"アイドル"), -1);
    EXPECT_EQ(events_.GetName(1), "");

    // Contents that arrive without a state are refused, not run.
    events_.Build("event_table = { \"アイドル\" }");
    EXPECT_FALSE(events_.IsBuilt());
    EXPECT_THAT(TakeLog(), HasSubstr("\"fighter/Game_event.lua\""));
}

TEST_F(NamedEventTest, OnlyTheFirstLoadTakesTheMainState) {
    events_.Load();
    auto other = application::LuaState::Create();
    application::MainLuaState = other;
    events_.Load();
    events_.Build("event_table = { \"着地\" }");
    other.Reset();
    application::MainLuaState.Reset();  // the events keep their own state alive
    EXPECT_EQ(events_.GetId(u"着地"), 1);
}

}  // namespace
