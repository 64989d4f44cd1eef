// The slot holding the installed game translator, and the protected forms of its operations.
#include "ui/translator.h"

#include "base/installable.h"

namespace application {
namespace {

// Constant initialisation makes the slot ready before any dynamic initialiser runs, so a static
// constructor elsewhere cannot meet it unconstructed.
constinit vorlin::InstallSlot<Translator> installedTranslator;

}  // namespace

Translator& Translator::Instance() { return installedTranslator.Get(); }

void Translator::Install(Translator* translator) { installedTranslator.Install(translator); }

std::optional<std::string> Translator::ProtectedConvertMessageID(std::string_view id) {
    std::optional<std::string> text;
    // The assignment is reached only once the conversion has returned, so a script error leaves
    // the text empty; that is why the bool from RunProtected can be ignored here.
    RunProtected(id, [&] { text = ConvertMessageID(id); });
    return text;
}

std::optional<std::string> Translator::ProtectedConvertMessageIDfromPath(std::string_view path) {
    std::optional<std::string> text;
    RunProtected(path, [&] { text = ConvertMessageIDfromPath(path); });
    return text;
}

std::optional<std::string> Translator::ProtectedTranslatedTextFromPath(std::string_view path) {
    std::optional<std::string> text;
    RunProtected(path, [&] { text = TranslatedTextFromPath(path); });
    return text;
}

int32_t Translator::ProtectedMessageFontFlugFromPath(std::string_view path) {
    int32_t flags = 0;
    // A failed call leaves the initial 0, so callers cannot tell an error from a text whose flags
    // are 0.
    RunProtected(path, [&] { flags = MessageFontFlugFromPath(path); });
    return flags;
}

}  // namespace application
