// The command probe's frame lines and its frame-by-frame report of a recorded history.
#include "command_probe/command_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using application::CommandEntryRecord;
using application::CommandTable;
using command_probe::ParseFrameLine;
using command_probe::RecordedFrame;

// A line has three outcomes: a frame, an error, or neither for an empty or # line, so callers
// check frame as well as error. In the word, 3 gives 0x8080 and P adds 0x40000, which makes
// 0x48080. Without a facing letter the frame faces right.
TEST(CommandProbeTest, FrameLinesReadKeypadNotationNumbersAndFacing) {
    struct Case {
        const char* line;
        bool frame;
        uint32_t word;
        bool left;
    } cases[] = {
        {"6", true, 0x101, false},   {"3P L", true, 0x48080, true},
        {"5", true, 0, false},       {"npk R", true, 0x30000, false},
        {"0x40", true, 0x40, false}, {"", false, 0, false},
        {"# note", false, 0, false},
    };
    for (const Case& c : cases) {
        command_probe::FrameLine parsed = ParseFrameLine(c.line);
        EXPECT_TRUE(parsed.error.empty()) << c.line << ": " << parsed.error;
        ASSERT_EQ(parsed.frame.has_value(), c.frame) << c.line;
        if (!c.frame) continue;
        EXPECT_EQ(parsed.frame->word, c.word) << c.line;
        EXPECT_EQ(parsed.frame->facingLeft, c.left) << c.line;
    }
    // One broken rule each: two directions, an unknown letter, an unknown facing, a second facing,
    // a bad hex digit, a number one past 32 bits.
    for (const char* bad : {"62", "6x", "6 X", "6 L L", "0x1G", "0x100000000"}) {
        EXPECT_FALSE(ParseFrameLine(bad).error.empty()) << bad;
        EXPECT_FALSE(ParseFrameLine(bad).frame.has_value()) << bad;
    }
}

TEST(CommandProbeTest, ARecordingIsMatchedFrameByFrameWithTheFrameFacing) {
    auto table = CommandTable::Create({});
    CommandEntryRecord fireball;
    fireball.event = 7;
    fireball.name = "fireball";
    fireball.judgeTime = 0;
    table->Add("2,3,6P", fireball);
    std::vector<RecordedFrame> frames;
    // Facing left turns the stroke's 3 and 6 into 1 and 4, so the second run matches at index 8.
    // The last 4P faces right, where 4 is not the 6 the stroke asks for, and adds no line.
    for (const char* line : {"2", "3", "6", "6P", "5", "2 L", "1 L", "4 L", "4P L", "4P"}) {
        frames.push_back(*ParseFrameLine(line).frame);
    }
    EXPECT_EQ(command_probe::MatchRecording(*table, frames, 0),
              "frame 3 0x40101 R: fireball(7)\nframe 8 0x41010 L: fireball(7)\n");
}

}  // namespace
