// The UI kit's translator state: a text made of the at sign and a message id ("@PRESS_START")
// shows the game translator's text for that id once the translations are in; any other text, or
// an id without a translation, shows unchanged. The kit asks it for the texts it lays out, and
// the text drawer for the plain texts it queues.
#pragma once

#include <string>
#include <string_view>

#include "uikit/translator.h"

namespace application {

class GFX_Translator final : public uikit::Translator {
public:
    // Texts that scripts set are translated as well.
    uint32_t caps() const override { return kTranslateScriptTexts; }
    // Writes the translation of an "@" + id key into `out`; false leaves the text unchanged.
    bool translate(std::u16string& out, std::u16string_view key) override;

    // The text as it shows (UTF-8): the translation of an "@" + id text when there is one, else
    // the text itself.
    static std::string TranslateText(std::string_view text);
};

}  // namespace application
