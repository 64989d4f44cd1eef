// What animation objects ask of the battle's two sides: a side's fighter (its body's delegate),
// the colour slot a side plays in, and the other side's body's offset from a position. The player
// port installs the answers; without it no side has a fighter.
#pragma once

#include <cstdint>

#include "base/installable.h"
#include "base/math_util.h"

namespace application {

class AnimDelegateBase;

class AnimObjSides {
public:
    virtual ~AnimObjSides() = default;

    // The installed answers, or the neutral ones. Render thread only.
    static vorlin::InstallSlot<AnimObjSides>& Slot();

    // The fighter of side 0 or 1, null while it has none.
    virtual const AnimDelegateBase* Fighter(int /*side*/) const { return nullptr; }
    // The colour slot that side 0 or 1 plays in.
    virtual int32_t ColourSlot(int /*side*/) const { return 0; }
    // The other side's body's position now less the position, for collision group 0 or 1; the zero
    // vector for any other group or without a body.
    virtual vorlin::Vec3 OpponentOffset(int32_t /*group*/, const vorlin::Vec3& /*position*/) const {
        return {0, 0, 0};
    }
};

}  // namespace application
