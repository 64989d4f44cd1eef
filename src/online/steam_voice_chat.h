// Voice chat with the room's peer, as the match session reaches it: whether it runs with a user
// (then ending the session keeps the connection open), its step at every frame's end, and the
// voice packets. Until voice chat is built it never runs, and its packets are dropped and counted.
#pragma once

#include <cstdint>
#include <span>

#include "shim/online/types.h"

namespace application {

class SteamVoiceChat {
public:
    bool IsRunningWith(shim::online::OnlineId /*user*/) const { return false; }
    // At every frame's end, before the callbacks.
    void Step() {}
    // A voice packet (its code, 701 or 702, leads it) from the peer; false: not taken.
    bool TakePacket(std::span<const std::byte> /*packet*/, shim::online::OnlineId /*sender*/) { return false; }
};

}  // namespace application
