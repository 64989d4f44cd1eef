// Decimal text of an integer on the caller's frame, for log lines that must not allocate.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace application::script_detail {

class DecimalText {
public:
    explicit DecimalText(int64_t value)
        : length_(static_cast<size_t>(std::to_chars(text_, text_ + sizeof text_, value).ptr - text_)) {}
    std::string_view View() const { return {text_, length_}; }

private:
    char text_[24];
    size_t length_;
};

}  // namespace application::script_detail
