// The UI kit's translator state: the at-sign test, the conversions between the kit's UTF-16 and
// the game translator's UTF-8, and the lookup.
#include "ui/gfx_translator.h"

#include <optional>

#include "base/utf8.h"
#include "ui/translator.h"

namespace application {
namespace {

// What marks a text as a message id.
constexpr char kMessageIdMark = '@';

constexpr bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
constexpr bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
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

// The UTF-16 text in UTF-8; an unpaired surrogate reads as U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        char32_t c = unit;
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            c = vorlin::kReplacementCharacter;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// The translation of the id after the mark, when the translator is ready and has one.
std::optional<std::string> Lookup(std::string_view id) {
    Translator& translator = Translator::Instance();
    if (!translator.IsReady()) return std::nullopt;
    return translator.ConvertMessageID(id);
}

}  // namespace

bool GFX_Translator::translate(std::u16string& out, std::u16string_view key) {
    if (key.empty() || key.front() != char16_t{kMessageIdMark}) return false;
    const std::optional<std::string> text = Lookup(Utf16ToUtf8(key.substr(1)));
    if (!text) return false;
    out = vorlin::Utf8ToUtf16(*text);
    return true;
}

std::string GFX_Translator::TranslateText(std::string_view text) {
    if (text.empty() || text.front() != kMessageIdMark) return std::string(text);
    const std::optional<std::string> translated = Lookup(text.substr(1));
    return translated ? *translated : std::string(text);
}

}  // namespace application
