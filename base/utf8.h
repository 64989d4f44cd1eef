// UTF-8 text: reading it character by character, converting it to UTF-16 and back, and checking
// it. Bad input (a byte that cannot start a character, a lead byte from 0xF5, an overlong form, a
// surrogate, a sequence cut short) reads as U+FFFD, one for each byte that starts no valid
// character, and reading goes on at the next byte. In UTF-16, an unpaired surrogate reads as
// U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlin {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One character read from UTF-8 text.
struct Utf8Character {
    char32_t codePoint;  // U+FFFD for bad input
    size_t length;       // bytes read: 1 for bad input
    bool valid;          // false for bad input (a well-formed U+FFFD is valid)
};

// Reads the character that starts at `at` (which must be inside the text).
Utf8Character DecodeUtf8(std::string_view text, size_t at);

// The text in UTF-16, bad input as U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// The UTF-16 text in UTF-8, each unpaired surrogate as U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// How many UTF-16 units the text takes: two for a character beyond the BMP, one for the rest.
size_t Utf16Length(std::string_view text);
// True when the text holds no bad input.
bool IsValidUtf8(std::string_view text);
// The text with each byte of bad input written as "\xNN" (two lower-case hex digits); good
// characters stay as they are.
std::string EscapeInvalidUtf8(std::string_view text);

}  // namespace vorlin
