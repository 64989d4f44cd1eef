// The slot of the script-started loads; the empty set until their owner installs one.
#include "game/script_loads.h"

#include "base/installable.h"

namespace application {
namespace {

constinit vorlin::InstallSlot<ScriptLoads> installedLoads;

}  // namespace

ScriptLoads& ScriptLoads::Instance() { return installedLoads.Get(); }

void ScriptLoads::Install(ScriptLoads* loads) { installedLoads.Install(loads); }

}  // namespace application
