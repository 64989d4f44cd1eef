// The arcade bookkeeping record: its counters, timers and play log.
#include "save/book_keeping.h"

#include <algorithm>
#include <string>

#include "base/debug_log.h"
#include "base/monotonic_clock.h"

namespace application {
namespace {

// Adds up play statistics in memory. Each counter or statistic timer change goes through
// ChangeRecords, which makes it in the current record of both rings. A timer is only a start
// stamp, with 0 for not running; its stop turns the stamp into a duration and zeroes it. Log items
// gather in a separate entry for each player, which is copied into the circular log when
// "playTime" stops, so the other items have to be stopped before it to be logged.
constinit BookKeeping::Clock installedClock = nullptr;

// The timers by index, as the scripts name them.
// clang-format off
constexpr std::array<std::string_view, BookKeepingRecord::kTimerCount> kTimerNames = {
    "play1P", "play2P", "operating", "idle", "vsHuman", "vsCpu", "charaSele", "orderSele",
    "battleOpeningHuman", "battleOpeningCpu", "roundEnd", "intrudePossible1PHuman", "intrudePossible2PHuman",
    "intrudePossible1PCpu", "intrudePossible2PCpu", "fromIntrudeToBeginBattle"};
// clang-format on

// The log items by index: 0..4 kept as durations, 5..8 as statistics.
// clang-format off
constexpr std::array<std::string_view, BookKeeping::kLogItemCount> kLogItemNames = {
    "playTime", "charaSele", "intrudePossibleHuman", "intrudePossibleCpu", "fromIntrudeToBeginBattle",
    "fightTime", "orderSele", "battleOpeningCpu", "roundEnd"};
// clang-format on

constexpr uint64_t kMicrosecondsPerSecond = 1'000'000;

// The value plus the amount, wrapping as the 32-bit counters do.
int32_t Added(int32_t value, int64_t amount) {
    // Unsigned arithmetic keeps an overflow defined. A negative amount subtracts: 5 and -2 give 5
    // + 4294967294, which wraps to 3.
    return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(amount));
}

bool InRange(int value, int count) { return value >= 0 && value < count; }

// The index of the name in the table, or kNoIndex.
template <size_t N>
int IndexOf(const std::array<std::string_view, N>& names, std::string_view name) {
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? BookKeeping::kNoIndex : static_cast<int>(found - names.begin());
}

// Whole seconds of the elapsed microseconds, truncated.
uint32_t WholeSeconds(uint64_t microseconds) { return static_cast<uint32_t>(microseconds / kMicrosecondsPerSecond); }

}  // namespace

BookKeeping& BookKeeping::Instance() {
    static BookKeeping instance;
    return instance;
}

// Install a clock while no timer runs: a stop subtracts a start stamp taken from the earlier
// clock.
void BookKeeping::InstallClock(Clock clock) { installedClock = clock; }

int BookKeeping::FindTimer(std::string_view name) { return IndexOf(kTimerNames, name); }

// The two tables number the same name differently: "charaSele" is log item 1 but timer 6, so an
// index from one look-up must not be used with the other.
int BookKeeping::FindLogItem(std::string_view name) { return IndexOf(kLogItemNames, name); }

uint64_t BookKeeping::Now() const {
    return static_cast<uint64_t>(installedClock ? installedClock() : vorlin::MonotonicMicroseconds());
}

std::span<BookKeepingRecord> BookKeeping::Ring(int ring) {
    if (ring == 0) return ring0_;
    return ring1_;
}

template <typename Change>
void BookKeeping::ChangeRecords(Change change) {
    // The change runs once per ring, so anything that must be equal in both, such as an elapsed
    // time, is worked out before the call.
    for (int ring = 0; ring < kRingCount; ++ring) change(Ring(ring)[static_cast<size_t>(positions_[ring])]);
}

void BookKeeping::AddCoins(int slot, int kind, int count) {
    if (!InRange(slot, BookKeepingRecord::kCoinSlots)) return;
    ChangeRecords([&](BookKeepingRecord& record) {
        // Only the lowest bit of the kind counts, so kind 3 lands in counter 1, while a slot out
        // of range is dropped above.
        int32_t& coins = record.coins[static_cast<size_t>(slot)][static_cast<size_t>(kind & 1)];
        coins = Added(coins, count);
    });
}

void BookKeeping::AddService(int count) {
    ChangeRecords([&](BookKeepingRecord& record) { record.services = Added(record.services, count); });
}

void BookKeeping::CountEvent(int side) {
    if (!InRange(side, BookKeepingRecord::kSides)) return;
    ChangeRecords([&](BookKeepingRecord& record) {
        int32_t& starts = record.playStarts[static_cast<size_t>(side)];
        starts = Added(starts, 1);
    });
}

void BookKeeping::CountContinue(int side) {
    if (!InRange(side, BookKeepingRecord::kSides)) return;
    ChangeRecords([&](BookKeepingRecord& record) {
        int32_t& continues = record.continues[static_cast<size_t>(side)];
        continues = Added(continues, 1);
    });
}

// Colours past the standard ten and fighters past the roster have no counter: they are logged.
void BookKeeping::CountFighterUse(int fighter, int colour) {
    // Both bounds matter because the counters lie in one flat array: fighter 0 in colour 10 would
    // hit index 10, which is fighter 1 in colour 0.
    if (!InRange(fighter, BookKeepingRecord::kFighters) || !InRange(colour, BookKeepingRecord::kColours)) {
        vorlin::DebugLog(vorlin::kLogGeneral) << "BookKeeping: the use of fighter " << std::to_string(fighter)
                                              << " in colour " << std::to_string(colour) << " is not counted\n";
        return;
    }
    const auto counter = static_cast<size_t>(BookKeepingRecord::kColours * fighter + colour);
    ChangeRecords(
        [&](BookKeepingRecord& record) { record.fighterUse[counter] = Added(record.fighterUse[counter], 1); });
}

void BookKeeping::CountTimeUp(int kind) {
    if (!InRange(kind, BookKeepingRecord::kOpponentKinds)) return;
    ChangeRecords([&](BookKeepingRecord& record) {
        int32_t& timeUps = record.timeUps[static_cast<size_t>(kind)];
        timeUps = Added(timeUps, 1);
    });
}

void BookKeeping::CountRoundEnd(int kind, int round) {
    if (!InRange(kind, BookKeepingRecord::kOpponentKinds) || !InRange(round - 1, BookKeepingRecord::kRounds)) return;
    // Rounds count from 1: kind 1, round 3 gives 5 * 1 + 3 - 1 = 7.
    const auto counter = static_cast<size_t>(BookKeepingRecord::kRounds * kind + round - 1);
    ChangeRecords([&](BookKeepingRecord& record) { record.roundEnds[counter] = Added(record.roundEnds[counter], 1); });
}

void BookKeeping::StartTimer(int timer) {
    // Starting a running timer again overwrites its stamp, and the time up to then is not counted.
    if (InRange(timer, BookKeepingRecord::kTimerCount)) timerStarts_[static_cast<size_t>(timer)] = Now();
}

void BookKeeping::StopTimer(int timer) {
    if (!InRange(timer, BookKeepingRecord::kTimerCount)) return;
    uint64_t& start = timerStarts_[static_cast<size_t>(timer)];
    if (start == 0) return;
    const uint64_t elapsed = Now() - start;
    start = 0;
    ChangeRecords([&](BookKeepingRecord& record) {
        BookKeepingTimerTotal& total = record.timers[static_cast<size_t>(timer)];
        // The sum stays in microseconds so that short spans are not lost to rounding; the script
        // readers divide later.
        total.totalMicroseconds += elapsed;
        total.count = Added(total.count, 1);
    });
}

void BookKeeping::ClearTimer(int timer) {
    if (InRange(timer, BookKeepingRecord::kTimerCount)) timerStarts_[static_cast<size_t>(timer)] = 0;
}

void BookKeeping::StartLogTimer(int player, int item) {
    if (!InRange(player, kPlayers) || !InRange(item, kLogItemCount)) return;
    // The reset must come before the stamp, as it wipes all of the player's starts. Items started
    // before "playTime" lose theirs too.
    if (item == kPlayTimeItem) ResetPlayerLog(player);
    players_[static_cast<size_t>(player)].starts[static_cast<size_t>(item)] = Now();
}

// Items 0..4 keep the elapsed seconds, 5..8 add them to their statistic; the end of "playTime"
// puts the entry into the play log, over its oldest entry once the log is full.
void BookKeeping::StopLogTimer(int player, int item) {
    if (!InRange(player, kPlayers) || !InRange(item, kLogItemCount)) return;
    PlayerLog& log = players_[static_cast<size_t>(player)];
    uint64_t& start = log.starts[static_cast<size_t>(item)];
    if (start == 0) return;
    // Each span is truncated by itself, so two spans of 1.9 seconds add up to 2, not 3.
    const uint32_t seconds = WholeSeconds(Now() - start);
    start = 0;
    if (item < BookKeepingLogEntry::kDurationItems) {
        // A second stop within the same play replaces the duration, while the statistics below
        // accumulate.
        log.entry.seconds[static_cast<size_t>(item)] = seconds;
    } else {
        BookKeepingLogStatistic& statistic =
            log.entry.statistics[static_cast<size_t>(item - BookKeepingLogEntry::kDurationItems)];
        statistic.count += 1;
        statistic.totalSeconds += seconds;
        statistic.largest = std::max(statistic.largest, seconds);
        // 0 stands for no value yet; without that test the minimum could never leave 0. Spans of
        // 7, 4 and 9 seconds end with smallest 4, largest 9 and total 20.
        if (statistic.smallest == 0 || seconds < statistic.smallest) statistic.smallest = seconds;
    }
    if (item != kPlayTimeItem) return;
    log_[static_cast<size_t>(logWriteIndex_)] = log.entry;
    // The index names the slot written next, and after 999 it returns to 0.
    logWriteIndex_ = (logWriteIndex_ + 1) % kLogSize;
}

void BookKeeping::ResetPlayerLog(int player) {
    if (!InRange(player, kPlayers)) return;
    PlayerLog& log = players_[static_cast<size_t>(player)];
    // Saved across the wipe because this item may stop before "playTime" starts, and that start
    // resets the record.
    const uint32_t fromIntrude = log.entry.seconds[kFromIntrudeItem];
    log = {};
    log.entry.seconds[kFromIntrudeItem] = fromIntrude;
}

// Running timers keep their stamps, so a later stop still adds its whole span, including the part
// before the reset.
void BookKeeping::ResetStatistics() {
    ring0_ = {};
    ring1_ = {};
    positions_ = {};
}

void BookKeeping::ResetLog() {
    log_ = {};
    logWriteIndex_ = 0;
}

// Offsets of the ring size or more wrap; a negative offset addresses nothing.
const BookKeepingRecord* BookKeeping::RecordAt(int ring, int offset) const {
    if (!InRange(ring, kRingCount) || offset < 0) return nullptr;
    const int size = kRingSizes[static_cast<size_t>(ring)];
    // The sum is 64-bit so that a large offset cannot overflow. In ring 1 at position 0, offset 13
    // gives 13 % 12 = 1.
    const auto index = static_cast<size_t>((int64_t{positions_[static_cast<size_t>(ring)]} + offset) % size);
    return ring == 0 ? &ring0_[index] : &ring1_[index];
}

int64_t BookKeeping::FighterUseTotal(int fighter, int colour) const {
    if (!InRange(fighter, BookKeepingRecord::kFighters) || !InRange(colour, BookKeepingRecord::kColours)) return 0;
    const auto counter = static_cast<size_t>(BookKeepingRecord::kColours * fighter + colour);
    int64_t total = 0;
    // Ring 1 is left out because each use is counted in both rings and would be added twice.
    for (const BookKeepingRecord& record : ring0_) total += record.fighterUse[counter];
    return total;
}

}  // namespace application
