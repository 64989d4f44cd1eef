// The slot of the room and match front end; the offline answers until online play installs one.
#include "online/online_matching.h"

#include "base/installable.h"

namespace application {
namespace {

constinit vorlin::InstallSlot<OnlineMatching> installedMatching;

}  // namespace

OnlineMatching& OnlineMatching::Instance() { return installedMatching.Get(); }

void OnlineMatching::Install(OnlineMatching* service) { installedMatching.Install(service); }

}  // namespace application
