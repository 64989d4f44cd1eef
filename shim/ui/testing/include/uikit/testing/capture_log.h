// A log for tests: it keeps every message the kit writes, with its type, from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "uikit/file.h"

namespace uikit::testing {

class CaptureLog final : public Log {
public:
    struct Message {
        uint32_t type;
        std::string text;
    };

    void message(uint32_t type, const char* format, va_list args) override;

    // The messages so far, oldest first.
    std::vector<Message> messages() const;
    // Every message's text in order, those of other types than load errors after "[type] ".
    std::string text() const;

private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
};

}  // namespace uikit::testing
