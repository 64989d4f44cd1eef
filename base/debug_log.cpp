#include "base/debug_log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

// The debugger output: UTF-8 text on standard error. Text that is not valid UTF-8 is written
// as empty text.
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

    void Write(std::string_view text) override {
        if (text.empty() || !IsValidUtf8(text)) return;
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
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
