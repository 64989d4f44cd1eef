// The script library "BookKeeping": the scripts count and time the operator statistics of the
// bookkeeping record and read every figure back, mostly as ready-made text lines.
//
// Conventions: integer arguments are read by position with Lua's number check, a missing one takes
// its default. Most readers take a ring (0 or 1, default 1) and an offset from the ring's current
// record (default 1); any other ring or a negative offset reads 0. Setters given a side, kind or
// round outside their counters change nothing; timer and log item names outside their tables are
// ignored. Counter lines are the decimal value and "\n"; duration lines are "HH:MM:SS\n" in whole
// seconds, the hours at least two digits wide. Render thread only.
#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "save/book_keeping.h"
#include "save/save_libraries.h"
#include "script/lua_state.h"
#include "script/script_arguments.h"

namespace application {
namespace {

using script_arguments::OptInteger;
using script_arguments::ReturnNumber;

using Record = BookKeepingRecord;

// The readers' defaults: ring 1, the record one after the current one.
constexpr int kDefaultRing = 1;
constexpr int kDefaultOffset = 1;
// The setters' defaults: side 1, one service credit, the computer kind, round 1; the log's player 0.
constexpr int kDefaultSide = 1;
constexpr int kDefaultServiceCount = 1;
constexpr int kDefaultKind = 1;
constexpr int kDefaultRound = 1;
constexpr int kDefaultPlayer = 0;
constexpr int kDefaultFighter = 1;
constexpr int kDefaultColour = 1;
// "GetLogTime"'s modes; any other value asks for the smallest.
constexpr int kAverageMode = 0;
constexpr int kLargestMode = 1;

constexpr uint64_t kMicrosecondsPerSecond = 1'000'000;
constexpr uint64_t kSecondsPerMinute = 60;
constexpr uint64_t kSecondsPerHour = 3600;

// The placeholder texts of the date readers: the rings cover no period.
constexpr const char* kDatePlaceholder = "XX/XX/XX";
constexpr const char* kMonthPlaceholder = "XX/XX";

BookKeeping& Books() { return BookKeeping::Instance(); }

// The record the ring and offset arguments (1 and 2) address, or null.
const Record* AddressedRecord(lua_State* L) {
    return Books().RecordAt(OptInteger(L, 1, kDefaultRing), OptInteger(L, 2, kDefaultOffset));
}

// The name argument; anything but a string or a number is no name.
std::string_view NameArgument(lua_State* L, int arg) {
    const char* name = lua_tostring(L, arg);
    return name ? std::string_view(name) : std::string_view();
}

int PushText(lua_State* L, const std::string& text) {
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int PushCounterLine(lua_State* L, int64_t value) { return PushText(L, std::to_string(value) + "\n"); }

// Seconds as "HH:MM:SS\n".
std::string DurationLine(uint64_t seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu\n",
                  static_cast<unsigned long long>(seconds / kSecondsPerHour),
                  static_cast<unsigned long long>(seconds % kSecondsPerHour / kSecondsPerMinute),
                  static_cast<unsigned long long>(seconds % kSecondsPerMinute));
    return text;
}

// ---- Counters ----------------------------------------------------------------------------------

using CounterOf = int32_t (*)(const Record&);

// A reader of one counter of the addressed record.
template <CounterOf Read>
int CounterLine(LuaStack* stack) {
    lua_State* L = stack->State();
    const Record* record = AddressedRecord(L);
    return PushCounterLine(L, record ? Read(*record) : 0);
}

template <int Side>
int32_t PlayStarts(const Record& record) {
    return record.playStarts[Side];
}
template <int Side>
int32_t Continues(const Record& record) {
    return record.continues[Side];
}
template <int Kind>
int32_t TimeUps(const Record& record) {
    return record.timeUps[Kind];
}
int32_t Services(const Record& record) { return record.services; }

// coins[bit 1 of which][bit 0 of which].
int GetCoinIn(LuaStack* stack) {
    lua_State* L = stack->State();
    const Record* record = AddressedRecord(L);
    const int which = OptInteger(L, 3, 0);
    return PushCounterLine(L, record ? record->coins[(which >> 1) & 1][which & 1] : 0);
}

int SetContinue(LuaStack* stack) {
    lua_State* L = stack->State();
    Books().CountContinue(OptInteger(L, 1, kDefaultSide));
    return 0;
}

int SetService(LuaStack* stack) {
    lua_State* L = stack->State();
    Books().AddService(OptInteger(L, 1, kDefaultServiceCount));
    return 0;
}

int SetTimeUp(LuaStack* stack) {
    lua_State* L = stack->State();
    Books().CountTimeUp(OptInteger(L, 1, kDefaultKind));
    return 0;
}

int SetEndRound(LuaStack* stack) {
    lua_State* L = stack->State();
    Books().CountRoundEnd(OptInteger(L, 1, kDefaultKind), OptInteger(L, 2, kDefaultRound));
    return 0;
}

// The round-end counters of the kind for the rounds, joined by the separators in order.
template <int Kind, int FirstRound>
int EndRoundText(lua_State* L, std::initializer_list<const char*> separators) {
    const Record* record = AddressedRecord(L);
    std::string text;
    int round = FirstRound;
    auto counter = [&] { return record ? record->roundEnds[Record::kRounds * Kind + round - 1] : 0; };
    for (const char* separator : separators) {
        text += std::to_string(counter()) + separator;
        ++round;
    }
    return PushText(L, text + std::to_string(counter()) + "\n");
}

// Rounds 3, 4 and 5 of the human kind.
int GetHumanEndRound(LuaStack* stack) { return EndRoundText<0, 3>(stack->State(), {",  ", ",  "}); }

// Rounds 1 to 5 of the computer kind; the second comma has one blank after it.
int GetCpuEndRound(LuaStack* stack) { return EndRoundText<1, 1>(stack->State(), {",  ", ", ", ",  ", ",  "}); }

int GetDateYYMMDD(LuaStack* stack) {
    lua_State* L = stack->State();
    lua_pushstring(L, kDatePlaceholder);
    return 1;
}

int GetDateYYMM(LuaStack* stack) {
    lua_State* L = stack->State();
    lua_pushstring(L, kMonthPlaceholder);
    return 1;
}

// The use of the fighter in the colour over all of ring 0.
int GetUsedAvatarAndColor(LuaStack* stack) {
    lua_State* L = stack->State();
    const int fighter = OptInteger(L, 1, kDefaultFighter);
    const int colour = OptInteger(L, 2, kDefaultColour);
    return ReturnNumber(L, static_cast<lua_Number>(Books().FighterUseTotal(fighter, colour)));
}

// ---- Timers ------------------------------------------------------------------------------------

using MicrosecondsOf = uint64_t (*)(const Record&);

uint64_t Total(const Record& record, int timer) { return record.timers[static_cast<size_t>(timer)].totalMicroseconds; }
uint64_t Count(const Record& record, int timer) {
    return static_cast<uint32_t>(record.timers[static_cast<size_t>(timer)].count);
}

// A reader of a duration of the addressed record, in whole seconds.
template <MicrosecondsOf Read>
int DurationReader(LuaStack* stack) {
    lua_State* L = stack->State();
    const Record* record = AddressedRecord(L);
    return PushText(L, DurationLine(record ? Read(*record) / kMicrosecondsPerSecond : 0));
}

template <int... Timers>
uint64_t TotalOf(const Record& record) {
    return (Total(record, Timers) + ...);
}

// The timers' total over their count; the total itself when they never stopped.
template <int... Timers>
uint64_t AverageOf(const Record& record) {
    const uint64_t count = (Count(record, Timers) + ...);
    return count == 0 ? TotalOf<Timers...>(record) : TotalOf<Timers...>(record) / count;
}

// The play time beyond the operating time.
uint64_t VsHumanTime(const Record& record) {
    const uint64_t play = TotalOf<0, 1>(record);
    const uint64_t operating = Total(record, BookKeeping::kOperatingTimer);
    return operating < play ? play - operating : 0;
}

// The operating share of operating and idle time, in whole percent.
int GetActiveRates(LuaStack* stack) {
    lua_State* L = stack->State();
    const Record* record = AddressedRecord(L);
    const uint64_t operating = record ? TotalOf<2>(*record) : 0;
    const uint64_t all = operating + (record ? TotalOf<3>(*record) : 0);
    return PushText(L, std::to_string(all == 0 ? 0 : operating * 100 / all) + "%");
}

int StartTime(LuaStack* stack) {
    lua_State* L = stack->State();
    const int timer = BookKeeping::FindTimer(NameArgument(L, 1));
    if (timer != BookKeeping::kNoIndex) Books().StartTimer(timer);
    return 0;
}

int EndTime(LuaStack* stack) {
    lua_State* L = stack->State();
    const int timer = BookKeeping::FindTimer(NameArgument(L, 1));
    if (timer != BookKeeping::kNoIndex) Books().StopTimer(timer);
    return 0;
}

// ---- The play log ------------------------------------------------------------------------------

int StartLogTime(LuaStack* stack) {
    lua_State* L = stack->State();
    const int player = OptInteger(L, 1, kDefaultPlayer);
    const int item = BookKeeping::FindLogItem(NameArgument(L, 2));
    if (item != BookKeeping::kNoIndex) Books().StartLogTimer(player, item);
    return 0;
}

int EndLogTime(LuaStack* stack) {
    lua_State* L = stack->State();
    const int player = OptInteger(L, 1, kDefaultPlayer);
    const int item = BookKeeping::FindLogItem(NameArgument(L, 2));
    if (item != BookKeeping::kNoIndex) Books().StopLogTimer(player, item);
    return 0;
}

// The average, largest and smallest of a log item over the entries it takes part in.
struct LogFigures {
    uint64_t total = 0;
    uint64_t count = 0;
    uint64_t largest = 0;
    uint64_t smallest = 0;
    bool any = false;

    void Take(uint64_t sum, uint64_t number, uint64_t high, uint64_t low) {
        total += sum;
        count += number;
        largest = std::max(largest, high);
        smallest = any ? std::min(smallest, low) : low;
        any = true;
    }
    uint64_t Figure(int mode) const {
        if (mode == kAverageMode) return count == 0 ? total : total / count;
        return mode == kLargestMode ? largest : smallest;
    }
};

// A duration item takes part where it is not 0; a statistic item where its total is not 0. The
// smallest starts from the first entry that takes part.
LogFigures FiguresOf(int item) {
    LogFigures figures;
    for (const BookKeepingLogEntry& entry : Books().Log()) {
        if (item < BookKeepingLogEntry::kDurationItems) {
            const uint32_t seconds = entry.seconds[static_cast<size_t>(item)];
            if (seconds != 0) figures.Take(seconds, 1, seconds, seconds);
            continue;
        }
        const BookKeepingLogStatistic& statistic =
            entry.statistics[static_cast<size_t>(item - BookKeepingLogEntry::kDurationItems)];
        if (statistic.totalSeconds != 0) {
            figures.Take(statistic.totalSeconds, statistic.count, statistic.largest, statistic.smallest);
        }
    }
    return figures;
}

int GetLogTime(LuaStack* stack) {
    lua_State* L = stack->State();
    const int item = BookKeeping::FindLogItem(NameArgument(L, 1));
    const int mode = OptInteger(L, 2, kAverageMode);
    if (item == BookKeeping::kNoIndex) return PushText(L, "");
    return PushText(L, DurationLine(FiguresOf(item).Figure(mode)));
}

int Delete(LuaStack*) {
    Books().ResetStatistics();
    return 0;
}

int DeleteLog(LuaStack*) {
    Books().ResetLog();
    return 0;
}

}  // namespace

const LuaLibEntry kBookKeepingLibraryEntries[] = {
    {"GetCoinIn", GetCoinIn},
    {"GetPlayCount1P", CounterLine<PlayStarts<0>>},
    {"GetPlayCount2P", CounterLine<PlayStarts<1>>},
    {"SetContinue", SetContinue},
    {"GetContinue1P", CounterLine<Continues<0>>},
    {"GetContinue2P", CounterLine<Continues<1>>},
    {"SetService", SetService},
    {"GetService", CounterLine<Services>},
    {"SetTimeUp", SetTimeUp},
    {"GetHumanTimeUp", CounterLine<TimeUps<0>>},
    {"GetCpuTimeUp", CounterLine<TimeUps<1>>},
    {"SetEndRound", SetEndRound},
    {"GetHumanEndRound", GetHumanEndRound},
    {"GetCpuEndRound", GetCpuEndRound},
    {"GetDateYYMMDD", GetDateYYMMDD},
    {"GetDateYYMM", GetDateYYMM},
    {"GetUsedAvatarAndColor", GetUsedAvatarAndColor},
    {"StartTime", StartTime},
    {"EndTime", EndTime},
    {"GetAveragePlayTime", DurationReader<AverageOf<0, 1>>},
    {"GetPlayTime", DurationReader<TotalOf<0, 1>>},
    {"GetVsHumanTime", DurationReader<VsHumanTime>},
    {"GetOperatingTime", DurationReader<TotalOf<2>>},
    {"GetIdleTime", DurationReader<TotalOf<3>>},
    {"GetHumanBattleTime", DurationReader<AverageOf<4>>},
    {"GetCpuBattleTime", DurationReader<AverageOf<5>>},
    {"GetCharacterSelectTime", DurationReader<AverageOf<6>>},
    {"GetOrderSelectTime", DurationReader<AverageOf<7>>},
    {"GetActiveRates", GetActiveRates},
    {"GetHumanBattleOpening", DurationReader<AverageOf<8>>},
    {"GetCpuBattleOpening", DurationReader<AverageOf<9>>},
    {"GetRoundEnd", DurationReader<AverageOf<10>>},
    {"GetIntrudePossibleHuman", DurationReader<AverageOf<11, 12>>},
    {"GetIntrudePossibleCpu", DurationReader<AverageOf<13, 14>>},
    {"GetFromIntrudeToBeginBattle", DurationReader<AverageOf<15>>},
    {"StartLogTime", StartLogTime},
    {"EndLogTime", EndLogTime},
    {"GetLogTime", GetLogTime},
    {"Delete", Delete},
    {"DeleteLog", DeleteLog},
    {nullptr, nullptr},
};

}  // namespace application
