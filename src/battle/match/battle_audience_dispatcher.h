// The audience events: small integer codes that battle code and scripts broadcast to every stage
// node that listens (the crowd cheers at the round call, the stage preloads fighter data), on a
// process-wide list of listeners. Render thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/listener_list.h"

namespace application {

class BattleAudienceDispatcher {
public:
    // The codes, in the order scripts and battle code number them.
    static constexpr int32_t kRoundStart = 0;  // stage start and every new round
    static constexpr int32_t kFightCall = 1;
    static constexpr int32_t kKOCall = 2;
    static constexpr int32_t kWinnerCall = 3;
    static constexpr int32_t kQuake = 4;        // a heavy vertical screen quake
    static constexpr int32_t kExcitingHit = 5;  // a landed hit of a long combo
    static constexpr int32_t kCacheSide0 = 6;   // preload side 0's fighter data
    static constexpr int32_t kCacheSide1 = 7;

    // A listener hears every broadcast while it is linked; destroying it unlinks it.
    class Listener {
    public:
        Listener() = default;
        virtual ~Listener() = default;
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;

        virtual void Notify(int32_t code) = 0;

        // Links the listener as the newest of the list (nothing when it is linked already).
        void LinkAudience();
        // Safe at any time, also from inside a broadcast and for a listener not linked.
        void UnlinkAudience() { link_.Leave(); }
        bool IsAudienceLinked() const { return link_.IsLinked(); }

    private:
        vorlin::VrListenerLink<Listener> link_{this};
    };

    // Calls Notify(code) of every linked listener, oldest first. A listener may unlink or destroy
    // itself or any other listener while it is notified: a listener gone before its turn is not
    // called; one linked during the broadcast may already hear it.
    static void Broadcast(int32_t code);
    // Listeners currently linked.
    static size_t ListenerCount();
};

}  // namespace application
