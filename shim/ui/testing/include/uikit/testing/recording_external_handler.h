// An external-call handler for tests and tools: it records every call a movie makes (method and
// arguments, as text) and answers from a table by method; a method without an answer gets none.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "uikit/movie.h"
#include "uikit/value.h"

namespace uikit::testing {

class RecordingExternalHandler final : public ExternalHandler {
public:
    // A recorded call: the method and each argument as `describe` writes it.
    struct Call {
        std::string method;
        std::vector<std::string> args;
    };

    // The value the handler answers `method` with from now on (a string is copied).
    void answer(const std::string& method, const Value& value);

    void call(Movie& movie, const char* method, const Value* args, unsigned count) override;

    const std::vector<Call>& calls() const { return calls_; }
    // Each call as one line, `method(arg, arg)`, oldest first.
    std::vector<std::string> call_lines() const;

    // A value as text: undefined, null, true/false, a number (%g), a quoted string, other.
    static std::string describe(const Value& value);

private:
    // A kept answer; a string lives in `text`.
    struct Answer {
        Value value;
        std::string text;
    };

    std::vector<Call> calls_;
    std::map<std::string, Answer> answers_;
};

}  // namespace uikit::testing
