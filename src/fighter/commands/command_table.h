// A fighter's command table: its commands' compiled patterns and parameters, matched every battle
// frame against the side's input history (each matched command is told to the side's listener),
// looked up by event, and expanded by name into the input words that a computer opponent types.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/ref_countable.h"
#include "fighter/commands/command_pattern.h"
#include "fighter/commands/input_history.h"
#include "script/lua_state.h"

namespace application {

// One command's parameters as the table script gives them.
struct CommandEntryRecord {
    int32_t event = -1;  // the named-event id the command raises
    int32_t usePower = 0;
    int32_t needPower = 0;
    int32_t needCounterPower = 0;
    int32_t useCounterPower = 0;
    int32_t precedeInput = 0;  // the newest age at which the command may end
    int32_t judgeTime = 0;     // how many further frames back the end may lie
    int32_t skillGroup = 0;
    int32_t commandRank = 0;     // after the rank mapping
    int32_t hitCommandRank = 0;  // after the rank mapping
    int32_t condition = 0;       // at most kConditionLimit
    std::string objectName;
    std::string name;
    int32_t conditionParam1 = 0;
    bool notDelayInput = false;
    bool limitHoldExpand = false;

    static constexpr int32_t kConditionLimit = 12;
};

// Hears every command that matched in a frame; the player controller decides which to perform.
class CommandEventListener {
public:
    virtual ~CommandEventListener() = default;
    virtual void OnCommand(const CommandEntryRecord& entry) = 0;
};

// The ring of input words a computer opponent plays back: full when write + 1 equals read.
struct OpponentInputRing {
    static constexpr int32_t kLength = 4096;

    std::array<BattleInputWord, kLength> words{};
    int32_t read = 0;
    int32_t write = 0;

    bool IsFull() const { return ((write + 1) & (kLength - 1)) == read; }
    bool IsEmpty() const { return write == read; }
    // Appends the word at the write index; false, with nothing written, when full.
    bool Push(BattleInputWord word);
    // Takes the oldest word; 0 when empty.
    BattleInputWord Pop();
};

// The process-wide rapid-fire rates (presses per second) that rapid steps must reach.
struct RapidFireRates {
    float weak = 0;
    float strong = 0;
};
RapidFireRates& CommandRapidFireRates();

class CommandTable final : public vorlin::VrRefCountable<CommandTable, vorlin::VrAtomicInt> {
public:
    // The frames a held button may stretch a command's window, and the most judge frames used.
    static constexpr int32_t kHoldExpandFrames = 10;
    static constexpr int32_t kJudgeLimit = 255;
    // Button words added to the newest step of a longer pattern when it is typed.
    static constexpr int32_t kTypedButtonRepeats = 10;

    // An empty table; its name index lives in the Lua state when one is given.
    static vorlin::VrRefCountablePtr<CommandTable> Create(vorlin::VrRefCountablePtr<LuaState> state);

    // Compiles the stroke and appends the entry. The name index keeps, per name, the entry of the
    // fewest steps (the first of equal ones).
    void Add(std::string_view stroke, const CommandEntryRecord& record);
    // Appends an entry whose pattern is already compiled.
    void Add(CommandPattern pattern, const CommandEntryRecord& record);

    // Reports every entry that matches, in table order. The minimum judge time lengthens the
    // window of entries that allow delayed input.
    void MatchAll(CommandEventListener& listener, const InputHistory& history, bool mirror,
                  int32_t minimumJudgeTime) const;
    // Whether the pattern ends at an age from precede to precede + judge (further while the last
    // step's button stays held, unless the pattern forbids delayed input).
    static bool MatchEntry(int32_t judge, int32_t precede, const CommandPattern& pattern, const InputHistory& history,
                           bool mirror);

    // The record of the first entry added with the event; a shared empty record (event -1) when
    // there is none.
    const CommandEntryRecord& GetRecordByEvent(int32_t event) const;
    // Types the named entry's pattern into the ring (oldest step first); nothing when the table
    // has no Lua state or no entry of that name. Extra bits go into words without directions.
    void ExpandByName(OpponentInputRing& ring, std::string_view name, BattleInputWord extraBits) const;
    // Types the pattern into the ring.
    static void ExpandPattern(OpponentInputRing& ring, const CommandPattern& pattern, BattleInputWord extraBits);

    // The entry position the name index holds for the name; -1 when none.
    int32_t FindByName(std::string_view name) const;
    int32_t EntryCount() const { return static_cast<int32_t>(entries_.size()); }
    const CommandPattern& PatternAt(int32_t position) const { return entries_[position].pattern; }
    const CommandEntryRecord& RecordAt(int32_t position) const { return entries_[position].record; }

    static const CommandEntryRecord& EmptyRecord();

    ~CommandTable() override;

private:
    struct Entry {
        CommandPattern pattern;
        CommandEntryRecord record;
    };

    explicit CommandTable(vorlin::VrRefCountablePtr<LuaState> state);

    vorlin::VrRefCountablePtr<LuaState> state_;
    int nameIndexRef_ = LUA_NOREF;
    std::vector<Entry> entries_;
    std::multimap<int32_t, int32_t> eventIndex_;
    mutable CommandEntryRecord cachedRecord_;
};

}  // namespace application
