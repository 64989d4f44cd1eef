// Lines, tokens and values of `.gfx` movie text.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "gfx_lex_local.h"

namespace uikit::gfx {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Nine digits reach at most 999999999, which fits a 32-bit int, so the sum in `ReadInteger` cannot
// overflow.
constexpr int kMaxIntegerDigits = 9;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

// Value of a hexadecimal digit, or -1.
int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The escapes a string may hold, by the character after the backslash (0: not an escape).
char Unescape(char c) {
    switch (c) {
        case '\\':
            return '\\';
        case '"':
            return '"';
        case 'n':
            return '\n';
        case 't':
            return '\t';
        default:
            return 0;
    }
}

}  // namespace

LineReader::LineReader(std::string_view text) : text_(text) {
    // Skipped so that the mark does not become part of the first token.
    if (text_.substr(0, kBom.size()) == kBom) pos_ = kBom.size();
}

// False means either the end of the text or a bad line; `error` is written only for the latter.
// The line is a view into the reader's text and lives no longer than that text.
bool LineReader::next(std::string_view& line, Error& error) {
    if (pos_ >= text_.size()) return false;
    ++line_;
    const char* start = text_.data() + pos_;
    size_t rest = text_.size() - pos_;
    const void* lf = std::memchr(start, '\n', rest);
    size_t length = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) : rest;
    // A line feed ends its line and does not open another: `a\n` is one line, `a\n\n` is two. The
    // position moves on before the checks below, so a refused line is already passed.
    pos_ += lf ? length + 1 : length;
    // Only a carriage return right before the line feed is dropped; one at the end of an
    // unterminated last line stays.
    if (lf && length > 0 && start[length - 1] == '\r') --length;
    line = std::string_view(start, length);
    if (std::memchr(start, '\0', length)) {
        error = {line_, "NUL byte"};
        return false;
    }
    if (length > kMaxLineBytes) {
        error = {line_, "line too long"};
        return false;
    }
    return true;
}

// String tokens are views into this buffer, so it must not reallocate while a line is split.
// Decoding never lengthens text (an escape turns two characters into one), so room for the longest
// line is enough, provided lines keep to `kMaxLineBytes` as `LineReader` ensures.
Tokenizer::Tokenizer() { strings_.reserve(kMaxLineBytes); }

// Plain words are views into `line`, strings are views into `strings_`, so the tokens hold only
// until the next split and while the line's text lives. On failure `tokens` keeps those read
// before the fault.
bool Tokenizer::split(std::string_view line, std::vector<Token>& tokens, std::string& message) {
    tokens.clear();
    strings_.clear();
    size_t i = 0;
    const size_t n = line.size();
    while (true) {
        while (i < n && IsBlank(line[i])) ++i;
        // Two dashes start a comment that runs to the end of the line, so `-5` is a word but `--5`
        // is nothing.
        if (i == n || (line[i] == '-' && i + 1 < n && line[i + 1] == '-')) return true;
        // Tested only once another token begins, so a line with exactly the limit passes, even
        // with blanks or a comment after it.
        if (tokens.size() == static_cast<size_t>(kMaxLineTokens)) {
            message = "too many tokens";
            return false;
        }
        if (line[i] != '"') {
            size_t start = i;
            // A comment may also start inside a word: `a--b` gives `a`, while `a-b` stays whole.
            while (i < n && !IsBlank(line[i]) && line[i] != '"' && !(line[i] == '-' && i + 1 < n && line[i + 1] == '-'))
                ++i;
            if (i < n && line[i] == '"') {
                message = "unexpected '\"'";
                return false;
            }
            tokens.push_back({line.substr(start, i - start), false});
            continue;
        }
        // A string: decoded into strings_, which holds at most one line's bytes.
        size_t begin = strings_.size();
        ++i;
        while (true) {
            if (i == n) {
                message = "unterminated string";
                return false;
            }
            char c = line[i++];
            if (c == '"') break;
            if (c == '\\') {
                char e = i < n ? Unescape(line[i]) : 0;
                if (!e) {
                    message = i < n ? std::string("bad escape '\\") + line[i] + "'" : "unterminated string";
                    return false;
                }
                c = e;
                ++i;
            }
            strings_.push_back(c);
        }
        // The limit applies to the decoded text, so `\n` written as an escape counts as one byte.
        if (strings_.size() - begin > kMaxStringBytes) {
            message = "string too long";
            return false;
        }
        // `"a"b` is refused, but a comment may follow the quote directly, as in `"a"--note`.
        if (i < n && !IsBlank(line[i]) && !(line[i] == '-' && i + 1 < n && line[i + 1] == '-')) {
            message = "expected a blank after a string";
            return false;
        }
        // The flag tells a quoted `"5"` from a bare `5`; an empty string still gives a token.
        tokens.push_back({std::string_view(strings_).substr(begin), true});
    }
}

bool IsName(std::string_view s) {
    if (s.empty() || s.size() > kMaxNameLength || !IsNameStart(s[0])) return false;
    for (char c : s)
        if (!IsNameChar(c)) return false;
    return true;
}

// `out` is written only when the answer is `ok`. The sign is taken off first because `from_chars`
// does not accept a leading plus.
NumberRead ReadNumber(std::string_view s, float& out) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // digits [. digits] or . digits
    size_t i = 0, digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    }
    // `5.` and `.5` pass, a lone `.` has no digits and fails, and exponents such as `1e3` stop the
    // scan early and are refused.
    if (digits == 0 || i != s.size()) return NumberRead::bad;
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) return NumberRead::out_of_range;
    if (ec != std::errc() || end != s.data() + s.size()) return NumberRead::bad;
    // Tested while still a double, since narrowing a value beyond float's range is undefined.
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return NumberRead::out_of_range;
    out = static_cast<float>(negative ? -value : value);
    return NumberRead::ok;
}

NumberRead ReadInteger(std::string_view s, int& out) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return NumberRead::bad;
    int value = 0, digits = 0;
    for (char c : s) {
        if (!IsDigit(c)) return NumberRead::bad;
        // `0000000012` therefore counts two digits, and a run of zeros reads as 0.
        if (value == 0 && c == '0') continue;  // leading zeros do not count
        if (++digits > kMaxIntegerDigits) return NumberRead::out_of_range;
        value = value * 10 + (c - '0');
    }
    out = negative ? -value : value;
    return NumberRead::ok;
}

bool ReadColor(std::string_view s, uint32_t& argb) {
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
    uint32_t rgba = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        int v = HexValue(s[i]);
        if (v < 0) return false;
        rgba = rgba << 4 | static_cast<uint32_t>(v);
    }
    // The alpha digits come last in the text but go in the top byte: `#11223344` becomes
    // 0x44112233. Without them the colour is opaque, so `#FF8000` becomes 0xFFFF8000.
    argb = s.size() == 7 ? 0xFF000000u | rgba : (rgba >> 8) | (rgba << 24);
    return true;
}

}  // namespace uikit::gfx
