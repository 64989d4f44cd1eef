// The audience list: one process-wide listener list, broadcast oldest first.
#include "battle/match/battle_audience_dispatcher.h"

namespace application {
namespace {

using AudienceList = vorlin::VrListenerList<BattleAudienceDispatcher::Listener>;

// Made on first use; at exit it lets every listener still linked go.
AudienceList& List() {
    static AudienceList list;
    return list;
}

}  // namespace

void BattleAudienceDispatcher::Listener::LinkAudience() { List().Add(link_); }

void BattleAudienceDispatcher::Broadcast(int32_t code) {
    List().Broadcast([code](Listener& listener) { listener.Notify(code); });
}

size_t BattleAudienceDispatcher::ListenerCount() { return List().Count(); }

}  // namespace application
