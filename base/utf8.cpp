// Decoding UTF-8 strictly: every character in its shortest form, no surrogates, nothing past
// U+10FFFF; and encoding UTF-16 as UTF-8.
#include "base/utf8.h"

namespace vorlin {
namespace {

// What a lead byte says: the continuation bytes that follow it, the payload bits it carries and
// the smallest code point its length may encode.
struct LeadByte {
    uint8_t first;
    uint8_t last;
    int continuations;
    uint8_t payloadMask;
    char32_t minimum;
};

constexpr LeadByte kLeadBytes[] = {
    {0x00, 0x7F, 0, 0x7F, 0},
    {0xC0, 0xDF, 1, 0x1F, 0x80},
    {0xE0, 0xEF, 2, 0x0F, 0x800},
    {0xF0, 0xF4, 3, 0x07, 0x10000},
};

// The code points no text may hold: surrogates and everything past the last.
struct CodePointRange {
    char32_t first;
    char32_t last;
};
constexpr CodePointRange kSurrogates = {0xD800, 0xDFFF};
constexpr char32_t kLastCodePoint = 0x10FFFF;
// The first code point that UTF-16 writes as a surrogate pair.
constexpr char32_t kFirstSupplementary = 0x10000;

constexpr Utf8Character kBadInput = {kReplacementCharacter, 1, false};

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The two halves of a UTF-16 surrogate pair: the high one first.
constexpr CodePointRange kHighSurrogates = {0xD800, 0xDBFF};
constexpr CodePointRange kLowSurrogates = {0xDC00, 0xDFFF};

constexpr bool IsIn(char16_t unit, CodePointRange range) { return unit >= range.first && unit <= range.last; }

// Appends the code point in its shortest UTF-8 form.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < kFirstSupplementary) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Calls `visit` with each character of the text in turn.
template <class Visit>
void ForEachCharacter(std::string_view text, Visit visit) {
    for (size_t at = 0; at < text.size();) {
        Utf8Character c = DecodeUtf8(text, at);
        visit(c);
        at += c.length;
    }
}

}  // namespace

Utf8Character DecodeUtf8(std::string_view text, size_t at) {
    const auto lead = static_cast<uint8_t>(text[at]);
    for (const LeadByte& form : kLeadBytes) {
        if (lead < form.first || lead > form.last) continue;
        const size_t length = static_cast<size_t>(form.continuations) + 1;
        if (text.size() - at < length) return kBadInput;
        char32_t code = lead & form.payloadMask;
        for (size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<uint8_t>(text[at + k]);
            if (!IsContinuation(byte)) return kBadInput;
            code = code << 6 | (byte & 0x3F);
        }
        if (code < form.minimum || code > kLastCodePoint) return kBadInput;
        if (code >= kSurrogates.first && code <= kSurrogates.last) return kBadInput;
        return {code, length, true};
    }
    return kBadInput;  // a continuation byte, or a lead byte no character may start with
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    ForEachCharacter(text, [&out](const Utf8Character& c) {
        if (c.codePoint < kFirstSupplementary) {
            out.push_back(static_cast<char16_t>(c.codePoint));
            return;
        }
        const char32_t offset = c.codePoint - kFirstSupplementary;
        out.push_back(static_cast<char16_t>(kHighSurrogates.first + (offset >> 10)));
        out.push_back(static_cast<char16_t>(kLowSurrogates.first + (offset & 0x3FF)));
    });
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        char32_t c = unit;
        if (IsIn(unit, kHighSurrogates) && i + 1 < text.size() && IsIn(text[i + 1], kLowSurrogates)) {
            c = kFirstSupplementary + ((unit - kHighSurrogates.first) << 10) + (text[i + 1] - kLowSurrogates.first);
            ++i;
        } else if (IsIn(unit, kSurrogates)) {
            c = kReplacementCharacter;
        }
        AppendUtf8(out, c);
    }
    return out;
}

size_t Utf16Length(std::string_view text) {
    size_t units = 0;
    ForEachCharacter(text, [&units](const Utf8Character& c) { units += c.codePoint < kFirstSupplementary ? 1 : 2; });
    return units;
}

bool IsValidUtf8(std::string_view text) {
    bool valid = true;
    ForEachCharacter(text, [&valid](const Utf8Character& c) { valid = valid && c.valid; });
    return valid;
}

std::string EscapeInvalidUtf8(std::string_view text) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const Utf8Character c = DecodeUtf8(text, at);
        if (c.valid) {
            out.append(text.substr(at, c.length));
        } else {
            const auto byte = static_cast<uint8_t>(text[at]);
            out += "\\x";
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0xF];
        }
        at += c.length;
    }
    return out;
}

}  // namespace vorlin
