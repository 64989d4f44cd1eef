// The arcade bookkeeping record on an injected clock: its timers, its play log and the player's log
// record, the game states' timer moves through the battle profile, and arguments outside the
// counters, which change nothing.
#include "save/book_keeping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "battle/match/battle_profile.h"
#include "game/game_state_book_keeping.h"

namespace book_keeping_test {
namespace {

using application::BattleProfile;
using application::BookKeeping;
using application::BookKeepingRecord;

constexpr int64_t kSecond = 1'000'000;
constexpr int kTimers = BookKeepingRecord::kTimerCount;

// The injected clock; it starts away from 0, which marks a timer that is not running.
int64_t g_now = 0;
int64_t FakeNow() { return g_now; }

// The record with its timers stopped uncounted, its player records and log cleared, on the fake clock.
class BookKeepingTest : public testing::Test {
protected:
    void SetUp() override {
        g_now = 1000 * kSecond;
        BookKeeping::InstallClock(&FakeNow);
        Clear();
    }
    void TearDown() override {
        Clear();
        BookKeeping::InstallClock(nullptr);
    }
    void Clear() {
        for (int timer = 0; timer < kTimers; ++timer) books.ClearTimer(timer);
        for (int player = 0; player < BookKeeping::kPlayers; ++player) {
            books.StartLogTimer(player, BookKeeping::kFromIntrudeItem);  // a zero duration drops the kept one
            books.StopLogTimer(player, BookKeeping::kFromIntrudeItem);
            books.ResetPlayerLog(player);
        }
        books.ResetStatistics();
        books.ResetLog();
    }
    static void Advance(int64_t seconds) { g_now += seconds * kSecond; }
    const BookKeepingRecord& Current(int ring = 0) const { return *books.RecordAt(ring, 0); }

    BookKeeping& books = BookKeeping::Instance();
};

TEST_F(BookKeepingTest, ATimerCountsOnceInBothRingsAndAClearedOneNotAtAll) {
    books.StopTimer(3);  // never started
    books.StartTimer(2);
    Advance(5);
    books.StopTimer(2);
    Advance(5);
    books.StopTimer(2);  // stopped twice
    books.StartTimer(11);
    books.ClearTimer(11);
    Advance(5);
    books.StopTimer(11);
    for (int ring = 0; ring < BookKeeping::kRingCount; ++ring) {
        EXPECT_EQ(1, Current(ring).timers[2].count) << "ring " << ring;
        EXPECT_EQ(uint64_t{5 * kSecond}, Current(ring).timers[2].totalMicroseconds) << "ring " << ring;
        EXPECT_EQ(0, Current(ring).timers[3].count) << "ring " << ring;
        EXPECT_EQ(0, Current(ring).timers[11].count) << "ring " << ring;
    }
}

TEST_F(BookKeepingTest, TheThousandAndFirstPlayOverwritesTheFirstLogEntry) {
    for (int play = 1; play <= BookKeeping::kLogSize + 1; ++play) {
        books.StartLogTimer(0, BookKeeping::kPlayTimeItem);
        Advance(play);
        books.StopLogTimer(0, BookKeeping::kPlayTimeItem);
    }
    EXPECT_EQ(uint32_t{1001}, books.Log()[0].seconds[0]);
    EXPECT_EQ(uint32_t{2}, books.Log()[1].seconds[0]);
    EXPECT_EQ(uint32_t{1000}, books.Log()[999].seconds[0]);
    EXPECT_EQ(1, books.LogWriteIndex());
}

TEST_F(BookKeepingTest, StartingPlayTimeClearsThePlayersRecordButItsFromIntrudeDuration) {
    const int fightTime = BookKeeping::FindLogItem("fightTime");
    const int charaSele = BookKeeping::FindLogItem("charaSele");
    const int intrudeHuman = BookKeeping::FindLogItem("intrudePossibleHuman");
    books.StartLogTimer(1, BookKeeping::kFromIntrudeItem);
    Advance(7);
    books.StopLogTimer(1, BookKeeping::kFromIntrudeItem);
    books.StartLogTimer(1, charaSele);
    books.StartLogTimer(1, fightTime);
    Advance(3);
    books.StopLogTimer(1, charaSele);
    books.StopLogTimer(1, fightTime);
    books.StartLogTimer(1, intrudeHuman);  // running when the play starts: its start goes too

    books.StartLogTimer(1, BookKeeping::kPlayTimeItem);
    Advance(10);
    books.StopLogTimer(1, intrudeHuman);
    books.StopLogTimer(1, BookKeeping::kPlayTimeItem);

    const application::BookKeepingLogEntry& entry = books.Log()[0];
    EXPECT_EQ((std::array<uint32_t, 5>{10, 0, 0, 0, 7}), entry.seconds);
    EXPECT_EQ(uint32_t{0}, entry.statistics[0].count);
    EXPECT_EQ(uint32_t{0}, entry.statistics[0].totalSeconds);
}

// A statistic item's count, total, largest and smallest over the stops of one play.
TEST_F(BookKeepingTest, AStatisticLogItemKeepsCountTotalAndExtremes) {
    const int roundEnd = BookKeeping::FindLogItem("roundEnd");
    books.StartLogTimer(0, BookKeeping::kPlayTimeItem);
    for (int seconds : {4, 2, 9}) {
        books.StartLogTimer(0, roundEnd);
        Advance(seconds);
        books.StopLogTimer(0, roundEnd);
    }
    books.StopLogTimer(0, BookKeeping::kPlayTimeItem);
    const application::BookKeepingLogStatistic& statistic = books.Log()[0].statistics[3];
    EXPECT_EQ(uint32_t{3}, statistic.count);
    EXPECT_EQ(uint32_t{15}, statistic.totalSeconds);
    EXPECT_EQ(uint32_t{9}, statistic.largest);
    EXPECT_EQ(uint32_t{2}, statistic.smallest);
}

// Each row: both sides' states before, the timers running for ten seconds before (and whether
// side 0's play is in its log), side 0's move, then the timers the move stopped and counted, the
// timers running after it and the log entries it wrote.
struct Move {
    const char* name;
    int32_t side0;
    int32_t side1;
    std::set<int> runningBefore;
    bool side0Logging;
    int32_t to;
    std::set<int> counted;
    std::set<int> runningAfter;
    int logEntries;
};

TEST_F(BookKeepingTest, GameStateMovesStartStopAndClearTheTimersAndThePlayLog) {
    constexpr int32_t R = BattleProfile::kReady, P = BattleProfile::kPlaying, C = BattleProfile::kContinue;
    const std::vector<Move> moves = {
        {"ready -> playing alone", R, R, {}, false, P, {}, {0, 2}, 0},
        {"ready -> playing beside a player", R, P, {1, 2}, false, P, {}, {0, 1, 2}, 0},
        {"continue -> playing", C, R, {0, 2, 11, 13}, true, P, {0}, {0, 2}, 1},
        {"playing -> ready, the other side playing", P, P, {0, 1, 2, 11, 13}, true, R, {0, 11, 13}, {1, 2}, 1},
        {"playing -> ready alone", P, R, {0, 2, 11}, true, R, {0, 2, 11}, {}, 1},
    };
    application::GameStateBookKeeping gameStates;
    BattleProfile::InstallBookKeeping(&gameStates);
    BattleProfile& profile = BattleProfile::Instance();
    for (const Move& move : moves) {
        Clear();
        profile.Side(0) = profile.Side(1) = {};
        profile.Side(0).gameState = move.side0;
        profile.Side(1).gameState = move.side1;
        for (int timer : move.runningBefore) books.StartTimer(timer);
        if (move.side0Logging) books.StartLogTimer(0, BookKeeping::kPlayTimeItem);
        Advance(10);

        profile.SetGameState(0, move.to);
        std::set<int> counted;
        for (int timer = 0; timer < kTimers; ++timer) {
            if (Current().timers[static_cast<size_t>(timer)].count != 0) counted.insert(timer);
        }
        EXPECT_EQ(move.counted, counted) << move.name;
        EXPECT_EQ(move.logEntries, books.LogWriteIndex()) << move.name;

        std::vector<int32_t> countsAfterMove;
        for (const auto& total : Current().timers) countsAfterMove.push_back(total.count);
        Advance(10);
        std::set<int> running;
        for (int timer = 0; timer < kTimers; ++timer) {
            books.StopTimer(timer);
            if (Current().timers[static_cast<size_t>(timer)].count != countsAfterMove[static_cast<size_t>(timer)]) {
                running.insert(timer);
            }
        }
        EXPECT_EQ(move.runningAfter, running) << move.name;
        if (move.to == P) {  // the side's new play is logging from the move on
            books.StopLogTimer(0, BookKeeping::kPlayTimeItem);
            EXPECT_EQ(uint32_t{10}, books.Log()[static_cast<size_t>(move.logEntries)].seconds[0]) << move.name;
        }
    }
    BattleProfile::InstallBookKeeping(nullptr);
    profile.Side(0) = profile.Side(1) = {};
}

// Every counter an update outside the shapes could reach.
auto Counters(const BookKeepingRecord& record) {
    return std::tuple(record.coins, record.playStarts, record.continues, record.services, record.fighterUse,
                      record.timeUps, record.roundEnds);
}

TEST_F(BookKeepingTest, ArgumentsOutsideTheCountersChangeNothing) {
    books.CountFighterUse(37, 9);  // the last counter of the roster, for a record that is not all zero
    const auto before = Counters(Current());
    const std::vector<std::pair<const char*, std::function<void()>>> updates = {
        {"colour 12", [&] { books.CountFighterUse(3, 12); }},
        {"fighter 37, colour 12", [&] { books.CountFighterUse(37, 12); }},
        {"fighter 40", [&] { books.CountFighterUse(40, 0); }},
        {"fighter -1", [&] { books.CountFighterUse(-1, 5); }},
        {"coin slot 2", [&] { books.AddCoins(2, 0, 1); }},
        {"play start of side 2", [&] { books.CountEvent(2); }},
        {"continue of side -1", [&] { books.CountContinue(-1); }},
        {"time-up of kind 2", [&] { books.CountTimeUp(2); }},
        {"round end of round 6", [&] { books.CountRoundEnd(0, 6); }},
        {"round end of round 0", [&] { books.CountRoundEnd(1, 0); }},
        {"round end of kind 2", [&] { books.CountRoundEnd(2, 1); }},
    };
    for (const auto& [name, update] : updates) {
        update();
        EXPECT_TRUE(before == Counters(Current())) << name;
        EXPECT_TRUE(before == Counters(Current(1))) << name;
    }
}

TEST_F(BookKeepingTest, RecordsAreAddressedModuloTheRingAndNotAtAllOutsideIt) {
    EXPECT_EQ(books.RecordAt(0, 0), books.RecordAt(0, 28));
    EXPECT_EQ(books.RecordAt(1, 1), books.RecordAt(1, 13));
    EXPECT_NE(books.RecordAt(0, 0), books.RecordAt(0, 1));
    EXPECT_EQ(nullptr, books.RecordAt(0, -28));
    EXPECT_EQ(nullptr, books.RecordAt(2, 0));
    EXPECT_EQ(nullptr, books.RecordAt(-1, 0));
}

}  // namespace
}  // namespace book_keeping_test
