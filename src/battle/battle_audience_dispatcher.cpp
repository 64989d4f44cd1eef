// The audience events' broadcast: no stage node listens yet, so a code reaches nobody.
#include "battle/battle_audience_dispatcher.h"

namespace application {

void BattleAudienceDispatcher::Broadcast(int32_t) {}

}  // namespace application
