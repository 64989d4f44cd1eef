// The game's translator as the UI, the credit line and the subtitles reach it: whether the
// translations are in, the text of a message id or of a text path in the current language, and
// the browsing of the translation table by category and item. The translation script's owner
// installs the working translator; the neutral one is never ready and answers nothing, so callers
// keep their own texts.
//
// The operations run the translation script in the main Lua state, and a broken script makes them
// raise a Lua error there: a caller inside a Lua call lets it propagate, any other caller uses the
// protected forms, where an error gives the empty answer and is logged once per id or path.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace application {

class Translator {
public:
    virtual ~Translator() = default;
    // The installed translator, or the neutral one.
    static Translator& Instance();
    // Installs the translator (null goes back to the neutral one); it must outlive its use.
    static void Install(Translator* translator);

    // True once the translations have been loaded.
    virtual bool IsReady() const { return false; }

    // The text of the message id (UTF-8), or nothing when there is none. Each answer is a copy
    // of its own.
    virtual std::optional<std::string> ConvertMessageID(std::string_view /*id*/) { return std::nullopt; }
    // The text of a message named by its path in the translation table.
    virtual std::optional<std::string> ConvertMessageIDfromPath(std::string_view /*path*/) { return std::nullopt; }
    // The text at a dotted path from the translation table's root ("Translator.trans_table...").
    virtual std::optional<std::string> TranslatedTextFromPath(std::string_view /*path*/) { return std::nullopt; }
    // The number of categories, the number of items of one, and the path of one item.
    virtual int32_t GetCategoryLength() { return 0; }
    virtual int32_t GetItemLength(int32_t /*category*/) { return 0; }
    virtual std::optional<std::string> IndexToPath(int32_t /*category*/, int32_t /*item*/) { return std::nullopt; }
    // The font flags of the text at the path.
    virtual int32_t MessageFontFlugFromPath(std::string_view /*path*/) { return 0; }

    // The protected forms, for callers outside Lua.
    std::optional<std::string> ProtectedConvertMessageID(std::string_view id);
    std::optional<std::string> ProtectedConvertMessageIDfromPath(std::string_view path);
    std::optional<std::string> ProtectedTranslatedTextFromPath(std::string_view path);
    int32_t ProtectedMessageFontFlugFromPath(std::string_view path);

protected:
    // Runs the operation so that a script error it raises ends there: false when it did (the
    // error is then logged, the first time for that key). The neutral translator runs no script.
    virtual bool RunProtected(std::string_view /*key*/, const std::function<void()>& operation) {
        operation();
        return true;
    }
};

}  // namespace application
