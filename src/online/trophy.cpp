// The slot of the achievements object; the neutral one until online services install theirs.
#include "online/trophy.h"

#include "base/installable.h"

namespace application {
namespace {

constinit vorlin::InstallSlot<Trophy> installedTrophy;

}  // namespace

Trophy& Trophy::Instance() { return installedTrophy.Get(); }

void Trophy::Install(Trophy* trophy) { installedTrophy.Install(trophy); }

}  // namespace application
