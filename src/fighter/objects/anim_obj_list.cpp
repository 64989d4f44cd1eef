// Lists of animation objects: stepping, drawing and moving objects between the sides' lists.
#include "fighter/objects/anim_obj_list.h"

#include "base/debug_log.h"

namespace application {

AnimObjLink::~AnimObjLink() { Unlink(); }

// Each deletion unlinks its object.
AnimObjList::~AnimObjList() {
    while (!sentinel_.IsSelfLinked()) delete static_cast<AnimObjLink*>(sentinel_.Next());
}

// The first object, null when the list is empty.
AnimObj* AnimObjList::Front() const {
    return sentinel_.IsSelfLinked() ? nullptr : static_cast<AnimObjLink*>(sentinel_.Next())->Object();
}

// In the layout of the other script errors: "lua error:", then the text with its stack dump.
void AnimScriptError::Report() const { vorlin::DebugLog(vorlin::kLogScriptError) << "lua error:\n" << what() << "\n"; }

// The successor is read after the tick, so a child inserted by the tick is ticked next, also when
// the tick stopped at a script error.
void AnimObjList::Update(AnimScriptErrors& errors) {
    for (auto* link = sentinel_.Next(); link != &sentinel_;) {
        auto* object = static_cast<AnimObjLink*>(link);
        bool remove = false;
        try {
            remove = object->Tick();
        } catch (const AnimScriptError& error) {
            errors.push_back(error);
        }
        link = link->Next();
        if (remove) delete object;
    }
}

// For owners that keep no errors: they are reported once the pass is done.
void AnimObjList::Update() {
    AnimScriptErrors errors;
    Update(errors);
    for (const AnimScriptError& error : errors) error.Report();
}

// Facing, movement and zoom of every object, in list order.
void AnimObjList::UpdateFacing() {
    for (auto* link = sentinel_.Next(); link != &sentinel_; link = link->Next())
        static_cast<AnimObjLink*>(link)->UpdateFacing();
}

// The pre-draw hook of objects neither sleeping nor attached, then each object's items.
void AnimObjList::Draw(DrawOrderTable& table) {
    for (auto* link = sentinel_.Next(); link != &sentinel_; link = link->Next())
        static_cast<AnimObjLink*>(link)->DrawListed(table);
}

// Visits every object; a visit may move the visited object to another list.
void AnimObjList::Traverse(Traverser& traverser) {
    for (auto* link = sentinel_.Next(); link != &sentinel_;) {
        auto* next = link->Next();
        traverser.Visit(*static_cast<AnimObjLink*>(link)->Object());
        link = next;
    }
}

// Takes the object out of any list and links it last.
void AnimObjList::PushBack(AnimObjLink& object) {
    object.Unlink();
    object.InsertBefore(&sentinel_);
}

// Moves the other list's objects, in order, to the end of this one.
void AnimObjList::Splice(AnimObjList& from) {
    while (!from.sentinel_.IsSelfLinked()) PushBack(*static_cast<AnimObjLink*>(from.sentinel_.Next()));
}

// Objects linked, by walking the list.
size_t AnimObjList::Count() const {
    size_t count = 0;
    for (auto* link = sentinel_.Next(); link != &sentinel_; link = link->Next()) ++count;
    return count;
}

// Group 1 out of the side-0 list first, then group 0 out of the side-1 list.
void AnimObjList::ShakeoutCollisionGroup(AnimObjList& side1, AnimObjList& side0) {
    // Moves the objects of the group from one list to the end of the other; the walk reads each
    // successor before a move.
    const auto move = [](AnimObjList& from, AnimObjList& to, int32_t group) {
        for (auto* link = from.sentinel_.Next(); link != &from.sentinel_;) {
            auto* next = link->Next();
            auto* object = static_cast<AnimObjLink*>(link);
            if (object->CollisionGroup() == group) to.PushBack(*object);
            link = next;
        }
    };
    move(side0, side1, 1);
    move(side1, side0, 0);
}

}  // namespace application
