// A table case's words as a test name: "no command table" becomes NoCommandTable, so that each
// case of a parameterised test is a test of its own that ctest can run beside the others.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace gravnor_test {

// The words' letters and digits, each word capitalised; anything else separates words.
inline std::string CaseName(std::string_view words) {
    std::string name;
    bool wordStart = true;
    for (const char c : words) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (!std::isalnum(byte)) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(byte)) : c;
        wordStart = false;
    }
    return name;
}

}  // namespace gravnor_test
