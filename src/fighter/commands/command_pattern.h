// Command stroke patterns: the small text language in which the command tables write a special
// move's input ("2,3,6P", "[8]^4,|6P", "<pk>"), its compiled form (steps of match expressions,
// newest step first) and the tests of an expression against a side's input history.
//
// The language: "," and "|" separate steps ("|" makes the following step strict, so it must lie
// at least one frame after the previous one); "[n]" or "[|n]" sets the time of the following
// steps (3 by default, at most kMaxStepTime); inside a step the numeric-keypad digits are directions for a fighter
// facing right, "s6" and the like are screen-fixed directions, "b" "d" "f" "u" direction
// classes, "5" or "n" neutral, "p" "k" "P" "K" "Z" buttons; "!" press, "?" hold, "^" charge,
// "-" release, "~" not held, "/" and "%" rapid presses modify the next element; "(...)" groups
// elements that must all match and "<...>" elements of which any may match.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_buttons.h"

namespace application {

class InputHistory;

namespace command_table_detail {

struct CommandPatternConstants {
    // What an element asks of the input.
    enum Modifier : int32_t {
        kPress = 0,        // "!"
        kHold = 1,         // "?"
        kCharge = 2,       // "^": held for the whole step time
        kRelease = 3,      // "-"
        kNotHeld = 4,      // "~"
        kWeakRapid = 5,    // "/": pressed again and again, at the weak rapid-fire rate
        kStrongRapid = 6,  // "%": the same at the strong rate
    };
    // The marker of a group holding a charge or rapid child.
    enum Marker : int32_t { kMarkerNone = 0, kMarkerCharge = 4, kMarkerWeakRapid = 32, kMarkerStrongRapid = 64 };

    static constexpr BattleInputWord kDirectionBits = 0xFF;
    static constexpr BattleInputWord kScreenDirectionBits = 0xFF00;
    static constexpr BattleInputWord kButtonBits = 0x1F0000;
    // Every direction bit of both bytes: what neutral tests.
    static constexpr BattleInputWord kNeutralMask = 0xFFFF;
    // A step's time until a bracket sets another, and the longest a step holds (31 bits).
    static constexpr int32_t kDefaultStepTime = 3;
    static constexpr int32_t kMaxStepTime = INT32_MAX;
};

// One test of the input at an age of the history. Mirroring exchanges left and right in the
// fighter-relative direction byte.
class MatchExpression : public CommandPatternConstants {
public:
    virtual ~MatchExpression() = default;
    virtual bool Match(const InputHistory& history, bool mirror, int64_t age) const = 0;
    // Whether a button this expression presses is still held at the age.
    virtual bool MatchHeld(const InputHistory& history, bool mirror, int64_t age) const = 0;
    virtual bool IsCharge() const = 0;
    virtual bool IsWeakRapid() const = 0;
    virtual bool IsStrongRapid() const = 0;
    virtual bool HasButtonPress() const = 0;
    // The battle input word that performs this expression (for opponents that type commands).
    virtual BattleInputWord InputWord() const = 0;
    // The expression in the stroke language, one modifier per bit ("?2?3!P", "<!p!k>"), as written
    // inside an any-of group or elsewhere; compiled there it builds an equal expression.
    virtual std::string Describe(bool inAnyGroup) const = 0;
};

// One element: a modifier applied to a mask of input bits; with the any flag one bit of the mask
// is enough where without it every bit is needed.
class SimpleMatchExpression final : public MatchExpression {
public:
    SimpleMatchExpression(int32_t modifier, bool any, BattleInputWord mask)
        : modifier_(modifier), any_(any ? 1 : 0), mask_(mask) {}

    bool Match(const InputHistory& history, bool mirror, int64_t age) const override;
    bool MatchHeld(const InputHistory& history, bool mirror, int64_t age) const override;
    bool IsCharge() const override { return modifier_ == kCharge; }
    bool IsWeakRapid() const override { return modifier_ == kWeakRapid; }
    bool IsStrongRapid() const override { return modifier_ == kStrongRapid; }
    bool HasButtonPress() const override;
    BattleInputWord InputWord() const override;
    std::string Describe(bool inAnyGroup) const override;

    int32_t Modifier() const { return modifier_; }
    bool Any() const { return any_ != 0; }
    BattleInputWord Mask() const { return mask_; }

private:
    int32_t modifier_;
    int32_t any_;
    BattleInputWord mask_;
};

// A group: all children must match ("(...)" and a step of several elements), or any one may
// ("<...>").
class ComplexMatchExpression final : public MatchExpression {
public:
    ComplexMatchExpression(bool any, int32_t marker, std::vector<std::unique_ptr<MatchExpression>> children)
        : any_(any), marker_(marker), children_(std::move(children)) {}

    bool Match(const InputHistory& history, bool mirror, int64_t age) const override;
    bool MatchHeld(const InputHistory& history, bool mirror, int64_t age) const override;
    bool IsCharge() const override { return marker_ == kMarkerCharge; }
    bool IsWeakRapid() const override { return marker_ == kMarkerWeakRapid; }
    bool IsStrongRapid() const override { return marker_ == kMarkerStrongRapid; }
    // A group answers as a whole: the button-press rule of the matcher concerns a plain press.
    bool HasButtonPress() const override { return false; }
    BattleInputWord InputWord() const override;
    std::string Describe(bool inAnyGroup) const override;

    bool Any() const { return any_; }
    int32_t Marker() const { return marker_; }
    const std::vector<std::unique_ptr<MatchExpression>>& Children() const { return children_; }

private:
    bool any_;
    int32_t marker_;
    std::vector<std::unique_ptr<MatchExpression>> children_;
};

}  // namespace command_table_detail

// One step of a pattern: its expression, its time in frames, and whether it must lie at least one
// frame after the older step.
struct CommandStep {
    int32_t time = command_table_detail::CommandPatternConstants::kDefaultStepTime;
    bool strict = false;
    std::unique_ptr<command_table_detail::MatchExpression> expression;
};

// A compiled stroke.
struct CommandPattern {
    std::vector<CommandStep> steps;  // the newest step first
    int32_t totalTime = 0;           // the sum of the steps' times (saturating)
    bool notDelay = false;           // the entry's "NotDelayInput"
    bool limitHoldExpand = false;    // the entry's "LimitHoldExpand"

    int32_t StepCount() const { return static_cast<int32_t>(steps.size()); }
};

// What compiling a stroke ran into; every problem is also written to the debug log.
struct StrokeDiagnostics {
    int32_t warnings = 0;  // stray characters skipped ("Command Pattern Warning")
    int32_t errors = 0;    // unclosed groups, empty steps or groups, step times too long

    bool Clean() const { return warnings == 0 && errors == 0; }
};

// Compiles a stroke. Stray characters are logged and skipped, an unclosed group is logged and
// closed, an empty step or group is logged and matches everything, a step time over kMaxStepTime
// is logged with the stroke and the limit and keeps the time before it.
CommandPattern CompileStroke(std::string_view stroke, StrokeDiagnostics* diagnostics = nullptr);

// The canonical text of a pattern: the steps oldest first, each with its "[time]" or "[|time]",
// and one modifier per bit. Compiling it gives an equal pattern: the same steps, times, elements
// and groups in the same order, with the same markers.
std::string DescribePattern(const CommandPattern& pattern);

}  // namespace application
