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

// The translation of the id after the mark, when the translator is ready and has one. The kit
// lays texts out outside any call into the main Lua state, so the lookup is the protected one: a
// broken translation script gives no text here.
std::optional<std::string> Lookup(std::string_view id) {
    Translator& translator = Translator::Instance();
    if (!translator.IsReady()) return std::nullopt;
    return translator.ProtectedConvertMessageID(id);
}

}  // namespace

bool GFX_Translator::translate(std::u16string& out, std::u16string_view key) {
    if (key.empty() || key.front() != char16_t{kMessageIdMark}) return false;
    const std::optional<std::string> text = Lookup(vorlin::Utf16ToUtf8(key.substr(1)));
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
