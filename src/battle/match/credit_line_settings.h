// What the scripts tell the credit line about the time attack: the milliseconds accumulated
// before the current round, which the line adds to the round's own time when it shows the total.
// Render thread only.
#pragma once

#include <cstdint>

namespace application::CreditLineSettings {

void SetTimeAttackBaseMs(int32_t milliseconds);
int32_t TimeAttackBaseMs();

}  // namespace application::CreditLineSettings
