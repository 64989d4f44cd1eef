// The aging timer: the process's frame count, from which each new attack takes its serial.
#include "fighter/hit_resolution.h"

namespace application {

AgingTimer::AgingTimer() { Renderer::Instance().AttachHook(*this, kAfterDraw); }

AgingTimer& AgingTimer::Instance() {
    static AgingTimer timer;
    return timer;
}

void AgingTimer::NewAttackSerial(int32_t& serial) { serial = Instance().count_ * 2; }

}  // namespace application
