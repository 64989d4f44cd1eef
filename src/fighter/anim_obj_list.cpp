// Lists of animation objects: stepping, drawing and moving objects between the sides' lists.
#include "fighter/anim_obj_list.h"

#include "fighter/anim_obj.h"

namespace application {

// Unlinking here is what lets the list's destructor finish: each delete takes the front object
// out, so the next one comes forward.
AnimObjLink::~AnimObjLink() { Unlink(); }

AnimObjList::~AnimObjList() {
    while (AnimObj* object = Front()) delete object;
}

AnimObj* AnimObjList::Front() const {
    return sentinel_.IsSelfLinked() ? nullptr : static_cast<AnimObjLink*>(sentinel_.Next())->Object();
}

void AnimObjList::Update() {
    for (auto* link = sentinel_.Next(); link != &sentinel_;) {
        AnimObj* object = static_cast<AnimObjLink*>(link)->Object();
        const bool remove = object->Tick();
        // Read after the tick, so an object appended to this list during it is still ticked in
        // this pass, and before the delete, which frees the link.
        link = link->Next();
        if (remove) delete object;
    }
}

void AnimObjList::UpdateFacing() {
    for (auto* link = sentinel_.Next(); link != &sentinel_; link = link->Next())
        static_cast<AnimObjLink*>(link)->Object()->UpdateFacing();
}

void AnimObjList::Draw(DrawOrderTable& table) {
    for (auto* link = sentinel_.Next(); link != &sentinel_; link = link->Next()) {
        AnimObj* object = static_cast<AnimObjLink*>(link)->Object();
        // Either flag alone skips the hook; the object's own draw is called regardless.
        if (!(object->FlagsA() & (kAnimSleeping | kAnimAttached))) object->Hook().OnBeforeDraw(*object);
        object->Draw(table);
    }
}

void AnimObjList::Traverse(Traverser& traverser) {
    for (auto* link = sentinel_.Next(); link != &sentinel_;) {
        // Taken before the visit, so the visitor may move or delete the visited object, but not
        // its successor.
        auto* next = link->Next();
        traverser.Visit(*static_cast<AnimObjLink*>(link)->Object());
        link = next;
    }
}

void AnimObjList::PushBack(AnimObj& object) {
    object.Unlink();
    object.InsertBefore(&sentinel_);
}

// Keeps the order of the moved objects. The two lists must differ: a non-empty list spliced into
// itself would never run empty.
void AnimObjList::Splice(AnimObjList& from) {
    while (AnimObj* object = from.Front()) PushBack(*object);
}

size_t AnimObjList::Count() const {
    size_t count = 0;
    for (auto* link = sentinel_.Next(); link != &sentinel_; link = link->Next()) ++count;
    return count;
}

void AnimObjList::ShakeoutCollisionGroup(AnimObjList& side1, AnimObjList& side0) {
    // Moves the objects of the group from one list to the end of the other; the walk reads each
    // successor before a move.
    const auto move = [](AnimObjList& from, AnimObjList& to, int32_t group) {
        for (auto* link = from.sentinel_.Next(); link != &from.sentinel_;) {
            auto* next = link->Next();
            AnimObj* object = static_cast<AnimObjLink*>(link)->Object();
            if (object->CollisionGroup() == group) to.PushBack(*object);
            link = next;
        }
    };
    // With groups 0, 1, 2 in side0 and 0, 1 in side1, this leaves 0, 2 and 0, 1, 1; the second
    // move then gives 0, 2, 0 and 1, 1. Other groups stay where they are.
    move(side0, side1, 1);
    move(side1, side0, 0);
}

}  // namespace application
