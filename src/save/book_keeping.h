// The arcade bookkeeping record, kept in memory from start-up to exit: coins, service credits,
// play starts, continues, the fighters and colours the players pick, time-ups, round ends,
// sixteen named duration timers and a play log of 1,000 entries with per-play durations. The
// credit line, the battle profile's game states and the "BookKeeping" script library feed it.
// Every update goes to the current record of both statistic rings. Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>


namespace application {

// A statistic timer's sum: its total duration and how often it stopped.
struct BookKeepingTimerTotal {
    uint64_t totalMicroseconds = 0;
    int32_t count = 0;
};

// One statistic record of a ring.
struct BookKeepingRecord {
    static constexpr int kCoinSlots = 2;
    static constexpr int kCoinKinds = 2;
    static constexpr int kSides = 2;
    static constexpr int kFighters = 38;
    static constexpr int kColours = 10;
    static constexpr int kOpponentKinds = 2;  // 0 human, 1 computer
    static constexpr int kRounds = 5;
    static constexpr int kTimerCount = 16;

    std::array<std::array<int32_t, kCoinKinds>, kCoinSlots> coins{};
    std::array<int32_t, kSides> playStarts{};
    std::array<int32_t, kSides> continues{};
    int32_t services = 0;
    std::array<int32_t, kFighters * kColours> fighterUse{};  // 10 x fighter + colour
    std::array<int32_t, kOpponentKinds> timeUps{};
    std::array<int32_t, kOpponentKinds * kRounds> roundEnds{};  // 5 x kind + round - 1
    std::array<BookKeepingTimerTotal, kTimerCount> timers{};
};

// A log item kept as a statistic: how often it stopped, its total and its extremes, in seconds.
struct BookKeepingLogStatistic {
    uint32_t count = 0;
    uint32_t totalSeconds = 0;
    uint32_t largest = 0;
    uint32_t smallest = 0;
};

// One play in the play log: the durations of log items 0..4 in whole seconds and the statistics
// of log items 5..8.
struct BookKeepingLogEntry {
    static constexpr int kDurationItems = 5;
    static constexpr int kStatisticItems = 4;
    std::array<uint32_t, kDurationItems> seconds{};
    std::array<BookKeepingLogStatistic, kStatisticItems> statistics{};
};

class BookKeeping {
public:
    static constexpr int kRingCount = 2;
    static constexpr std::array<int, kRingCount> kRingSizes = {28, 12};
    static constexpr int kLogSize = 1000;
    static constexpr int kPlayers = 2;
    static constexpr int kLogItemCount = BookKeepingLogEntry::kDurationItems + BookKeepingLogEntry::kStatisticItems;
    // The answer of the name look-ups for a name outside their tables.
    static constexpr int kNoIndex = -1;
    // The timers the game states move, and the log item that spans a play.
    static constexpr int kOperatingTimer = 2;
    static constexpr int kPlayTimeItem = 0;
    static constexpr int kFromIntrudeItem = 4;
    // A side's challenger timers: the human's and the computer's, side 0's first.
    static constexpr int kChallengerHumanTimer = 11;
    static constexpr int kChallengerCpuTimer = 13;

    // The clock: monotonic microseconds.
    using Clock = int64_t (*)();

    static BookKeeping& Instance();
    // The clock the timers read; null restores the monotonic clock.
    static void InstallClock(Clock clock);

    // The timer and log item with the name as the scripts give it, or kNoIndex.
    static int FindTimer(std::string_view name);
    static int FindLogItem(std::string_view name);

    // Counters. Arguments outside their shapes change nothing; a fighter or colour outside the
    // counted ones is logged.
    void AddCoins(int slot, int kind, int count);
    void AddService(int count);
    void CountEvent(int side);
    void CountContinue(int side);
    void CountFighterUse(int fighter, int colour);
    void CountTimeUp(int kind);
    void CountRoundEnd(int kind, int round);

    // Statistic timers 0..15: a stop without a start does nothing; a clear drops the start uncounted.
    void StartTimer(int timer);
    void StopTimer(int timer);
    void ClearTimer(int timer);
    // The log items 0..8 of player 0 or 1. Starting "playTime" resets the player's log record;
    // stopping it puts the player's entry into the play log.
    void StartLogTimer(int player, int item);
    void StopLogTimer(int player, int item);
    // Clears the player's log starts and entry under construction, except its item-4 duration.
    void ResetPlayerLog(int player);

    // Every record of both rings to 0 (timer starts, log and player records stay).
    void ResetStatistics();
    // The play log and its write index to 0 (the player records stay).
    void ResetLog();

    // The record at (ring position + offset) modulo the ring size; null for a ring other than 0
    // and 1 or a negative offset.
    const BookKeepingRecord* RecordAt(int ring, int offset) const;
    // The fighter use of the fighter and colour summed over ring 0; 0 outside the counters.
    int64_t FighterUseTotal(int fighter, int colour) const;
    std::span<const BookKeepingLogEntry> Log() const { return log_; }
    int LogWriteIndex() const { return logWriteIndex_; }

private:
    BookKeeping() = default;
    struct PlayerLog {
        std::array<uint64_t, kLogItemCount> starts{};
        BookKeepingLogEntry entry;
    };
    // Applies the change to the current record of both rings.
    template <typename Change>
    void ChangeRecords(Change change);
    std::span<BookKeepingRecord> Ring(int ring);
    uint64_t Now() const;

    std::array<BookKeepingRecord, kRingSizes[0]> ring0_{};
    std::array<BookKeepingRecord, kRingSizes[1]> ring1_{};
    std::array<int32_t, kRingCount> positions_{};
    std::array<uint64_t, BookKeepingRecord::kTimerCount> timerStarts_{};
    std::array<BookKeepingLogEntry, kLogSize> log_{};
    int32_t logWriteIndex_ = 0;
    std::array<PlayerLog, kPlayers> players_{};
};

}  // namespace application
