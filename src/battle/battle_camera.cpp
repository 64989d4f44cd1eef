// The process-wide battle camera.
#include "battle/battle_camera.h"

namespace application {

BattleCamera& BattleCamera::Instance() {
    static BattleCamera instance;
    return instance;
}

}  // namespace application
