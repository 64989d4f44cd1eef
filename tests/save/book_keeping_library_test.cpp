// The script library "BookKeeping" as the scripts call it, on the process-wide record and an
// injected clock: one table of what the readers answer after what the scripts and the credit line
// fed, covering the text formats, the defaults, the log figures and the arguments outside the
// record's shapes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "save/book_keeping.h"
#include "save/save_libraries.h"
#include "script_fixture.h"

namespace book_keeping_library_test {
namespace {

using application::BookKeeping;

// Time in microseconds, shared by the whole file: Lua's Advance moves it on, the record reads it
// through FakeNow, and Clear puts it back to its starting point.
int64_t g_now = 0;
int64_t FakeNow() { return g_now; }

// Lua: Advance(seconds) moves the injected clock on.
int Advance(lua_State* L) {
    // Scripts pass seconds, fractions allowed, and the clock counts microseconds: Advance(3725.4)
    // adds about 3,725,400,000. An argument that is not a number raises a Lua error here, so the
    // clock stays where it was.
    g_now += static_cast<int64_t>(luaL_checknumber(L, 1) * 1e6);
    return 0;
}

// Each row: what the credit line feeds, what the scripts run, then the reader and its answer.
struct Case {
    // A bare pointer, so a row built from a std::string needs that string to outlive the table and
    // stay unchanged.
    const char* feed;  // Lua code run before the reader
    const char* read;  // a call of the library without the table name
    const char* answer;
    // Rows that feed no coins or fighter uses leave this out. The default does nothing rather than
    // being empty, because the loop calls it for every row and calling an empty std::function
    // throws.
    std::function<void(BookKeeping&)> creditLine = [](BookKeeping&) {};
};

// Runs Lua text against the process-wide record. Since that record outlives a single test, it is
// cleared between rows and again at the end.
class BookKeepingLibraryTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        BookKeeping::InstallClock(&FakeNow);
        state_->RegisterLibrary("BookKeeping", application::kBookKeepingLibraryEntries);
        // A global beside the library's table, so feeds call it without the "BookKeeping." prefix.
        lua_register(L, "Advance", Advance);
        lua_settop(L, 0);
    }
    void TearDown() override {
        // Clears while the fake clock is still installed, so that no timer or count from the last
        // row is left for another test in the same process.
        Clear();
        BookKeeping::InstallClock(nullptr);
        ScriptTest::TearDown();
    }
    // The record fresh: statistics, log and the players' records.
    static void Clear() {
        BookKeeping& books = BookKeeping::Instance();
        // Clearing a timer drops a running start without counting it; a row that left one running
        // could otherwise add to a later row's figures.
        for (int timer = 0; timer < application::BookKeepingRecord::kTimerCount; ++timer) books.ClearTimer(timer);
        for (int player = 0; player < BookKeeping::kPlayers; ++player) books.ResetPlayerLog(player);
        books.ResetStatistics();
        books.ResetLog();
        // 1000 seconds rather than 0, because a start time of 0 marks a timer that is not running.
        g_now = 1'000'000'000;
    }

    // The answer of "BookKeeping." + call as text (numbers as "%.10g"), or its error.
    std::string Answer(const std::string& call) {
        // The "return" turns the call into a chunk that hands its value back; the call below asks
        // for exactly one result, so a reader that returned nothing would show up as nil.
        const std::string code = "return BookKeeping." + call;
        std::string answer;
        // If the text does not compile, the call is skipped. Either failure leaves its message on
        // top of the stack, where the next line picks it up.
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            answer = std::string("error: ") + lua_tostring(L, -1);
        } else if (lua_type(L, -1) == LUA_TNUMBER) {
            // Asks for the actual type, not lua_isnumber: that one also accepts text that converts
            // to a number, so "1\n" would come out as "1" and the line end under test would be
            // lost.
            char text[32];
            std::snprintf(text, sizeof text, "%.10g", static_cast<double>(lua_tonumber(L, -1)));
            answer = text;
        } else {
            // Text is taken as it is, and a value of another type is answered by its type name,
            // such as "nil".
            answer = lua_isstring(L, -1) ? lua_tostring(L, -1) : luaL_typename(L, -1);
        }
        // Empties the stack only after the text has been copied into answer, since Lua may free a
        // string that is no longer on it.
        lua_settop(L, 0);
        return answer;
    }
};

// One play of player 0 of the seconds, with a fight of the seconds in it when asked.
std::string Play(int seconds, bool fight) {
    const std::string s = std::to_string(seconds);
    if (!fight) {
        return "BookKeeping.StartLogTime(0, 'playTime') Advance(" + s + ") BookKeeping.EndLogTime(0, 'playTime') ";
    }
    // The play starts first because starting play time clears the player's running log items, and
    // it ends last because its end writes the log entry, which must already hold the fight. The
    // trailing space lets plays be joined into one chunk.
    return "BookKeeping.StartLogTime(0, 'playTime') BookKeeping.StartLogTime(0, 'fightTime') Advance(" + s +
           ") BookKeeping.EndLogTime(0, 'fightTime') BookKeeping.EndLogTime(0, 'playTime') ";
}

TEST_F(BookKeepingLibraryTest, ReadersAnswerTheFormattedFiguresOfWhatWasFed) {
    const std::string operating307 = "BookKeeping.StartTime('operating') Advance(307) BookKeeping.EndTime('operating')";
    // 3725.4 seconds is 1 hour, 2 minutes and 5 seconds, with the fraction dropped: "01:02:05".
    const std::string operatingLong =
        "BookKeeping.StartTime('operating') Advance(3725.4) BookKeeping.EndTime('operating')";
    // 360000 / 3600 = 100 hours: the hours neither wrap at a day nor stop at two digits.
    const std::string operating100h =
        "BookKeeping.StartTime('operating') Advance(360000) BookKeeping.EndTime('operating')";
    // Plays of 30 and 90 seconds give different figures for GetLogTime's second argument: 1 is the
    // longest (90), 0 or none the average (60), 2 the shortest (30).
    const std::string twoPlays = Play(30, false) + Play(90, false);
    const std::string twoPlaysDeleted = twoPlays + "BookKeeping.DeleteLog()";
    // The first play has no fight and must not count as one of zero length: the fights average (30
    // + 90) / 2 = 60 seconds, where counting it would give 40, and a shortest of 0.
    const std::string fightsAfterAPlayWithout = Play(50, false) + Play(30, true) + Play(90, true);
    // Two plays, 30 + 90 = 120 seconds, average 60. Operating runs through the second play and the
    // idle time, 90 + 270 = 360 seconds, which is more than the plays, so the time against humans
    // stops at zero instead of going negative.
    const std::string playTimers =
        "BookKeeping.StartTime('play1P') Advance(30) BookKeeping.EndTime('play1P') "
        "BookKeeping.StartTime('play2P') BookKeeping.StartTime('operating') Advance(90) "
        "BookKeeping.EndTime('play2P') BookKeeping.StartTime('idle') Advance(270) BookKeeping.EndTime('idle') "
        "BookKeeping.EndTime('operating')";
    // Answers are compared to the character, uneven spaces and line ends included. Offset 28 comes
    // round to the same record as offset 0, while offset -28 and ring 2 lie outside and read as 0.
    // Left-out arguments have defaults too: SetEndRound() counts as SetEndRound(1, 1), which makes
    // the first CPU figure 2.
    const std::vector<Case> cases = {
        // fresh
        {"", "GetPlayCount1P(0, 0)", "0\n"},
        {"", "GetCoinIn(0, 0, 3)", "0\n"},
        {"", "GetOperatingTime(0, 0)", "00:00:00\n"},
        {"", "GetAveragePlayTime(0, 0)", "00:00:00\n"},
        {"", "GetActiveRates(0, 0)", "0%"},
        {"", "GetHumanEndRound(0, 0)", "0,  0,  0\n"},
        {"", "GetLogTime('playTime', 0)", "00:00:00\n"},
        {"", "GetDateYYMMDD()", "XX/XX/XX"},
        // offsets, rings and defaults
        {"BookKeeping.SetContinue(0)", "GetContinue1P(0, 0)", "1\n"},
        {"BookKeeping.SetContinue(0)", "GetContinue1P(1, 0)", "1\n"},
        {"BookKeeping.SetContinue(0)", "GetContinue1P(0, 1)", "0\n"},
        {"BookKeeping.SetContinue(0)", "GetContinue1P()", "0\n"},
        {"BookKeeping.SetContinue(0)", "GetContinue1P(0, 28)", "1\n"},
        {"BookKeeping.SetContinue(0)", "GetContinue1P(0, -28)", "0\n"},
        {"BookKeeping.SetContinue(0)", "GetContinue1P(2, 0)", "0\n"},
        {"BookKeeping.SetContinue()", "GetContinue2P(0, 0)", "1\n"},
        {"BookKeeping.SetService(3) BookKeeping.SetService()", "GetService(0, 0)", "4\n"},
        // coins from the credit line
        {"", "GetCoinIn(0, 0, 2)", "2\n", [](BookKeeping& books) { books.AddCoins(1, 0, 1), books.AddCoins(1, 0, 1); }},
        {"", "GetCoinIn(0, 0, 3)", "0\n", [](BookKeeping& books) { books.AddCoins(1, 0, 2); }},
        // durations
        {operating307.c_str(), "GetOperatingTime(0, 0)", "00:05:07\n"},
        {operatingLong.c_str(), "GetOperatingTime(0, 0)", "01:02:05\n"},
        {operating100h.c_str(), "GetOperatingTime(0, 0)", "100:00:00\n"},
        {playTimers.c_str(), "GetPlayTime(0, 0)", "00:02:00\n"},
        {playTimers.c_str(), "GetAveragePlayTime(0, 0)", "00:01:00\n"},
        {playTimers.c_str(), "GetVsHumanTime(0, 0)", "00:00:00\n"},  // operating outlasts the plays
        {playTimers.c_str(), "GetActiveRates(0, 0)", "57%"},         // 360 of 360 + 270
        {"BookKeeping.StartTime('vsCpu') Advance(20) BookKeeping.EndTime('vsCpu') BookKeeping.StartTime('vsCpu') "
         "Advance(40) BookKeeping.EndTime('vsCpu')",
         "GetCpuBattleTime(0, 0)", "00:00:30\n"},
        {"BookKeeping.StartTime('play1P') Advance(100) BookKeeping.EndTime('play1P') "
         "BookKeeping.StartTime('operating') "
         "Advance(40) BookKeeping.EndTime('operating')",
         "GetVsHumanTime(0, 0)", "00:01:00\n"},
        // counters and round ends
        {"BookKeeping.SetTimeUp(0) BookKeeping.SetTimeUp()", "GetHumanTimeUp(0, 0)", "1\n"},
        {"BookKeeping.SetEndRound(0, 3) BookKeeping.SetEndRound(0, 5) BookKeeping.SetEndRound(0, 5)",
         "GetHumanEndRound(0, 0)", "1,  0,  2\n"},
        {"BookKeeping.SetEndRound(1, 1) BookKeeping.SetEndRound(1, 2) BookKeeping.SetEndRound(1, 2) "
         "BookKeeping.SetEndRound() BookKeeping.SetEndRound(1, 4)",
         "GetCpuEndRound(0, 0)", "2,  2, 0,  1,  0\n"},
        {"", "GetUsedAvatarAndColor(3, 2)", "2",
         [](BookKeeping& books) { books.CountFighterUse(3, 2), books.CountFighterUse(3, 2); }},
        // the play log
        {twoPlays.c_str(), "GetLogTime('playTime', 1)", "00:01:30\n"},
        {twoPlays.c_str(), "GetLogTime('playTime', 0)", "00:01:00\n"},
        {twoPlays.c_str(), "GetLogTime('playTime', 2)", "00:00:30\n"},
        {twoPlays.c_str(), "GetLogTime('playTime')", "00:01:00\n"},
        {fightsAfterAPlayWithout.c_str(), "GetLogTime('fightTime', 1)", "00:01:30\n"},
        {fightsAfterAPlayWithout.c_str(), "GetLogTime('fightTime', 0)", "00:01:00\n"},
        {fightsAfterAPlayWithout.c_str(), "GetLogTime('fightTime', 2)", "00:00:30\n"},
        // resets
        {"BookKeeping.SetContinue(0) BookKeeping.Delete()", "GetContinue1P(0, 0)", "0\n"},
        {twoPlaysDeleted.c_str(), "GetLogTime('playTime', 1)", "00:00:00\n"},
        // names and arguments outside the tables and shapes
        {"BookKeeping.StartTime('nope') BookKeeping.StartTime() Advance(5) BookKeeping.EndTime('nope')",
         "GetOperatingTime(0, 0)", "00:00:00\n"},
        {"BookKeeping.StartLogTime(0, 'nope') BookKeeping.StartLogTime(2, 'playTime') Advance(5) "
         "BookKeeping.EndLogTime(2, 'playTime')",
         "GetLogTime('playTime', 1)", "00:00:00\n"},
        {"", "GetLogTime('nope', 1)", ""},
        {"BookKeeping.SetTimeUp(2) BookKeeping.SetTimeUp(-1)", "GetCpuTimeUp(0, 0)", "0\n"},
        {"BookKeeping.SetEndRound(0, 6) BookKeeping.SetEndRound(2, 1) BookKeeping.SetEndRound(0, 0)",
         "GetCpuEndRound(0, 0)", "0,  0, 0,  0,  0\n"},
        {"BookKeeping.SetContinue(2) BookKeeping.SetContinue(-1)", "GetContinue1P(0, 0)", "0\n"},
        {"", "GetUsedAvatarAndColor(40, 0)", "0"},
        {"", "GetPlayCount1P('x')", "error: "},
    };
    for (const Case& c : cases) {
        // Counts add up in the shared record, so without this a row would see the figures of those
        // before it.
        Clear();
        c.creditLine(BookKeeping::Instance());
        // A feed that fails ends the whole table, since its reader would have nothing valid to
        // check, whereas a wrong answer below lets the remaining rows run. The message is read
        // from the stack only on failure.
        ASSERT_EQ(0, luaL_dostring(L, c.feed)) << c.feed << ": " << lua_tostring(L, -1);
        const std::string answer = Answer(c.read);
        if (std::string(c.answer) == "error: ") {
            // Only the prefix is compared, so the row does not depend on the wording of Lua's
            // message; rfind from position 0 matches at the very start or not at all.
            EXPECT_EQ(0u, answer.rfind("error: ", 0)) << c.read;
        } else {
            EXPECT_EQ(c.answer, answer) << c.feed << " | " << c.read;
        }
    }
}

}  // namespace
}  // namespace book_keeping_library_test
