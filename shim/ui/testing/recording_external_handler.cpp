// The recording external-call handler.
#include "uikit/testing/recording_external_handler.h"

#include <cstdio>

namespace uikit::testing {

// A second answer for the same method replaces the first. The copied value's string pointer is
// still the caller's, so the characters are kept in `text`, a null string as an empty one.
void RecordingExternalHandler::answer(const std::string& method, const Value& value) {
    Answer& kept = answers_[method];
    kept.value = value;
    kept.text = value.tag == ValueTag::string && value.string ? value.string : "";
}

// Records the call, then answers it when the table has the method.
void RecordingExternalHandler::call(Movie& movie, const char* method, const Value* args, unsigned count) {
    // A null method is recorded, and looked up below, under the empty name.
    Call recorded{method ? method : "", {}};
    for (unsigned i = 0; i < count; ++i) recorded.args.push_back(describe(args[i]));
    calls_.push_back(std::move(recorded));
    auto found = answers_.find(calls_.back().method);
    if (found == answers_.end()) return;
    Value result = found->second.value;
    // The stored pointer may have outlived the caller's string, so the result is pointed at the
    // handler's own text, which stays put until that method is answered anew.
    if (result.tag == ValueTag::string) result.string = found->second.text.c_str();
    movie.set_call_result(result);
}

std::vector<std::string> RecordingExternalHandler::call_lines() const {
    std::vector<std::string> lines;
    for (const Call& c : calls_) {
        std::string line = c.method + "(";
        for (size_t i = 0; i < c.args.size(); ++i) line += (i ? ", " : "") + c.args[i];
        lines.push_back(line + ")");
    }
    return lines;
}

// Numbers keep six significant digits, so 1234567 reads 1.23457e+06. Quotes inside a string are
// not escaped, and a null string reads like an empty one.
std::string RecordingExternalHandler::describe(const Value& value) {
    switch (value.tag) {
        case ValueTag::undefined:
            return "undefined";
        case ValueTag::null:
            return "null";
        case ValueTag::boolean:
            return value.boolean ? "true" : "false";
        case ValueTag::number: {
            char text[32];
            std::snprintf(text, sizeof text, "%g", value.number);
            return text;
        }
        case ValueTag::string:
            return std::string("\"") + (value.string ? value.string : "") + "\"";
        default:
            return "other";
    }
}

}  // namespace uikit::testing
