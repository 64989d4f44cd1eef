// The game's translator as the UI and the credit line reach it: whether the translations are in,
// and the text of a message id in the current language. The translation script's owner installs
// the working translator; the neutral one is never ready and translates nothing, so callers keep
// their own texts.
#pragma once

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
    // The text of the message id (UTF-8), or nothing when there is none.
    virtual std::optional<std::string> ConvertMessageID(std::string_view /*id*/) { return std::nullopt; }
};

}  // namespace application
