// The command probe: looks at command strokes and tables the way the battle sees them. It compiles
// a stroke and prints its canonical pattern, prints a table entry, matches a recorded input history
// frame by frame and prints the commands each frame raises, and types a command name into the
// words a computer opponent would play.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fighter/commands/command_table.h"

namespace command_probe {

// One frame of a recorded history: the battle input word and whether the fighter faced left.
struct RecordedFrame {
    application::BattleInputWord word = 0;
    bool facingLeft = false;
};

// A frame line: keypad notation of the screen-relative direction ("6" right, "5" or "n" neutral)
// and buttons ("p" "k" "P" "K" "Z"), or a number ("0x40101"); then optionally "L" for a fighter
// facing left. Empty lines and lines starting with "#" give no frame. A bad line answers the
// error text.
struct FrameLine {
    std::optional<RecordedFrame> frame;
    std::string error;
};
FrameLine ParseFrameLine(std::string_view line);

// The stroke's canonical pattern, step count, total time and what compiling it logged.
std::string DescribeStroke(std::string_view stroke);
// The entry's fields and canonical pattern.
std::string DescribeEntry(const application::CommandTable& table, int32_t position);
// One line per frame on which commands matched: the frame number (0 the oldest), its word, its
// facing and the matched entries' names and events, in table order.
std::string MatchRecording(const application::CommandTable& table, const std::vector<RecordedFrame>& frames,
                           int32_t minimumJudgeTime);
// The words the named command types, oldest first, in hexadecimal; a note when the table has no
// such name.
std::string ExpandName(const application::CommandTable& table, std::string_view name,
                       application::BattleInputWord extraBits);

}  // namespace command_probe
