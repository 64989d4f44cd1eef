// The slot holding the installed game translator.
#include "ui/translator.h"

#include "base/installable.h"

namespace application {
namespace {

constinit vorlin::InstallSlot<Translator> installedTranslator;

}  // namespace

Translator& Translator::Instance() { return installedTranslator.Get(); }

void Translator::Install(Translator* translator) { installedTranslator.Install(translator); }

}  // namespace application
