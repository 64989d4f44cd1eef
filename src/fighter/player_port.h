// The player port and its two player controllers as the script host reaches them: per-side
// gauges and health, events posted to the side's fighter, and the ports' button states. The
// battle simulation fills them in; until a fighter is set a side has no delegate.
#pragma once

#include <array>
#include <cstdint>

#include "core/game_buttons.h"
#include "fighter/anim_delegate.h"

namespace application {

// One side of the battle.
class PlayerController {
public:
    static constexpr int32_t kPowerStockLimit = 2;

    explicit PlayerController(int side) : side_(side) {}

    int Side() const { return side_; }
    // The side's fighter, or null while none is set.
    AnimDelegateBase* Delegate() const { return delegate_; }
    void SetDelegate(AnimDelegateBase* delegate) { delegate_ = delegate; }

    int32_t health = 1000;
    int32_t maxHealth = 1000;
    uint32_t powerStock = 0;
    float powerPartial = 0;
    bool driveFlag = false;
    // Shown after "Color:" in an object's debug text.
    int32_t colorNumber = 0;

    // Adds (stock limit + 1) x 100 to the power gauge.
    void FillPowerGauge();
    // Health becomes 0 (-1 when the maximum is negative) and the change is announced.
    void DrainHealth();
    // Health becomes -1 and the change is announced.
    void Kill();

private:
    // The UI hears "eventP<n>HpChanged", n being the player number (side + 1).
    void AnnounceHealth() const;

    int side_;
    AnimDelegateBase* delegate_ = nullptr;
};

// The process-wide player port: both sides' controllers and one button-state binding per port.
class PlayerPort {
public:
    static PlayerPort& Instance();

    // Side 0 or 1.
    PlayerController& Controller(int side) { return controllers_[side & 1]; }
    // The port's binding (port 0 or 1): held and newly pressed game words.
    UserOperation& PortInput(int port) { return portInputs_[port & 1]; }
    // The other side's fighter position less the position, for collision group 0 or 1; the zero
    // vector for any other group or while the other side has no fighter.
    vorlin::Vec3 OpponentOffset(int32_t group, const vorlin::Vec3& position) const;

private:
    PlayerPort() = default;

    std::array<PlayerController, 2> controllers_{PlayerController(0), PlayerController(1)};
    std::array<UserOperation, 2> portInputs_{};
};

}  // namespace application
