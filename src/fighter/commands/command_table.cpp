// A fighter's command table: matching its entries against an input history, looking them up by
// event and name, and typing a named entry into an opponent's input ring.
#include "fighter/commands/command_table.h"

#include <algorithm>

namespace application {
namespace {

using command_table_detail::CommandPatternConstants;
using command_table_detail::MatchExpression;

// From this age on every word an element reads is 0, so every test answers as it does here.
constexpr int64_t kSteadyAge = InputHistory::kLength;
constexpr double kFramesPerSecond = 60.0;

// The test of the expression at the age; ages past the steady age answer as it does.
bool MatchAt(const MatchExpression& expression, const InputHistory& history, bool mirror, int64_t age) {
    return expression.Match(history, mirror, std::min(age, kSteadyAge));
}

// One pattern matched from a start age: the ages move from newer to older as the steps are found.
class PatternWalk {
public:
    PatternWalk(const CommandPattern& pattern, const InputHistory& history, bool mirror, int64_t start, int64_t budget)
        : pattern_(pattern), history_(history), mirror_(mirror), age_(start), deadline_(start + budget) {}

    // The newest step at the start age, then each older step at or after the age reached.
    bool Run() {
        const std::vector<CommandStep>& steps = pattern_.steps;
        bool pinned = true;  // the step must match at the current age itself
        for (size_t i = 0; i < steps.size(); ++i) {
            const CommandStep& step = steps[i];
            if (pinned ? !MatchAt(*step.expression, history_, mirror_, age_) : !FindOlder(*step.expression)) {
                return false;
            }
            if (!FollowStep(step)) return false;
            // A plain press made with a direction held: the older step (unless a press too) must
            // match at the press frame itself, strict or not.
            pinned = IsPlainStep(step) && step.expression->HasButtonPress() &&
                     (history_.WordAt(age_) & CommandPatternConstants::kDirectionBits) && i + 1 < steps.size() &&
                     !steps[i + 1].expression->HasButtonPress();
            if (step.strict && !pinned) ++age_;
        }
        return true;
    }

private:
    // Neither a charge nor a rapid step.
    static bool IsPlainStep(const CommandStep& step) {
        const MatchExpression& expression = *step.expression;
        return !expression.IsCharge() && !expression.IsWeakRapid() && !expression.IsStrongRapid();
    }

    // The expression's test at the age with this walk's mirroring.
    bool Matches(const MatchExpression& expression, int64_t age) const {
        return MatchAt(expression, history_, mirror_, age);
    }

    // Searches from the current age towards older ages up to the deadline.
    bool FindOlder(const MatchExpression& expression) {
        for (int64_t age = age_; age <= deadline_; ++age) {
            if (Matches(expression, age)) {
                age_ = age;
                return true;
            }
            if (age >= kSteadyAge) return false;
        }
        return false;
    }

    // What a found step asks further: a charge held for its whole time, a rapid step pressed
    // often enough, any other step followed over the run of ages at which it still matches.
    bool FollowStep(const CommandStep& step) {
        const MatchExpression& expression = *step.expression;
        if (expression.IsCharge()) return FollowCharge(expression, step.time);
        if (expression.IsWeakRapid()) return FollowRapid(expression, step.time, CommandRapidFireRates().weak);
        if (expression.IsStrongRapid()) return FollowRapid(expression, step.time, CommandRapidFireRates().strong);
        FollowRun(expression);
        return true;
    }

    // The charge also holds at every later age of its time, all within the deadline.
    bool FollowCharge(const MatchExpression& expression, int32_t time) {
        const int64_t last = age_ + time - 1;
        if (last > deadline_) return false;
        for (int64_t age = age_ + 1; age <= last; ++age) {
            if (!Matches(expression, age)) return false;
            if (age >= kSteadyAge) break;
        }
        age_ = std::max(age_, last);
        return true;
    }

    // Over the step's window (to the deadline at most) the share of matching frames reaches
    // rate / 60.
    bool FollowRapid(const MatchExpression& expression, int32_t time, float rate) {
        const int64_t end = std::min(age_ + time, deadline_);
        int64_t count = 1;
        for (int64_t age = age_ + 1; age <= end; ++age) {
            if (age > kSteadyAge) {
                if (Matches(expression, age)) count += end - age + 1;
                break;
            }
            if (Matches(expression, age)) ++count;
        }
        const int64_t frames = std::max<int64_t>(end - age_ + 1, 1);
        if (static_cast<double>(count) / static_cast<double>(frames) < rate / kFramesPerSecond) return false;
        age_ = std::max(age_, end);
        return true;
    }

    // Moves over the older ages at which the step still matches, below the pattern's total time.
    void FollowRun(const MatchExpression& expression) {
        while (age_ + 1 < pattern_.totalTime && Matches(expression, age_ + 1)) {
            ++age_;
            if (age_ >= kSteadyAge) {
                age_ = std::max<int64_t>(age_, pattern_.totalTime - 1);
                return;
            }
        }
    }

    const CommandPattern& pattern_;
    const InputHistory& history_;
    bool mirror_;
    int64_t age_;
    int64_t deadline_;
};

// The scratch ring that expansions build in before they copy into the opponent's ring.
OpponentInputRing& ScratchRing() {
    static OpponentInputRing ring;
    return ring;
}

// Pushes the word n times, stopping once the ring is full.
void PushRepeated(OpponentInputRing& ring, BattleInputWord word, int64_t times) {
    for (int64_t i = 0; i < times && ring.Push(word); ++i) {
    }
}

}  // namespace

bool OpponentInputRing::Push(BattleInputWord word) {
    if (IsFull()) return false;
    words[write] = word;
    write = (write + 1) & (kLength - 1);
    return true;
}

BattleInputWord OpponentInputRing::Pop() {
    if (IsEmpty()) return 0;
    BattleInputWord word = words[read];
    read = (read + 1) & (kLength - 1);
    return word;
}

RapidFireRates& CommandRapidFireRates() {
    static RapidFireRates rates;
    return rates;
}

vorlin::VrRefCountablePtr<CommandTable> CommandTable::Create(vorlin::VrRefCountablePtr<LuaState> state) {
    return vorlin::VrRefCountablePtr<CommandTable>(new CommandTable(std::move(state)), vorlin::kAdoptRef);
}

CommandTable::CommandTable(vorlin::VrRefCountablePtr<LuaState> state) : state_(std::move(state)) {
    constexpr int kNameIndexSlots = 64;
    constexpr size_t kReservedEntries = 64;
    entries_.reserve(kReservedEntries);
    if (!state_) return;
    lua_State* L = state_->MainState();
    lua_createtable(L, kNameIndexSlots, 0);
    nameIndexRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

CommandTable::~CommandTable() {
    if (state_) luaL_unref(state_->MainState(), LUA_REGISTRYINDEX, nameIndexRef_);
}

void CommandTable::Add(std::string_view stroke, const CommandEntryRecord& record) { Add(CompileStroke(stroke), record); }

void CommandTable::Add(CommandPattern pattern, const CommandEntryRecord& record) {
    const int32_t position = EntryCount();
    if (state_) {
        int32_t named = FindByName(record.name);
        if (named < 0 || pattern.StepCount() < entries_[named].pattern.StepCount()) {
            lua_State* L = state_->MainState();
            lua_rawgeti(L, LUA_REGISTRYINDEX, nameIndexRef_);
            lua_pushlstring(L, record.name.data(), record.name.size());
            lua_pushnumber(L, static_cast<lua_Number>(position));
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }
    }
    eventIndex_.emplace(record.event, position);
    pattern.notDelay = record.notDelayInput;
    pattern.limitHoldExpand = record.limitHoldExpand;
    entries_.push_back({std::move(pattern), record});
}

void CommandTable::MatchAll(CommandEventListener& listener, const InputHistory& history, bool mirror,
                            int32_t minimumJudgeTime) const {
    for (const Entry& entry : entries_) {
        int32_t judge = entry.record.judgeTime;
        if (!entry.record.notDelayInput) judge = std::max(judge, minimumJudgeTime);
        if (MatchEntry(judge, entry.record.precedeInput, entry.pattern, history, mirror)) listener.OnCommand(entry.record);
    }
}

bool CommandTable::MatchEntry(int32_t judge, int32_t precede, const CommandPattern& pattern,
                              const InputHistory& history, bool mirror) {
    if (pattern.steps.empty()) return false;
    int64_t budget = pattern.totalTime;
    int64_t last = static_cast<int64_t>(precede) + std::min(judge, kJudgeLimit);
    if (!pattern.notDelay) {
        // A button still held stretches the window.
        const MatchExpression& newest = *pattern.steps.front().expression;
        int64_t held = 0;
        for (int64_t age = precede; age < static_cast<int64_t>(precede) + kHoldExpandFrames; ++age) {
            if (newest.MatchHeld(history, mirror, std::min(age, kSteadyAge))) ++held;
        }
        if (pattern.limitHoldExpand) {
            held = std::min(held, budget);
            budget -= held;
        }
        last += held;
    }
    for (int64_t start = precede; start <= last; ++start) {
        if (PatternWalk(pattern, history, mirror, start, budget).Run()) return true;
    }
    return false;
}

const CommandEntryRecord& CommandTable::GetRecordByEvent(int32_t event) const {
    if (cachedRecord_.event == event) return cachedRecord_;
    auto found = eventIndex_.find(event);
    if (found == eventIndex_.end()) return EmptyRecord();
    cachedRecord_ = entries_[found->second].record;
    return cachedRecord_;
}

int32_t CommandTable::FindByName(std::string_view name) const {
    if (!state_) return -1;
    lua_State* L = state_->MainState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, nameIndexRef_);
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, -2);
    int32_t position = lua_type(L, -1) == LUA_TNUMBER ? static_cast<int32_t>(lua_tonumber(L, -1)) : -1;
    lua_pop(L, 2);
    return position >= 0 && position < EntryCount() ? position : -1;
}

void CommandTable::ExpandByName(OpponentInputRing& ring, std::string_view name, BattleInputWord extraBits) const {
    int32_t position = FindByName(name);
    if (position >= 0) ExpandPattern(ring, entries_[position].pattern, extraBits);
}

void CommandTable::ExpandPattern(OpponentInputRing& ring, const CommandPattern& pattern, BattleInputWord extraBits) {
    constexpr BattleInputWord kButtons = CommandPatternConstants::kButtonBits;
    OpponentInputRing& scratch = ScratchRing();
    scratch.read = scratch.write = 0;
    for (size_t i = 0; i < pattern.steps.size(); ++i) {
        const CommandStep& step = pattern.steps[i];
        const MatchExpression& expression = *step.expression;
        BattleInputWord word = expression.InputWord();
        if (!(word & CommandPatternConstants::kNeutralMask)) word |= extraBits;
        if (expression.IsCharge() || expression.IsWeakRapid() || expression.IsStrongRapid()) {
            PushRepeated(scratch, word, step.time);
            continue;
        }
        if (word & kButtons) {
            bool longNewest = i == 0 && pattern.steps.size() > 2;
            PushRepeated(scratch, word, longNewest ? 1 + kTypedButtonRepeats : 1);
            word &= ~kButtons;
        }
        scratch.Push(word);
    }
    // The scratch ring runs newest first; the opponent plays oldest first.
    for (int32_t at = scratch.write; at != scratch.read;) {
        at = (at - 1) & (OpponentInputRing::kLength - 1);
        if (!ring.Push(scratch.words[at])) break;
    }
}

const CommandEntryRecord& CommandTable::EmptyRecord() {
    static const CommandEntryRecord empty;
    return empty;
}

}  // namespace application
