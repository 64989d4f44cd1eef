// The audience events: small integer codes that battle code and scripts send to every stage node
// that listens (0 stage start and new round, 1 fight call, 2 KO call, 3 winner call, 6 and 7
// preload a side's fighter data). Until the stage's listeners exist nobody hears them.
// Render thread only.
#pragma once

#include <cstdint>

namespace application {

class BattleAudienceDispatcher {
public:
    static constexpr int32_t kRoundStart = 0;
    static constexpr int32_t kFightCall = 1;
    static constexpr int32_t kKOCall = 2;
    static constexpr int32_t kWinnerCall = 3;
    static constexpr int32_t kCacheSide0 = 6;
    static constexpr int32_t kCacheSide1 = 7;

    // Every listener hears the code.
    static void Broadcast(int32_t code);
};

}  // namespace application
