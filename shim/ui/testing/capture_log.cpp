// A log for tests that keeps every message.
#include "uikit/testing/capture_log.h"

#include <cstdarg>
#include <cstdio>

namespace uikit::testing {

// The kit's messages are short; a longer one is kept cut.
constexpr size_t kMessageCapacity = 4096;

// Formats and keeps the message.
void CaptureLog::message(uint32_t type, const char* format, va_list args) {
    char text[kMessageCapacity];
    std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard lock(mutex_);
    messages_.push_back({type, text});
}

std::vector<CaptureLog::Message> CaptureLog::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

// Joins the texts, typing every one that is not a load error.
std::string CaptureLog::text() const {
    std::lock_guard lock(mutex_);
    std::string joined;
    for (const Message& m : messages_) {
        if (m.type != log_load_error) joined += "[" + std::to_string(m.type) + "] ";
        joined += m.text;
    }
    return joined;
}

}  // namespace uikit::testing
