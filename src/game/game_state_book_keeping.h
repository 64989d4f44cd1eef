// The game states' timer moves (the battle profile) as the bookkeeping record counts them.
#pragma once

#include "battle/match/battle_profile.h"

namespace application {

class GameStateBookKeeping final : public ProfileBookKeeping {
public:
    void StopTimer(int timer) override;
    void StopLogTimer(int player, int item) override;
    void ResetPlayerLog(int player, int64_t start) override;
    void SetStartStamp(int player, int64_t now) override;
    void SetPlayStartStamp(int64_t now) override;
    void ClearContinueStamps(int player) override;
};

}  // namespace application
