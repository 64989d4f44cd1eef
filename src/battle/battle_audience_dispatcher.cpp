// The audience list: listeners link at the front; a broadcast walks from the oldest to the newest
// with a cursor that an unlinking listener moves past itself.
#include "battle/battle_audience_dispatcher.h"

#include <vector>

namespace application {
namespace {

using Link = BattleAudienceDispatcher::ListenerLink;

// The list head: the newest listener follows it, the oldest precedes it. Unlinked at exit.
struct AudienceList {
    Link head;
    // The links each running broadcast (innermost last) will call next.
    std::vector<vorlin::VrBiLinkable<Link>*> cursors;

    ~AudienceList() {
        while (!head.IsSelfLinked()) {
            auto* node = head.Next();
            node->Unlink();
            node->SelfLink();
        }
    }
};

AudienceList& List() {
    static AudienceList list;
    return list;
}

}  // namespace

BattleAudienceDispatcher::Listener::~Listener() { UnlinkAudience(); }

void BattleAudienceDispatcher::Listener::LinkAudience() {
    if (IsAudienceLinked()) return;
    link_.owner = this;
    AudienceList& list = List();
    link_.InsertBetween(&list.head, list.head.Next());
}

void BattleAudienceDispatcher::Listener::UnlinkAudience() {
    if (!IsAudienceLinked()) return;
    // A broadcast about to call this listener steps past it.
    for (auto*& cursor : List().cursors)
        if (cursor == &link_) cursor = link_.Previous();
    link_.Unlink();
    link_.SelfLink();
}

void BattleAudienceDispatcher::Broadcast(int32_t code) {
    AudienceList& list = List();
    const size_t mine = list.cursors.size();
    list.cursors.push_back(list.head.Previous());
    while (list.cursors[mine] != &list.head) {
        auto* node = list.cursors[mine];
        list.cursors[mine] = node->Previous();
        static_cast<Listener::Link*>(node->GetOwner())->owner->Notify(code);
    }
    list.cursors.pop_back();
}

size_t BattleAudienceDispatcher::ListenerCount() {
    size_t count = 0;
    const AudienceList& list = List();
    for (auto* node = list.head.Next(); node != &list.head; node = node->Next()) ++count;
    return count;
}

}  // namespace application
