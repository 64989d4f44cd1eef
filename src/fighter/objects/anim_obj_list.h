// Lists of animation objects. Objects live in intrusive, counted lists that their owner steps
// once per frame (Update), then lets each object apply facing and movement, and draws (Draw). In
// battle each side has its own list; objects whose collision group names the other side move
// across after every frame (ShakeoutCollisionGroup). The list owns its objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "base/bi_linkable.h"
#include "base/ref_countable.h"

namespace application {

class AnimObj;
class DrawOrderTable;

// A Lua error raised by a step, behaviour, override condition or property driver function while
// an object was ticked: that object's tick stops where the error was raised and the error goes to
// the tick's caller. The text names the bank, the object and its action, then gives Lua's message
// and the call-stack dump.
class AnimScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // Writes the error through the script error report (standard error in every run).
    void Report() const;
};
using AnimScriptErrors = std::vector<AnimScriptError>;

// An object's node in its list, and the object's steps as its list drives them. The list's own
// sentinel is a plain node, which the list never steps.
class AnimObjLink : public vorlin::VrBiLinkable<AnimObjLink> {
public:
    AnimObjLink() = default;
    // Unlinks the node.
    virtual ~AnimObjLink();
    // Whether the node is a named child in a state whose name begins with the prefix's first
    // `length` characters; the plain node never is.
    virtual bool IsNamed(const char* /*prefix*/, size_t /*length*/) const { return false; }
    // The object of this node, null for the sentinel.
    virtual AnimObj* Object() { return nullptr; }

    // One frame's step; true when the object is to be deleted (may throw an AnimScriptError).
    virtual bool Tick() { return false; }
    // Facing, movement and the zoom request.
    virtual void UpdateFacing() {}
    // The draw of a listed object: its pre-draw hook unless it is asleep or attached, then its
    // draw items into the table.
    virtual void DrawListed(DrawOrderTable& /*table*/) {}
    // The side whose list the object belongs in.
    virtual int32_t CollisionGroup() const { return -1; }
};

class AnimObjList : public vorlin::VrRefCountable<AnimObjList, vorlin::VrPlainInt> {
public:
    // A visitor of every object in list order.
    class Traverser {
    public:
        virtual ~Traverser() = default;
        virtual void Visit(AnimObj& object) = 0;
    };

    AnimObjList() = default;
    // Deletes every object still linked.
    ~AnimObjList() override;

    // Ticks every object from the first and deletes those whose tick asks for it. An object
    // inserted right after the current one during its tick is ticked in the same pass. A script
    // error ends only the tick that raised it: the pass goes on, and the errors are appended to
    // `errors` in the order they were raised, for the owner to report.
    void Update(AnimScriptErrors& errors);
    // The same for owners that keep no errors: each is reported once the pass is done.
    void Update();
    // Facing, movement and zoom requests of every object, in list order.
    void UpdateFacing();
    // The pre-draw hook of objects neither frozen nor attached, then every object's draw items.
    void Draw(DrawOrderTable& table);
    void Traverse(Traverser& traverser);

    // Links the object at the end of the list.
    void PushBack(AnimObjLink& object);
    // Moves every object of `from` to the end of this list.
    void Splice(AnimObjList& from);
    bool IsEmpty() const { return sentinel_.IsSelfLinked(); }
    size_t Count() const;
    // The first object, or null.
    AnimObj* Front() const;

    // First every object of the side-0 list in group 1 moves to the end of the side-1 list, then
    // every object of the side-1 list in group 0 to the end of the side-0 list.
    static void ShakeoutCollisionGroup(AnimObjList& side1, AnimObjList& side0);

private:
    mutable AnimObjLink sentinel_;
};

using AnimObjListPtr = vorlin::VrRefCountablePtr<AnimObjList>;

}  // namespace application
