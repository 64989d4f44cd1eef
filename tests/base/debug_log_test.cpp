// The debug log: category masks, numbers and floats, UTF-8 output, repeated lines and memory
// reports.
#include "base/debug_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/kit_allocator.h"
#include "uikit/base.h"

namespace {

using vorlin::DebugLogStream;
using vorlin::VrDebuggerLog;

class CaptureLog final : public VrDebuggerLog {
public:
    void Write(std::string_view piece) override { text += piece; }
    std::string text;
};

TEST(DebugLog, TextPassesWhenItsCategoryIsZeroOrSharesABitWithTheMask) {
    struct Case {
        uint32_t mask, category;
        bool written;
    } cases[] = {
        {0, 0, true},    {0, 0x80000000, false},  // "invalid command-line arg\n" is silent in a normal run
        {0, 0x2, false}, {0xffffffff, 0x2, true}, {0x1, 0x3, true}, {0x4, 0x3, false},
    };
    for (const Case& c : cases) {
        CaptureLog log;
        log.SetMask(c.mask);
        DebugLogStream{&log, c.category} << "invalid command-line arg\n";
        EXPECT_EQ(!log.text.empty(), c.written) << std::hex << "mask " << c.mask << " category " << c.category;
    }
}

TEST(DebugLog, NumbersNeedTheCategoryInTheMaskAndTheWarningBit) {
    struct Case {
        uint32_t mask, category;
        const char* expected;
    } cases[] = {
        {0xffffffff, 0x1, "[0xffffffff][0x0000000a][0xdeadbeef][+1.500000][-0.250000]"},
        {0x80000001, 0x1, "[0xffffffff][0x0000000a][0xdeadbeef][+1.500000][-0.250000]"},
        {0x00000001, 0x1, ""},  // no warning bit
        {0xffffffff, 0x0, ""},  // category 0 does not pass for numbers
        {0x80000000, 0x1, ""},
    };
    for (const Case& c : cases) {
        CaptureLog log;
        log.SetMask(c.mask);
        DebugLogStream s{&log, c.category};
        s.WriteHex(-1).WriteHex(10).WriteHexUnsigned(0xdeadbeef).WriteFloat(1.5f).WriteFloat(-0.25f);
        EXPECT_EQ(log.text, c.expected) << std::hex << "mask " << c.mask << " category " << c.category;
    }
}

// The widest floats come out whole: every digit of the largest finite values, and the
// non-finite ones by name.
TEST(DebugLog, FloatsAreWrittenWholeAtTheEndsOfTheirRange) {
    struct Case {
        float value;
        const char* expected;
    } cases[] = {
        {FLT_MAX, "[+340282346638528859811704183484516925440.000000]"},
        {-FLT_MAX, "[-340282346638528859811704183484516925440.000000]"},
        {std::numeric_limits<float>::infinity(), "[+inf]"},
        {std::numeric_limits<float>::quiet_NaN(), "[+nan]"},
    };
    for (const Case& c : cases) {
        CaptureLog log;
        log.SetMask(0xffffffff);
        DebugLogStream{&log, 0x1}.WriteFloat(c.value);
        EXPECT_EQ(log.text, c.expected);
    }
}

// Bad bytes are escaped, never dropped: a reason or a stroke read from a damaged file still shows.
TEST(DebugLog, ProcessLogWritesUtf8ToStandardErrorWithBadBytesEscaped) {
    VrDebuggerLog& log = VrDebuggerLog::Instance();
    EXPECT_EQ(&log, &VrDebuggerLog::Instance());
    log.SetMask(0);
    testing::internal::CaptureStderr();
    vorlin::DebugLog(0) << "caf\xc3\xa9\n"
                        << "bad \xc3(\n"
                        << "\xed\xa0\x80 surrogate\n"
                        << "split \xc3"
                        << "\xa9 across pieces\n";
    vorlin::DebugLog(0x80000000) << "invalid command-line arg\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "caf\xc3\xa9\nbad \\xc3(\n\\xed\\xa0\\x80 surrogate\nsplit \xc3\xa9 across pieces\n");
}

// What the filter writes for the lines, each seen at its millisecond.
std::string Filtered(vorlin::RepeatedLineFilter& filter, const std::vector<std::pair<uint64_t, std::string>>& lines) {
    std::string out;
    for (const auto& [ms, line] : lines) filter.Take(line, ms, out);
    return out;
}

// The same lines `times` times over, one a millisecond from `from`.
std::vector<std::pair<uint64_t, std::string>> Repeated(const std::vector<std::string>& block, int times,
                                                       uint64_t from = 0) {
    std::vector<std::pair<uint64_t, std::string>> lines;
    for (int i = 0; i < times; ++i)
        for (const std::string& line : block) lines.emplace_back(from++, line);
    return lines;
}

std::string Times(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// A line that repeats the line before it, or a block that repeats the block before it, is written
// kRepeatsPerSecond times a second; the rest is counted, and the count said when the run ends, at
// each further second of it, and at a flush. Lines that only share a header are all written.
TEST(DebugLog, RepeatedLinesAreCountedInsteadOfWritten) {
    using vorlin::RepeatedLineFilter;
    constexpr int kShown = RepeatedLineFilter::kRepeatsPerSecond;
    {
        RepeatedLineFilter filter;
        EXPECT_EQ(Filtered(filter, Repeated({"stuck\n"}, 20)), Times("stuck\n", kShown));
        EXPECT_EQ(Filtered(filter, {{30, "other\n"}}), "(the line above repeated 15 more times)\nother\n");
    }
    {
        RepeatedLineFilter filter;  // an error and its call stack every frame, for two seconds
        const std::string block = "lua error:\nboom\n  at frame\n";
        EXPECT_EQ(Filtered(filter, Repeated({"lua error:\n", "boom\n", "  at frame\n"}, 20)), Times(block, kShown));
        EXPECT_EQ(Filtered(filter, Repeated({"lua error:\n", "boom\n", "  at frame\n"}, 20, 1100)),
                  "(the 3 lines above repeated 15 more times)\n" + Times(block, kShown));
        std::string out;
        filter.Flush(out);
        filter.Flush(out);
        EXPECT_EQ(out, "(the 3 lines above repeated 15 more times)\n");
    }
    {
        RepeatedLineFilter filter;
        std::vector<std::pair<uint64_t, std::string>> errors;
        std::string expected;
        for (int i = 0; i < 20; ++i) {
            errors.insert(errors.end(), {{i, "lua error:\n"}, {i, "message " + std::to_string(i) + "\n"}});
            expected += "lua error:\nmessage " + std::to_string(i) + "\n";
        }
        EXPECT_EQ(Filtered(filter, errors), expected);
    }
}

TEST(DebugLog, MemoryReportsShowUsageAndTheChangeSinceTheLastReport) {
    VrDebuggerLog& log = VrDebuggerLog::Instance();
    log.SetMask(0xffffffff);
    testing::internal::CaptureStderr();
    vorlin::LogLine(0x20, "first ");
    std::string first = testing::internal::GetCapturedStderr();

    void* block = uikit::heap_alloc(0x100);
    testing::internal::CaptureStderr();
    vorlin::LogLine(0x20, "second ");
    std::string second = testing::internal::GetCapturedStderr();
    uikit::heap_free(block);
    log.SetMask(0);

    // The remembered figure starts at 0, so the first difference equals the usage.
    ASSERT_EQ(first.size(), std::string("first alloc[0x00000000]difference[0x00000000]\n").size());
    EXPECT_EQ(first.substr(0, 11), "first alloc");
    EXPECT_EQ(first.substr(11, 12), first.substr(33, 12));
    EXPECT_EQ(second.substr(second.size() - 13), "[0x00000100]\n");

    testing::internal::CaptureStderr();
    log.SetMask(0x1);
    vorlin::LogLine(0x20, "quiet ");
    vorlin::LogLine(0x1, "plain\n");
    log.SetMask(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "plain\n");
}

// GRAVNOR_LOG_MASK is read when the process log is made, so each case runs in a fresh child
// process that sets it first, then silences the log as the application does. Script errors pass
// in every run; the trace stays behind the mask.
TEST(DebugLogDeathTest, EnvironmentSettingRaisesTheMaskTheApplicationSets) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* setting;
        const char* expected;
    } cases[] = {
        {"0x2", "^script error\n$"},
        {"6", "^script error\ntrace\n$"},
        {"0x4", "^script error\ntrace\n$"},
        {"", "^script error\n$"},
        {"0", "^script error\n$"},
        {"0x2 junk", "^GRAVNOR_LOG_MASK ignored: not a 32-bit number\nscript error\n$"},
        {"-2", "^GRAVNOR_LOG_MASK ignored: not a 32-bit number\nscript error\n$"},
        {"0x100000002", "^GRAVNOR_LOG_MASK ignored: not a 32-bit number\nscript error\n$"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                setenv("GRAVNOR_LOG_MASK", c.setting, 1);
                VrDebuggerLog::Instance().SetMask(0);
                vorlin::DebugLog(vorlin::kLogScriptError) << "script error\n";
                vorlin::DebugLog(vorlin::kLogScriptTrace) << "trace\n";
                vorlin::DebugLog(vorlin::kLogGeneral) << "general\n";
                std::exit(0);
            },
            testing::ExitedWithCode(0), c.expected)
            << "GRAVNOR_LOG_MASK=" << c.setting;
    }
}

// Whether a log holds a flood of `copies` of one line as the process log must: the line written
// a second's share of times, then the count of the copies held back, and so on for each second
// the flood lasted (one on a quiet machine; the log reads the machine's clock), the copies
// written and counted making up the flood, a count last.
bool HoldsTheFloodBack(const std::string& log, const std::string& line, int copies) {
    static const std::regex kHeldBack(R"(\(the line above repeated (\d+) more times\))");
    constexpr int kShown = vorlin::RepeatedLineFilter::kRepeatsPerSecond;
    std::istringstream lines(log);
    int written = 0, counted = 0, writtenInARow = 0;
    bool countLast = false;
    std::smatch held;
    for (std::string text; std::getline(lines, text);) {
        if (text == line) {
            if (++writtenInARow > kShown) return false;
            ++written;
            countLast = false;
        } else if (std::regex_match(text, held, kHeldBack)) {
            counted += std::stoi(held[1]);
            writtenInARow = 0;
            countLast = true;
        } else {
            return false;
        }
    }
    return countLast && written >= kShown && written + counted == copies;
}

// The process log holds a flood back as it comes, written piece by piece, and says the count of
// what it held back when the process ends.
TEST(DebugLogDeathTest, AFloodOfOneLineIsCountedAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr int kFlood = 1000;
    EXPECT_EXIT(
        {
            VrDebuggerLog::Instance().SetMask(0);
            for (int i = 0; i < kFlood; ++i)
                vorlin::DebugLog(0) << "stuck at "
                                    << "frame 7"
                                    << "\n";
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        testing::Truly([](const std::string& log) { return HoldsTheFloodBack(log, "stuck at frame 7", kFlood); }));
}

}  // namespace
