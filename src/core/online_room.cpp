// The slot of the online room's query; empty (no room) until the layers above install one.
#include "core/online_room.h"

#include <atomic>

namespace application {
namespace {

constinit std::atomic<OnlineRoomQuery> installedQuery{nullptr};

}  // namespace

void SetOnlineRoomQuery(OnlineRoomQuery query) { installedQuery.store(query, std::memory_order_release); }

OnlineRoom CurrentOnlineRoom() {
    const OnlineRoomQuery query = installedQuery.load(std::memory_order_acquire);
    return query ? query() : OnlineRoom{};
}

}  // namespace application
