// The player port: the two controllers' frame driver, their user bindings and geometry.
#include "fighter/player_port.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "battle/match/battle_profile.h"
#include "battle/status/coin_indicator.h"
#include "battle/view/battle_camera.h"
#include "core/game_pause.h"
#include "core/lockstep_state.h"
#include "fighter/computer_opponents.h"
#include "fighter/game_params.h"
#include "fighter/objects/anim_obj_sides.h"
#include "fighter/objects/fighter_draw.h"
#include "fighter/objects/slow_motion.h"
#include "fighter/player_side_services.h"
#include "script/named_event.h"
#include "script/script_tables.h"

namespace application {
namespace {

// Stage half-width in x, measured from the centre: ResolveBindings shifts a bound pair back
// towards -789 to 789.
constexpr float kStageLimit = 789.0f;
// A shift no larger than this counts as no shift, so ResolveBindings posts no edge event for it.
constexpr float kEdgeEpsilon = 1.1920929e-7f;
// Continue-service handicap choices of KZR.ContinueService.
constexpr int kServiceGauges = 0;
constexpr int kServiceHealth = 1;
constexpr int kServiceRates = 2;
// Health points taken from the helped player's opponent, not given to the player.
constexpr int32_t kServiceHealthCost = 750;
constexpr float kVersusHDGain = 50;

// Slow motion stretches controller time by letting through fewer of these ticks; OnInput skips the
// controllers' steps on the frames between.
bool IsTickFrame() { return SlowMotion::Instance().IsSlowTick(); }

// The battle profile's requests, carried out on the controllers.
class PortSides final : public BattleSides {
public:
    void SetInputUser(int side, InputUser* user) override {
        PlayerPort::Instance().Controller(side).SetInputUser(user);
    }
    void SetOperator(int side, InputUser* user, bool computerDriven) override {
        PlayerPort::Instance().Controller(side).SetOperator(user, computerDriven);
    }
    void InitializeGauges(int side) override { PlayerPort::Instance().Controller(side).InitializeGauges(); }
    void LoadFighter(int side, int32_t fighterId, int32_t colour, bool alternative) override {
        PlayerPort::Instance().Controller(side).LoadCommandTable(fighterId, colour, alternative);
    }
    void StartFighter(int side, bool afresh) override {
        PlayerController& controller = PlayerPort::Instance().Controller(side);
        // A fresh start runs the controller's whole round start; otherwise the round state alone
        // is reset.
        if (afresh) {
            controller.StartRound();
        } else {
            controller.ResetRoundState();
        }
    }
    void ApplyRoundHandicaps() override {
        PlayerPort& port = PlayerPort::Instance();
        port.ApplyRoundHandicaps();
        // The KO flag doubles as the invincibility that IsInvincible reports, so clearing it here
        // lets the new round begin without the last round's KO.
        port.SetKOSeen(false);
    }
    void SetControlsLocked(bool locked) override { PlayerPort::Instance().SetControlsLocked(locked); }

    bool AreControlsLocked() const override { return PlayerPort::Instance().AreControlsLocked(); }
    bool IsInvincible() const override { return PlayerPort::Instance().IsKOSeen(); }
    // Shares one flag with the port's KO mark: setting either sets both, and ApplyRoundHandicaps
    // clears it.
    void SetInvincible(bool on) override { PlayerPort::Instance().SetKOSeen(on); }
    Health FighterHealth(int side) const override {
        const HealthGauge& health = Controller(side).health;
        return {health.current, health.maximum};
    }
    void SetFighterHealth(int side, int32_t current) override { Controller(side).health.current = current; }
    void RestoreHealth(int side) override { Controller(side).RestoreHealth(); }
    void RecoverHealthAfterBattle(int side) override { Controller(side).RecoverHealthAfterBattle(); }
    void PostFighterEvent(int side, int32_t eventId) override {
        // Without a body the event is dropped, not kept for a body loaded later.
        if (AnimDelegateBase* body = Controller(side).Delegate()) body->PostEvent(eventId);
    }
    bool IsInHitStop(int side) const override { return Controller(side).hitStopFrames > 0; }
    int32_t CurrentState(int side) const override {
        const AnimDelegateBase* body = Controller(side).Delegate();
        // A side without a body reports 0, so a caller cannot tell that case from a body whose
        // state is 0.
        return body ? body->CurrentState() : 0;
    }
    // Puts the body at x on the ground line, with y and z at 0. An empty mirrored keeps the
    // present facing. The controller's copied position catches up at the next CopyPositions, so
    // distance checks that use the copy see the old place until then.
    void PlaceFighter(int side, float x, std::optional<bool> mirrored) override {
        AnimDelegateBase* body = Controller(side).Delegate();
        if (!body) return;
        body->SetPosition({x, 0, 0});
        if (mirrored) body->SetMirrored(*mirrored);
    }
    int32_t CurrentAttackKind(int side) const override { return Controller(side).currentAttackKind; }
    uint32_t ComboAgainst(int side) const override { return Controller(side).comboCount; }
    bool IsComputerDriven(int side) const override { return Controller(side).IsComputerDriven(); }
    bool IsPrimaryUserSide(int side) const override { return Controller(side).IsPrimaryUserSide(); }
    // Both amounts are relative. A power of 1.5 adds one and a half times kStock, and an hdAmount
    // of 0.25 asks for a quarter of the HD gauge's displayMaximum.
    void AddMissionPower(int side, float power, float hdAmount) override {
        PlayerController& controller = Controller(side);
        controller.powerGauge.Add(power * PowerGauge::kStock);
        controller.hdGauge.AddGain(hdAmount * controller.hdGauge.displayMaximum);
    }
    void SetVersusHandicap(int side, int32_t level) override { Controller(side).versusHandicap = level; }

    void SetFullHealth(int side) override { Controller(side).SetFullHealth(); }
    void SetQuarterHealth(int side) override { Controller(side).SetQuarterHealth(); }
    void SetTrainingGauge(int side, TrainingGauge gauge, int32_t mode) override;
    void ResetTrainingGauges(int side) override { Controller(side).ResetTrainingGauges(); }
    KeyRecords KeyRecordsOf(int side) const override {
        const PlayerController& controller = Controller(side);
        // A negative limit is raised to 0 before the cast, because as a size_t it would wrap round
        // to a huge number.
        const auto limit = static_cast<size_t>(std::max(GamePlayerParams().keyRecordLimitFrame, 0));
        return {controller.keyReplayQueue.size(), controller.recordedKeys.size(), limit};
    }
    void ClearKeyRecords(int side) override {
        Controller(side).keyReplayQueue.clear();
        Controller(side).recordedKeys.clear();
    }
    void RestartKeyReplay(int side) override { Controller(side).RestartKeyReplay(); }
    // An empty list, halted until the opening hit.
    void ClearTrialList() override {
        PlayerController& controller = Controller(0);
        controller.trial.Clear();
        controller.trialHalt = true;
        controller.leverGrab = false;
    }
    bool AddTrialEntry(int32_t actionId, bool hit, int32_t step, bool extra) override {
        return Controller(0).AddTrialEntry(actionId, hit, step, extra);
    }
    bool IsTrialListFinished() const override { return Controller(0).trial.IsFinished(); }
    void ResetTrialList() override { Controller(0).RestartTrial(true); }
    void SetTrialLeverGrab(bool on) override { Controller(0).leverGrab = on; }
    bool IsTutorialFinished(int side) const override {
        const PlayerController& controller = Controller(side);
        return controller.tutorial.IsFinished(controller.tutorialPosition);
    }
    void ClearTutorial(int side) override {
        // Position and progress are reset together, since IsTutorialFinished judges one against
        // the other. The running switch is static and lies outside this object, so tutorial mode
        // stays as it was.
        PlayerController& controller = Controller(side);
        controller.tutorialPosition = 0;
        controller.tutorial = {};
    }
    bool IsTutorialSideKind() const override { return Controller(0).tutorial.otherSide; }
    // Side 0's flags; its steps start empty.
    void SetTutorialFlags(bool sideKind, bool second, int32_t targetCount) override {
        // Call this before adding side 0's commands, because it drops the steps gathered so far.
        // The tutorial position is left alone; ClearTutorial resets that.
        TutorialProgress& tutorial = Controller(0).tutorial;
        tutorial.otherSide = sideKind;
        tutorial.countsHits = second;
        tutorial.targetCount = targetCount;
        tutorial.steps.clear();
    }
    bool AddTutorialCommand(int side, int32_t step, int32_t actionId, int32_t condition, bool kind) override {
        return Controller(side).AddTutorialCommand(step, actionId, condition, kind);
    }
    bool IsTutorialMode() const override { return TutorialProgress::IsRunning(); }
    void SetTutorialMode(bool on) override { TutorialProgress::SetRunning(on); }

    void SetTrainingOption(std::string_view group, std::string_view value) override {
        Opponents().SetTrainingOption(group, value);
    }
    void SetTrainingSelectAction(bool on) override { Opponents().SetTrainingSelectAction(on); }
    bool IsTrainingActionStand() const override { return Opponents().IsTrainingActionStand(); }
    void SetTrainingKeyRecord(std::string_view mode) override { Opponents().SetTrainingKeyRecord(mode); }
    int32_t TrainingKeyRecordMode() const override { return Opponents().TrainingKeyRecordMode(); }
    void SetTrialDemoPlay(bool on) override { Opponents().SetTrialDemoPlay(on); }
    bool IsTrialDemoPlay() const override { return Opponents().IsTrialDemoPlay(); }
    void SetTrialAIActionID(int32_t id) override { Opponents().SetTrialActionId(id); }
    void SetTutorialAIActionID(int32_t id) override { Opponents().SetTutorialActionId(id); }
    void SetMissionAIDifficulty(float difficulty) override { Opponents().SetMissionDifficulty(difficulty); }

private:
    // The guard gauge when pinned full, and the stun gauge's value.
    static constexpr int32_t kFullPercent = 100;
    static constexpr int32_t kPinnedStun = 120;
    // The port masks the side with 1, so an index of 2 would reach side 0 instead of failing.
    static PlayerController& Controller(int side) { return PlayerPort::Instance().Controller(side); }
    static ComputerOpponents& Opponents() { return ComputerOpponents::Slot().Get(); }
};

// A training gauge mode: -1 pins the gauge full; other modes set it and release the pin.
void PortSides::SetTrainingGauge(int side, TrainingGauge gauge, int32_t mode) {
    PlayerController& controller = Controller(side);
    // Each case sets its value first and its pin last, and the pin is written in both directions,
    // so choosing a plain mode after -1 also ends the pinning.
    const bool pinned = mode == -1;
    switch (gauge) {
        case TrainingGauge::kPower:
            // The gauge is emptied first because Add works on top of what is there. Mode 2
            // therefore leaves two stocks' worth whatever the gauge held before, and mode 0 leaves
            // it empty.
            controller.powerGauge.fraction = 0;
            controller.powerGauge.stocks = 0;
            controller.trainingPower = 0;
            if (pinned) {
                controller.FillPowerGauge();
            } else if (mode > 0) {
                // The amount is also kept in the controller, so the chosen training level outlasts
                // the gauge's own changes; it stays 0 for an empty or pinned gauge.
                controller.trainingPower = static_cast<float>(mode) * PowerGauge::kStock;
                controller.powerGauge.Add(controller.trainingPower);
            }
            controller.powerPin = pinned;
            break;
        case TrainingGauge::kHD:
            if (pinned) {
                // The pinned value comes from the gauge's cap, whereas the other modes are read as
                // a percentage.
                controller.hdGauge.value = controller.hdGauge.cap;
            } else {
                controller.SetHDGaugePercent(mode);
            }
            controller.hdPin = pinned;
            break;
        case TrainingGauge::kGuard:
            controller.SetGuardGaugePercent(pinned ? kFullPercent : mode);
            controller.guardPin = pinned;
            break;
        case TrainingGauge::kStun:
            if (pinned) {
                // Value and fixed maximum get the same number, so the gauge reads full. The delay,
                // block counter and gathered damage are zeroed so that nothing from earlier hits
                // carries on under the pin.
                HardinessGauge& stun = controller.stunGauge;
                stun.fixedMaximum = kPinnedStun;
                stun.value = kPinnedStun;
                stun.recoveryDelay = stun.blockCounter = 0;
                stun.accumulatedDamage = 0;
            } else {
                controller.SetStunValue(mode);
            }
            controller.stunPin = pinned;
            break;
    }
}

// What the camera follows: the positions the port copied, the controllers' vibration and the
// credit line's demonstration banner.
class PortCameraSubjects final : public BattleCameraSubjects {
public:
    // This is the controller's copy, not the body's live position. OnInput copies before it
    // updates the camera, so a running frame shows this frame's place and a stopped frame keeps
    // the last one.
    vorlin::Vec3 FighterPosition(int side) const override { return PlayerPort::Instance().Controller(side).position; }
    void VibrateForShake(int side) override { PlayerPort::Instance().Controller(side).Vibrate(); }
    bool IsDemonstrationShown() const override { return CoinIndicator::Instance().IsDemonstrationShown(); }
};

// The formats bound with the side's own player number, then those bound with the other
// side's number, then those bound with 0; in binding order.
constexpr const char* kOwnNumberEvents[] = {
    ui_event::kHpChanged,      ui_event::kGuardChanged, ui_event::kGuardGaugeRecovery,
    ui_event::kPowerGauge,     ui_event::kCCGauge,      ui_event::kCCMode,
    ui_event::kPowerLid,       ui_event::kCCLid,        ui_event::kSpecialItemVisible,
    ui_event::kSpecialItemNum,
};
constexpr const char* kOtherNumberEvents[] = {ui_event::kComboAnimation, ui_event::kComboFinish,
                                              ui_event::kTrainingScoreBoard};
constexpr const char* kUnnumberedEvents[] = {ui_event::kAddKeyHistory, ui_event::kVisibleKeyHistory,
                                             ui_event::kNextTrial, ui_event::kRestartTrial,
                                             ui_event::kReplayScoreBoard};

// The 18 UI events of player n (1 or 2).
void BindSideEvents(PlayerController& controller, int n) {
    for (const char* format : kOwnNumberEvents) controller.BindUIEvent(format, n);
    // 3 - n swaps the two player numbers: player 1 binds these with 2, and player 2 with 1.
    for (const char* format : kOtherNumberEvents) controller.BindUIEvent(format, 3 - n);
    for (const char* format : kUnnumberedEvents) controller.BindUIEvent(format, 0);
}

// The mission name of an attack kind; empty for kinds that count nothing.
const char* AttackKindName(int32_t kind) {
    // The kind is the index. Kinds 6 to 9 repeat the names of 1 to 4, so kinds 2 and 7 both count
    // as "ex_skill", while kind 5 has no name.
    static constexpr const char* kNames[] = {"attack", "skill", "ex_skill", "super_attack", "ex_super_attack",
                                             "",       "skill", "ex_skill", "super_attack", "ex_super_attack"};
    // Both ends are checked, so a negative kind or one of 10 and above gives the empty name rather
    // than reading outside the table.
    return kind >= 0 && kind < static_cast<int32_t>(std::size(kNames)) ? kNames[kind] : "";
}

}  // namespace

// The binding's point against the opponent into out; false when the binding places nothing.
bool ResolveBindingPoint(const BindingRecord& binding, vorlin::Vec3& out, const PlayerController& opponent,
                         bool mirrored) {
    vorlin::Vec3 offset = binding.offset;
    // The flag is the bound object's own facing, and it turns x alone. With the opponent at x 100
    // and an offset of 30, kind 0 gives 70 when unmirrored and 130 when mirrored.
    if (mirrored) offset.x = -offset.x;
    const AnimDelegateBase* body = opponent.Delegate();
    // Without a body the opponent counts as standing at the origin, and kinds 0 to 2 still place
    // their point from there.
    const vorlin::Vec3 q = body ? body->Position() : vorlin::Vec3{0, 0, 0};
    switch (binding.kind) {
        case 0:
            out = vorlin::Vec3Sub(q, offset);
            return true;
        case 1:
            // Kinds 1 and 2 write a single coordinate and leave the rest of out untouched, so the
            // caller must fill out with the object's present position first.
            out.x = q.x - offset.x;
            return true;
        case 2:
            out.y = q.y - offset.y;
            return true;
        case BindingRecord::kHolding: {
            // A hold needs both halves: this side holding and the opponent held. Until the
            // opponent's half is set, nothing is placed and out stays unchanged.
            if (opponent.binding.kind != BindingRecord::kHeld) return false;
            vorlin::Vec3 held = opponent.binding.offset;
            // The held offset belongs to the opponent and turns with the opponent's facing,
            // separately from this side's offset. Unmirrored, an opponent at x 200 with a held
            // offset of 40 against an own offset of 60 gives 200 + 40 - 60 = 180.
            if (body && body->IsMirrored()) held.x = -held.x;
            out = vorlin::Vec3Sub(vorlin::Vec3Add(q, held), offset);
            return true;
        }
        default:
            return false;
    }
}

void InstallPlayerPort() {
    // Static, because the profile and the camera are handed these addresses and the objects must
    // outlive this call.
    static PortSides sides;
    static PortCameraSubjects subjects;
    BattleProfile::InstallSides(&sides);
    BattleCameraSubjects::Install(&subjects);
    // Hooks run newest first: the port joins first, so it runs after the profile and the line.
    InputRoot& root = InputRoot::Instance();
    root.AttachHook(PlayerPort::Instance());
    root.AttachHook(BattleProfile::Instance());
    root.AttachHook(CoinIndicator::Instance());
}

namespace {

// The two sides as animation objects ask for them: the controllers' bodies and colour slots.
class PortObjectSides final : public AnimObjSides {
public:
    const AnimDelegateBase* Fighter(int side) const override {
        // Null while the side has no body, so callers must check it.
        return PlayerPort::Instance().Controller(side).Delegate();
    }
    int32_t ColourSlot(int side) const override { return PlayerPort::Instance().Controller(side).ColourSlot(); }
    vorlin::Vec3 OpponentOffset(int32_t group, const vorlin::Vec3& position) const override {
        return PlayerPort::Instance().OpponentOffset(group, position);
    }
};

// Initialised at compile time, so its address is usable even if the port is first built during
// another object's static initialisation. It holds no pointer to the port and looks it up on each
// call.
constinit PortObjectSides portObjectSides;

}  // namespace

PlayerPort& PlayerPort::Instance() {
    static PlayerPort instance;
    return instance;
}

// Runs inside the first Instance() call, so nothing called from here may reach Instance() again
// while the static is still being initialised. The controllers are made before the hook is
// attached because OnInput uses them without a null check.
PlayerPort::PlayerPort() {
    for (int side = 0; side < 2; ++side) {
        controllers_[static_cast<size_t>(side)] = std::make_unique<PlayerController>(side, *this);
        BindSideEvents(*controllers_[static_cast<size_t>(side)], side + 1);
    }
    InputRoot::Instance().AttachHook(*this);
    AnimObjSides::Slot().Install(&portObjectSides);
}

// Takes the sides object out of the slot, since its answers come from the port that is going away.
PlayerPort::~PlayerPort() { AnimObjSides::Slot().Install(nullptr); }

bool PlayerPort::IsStopped() {
    return GamePause::Instance().IsFrozen() || LockstepState::Slot().Get().IsWaitingForPeer();
}

// Stopped frames only update the camera; others copy positions and, on slow ticks, step the controllers.
// The draws of the frame before told the lights whether a dark-smoke fighter drew; that starts over.
void PlayerPort::OnInput(InputRoot&) {
    FighterDarkFlag::Set(false);
    // Runs before the stop check, so held and newly pressed buttons stay current during a pause or
    // a network stall.
    UpdateUserOperations();
    // Cleared ahead of the stop check, so that a stopped or skipped frame reports false rather
    // than the last frame's result.
    ranControllerFrame_ = false;
    const bool stopped = IsStopped();
    if (!stopped) {
        // Copied on every running frame, slow-motion gaps included, so the camera follows smoothly
        // between controller steps.
        CopyPositions();
        const LockstepState& lockstep = LockstepState::Slot().Get();
        // A peer game whose lockstep is not running yet holds back the controllers' steps, yet
        // positions and camera still update.
        const bool lockstepHolds = lockstep.IsPeerGameOn() && !lockstep.IsRunning();
        if (IsTickFrame() && !lockstepHolds) RunControllerFrame();
    }
    PlayerSideServices::Instance().UpdateCamera(stopped);
}

void PlayerPort::CopyPositions() {
    for (const std::unique_ptr<PlayerController>& controller : controllers_) {
        // A side without a body keeps its last copied position and facing.
        if (const AnimDelegateBase* body = controller->Delegate()) {
            controller->position = body->Position();
            controller->facingLeft = body->IsMirrored();
        }
    }
}

// The advance-lock countdown, then gauges, inputs and rules, side 0 first in each.
void PlayerPort::RunControllerFrame() {
    ranControllerFrame_ = true;
    if (GamePause::Instance().IsSceneAdvanceLocked()) {
        // Refilled on each step while the lock is on, so the count starts falling from the full 25
        // once it is released. It falls once per controller step, so slow motion and pauses make
        // it last longer.
        advanceLockCountdown_ = kAdvanceLockFrames;
    } else if (advanceLockCountdown_ > 0) {
        --advanceLockCountdown_;
    }
    // Three separate passes rather than one per side: both gauges are settled before either input
    // is read, and side 0's rules already see side 1's input of this frame.
    for (const std::unique_ptr<PlayerController>& controller : controllers_) controller->UpdateGauges();
    for (const std::unique_ptr<PlayerController>& controller : controllers_) controller->UpdateInput();
    for (const std::unique_ptr<PlayerController>& controller : controllers_) controller->UpdateRules();
}

// The credit line's first two users bind once, on the first frame it has any, and for good: the
// platform's two users exist from the start, and a pad plugged in later feeds one of them.
void PlayerPort::UpdateUserOperations() {
    PlayerSideServices& services = PlayerSideServices::Instance();
    if (!usersBound_ && services.CreditLineUserCount() > 0) {
        userOperations_[0].SetUser(services.CreditLineUser(0));
        userOperations_[1].SetUser(services.CreditLineUser(1));
        usersBound_ = true;
    }
    if (!usersBound_) return;
    userOperations_[0].Update();
    userOperations_[1].Update();
}

vorlin::Vec3 PlayerPort::GetOpponentOffset(int side, const vorlin::Vec3& position) {
    // Controller masks its index, so without this check side 2 would be answered as if it were
    // side 0.
    if (side != 0 && side != 1) return {0, 0, 0};
    // The sign tells the direction: an opponent at x 100 seen from x 40 gives +60, and from x 130
    // gives -30. It uses the copy made at the start of the frame, whereas OpponentOffset reads the
    // live body.
    return vorlin::Vec3Sub(Controller(side ^ 1).position, position);
}

vorlin::Vec3 PlayerPort::OpponentOffset(int32_t group, const vorlin::Vec3& position) const {
    if (group != 0 && group != 1) return {0, 0, 0};
    const AnimDelegateBase* opponent = controllers_[static_cast<size_t>(1 - group)]->Delegate();
    if (!opponent) return {0, 0, 0};
    return vorlin::Vec3Sub(opponent->Position(), position);
}

int PlayerPort::ClassifyNearAttack(int side, const vorlin::Vec3& position) {
    if (side != 0 && side != 1) return 1;
    // Height is ignored, and a distance equal to the limit still counts as near: with a near
    // distance of 80, 80 gives 1 and 81 gives 2.
    return std::fabs(GetOpponentOffset(side, position).x) > Controller(side).NearDistance() ? 2 : 1;
}

int PlayerPort::ClassifyNearAttackD(int side, const vorlin::Vec3& position) {
    if (side != 0 && side != 1) return 1;
    return std::fabs(GetOpponentOffset(side, position).x) > Controller(side).NearDistanceD() ? 2 : 1;
}

void PlayerPort::CountMissionAction(int side, const char* name) {
    if (side != 0 && side != 1) return;
    // Matches between two humans or two computer sides count nothing, nor do the computer's own
    // actions.
    if (!Controller(side).IsComputerDriven() && Controller(side ^ 1).IsComputerDriven()) {
        ScriptTables::IncrementAIGameMissionResult(name);
    }
}

// Each side in turn against the other; releases and new holds post their actions and count missions.
void PlayerPort::ResolveBindings() {
    // The roll clears this frame's counts, so a second call in the same frame would lose last
    // frame's numbers.
    previousProjectiles_ = liveProjectiles_;
    liveProjectiles_ = {};
    std::array<vorlin::Vec3, 2> points{};
    for (int side = 0; side < 2; ++side) {
        // Starts each point at the body's present position, because some binding kinds replace
        // only x or only y.
        if (const AnimDelegateBase* body = Controller(side).Delegate())
            points[static_cast<size_t>(side)] = body->Position();
    }
    bool moved = false;
    for (int side = 0; side < 2; ++side) {
        PlayerController& self = Controller(side);
        PlayerController& other = Controller(side ^ 1);
        const bool wasBound = self.bound;
        const bool mirrored = self.Delegate() && self.Delegate()->IsMirrored();
        // The opponent's place is read from its body, and bodies are moved only in the last loop.
        // Both sides are thus solved from the positions before the move, and the order of the
        // sides does not affect the points.
        const bool placed = ResolveBindingPoint(self.binding, points[static_cast<size_t>(side)], other, mirrored);
        moved = moved || placed;
        // Only a completed hold counts as bound; the plain placements of kinds 0 to 2 move the
        // fighter without setting this.
        self.bound = placed && self.binding.kind == BindingRecord::kHolding;
        if (wasBound && !self.bound) {
            // The end of a hold concerns both fighters, so both bodies get the release event.
            for (int each = 0; each < 2; ++each) {
                if (AnimDelegateBase* body = Controller(each).Delegate())
                    body->PostEvent(EngineEventId(EngineEvent::kJointReleased));
            }
        }
        // The credit goes to the other side, under its current attack kind: when side 1's binding
        // completes a hold, side 0 is counted. The wasBound test makes a hold lasting many frames
        // count once.
        if (!wasBound && self.bound) CountMissionAction(side ^ 1, AttackKindName(other.currentAttackKind));
        // This side still expects a hold that the other no longer offers, or does not offer yet.
        // The event is posted on each pass until one of the two bindings changes.
        if (self.binding.kind == BindingRecord::kHolding && other.binding.kind != BindingRecord::kHeld &&
            self.Delegate()) {
            self.Delegate()->PostEvent(EngineEventId(EngineEvent::kVictimLockReleased));
        }
        // Set from the binding kind alone, so it holds even on a frame where the hold could not be
        // placed.
        if (self.binding.kind == BindingRecord::kHolding) self.comboHold = true;
    }
    if (!moved) return;
    // Both x values shift by one correction so that both lie on the stage.
    const float low = std::min(points[0].x, points[1].x);
    const float high = std::max(points[0].x, points[1].x);
    float correction = 0;
    // Shifting both by the same amount keeps the distance between them, so a hold does not slip at
    // the wall. Points at 800 and 600 give a correction of -11 and end at 789 and 589.
    if (high > kStageLimit) correction = kStageLimit - high;
    // Tests the lower point as it stands after any shift from the right edge. Points at -800 and
    // -700 give +11 and end at -789 and -689.
    if (low + correction < -kStageLimit) correction = -kStageLimit - low;
    points[0].x += correction;
    points[1].x += correction;
    for (int side = 0; side < 2; ++side) {
        AnimDelegateBase* body = Controller(side).Delegate();
        if (!body) continue;
        // Both bodies are told, whichever of them crossed the edge, and before either is moved.
        if (std::fabs(correction) > kEdgeEpsilon) body->PostEvent(EngineEventId(EngineEvent::kStageEdgeHit));
    }
    for (int side = 0; side < 2; ++side) {
        if (AnimDelegateBase* body = Controller(side).Delegate()) body->SetPosition(points[static_cast<size_t>(side)]);
    }
}

// Versus handicaps on round 1; otherwise the continue service helps the lone human on round 1.
void PlayerPort::ApplyRoundHandicaps() {
    // Reset ahead of the early returns below, so that rates granted by the continue service in one
    // round never carry into the next.
    attackRates_ = {1, 1};
    defenceRates_ = {1, 1};
    PlayerSideServices& services = PlayerSideServices::Instance();
    const bool firstRound = services.Round() == 1;
    if (services.IsSceneMode("versus")) {
        for (const std::unique_ptr<PlayerController>& controller : controllers_) {
            if (!firstRound) break;
            // Level 1 gives 50 HD and one power stock; level 2 adds a full round's HD and fills
            // the power gauge. Other levels give nothing, and each side is judged by its own
            // level.
            if (controller->versusHandicap == 1) {
                controller->hdGauge.Add(kVersusHDGain);
                controller->powerGauge.AddStocks(1);
            } else if (controller->versusHandicap == 2) {
                controller->hdGauge.Add(controller->hdGauge.roundMaximum);
                controller->powerGauge.Fill();
            }
        }
        // Returning here in any round keeps versus matches out of the continue service.
        return;
    }
    const bool playing0 = services.GameState(0) == PlayerSideServices::kGameStatePlaying;
    const bool playing1 = services.GameState(1) == PlayerSideServices::kGameStatePlaying;
    if ((playing0 && playing1) || !firstRound) return;
    // The test above has ruled out two playing sides, so if side 0 is not playing the help goes to
    // side 1.
    const int human = playing0 ? 0 : 1;
    PlayerController& helped = Controller(human);
    const PlayerParams& params = GamePlayerParams();
    switch (ScriptTables::GetContinueService()) {
        case kServiceGauges:
            helped.hdGauge.Add(helped.hdGauge.roundMaximum);
            helped.powerGauge.Fill();
            break;
        case kServiceHealth:
            Controller(human ^ 1).health.Damage(kServiceHealthCost);
            break;
        case kServiceRates:
            // The setters take offsets from 1, not finished rates: an attack handicap of 0.2 is
            // stored as 1.2 and a damage handicap of 0.2 as 0.8, with neither going below 0.
            SetAttackRate(human, params.serviceAttackHandicap);
            SetDefenceRate(human, params.serviceDamageHandicap);
            break;
        default:
            break;
    }
}

}  // namespace application
