// Reading texts in tests (logs, traces, reports): how often a part stands in a text, and a text's
// lines.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace gravnor_test {

// How many times the part stands in the text, overlapping places counted.
inline size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The text's lines, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

}  // namespace gravnor_test
