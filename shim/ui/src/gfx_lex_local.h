// Lines, tokens and values of `.gfx` movie text: the lexical rules of the format. Private to the
// movie reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gfx_model.h"

namespace uikit::gfx {

// A token of a line: a bare word (a view into the text) or a decoded string.
struct Token {
    std::string_view text;
    bool quoted = false;
};

// Reads a movie text line by line: a leading BOM is skipped, CR before LF is dropped, and a NUL
// byte or a line over kMaxLineBytes is an error.
class LineReader {
public:
    explicit LineReader(std::string_view text);

    // The next line without its end; false at the end of the text, or on an error with `error` set.
    bool next(std::string_view& line, Error& error);
    // Line number of the line `next` gave last (1-based; 0 before the first).
    int line() const { return line_; }

private:
    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 0;
};

// Splits lines into tokens: blanks separate them, `--` outside a string starts a comment, strings
// have the escapes \\ \" \n \t only. Decoded strings stay valid until the next `split`.
class Tokenizer {
public:
    Tokenizer();

    // False with `message` set on a lexical error.
    bool split(std::string_view line, std::vector<Token>& tokens, std::string& message);

private:
    std::string strings_;  // decoded strings of the current line; never reallocated
};

// Outcome of reading a number.
enum class NumberRead { ok, bad, out_of_range };

// `[A-Za-z_][A-Za-z0-9_]{0,62}`.
bool IsName(std::string_view s);
// A decimal with an optional sign and fraction, no exponent; finite as a float.
NumberRead ReadNumber(std::string_view s, float& out);
// A decimal integer with an optional sign; out of range beyond nine digits.
NumberRead ReadInteger(std::string_view s, int& out);
// `#RRGGBB` or `#RRGGBBAA` (AA defaults to FF), answered as ARGB.
bool ReadColor(std::string_view s, uint32_t& argb);

}  // namespace uikit::gfx
