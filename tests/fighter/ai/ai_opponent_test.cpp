// The script opponent: its gap rules, its full output ring, the words it gives a fighter facing
// left, its failing scripts, and the player controller taking a computer side's words from it.
#include <gtest/gtest.h>

#include <set>

#include "ai_fixture.h"

namespace ai_test {
namespace {

using Words = std::vector<BattleInputWord>;

constexpr int32_t kForward = 1;
constexpr int32_t kBackward = 2;
constexpr BattleInputWord kForwardWord = 0x1;
constexpr BattleInputWord kBackwardWord = 0x10;
// Side 0 faces right, so its words are taken as queued.
constexpr int kRightSide = 0;

// Each case queues operations on side 0 (its counters grown past every gap) after taking the
// words queued first, then reads what the ring gives.
TEST_F(AITest, QueuedOperationsAreSeparatedByTheGapRules) {
    struct Operation {
        const char* command;  // null: the bare direction
        int32_t direction;
    };
    // A button command types its direction word (neutral here) before its button word.
    struct Case {
        const char* what;
        std::vector<Operation> taken;  // queued and taken before
        std::vector<Operation> queued;
        Words expected;
    } cases[] = {
        {"nothing queued gives neutral words", {}, {}, {0, 0, 0}},
        {"forward just after backward waits two frames", {{nullptr, kBackward}}, {{nullptr, kForward}},
         {0, 0, kForwardWord, 0}},
        {"backward just after forward waits two frames", {{nullptr, kForward}}, {{nullptr, kBackward}},
         {0, 0, kBackwardWord, 0}},
        {"forward after a queued button waits ten frames", {}, {{"hp", 0}, {nullptr, kForward}},
         {0, 0x40000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kForwardWord}},
        {"forward twice in one step follows at once", {}, {{nullptr, kForward}, {nullptr, kForward}},
         {kForwardWord, kForwardWord, 0}},
        {"a button after a queued button waits five frames", {}, {{"lp", 0}, {"lk", 0}},
         {0, 0x10000, 0, 0, 0, 0, 0, 0, 0x20000, 0}},
        {"a button just after a taken button waits for five frames since it", {{"lp", 0}}, {{"lk", 0}},
         {0, 0, 0, 0, 0, 0, 0x20000}},
        {"forward with C is held five frames", {}, {{"throw", 0}},
         {kForwardWord, 0x40001, 0x40001, 0x40001, 0x40001, 0x40001, 0}},
        {"a direction outside the codes is a neutral word", {}, {{nullptr, 12}, {nullptr, -1}}, {0, 0, 0}},
        {"an unknown command adds nothing", {}, {{"Nothing", kForward}}, {0}},
        {"a direction goes into the command's words without one", {}, {{"lp", kBackward}}, {0x10, 0x10010, 0}},
    };
    for (const Case& c : cases) {
        ScriptAIPtr ai = SettledOpponent(kRightSide);
        for (const Operation& op : c.taken) ai->QueueOperation(op.command, op.direction);
        while (!ai->IsOutputEmpty()) Take(*ai, 1);
        for (const Operation& op : c.queued) ai->QueueOperation(op.command, op.direction);
        EXPECT_EQ(c.expected, Take(*ai, static_cast<int>(c.expected.size()))) << c.what;
    }
}

// The fireball is typed oldest step first, its button word eleven times; forward with C is held
// four frames more.
TEST_F(AITest, ACommandIsTypedFromTheCommandTable) {
    ScriptAIPtr ai = SettledOpponent(kRightSide);
    ai->QueueOperation("fireball", 0);
    Words expected = {0x40, 0x80, 0x1};
    expected.insert(expected.end(), 11, 0x10001);
    expected.push_back(0);
    EXPECT_EQ(expected, Take(*ai, static_cast<int>(expected.size())));
    // Five frames after the last button, forward and C, held.
    ai->QueueOperation("throw", 0);
    expected = {0, 0, 0, 0, 0, 0x1, 0x40001, 0x40001, 0x40001, 0x40001, 0x40001, 0};
    EXPECT_EQ(expected, Take(*ai, static_cast<int>(expected.size())));
}

// Hears the events of the commands that matched.
class HeardCommands final : public application::CommandEventListener {
public:
    void OnCommand(const application::CommandEntryRecord& entry) override { events.insert(entry.event); }
    std::set<int32_t> events;
};

// What the opponent types is what the command table recognises: each of fighter 0's moves,
// typed into a history frame by frame, raises its own event.
TEST_F(AITest, TypedCommandsAreRecognisedByTheCommandTable) {
    struct Case {
        const char* name;
        int32_t event;
    } cases[] = {{"lp", 64}, {"hk", 63}, {"throw", 61}, {"dash", 89}, {"fireball", 59}, {"rush", 60}, {"super", 58}};
    for (const Case& c : cases) {
        ScriptAIPtr ai = SettledOpponent(kRightSide);
        auto history = application::InputHistory::Create();
        HeardCommands heard;
        ai->QueueOperation(c.name, 0);
        while (!ai->IsOutputEmpty()) {
            ai->GetInput();
            history->Push(ai->CurrentInput());
            Side(kRightSide).Commands()->MatchAll(heard, *history, false, 0);
        }
        EXPECT_EQ(1u, heard.events.count(c.event)) << c.name;
    }
}

TEST_F(AITest, AFighterFacingLeftTakesMirroredWordsWithTheScreenByte) {
    ScriptAIPtr ai = SettledOpponent(1);
    Side(1).position = bodies[1].position;
    Side(0).position = bodies[0].position;
    ai->QueueOperation(nullptr, kForward);
    ai->QueueOperation("lp", kForward);
    EXPECT_EQ((Words{0x1010, 0x1010, 0x11010}), Take(*ai, 3));
}

TEST_F(AITest, TheRingHoldsAtMost4095WordsAndDropsTheRest) {
    ScriptAIPtr ai = SettledOpponent(kRightSide);
    for (int i = 0; i < 4100; ++i) ai->QueueOperation(nullptr, kForward);
    EXPECT_EQ(4095, ai->PendingWords());
    Words words = Take(*ai, 4094);
    EXPECT_FALSE(ai->IsOutputEmpty());
    EXPECT_EQ(Words(4094, kForwardWord), words);
    EXPECT_EQ(Words({kForwardWord, 0}), Take(*ai, 2));
    EXPECT_TRUE(ai->IsOutputEmpty());
}

TEST_F(AITest, TheCountersGrowEveryPassAndResetByTheWordTaken) {
    ScriptAIPtr ai = Opponent(kIdleScript, kRightSide);
    for (int i = 0; i < 3; ++i) factory.RunPass();
    EXPECT_EQ(3, ai->SinceButton());
    EXPECT_EQ(3, ai->SinceDirection());
    ai->QueueOperation(nullptr, kForward);
    Take(*ai, 1);
    EXPECT_EQ(0, ai->SinceForward());
    EXPECT_EQ(0, ai->SinceDirection());
    EXPECT_EQ(3, ai->SinceBackward());
    EXPECT_EQ(3, ai->SinceButton());
}

// The pass that fails keeps what it queued before the error (the second forward); afterwards the
// side stands still and each pass reports the dead coroutine. The first forward waits the two
// frames of a fresh opponent's counters.
TEST_F(AITest, AFailingScriptIsLoggedAndItsSideStandsStillOnceItsWordsRunOut) {
    ScriptAIPtr ai = Opponent(
        "function SetAvatar() end\n"
        "function AIThread()\n"
        "  local pass = 0\n"
        "  while true do\n"
        "    pass = pass + 1\n"
        "    ai.OptOperate('forward')\n"
        "    if pass == 3 then error('the opponent fails') end\n"
        "    coroutine.yield()\n"
        "  end\n"
        "end\n",
        kRightSide);
    TakeLog();
    Words words;
    for (int frame = 0; frame < 6; ++frame) {
        factory.RunPass();
        words.push_back(Take(*ai, 1)[0]);
    }
    EXPECT_EQ((Words{0, 0, kForwardWord, kForwardWord, 0, 0}), words);
    EXPECT_TRUE(ai->IsDead());
    const std::string log = TakeLog();
    EXPECT_NE(std::string::npos, log.find("lua error:\n[string \"ai.lua\"]:7: the opponent fails")) << log;
    EXPECT_NE(std::string::npos, log.find("cannot resume dead coroutine")) << log;
}

// An opponent's turn runs under the limits of one frame's work: a coroutine that never yields or
// grows without end, or an avatar set-up that never returns, is stopped and reported as the
// opponents' script failing (the game ends over it as over a broken script).
TEST_F(AITest, ATurnThatRunsAwayIsStoppedAndReportedAsTheScriptFailing) {
    const struct {
        const char* script;
        const char* said;
    } cases[] = {
        {"function SetAvatar() end\n"
         "function AIThread() coroutine.yield() while true do end end\n",
         "data file \"script/ai.lua\": AIThread in one frame: step limit reached (1000000 instructions)"},
        {"function SetAvatar() end\n"
         "function AIThread() local t = {} coroutine.yield() while true do t[#t + 1] = {} end end\n",
         "data file \"script/ai.lua\": AIThread in one frame: memory limit reached (8388608 bytes)"},
        {"function SetAvatar() while true do end end\n"
         "function AIThread() while true do coroutine.yield() end end\n",
         "data file \"script/ai.lua\": SetAvatar in one frame: step limit reached (1000000 instructions)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptAIPtr ai = Opponent(c.script, kRightSide);
        TakeLog();
        factory.RunPass();
        factory.RunPass();
        const std::string log = TakeLog();
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
        EXPECT_EQ(log.find("data file"), log.rfind("data file")) << "said once: " << log;
    }
}

// An opponents' script reads the game's globals through a read-only view: one that tries to
// change what the game's own scripts rely on, as it loads or in a turn, fails there, is reported as
// broken, and changes nothing; a turn that failed is the opponent's last.
TEST_F(AITest, AScriptThatTriesToChangeTheGamesLibrariesFailsAndChangesNothing) {
    const struct {
        const char* script;
        const char* said;
    } cases[] = {
        {"_G.string.format = function() while true do end end\n"
         "function SetAvatar() end\n"
         "function AIThread() while true do coroutine.yield() end end\n",
         "the game's tables are read-only to a data script"},
        {"function SetAvatar() end\n"
         "function AIThread() coroutine.yield() _G.tostring = print while true do coroutine.yield() end end\n",
         "the game's tables are read-only to a data script"},
        {"function SetAvatar() _G.setmetatable(_G, {__index = function() while true do end end}) end\n"
         "function AIThread() while true do coroutine.yield() end end\n",
         "cannot change a protected metatable"},
        {"function SetAvatar() setfenv(0, {}) end\n"
         "function AIThread() while true do coroutine.yield() end end\n",
         "the thread's globals are the game's own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptAIPtr ai = Opponent(c.script, kRightSide);
        for (int pass = 0; pass < 3; ++pass) factory.RunPass();
        const std::string log = TakeLog();
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
        EXPECT_EQ(luaL_dostring(L,
                                "assert(string.format('%d', 1) == '1' and tostring(1) == '1' and "
                                "getmetatable(_G) == nil and getfenv(0) == _G)"),
                  0);
    }
}

TEST_F(AITest, AMissingSetAvatarIsLoggedAndThePassQueuesNothing) {
    ScriptAIPtr ai = Opponent("SetAvatar = nil\n"
                              "function AIThread() while true do ai.OptOperate('forward') coroutine.yield() end end\n",
                              kRightSide);
    TakeLog();
    factory.RunPass();
    EXPECT_TRUE(ai->IsOutputEmpty());
    EXPECT_NE(std::string::npos, TakeLog().find("lua error:"));
    EXPECT_FALSE(ai->IsDead());
}

TEST_F(AITest, AnOpponentRunsOnlyWhileItsFighterLivesAndOnlyWhenPrepared) {
    ScriptAIPtr ai = Opponent("function SetAvatar() end\n"
                              "function AIThread() while true do ai.OptOperate('forward') coroutine.yield() end end\n",
                              kRightSide);
    bodies[kRightSide].alive = false;
    factory.RunPass();
    EXPECT_TRUE(ai->IsOutputEmpty());
    bodies[kRightSide].alive = true;
    factory.RunPass();
    EXPECT_FALSE(ai->IsOutputEmpty());

    AIFactory unprepared;
    ScriptAIPtr never = unprepared.Create(kRightSide);
    factory.RunPass();
    EXPECT_TRUE(never->IsOutputEmpty());
    EXPECT_EQ(Words({0, 0}), Take(*never, 2));
}

// The game's factory drives a computer side from its round start: the player controller takes
// the opponent's words into the history, one per battle frame, and a pass at the end of each
// frame queues the next.
TEST_F(AITest, AComputerSideTakesItsOpponentsWordsEveryBattleFrame) {
    AIFactory& game = GameOpponents();
    game.Build("", "function SetAvatar(own, other) seen = own * 100 + other end\n"
                   "function AIThread() while true do ai.OptOperate('backward') coroutine.yield() end end\n");
    Side(1).LoadCommandTable(2, 1, false);
    Side(0).SetOperator(nullptr, true);
    Side(0).ResetRoundState();
    ASSERT_TRUE(Side(0).ComputerAI());
    for (int frame = 0; frame < 8; ++frame) {
        Frame();
        game.OnRendererEvent(application::kFrameEnd);
    }
    // The first word comes after the two frames of a fresh opponent's counters.
    EXPECT_EQ(0u, Side(0).history->WordAt(5));
    for (int age = 0; age < 5; ++age) EXPECT_EQ(kBackwardWord, Side(0).history->WordAt(age)) << age;
    lua_State* G = game.State()->MainState();
    lua_rawgeti(G, LUA_REGISTRYINDEX, game.EnvironmentRef());
    lua_getfield(G, -1, "seen");
    EXPECT_EQ(2.0, lua_tonumber(G, -1));
    lua_pop(G, 2);
    Side(0).SetOperator(nullptr, false);
    Side(0).ResetRoundState();
    EXPECT_FALSE(Side(0).ComputerAI());
}

}  // namespace
}  // namespace ai_test
