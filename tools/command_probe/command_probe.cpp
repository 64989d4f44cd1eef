// The command probe's reports.
#include "command_probe/command_probe.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "fighter/commands/input_history.h"

namespace command_probe {
namespace {

using application::BattleInputWord;
using application::CommandEntryRecord;
using application::CommandTable;

// Keypad digits and the screen-relative direction bit each stands for.
struct KeypadSymbol {
    char ch;
    BattleInputWord bits;
};
// Each direction, diagonals included, has a bit of its own, running counter-clockwise from right,
// so a diagonal is not the sum of its two neighbours: "9" is 0x2, not 0x1 with 0x4.
constexpr KeypadSymbol kKeypadDirections[] = {{'6', 0x1},  {'9', 0x2},  {'8', 0x4},  {'7', 0x8},
                                              {'4', 0x10}, {'1', 0x20}, {'2', 0x40}, {'3', 0x80}};
// Case matters, as "p" and "P" are different bits. All of these lie above the two direction bytes,
// so a button can't be mistaken for a direction.
constexpr KeypadSymbol kKeypadButtons[] = {
    {'p', 0x10000}, {'k', 0x20000}, {'P', 0x40000}, {'K', 0x80000}, {'Z', 0x100000}};
// The battle word repeats the direction byte in its second byte.
constexpr int kRepeatShift = 8;

std::string Hex(BattleInputWord word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", word);
    return text;
}

// The word of keypad notation; false on a character it does not know.
bool KeypadWord(std::string_view text, BattleInputWord& word, std::string& error) {
    word = 0;
    for (char ch : text) {
        // Neutral adds no bits and doesn't count as a direction, so "5" alone gives word 0 and
        // "5p" gives just the button, 0x10000.
        if (ch == '5' || ch == 'n') continue;
        bool known = false;
        for (const KeypadSymbol& symbol : kKeypadDirections) {
            if (symbol.ch != ch) continue;
            // A nonzero low byte means a direction was already taken, so even "66" is refused.
            // Buttons leave this byte at 0 and may come before or after the direction.
            if (word & 0xFF) {
                error = "more than one direction in \"" + std::string(text) + "\"";
                return false;
            }
            // The shift binds tighter than the OR. "6p" becomes 0x1 | 0x100 = 0x101 here, then
            // 0x10101 once the button is added.
            word |= symbol.bits | symbol.bits << kRepeatShift;
            known = true;
        }
        for (const KeypadSymbol& symbol : kKeypadButtons) {
            if (symbol.ch == ch) {
                word |= symbol.bits;
                known = true;
            }
        }
        if (!known) {
            error = std::string("unknown input '") + ch + "' in \"" + std::string(text) + "\"";
            return false;
        }
    }
    return true;
}

// Records the matched entries of one frame.
class MatchLog final : public application::CommandEventListener {
public:
    void OnCommand(const CommandEntryRecord& entry) override {
        // Every entry starts with a space, so the joined text can follow the facing's colon
        // directly.
        text_ += " " + (entry.name.empty() ? std::string("(unnamed)") : entry.name) + "(" +
                 std::to_string(entry.event) + ")";
    }
    const std::string& Text() const { return text_; }
    void Clear() { text_.clear(); }

private:
    std::string text_;
};

}  // namespace

// There are three outcomes: a frame, an error, or neither for a line to skip. The caller must
// therefore test the error before the frame.
FrameLine ParseFrameLine(std::string_view line) {
    std::istringstream in{std::string(line)};
    std::string input, facing, rest;
    in >> input >> facing >> rest;
    FrameLine result;
    // Extraction skips leading whitespace, so a line of blanks leaves the word empty and an
    // indented "#" still counts as a comment.
    if (input.empty() || input[0] == '#') return result;
    // The facing must be a capital letter. A remark after the input is refused too, since "#" is
    // recognised only at the start of the first word.
    if (!rest.empty() || (!facing.empty() && facing != "L" && facing != "R")) {
        result.error = "expected a word and an optional L or R, got \"" + std::string(line) + "\"";
        return result;
    }
    RecordedFrame frame;
    frame.facingLeft = facing == "L";
    // A bare "0x" is too short for this branch and goes to the keypad parser, which refuses the
    // "0".
    if (input.size() > 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        char* end = nullptr;
        unsigned long value = std::strtoul(input.c_str() + 2, &end, 16);
        // Parsing must reach the end of the word, so "0x1G" is refused.
        if (*end != '\0' || value > 0xFFFFFFFFul) {
            result.error = "bad number \"" + input + "\"";
            return result;
        }
        // A number is taken as it stands, without the repeated direction byte: right must be
        // written 0x101 to equal keypad "6".
        frame.word = static_cast<BattleInputWord>(value);
    } else if (!KeypadWord(input, frame.word, result.error)) {
        return result;
    }
    result.frame = frame;
    return result;
}

std::string DescribeStroke(std::string_view stroke) {
    application::StrokeDiagnostics diagnostics;
    application::CommandPattern pattern = application::CompileStroke(stroke, &diagnostics);
    std::string text = "stroke \"" + std::string(stroke) + "\"\n";
    text += "pattern " + application::DescribePattern(pattern) + "\n";
    text += "steps " + std::to_string(pattern.StepCount()) + ", total time " + std::to_string(pattern.totalTime) + "\n";
    text += "warnings " + std::to_string(diagnostics.warnings) + ", errors " + std::to_string(diagnostics.errors) + "\n";
    return text;
}

std::string DescribeEntry(const CommandTable& table, int32_t position) {
    // A failed name lookup gives a negative position, which ends here as well.
    if (position < 0 || position >= table.EntryCount()) {
        return "no entry " + std::to_string(position) + " (the table has " + std::to_string(table.EntryCount()) +
               ")\n";
    }
    const CommandEntryRecord& r = table.RecordAt(position);
    std::ostringstream out;
    out << "entry " << position << " \"" << r.name << "\"\n"
        << "pattern " << application::DescribePattern(table.PatternAt(position)) << "\n"
        << "event " << r.event << ", object \"" << r.objectName << "\"\n"
        << "precede " << r.precedeInput << ", judge " << r.judgeTime << ", not delay " << r.notDelayInput
        << ", limit hold expand " << r.limitHoldExpand << "\n"
        << "rank " << r.commandRank << ", hit rank " << r.hitCommandRank << ", skill group " << r.skillGroup
        << ", condition " << r.condition << " (" << r.conditionParam1 << ")\n"
        << "power use " << r.usePower << " need " << r.needPower << ", counter power use " << r.useCounterPower
        << " need " << r.needCounterPower << "\n";
    return out.str();
}

std::string MatchRecording(const CommandTable& table, const std::vector<RecordedFrame>& frames,
                           int32_t minimumJudgeTime) {
    // One history serves the whole recording, so a command can build on words from earlier frames.
    vorlin::VrRefCountablePtr<application::InputHistory> history = application::InputHistory::Create();
    MatchLog matched;
    std::string text;
    for (size_t i = 0; i < frames.size(); ++i) {
        // The word goes in before matching, so a command can complete on this very frame.
        history->Push(frames[i].word);
        matched.Clear();
        table.MatchAll(matched, *history, frames[i].facingLeft, minimumJudgeTime);
        // Frames without a match print nothing but stay in the history and keep their number.
        if (matched.Text().empty()) continue;
        text += "frame " + std::to_string(i) + " " + Hex(frames[i].word) + (frames[i].facingLeft ? " L:" : " R:") +
                matched.Text() + "\n";
    }
    return text;
}

std::string ExpandName(const CommandTable& table, std::string_view name, BattleInputWord extraBits) {
    // Testing the name first tells an unknown command apart from one that types no words, which
    // returns empty text.
    if (table.FindByName(name) < 0) return "no command named \"" + std::string(name) + "\"\n";
    application::OpponentInputRing ring;
    table.ExpandByName(ring, name, extraBits);
    std::string text;
    while (!ring.IsEmpty()) text += Hex(ring.Pop()) + "\n";
    return text;
}

}  // namespace command_probe
