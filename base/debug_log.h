// The process-wide debug log. Text carries a category bit set and is written when its category
// is 0 or shares a bit with the log's mask; the application sets the mask to 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/thread.h"

namespace vorlin {

enum DebugLogCategory : uint32_t {
    kLogAlways = 0,
    kLogGeneral = 0x1,
    kLogScriptError = 0x2,
    kLogScriptTrace = 0x4,
    kLogMovieCall = 0x10,
    kLogMemory = 0x20,
    kLogOnline = 0x40,
    kLogStartup = 0x100,  // the order of the start-up and shutdown steps
    kLogWarning = 0x80000000,
};

class VrDebuggerLog : public VrObjectLevelLockable {
public:
    virtual ~VrDebuggerLog() = default;
    // Writes one piece of UTF-8 text to the debugger output.
    virtual void Write(std::string_view text) = 0;

    static VrDebuggerLog& Instance();

    uint32_t Mask() const { return mask_.load(std::memory_order_relaxed); }
    // The mask becomes the given one plus the bits raised for the whole run.
    void SetMask(uint32_t mask) { mask_.store(mask | raisedMask_, std::memory_order_relaxed); }

protected:
    VrDebuggerLog();
    // Bits that every later SetMask keeps, so a developer can see categories the program silences.
    void RaiseMask(uint32_t bits) { raisedMask_ = bits; }

private:
    std::atomic<uint32_t> mask_;
    uint32_t raisedMask_ = 0;
};

// Keeps a run of repeated lines from flooding the log: a line that repeats the line before it,
// or a block of up to kLongestRepeatedBlock lines that repeats the block before it (an error and its
// call-stack lines every frame), is written at most kRepeatsPerSecond times a second. The repeats
// beyond that are counted, and the count is said in one line when the run ends (a different line
// comes, or Flush) and at each further second of the run: "(the line above repeated N more
// times)", or "(the K lines above ...)" for a block.
class RepeatedLineFilter {
public:
    static constexpr int kRepeatsPerSecond = 5;
    static constexpr uint64_t kWindowMilliseconds = 1000;
    static constexpr size_t kLongestRepeatedBlock = 16;

    // Appends to `out` what the log writes for one whole line (its "\n" included) seen at
    // `nowMilliseconds`: a count that is due, then the line unless it is held back.
    void Take(std::string_view line, uint64_t nowMilliseconds, std::string& out);
    // Appends the count of what is held back, and ends the run.
    void Flush(std::string& out);

private:
    static constexpr size_t kRecentLines = 2 * kLongestRepeatedBlock;

    // The block the last lines repeat, found when the lines before end with it twice.
    size_t FindRepeatedBlock() const;
    void SayHeldBack(std::string& out);
    // The kept line at `index`, oldest first; the block's line at `index`.
    const std::string& RecentLine(size_t index) const { return recent_[(recentStart_ + index) % kRecentLines]; }
    const std::string& BlockLine(size_t index) const { return RecentLine(recentCount_ - blockLength_ + index); }
    // Keeps the line as the newest, over the oldest once the ring is full. The ring's lines keep
    // their room from one line to the next: a busy log allocates nothing per line it writes.
    void Remember(std::string_view line);

    std::array<std::string, kRecentLines> recent_;  // the last lines outside a run, a ring
    size_t recentStart_ = 0;
    size_t recentCount_ = 0;
    size_t blockLength_ = 0;  // while a run lasts, the repeated block: the last lines kept
    size_t next_ = 0;         // the block's line expected next
    bool holding_ = false;             // the current repeat of the block is held back
    int repeatsWritten_ = 0;           // in the current second
    uint64_t secondStart_ = 0;
    uint64_t linesHeld_ = 0;  // since the count was last said
};

// A log paired with a category; pieces are chained with operator<<.
struct DebugLogStream {
    VrDebuggerLog* log;
    uint32_t category;

    DebugLogStream operator<<(std::string_view text) const;
    // "[0x" + eight lower-case hex digits + "]"; only for categories in the mask, and only
    // while the mask holds the warning bit.
    DebugLogStream WriteHex(int32_t value) const;
    DebugLogStream WriteHexUnsigned(uint32_t value) const;
    // "[" + signed fixed value with six decimals + "]", under the same rule.
    DebugLogStream WriteFloat(float value) const;
};

// A stream on the process log with the category.
inline DebugLogStream DebugLog(uint32_t category) { return {&VrDebuggerLog::Instance(), category}; }

// An environment setting whose value cannot be used: "NAME ignored: REASON" on standard error, said
// once per setting for the whole run.
void WarnSettingIgnored(std::string_view name, std::string_view reason);

}  // namespace vorlin
