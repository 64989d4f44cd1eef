// Intrusive doubly linked list nodes. An empty node or list head is linked to itself. Lists are
// not locked: each list's owner says which thread changes it.
#pragma once

namespace vorlin {

template <class Owner>
class VrBiLinkable {
public:
    VrBiLinkable() : next_(this), previous_(this) {}
    VrBiLinkable(const VrBiLinkable&) = delete;
    VrBiLinkable& operator=(const VrBiLinkable&) = delete;

    // Links this node between two neighbours.
    void InsertBetween(VrBiLinkable* previous, VrBiLinkable* next) {
        previous_ = previous;
        next_ = next;
        previous->next_ = this;
        next->previous_ = this;
    }
    // Links this node at the end of the list whose head is given.
    void InsertBefore(VrBiLinkable* head) { InsertBetween(head->previous_, head); }

    // Takes the node out of its list. The node keeps pointing at its former neighbours, so a walk
    // that stands on it can still step on; call SelfLink before linking it anywhere else.
    void Unlink() {
        next_->previous_ = previous_;
        previous_->next_ = next_;
    }
    void SelfLink() { next_ = previous_ = this; }
    bool IsSelfLinked() const { return next_ == this; }

    VrBiLinkable* Next() const { return next_; }
    VrBiLinkable* Previous() const { return previous_; }
    // The object this node belongs to (the owner derives from its node).
    Owner* GetOwner() { return static_cast<Owner*>(this); }

private:
    VrBiLinkable* next_;
    VrBiLinkable* previous_;
};

}  // namespace vorlin
