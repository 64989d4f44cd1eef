// The slot of the player side's services.
#include "fighter/player_side_services.h"

#include "base/installable.h"

namespace application {
namespace {

constinit vorlin::InstallSlot<PlayerSideServices> installedServices;

}  // namespace

PlayerSideServices& PlayerSideServices::Instance() { return installedServices.Get(); }

void PlayerSideServices::Install(PlayerSideServices* services) { installedServices.Install(services); }

}  // namespace application
