// The delegate through which a player controller drives its fighter's body object: facing,
// position, action requests and the state queries of the rules. While a side has no body every
// query answers zero and every request does nothing; a body overrides what it answers.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/math_util.h"

namespace application {

class AnimDelegateBase {
public:
    // The action category of a guarding body.
    static constexpr int kActionCategoryGuard = 2;

    virtual ~AnimDelegateBase() = default;

    virtual bool IsFacingLeft() const { return false; }
    virtual void SetFacingLeft(bool /*left*/) {}
    virtual vorlin::Vec3 GetPosition() const { return {0, 0, 0}; }
    virtual void SetPosition(const vorlin::Vec3& /*position*/) {}
    // The body changes action when its current action handles the event.
    virtual void RequestAction(int32_t /*eventId*/) {}
    // 2 when the body's attack hit, 1 when it was guarded.
    virtual int GetConnectLevel() const { return 0; }
    virtual int GetStateKind() const { return 0; }
    virtual int ActionCategory() const { return 0; }
    virtual bool IsFrozen() const { return false; }
    virtual void SetFrozen(bool /*frozen*/) {}
    virtual bool HasPendingCategoryChange() const { return false; }
    virtual int GetPendingCategory() const { return 0; }
    virtual bool IsGuardActionExempt() const { return false; }
    // 1.0 is the normal rate.
    virtual void SetPlaybackRate(float /*rate*/) {}
    virtual void SetSoundSwitch(std::string_view /*group*/, std::string_view /*state*/) {}
};

}  // namespace application
