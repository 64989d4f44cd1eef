// The player port: the battle-side driver. A process-wide input hook that owns the two player
// controllers (side 0 is player 1, side 1 player 2), binds the credit line's first two users to
// its two user operations, and every frame advances both controllers in a fixed order: positions
// and facings; then, on slow-motion tick frames only, the gauge step of both sides, the input
// step of both sides and the rules step of both sides, side 0 first in each. It also answers
// geometry questions about the two fighters, resolves the binding of one fighter to the other
// after the collision passes, applies the round handicaps and keeps the side index that decides
// which fighter the battle node advances first.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "base/math_util.h"
#include "core/game_buttons.h"
#include "core/input_root.h"
#include "fighter/player_controller.h"

namespace application {

class PlayerPort final : public InputHook, public ControllerPort {
public:
    // Frames the port counts down after the advance lock is released.
    static constexpr int32_t kAdvanceLockFrames = 25;

    // Built on first use; it then joins the end of the input root's hook list and answers the
    // animation objects' questions about the sides (AnimObjSides).
    static PlayerPort& Instance();
    ~PlayerPort() override;

    // The frame's step: see the file comment. Paused and stalled frames touch no controller.
    void OnInput(InputRoot& root) override;

    // Side 0 or 1.
    PlayerController& Controller(int side) override { return *controllers_[static_cast<size_t>(side & 1)]; }
    // The user operation of a side (0 or 1): held and newly pressed game words.
    UserOperation& UserOperations(int side) override { return userOperations_[static_cast<size_t>(side & 1)]; }
    // Binds the credit line's first two users once it has any (never again), then steps both user
    // operations.
    void UpdateUserOperations();
    bool AreUsersBound() const { return usersBound_; }

    // The opponent's last copied position minus the position; zero for side 2.
    vorlin::Vec3 GetOpponentOffset(int side, const vorlin::Vec3& position) override;
    // The other side's body's position now less the position, for collision group 0 or 1 (object
    // scripts turning mid-step); the zero vector for any other group or without a body.
    vorlin::Vec3 OpponentOffset(int32_t group, const vorlin::Vec3& position) const;
    // 2 when the opponent is farther than the side's near distance (or D distance), else 1.
    int ClassifyNearAttack(int side, const vorlin::Vec3& position);
    int ClassifyNearAttackD(int side, const vorlin::Vec3& position);
    // Counts a mission result when the side is human and its opponent the computer.
    void CountMissionAction(int side, const char* name);
    // After the collision passes: projectile counts roll, bindings resolve, the pair stays on stage.
    void ResolveBindings();
    // Round start: hit rates back to 1.0, then the versus or continue-service handicaps.
    void ApplyRoundHandicaps();

    int32_t SideIndex() const { return sideIndex_; }
    void SetSideIndex(int32_t side) override { sideIndex_ = side & 1; }
    int32_t AdvanceLockCountdown() const override { return advanceLockCountdown_; }
    bool AreControlsLocked() const override { return controlsLocked_; }
    void SetControlsLocked(bool locked) { controlsLocked_ = locked; }
    bool IsKOSeen() const { return koSeen_; }
    void SetKOSeen(bool seen) override { koSeen_ = seen; }

    // Live projectiles of a side this frame (raised by the projectile hooks) and last frame.
    int32_t& LiveProjectiles(int side) { return liveProjectiles_[static_cast<size_t>(side & 1)]; }
    int32_t PreviousLiveProjectiles(int side) const { return previousProjectiles_[static_cast<size_t>(side & 1)]; }
    // The hit rates of a side that the collision passes scale damage by.
    float AttackRate(int side) const { return attackRates_[static_cast<size_t>(side & 1)]; }
    float DefenceRate(int side) const { return defenceRates_[static_cast<size_t>(side & 1)]; }
    void SetAttackRate(int side, float rate) { attackRates_[static_cast<size_t>(side & 1)] = std::max(0.0f, 1 + rate); }
    void SetDefenceRate(int side, float rate) {
        defenceRates_[static_cast<size_t>(side & 1)] = std::max(0.0f, 1 - rate);
    }

    // Whether the frame is stopped: paused or the online lockstep stalled.
    static bool IsStopped();

    // Whether the last frame ran the controllers' steps (tests and the debug view read it).
    bool RanControllerFrame() const { return ranControllerFrame_; }

private:
    PlayerPort();

    // Both sides' positions and facings from their bodies.
    void CopyPositions();
    // The gauge, input and rules steps of both sides.
    void RunControllerFrame();

    std::array<std::unique_ptr<PlayerController>, 2> controllers_;
    int32_t sideIndex_ = 0;
    int32_t advanceLockCountdown_ = 0;
    bool controlsLocked_ = true;
    bool koSeen_ = false;
    bool usersBound_ = false;
    bool ranControllerFrame_ = false;
    std::array<UserOperation, 2> userOperations_{};
    std::array<int32_t, 2> liveProjectiles_{};
    std::array<int32_t, 2> previousProjectiles_{};
    std::array<float, 2> attackRates_{1, 1};
    std::array<float, 2> defenceRates_{1, 1};
};

// The binding's point against the opponent into out (the offset mirrored with the bound object);
// false when the binding places nothing.
bool ResolveBindingPoint(const BindingRecord& binding, vorlin::Vec3& out, const PlayerController& opponent,
                         bool mirrored);

// Makes the port the battle profile's player sides and the battle camera's subjects, and puts the
// input hooks in their frame order: the credit line, then the battle profile, then the port.
void InstallPlayerPort();

}  // namespace application
