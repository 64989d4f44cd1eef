// The debug log: the category test, number and float output, and the process log on stderr that
// counts repeated lines, cuts overlong lines and drops what it has no memory for, never throwing.
#include "base/debug_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "base/utf8.h"

namespace vorlin {
namespace platform {
namespace {

// The environment setting that raises more of the mask for the whole run, e.g.
// GRAVNOR_LOG_MASK=0x6 to add the scripts' trace output.
constexpr const char* kLogMaskSetting = "GRAVNOR_LOG_MASK";

// Raised in every run: a script's errors and their call-stack dumps reach the player's terminal.
constexpr uint32_t kAlwaysRaised = kLogScriptError;

// The longest line the log holds; the rest of a longer one is left out, and its line says how much.
constexpr size_t kLongestLine = size_t{64} << 10;
// Said in place of text the log had no memory to hold; written as it is, with nothing allocated.
constexpr char kOutOfMemoryNote[] = "(the log ran out of memory: text left out)\n";

uint64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The debugger output: UTF-8 lines on standard error. Pieces are gathered into whole lines, so
// that a line repeated too often can be held back; bytes that are not valid UTF-8 are written as
// "\xNN". A last line without its line break goes out when the log is destroyed. A line longer
// than kLongestLine keeps its beginning; without memory for a piece, the piece is dropped with a
// note, so that writing to the log never throws.
class DebuggerLogImpl final : public VrDebuggerLog {
public:
    DebuggerLogImpl() {
        RaiseMask(kAlwaysRaised);
        const char* text = std::getenv(kLogMaskSetting);
        if (!text || !*text) return;
        char* end = nullptr;
        unsigned long long bits = std::strtoull(text, &end, 0);
        if (*end != '\0' || std::strchr(text, '-') || bits > UINT32_MAX) {
            WarnSettingIgnored(kLogMaskSetting, "not a 32-bit number");
            return;
        }
        RaiseMask(kAlwaysRaised | static_cast<uint32_t>(bits));
    }

    ~DebuggerLogImpl() override {
        std::string out;
        filter_.Flush(out);
        out += EscapeInvalidUtf8(pending_);
        Put(out);
    }

    void Write(std::string_view text) override {
        try {
            WriteLines(text);
        } catch (const std::bad_alloc&) {
            // What the filter held back stays counted; the line begun goes with the text.
            pending_.clear();
            leftOut_ = 0;
            std::fwrite(kOutOfMemoryNote, 1, sizeof kOutOfMemoryNote - 1, stderr);
            std::fflush(stderr);
        }
    }

private:
    // Takes the text into the line begun, and writes the lines it ends.
    void WriteLines(std::string_view text) {
        std::string out;
        for (size_t end = text.find('\n'); !text.empty(); end = text.find('\n')) {
            const std::string_view piece = text.substr(0, end == std::string_view::npos ? text.size() : end);
            const size_t room = kLongestLine - std::min(kLongestLine, pending_.size());
            pending_.append(piece.substr(0, room));
            leftOut_ += piece.size() - std::min(room, piece.size());
            if (end == std::string_view::npos) break;
            if (leftOut_ != 0) pending_ += " (" + std::to_string(leftOut_) + " more bytes of the line left out)";
            pending_ += '\n';
            filter_.Take(EscapeInvalidUtf8(pending_), SteadyMilliseconds(), out);
            pending_.clear();
            leftOut_ = 0;
            text.remove_prefix(end + 1);
        }
        Put(out);
    }

    static void Put(const std::string& out) {
        if (out.empty()) return;
        std::fwrite(out.data(), 1, out.size(), stderr);
        std::fflush(stderr);
    }

    std::string pending_;  // the line begun and not yet ended, up to kLongestLine
    size_t leftOut_ = 0;   // the bytes of that line beyond kLongestLine
    RepeatedLineFilter filter_;
};

}  // namespace
}  // namespace platform

VrDebuggerLog::VrDebuggerLog() {
    MemoryBarrier();
    mask_.store(0xffffffffu, std::memory_order_relaxed);
}

VrDebuggerLog& VrDebuggerLog::Instance() {
    static platform::DebuggerLogImpl instance;
    return instance;
}

size_t RepeatedLineFilter::FindRepeatedBlock() const {
    const size_t n = recentCount_;
    for (size_t length = 1; length <= kLongestRepeatedBlock && 2 * length <= n; ++length) {
        size_t same = 0;
        while (same < length && RecentLine(n - length + same) == RecentLine(n - 2 * length + same)) ++same;
        if (same == length) return length;
    }
    return 0;
}

void RepeatedLineFilter::Remember(std::string_view line) {
    if (recentCount_ < kRecentLines) {
        recent_[(recentStart_ + recentCount_++) % kRecentLines].assign(line);
        return;
    }
    recent_[recentStart_].assign(line);
    recentStart_ = (recentStart_ + 1) % kRecentLines;
}

void RepeatedLineFilter::SayHeldBack(std::string& out) {
    if (linesHeld_ == 0) return;
    const uint64_t repeats = (linesHeld_ + blockLength_ - 1) / blockLength_;
    out += blockLength_ == 1 ? std::string("(the line above") : "(the " + std::to_string(blockLength_) + " lines above";
    out += " repeated " + std::to_string(repeats) + " more times)\n";
    linesHeld_ = 0;
}

void RepeatedLineFilter::Take(std::string_view line, uint64_t nowMilliseconds, std::string& out) {
    if (blockLength_ != 0) {
        if (line == BlockLine(next_)) {
            if (next_ == 0) {  // a new repeat of the block begins
                if (nowMilliseconds - secondStart_ >= kWindowMilliseconds) {
                    SayHeldBack(out);
                    secondStart_ = nowMilliseconds;
                    repeatsWritten_ = 0;
                }
                holding_ = repeatsWritten_ >= kRepeatsPerSecond;
                if (!holding_) ++repeatsWritten_;
            }
            next_ = (next_ + 1) % blockLength_;
            if (holding_) {
                ++linesHeld_;
            } else {
                out += line;
            }
            return;
        }
        SayHeldBack(out);  // the run has ended
        blockLength_ = 0;
        recentCount_ = 0;
    }
    out += line;
    Remember(line);
    if (const size_t length = FindRepeatedBlock()) {
        blockLength_ = length;
        next_ = 0;
        repeatsWritten_ = 2;
        secondStart_ = nowMilliseconds;
        holding_ = false;
    }
}

void RepeatedLineFilter::Flush(std::string& out) {
    SayHeldBack(out);
    blockLength_ = 0;
    recentCount_ = 0;
}

namespace {

bool Passes(const DebugLogStream& s) { return s.category == 0 || (s.category & s.log->Mask()) != 0; }

// Room for the widest number written: the largest float in fixed notation with its sign, six
// decimals and the brackets ("[+340282346638528859811704183484516925440.000000]", 49 characters).
constexpr size_t kNumberTextCapacity = 64;

// Numbers are written only for categories in the mask, and only while it holds the warning bit.
void WriteNumber(const DebugLogStream& s, const char* format, auto value) {
    if ((s.category & s.log->Mask()) == 0) return;
    char text[kNumberTextCapacity];
    const int n = std::snprintf(text, sizeof text, format, value);
    if (n < 0) return;
    const size_t written = std::min(static_cast<size_t>(n), sizeof text - 1);  // snprintf's count may exceed the room
    VrObjectLevelLockable::Guard guard(*s.log);
    if (s.log->Mask() & kLogWarning) s.log->Write(std::string_view(text, written));
}

}  // namespace

DebugLogStream DebugLogStream::operator<<(std::string_view text) const {
    if (Passes(*this)) {
        VrObjectLevelLockable::Guard guard(*log);
        log->Write(text);
    }
    return *this;
}

DebugLogStream DebugLogStream::WriteHex(int32_t value) const {
    WriteNumber(*this, "[0x%08x]", static_cast<uint32_t>(value));
    return *this;
}

DebugLogStream DebugLogStream::WriteHexUnsigned(uint32_t value) const {
    WriteNumber(*this, "[0x%08x]", value);
    return *this;
}

DebugLogStream DebugLogStream::WriteFloat(float value) const {
    WriteNumber(*this, "[%+f]", static_cast<double>(value));
    return *this;
}

void WarnSettingIgnored(std::string_view name, std::string_view reason) {
    static std::mutex lock;
    static std::set<std::string, std::less<>> said;
    std::lock_guard guard(lock);
    if (!said.emplace(name).second) return;
    std::fprintf(stderr, "%.*s ignored: %.*s\n", static_cast<int>(name.size()), name.data(),
                 static_cast<int>(reason.size()), reason.data());
}

}  // namespace vorlin
