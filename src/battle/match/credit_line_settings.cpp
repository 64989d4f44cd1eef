// The credit line's time-attack base time, as the scripts set it.
#include "battle/match/credit_line_settings.h"

namespace application::CreditLineSettings {
namespace {

int32_t timeAttackBaseMs = 0;

}  // namespace

void SetTimeAttackBaseMs(int32_t milliseconds) { timeAttackBaseMs = milliseconds; }

int32_t TimeAttackBaseMs() { return timeAttackBaseMs; }

}  // namespace application::CreditLineSettings
