// The fighter body's hook: registration, the per-tick steps, state transitions with command costs,
// scores, messages and missions, landing and edges, rectangles, properties, the option-method
// requests, the draw choice and preparation, and the collision result.
#include "fighter/avatar_hook.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "battle/match/battle_profile.h"
#include "battle/view/battle_camera.h"
#include "core/game_pause.h"
#include "fighter/computer_opponents.h"
#include "fighter/game_params.h"
#include "fighter/hit_resolution.h"
#include "fighter/hit_results.h"
#include "fighter/objects/anim_obj_bank.h"
#include "fighter/objects/player_clut.h"
#include "fighter/player_controller.h"
#include "fighter/player_port.h"
#include "fighter/player_side_services.h"
#include "scene/draw_method.h"
#include "scene/named_render_target.h"
#include "script/game_random.h"
#include "script/named_event.h"

namespace application {
namespace {

// A correction at or below this size counts as none, so rounding left by the camera limit or the
// stage clamp posts no edge event. OnBeforeDraw compares it with absolute values, in both
// directions.
constexpr float kEdgeEpsilon = 1.1920929e-7f;
// With the height of 1024 a sensor runs from -512 to 512, so both sensors differ only in width and
// id and reach an attack at any usual height.
constexpr float kSensorBottom = -512.0f;
constexpr float kSensorHeight = 1024.0f;
constexpr int32_t kSpecialItemFighter = 14;
constexpr int32_t kDarkFighter = 26;
constexpr int32_t kHDCancelCost = 50;
constexpr int32_t kNoMessage = -1;
constexpr int32_t kBindingLimit = 4;         // SetJoint kinds above this are ignored
constexpr int32_t kStepOptionEffectEnd = 1;  // the step option that ends a hit's effects
constexpr int32_t kEffectTailFrames = 32;
constexpr int32_t kHDCondition = 1;  // the step condition that needs the HD gauge
constexpr uint32_t kComboMarkFlag = kAnimComboLimitRateFix;
constexpr int32_t kLeverMashStateKind = 6;
constexpr const char* kCommonEffectBank = "fighter/common_fx";
constexpr const char* kTrainingScene = "training_scene";

// Flash colours of the HD start and of command ranks 7 and 9.
constexpr Float4 kHDFlash = {1.0f, 1.0f, 0.0f, 0};
constexpr Float4 kRank7Flash = {0.5f, 0.5f, 1.0f, 0};
constexpr Float4 kRank9Flash = {1.0f, 0.5f, 0.5f, 0};

// The special draw methods by name, with the render target of the last one.
constexpr const char* kSpecialMethodNames[AvatarHook::kSpecialMethodCount] = {
    nullptr,           "fighter_ccmode_base",   "fighter_ccmode_alter",   "fighter_fire_damage",
    "fighter_redskin", "fighter_extra_a_cover", "fighter_darksmoke_clut", "fighter_darksmoke_extra_a",
    "fx_light0_dark",  "fx_light0_dark",        "fx_solid0_dark",         "fx_solid0_dark",
};
// The last two names in the table are the same method. The constructor looks up the final slot
// with this render target and the one before it without a target, so the order of the names must
// follow the SpecialMethod values.
constexpr const char* kSolidDarkTarget = "battle_sfx1";

// The passes of the body's draw choice, as special methods.
struct PassMethod {
    FighterPass pass;
    AvatarHook::SpecialMethod method;
};
// kNone and kStandard are absent because SelectDrawMethod deals with them before it searches here.
// A pass that is neither handled there nor listed here ends as an empty pointer.
constexpr PassMethod kPassMethods[] = {
    {FighterPass::kFireDamage, AvatarHook::kFireDamage},      {FighterPass::kRedSkin, AvatarHook::kRedSkin},
    {FighterPass::kCCModeBase, AvatarHook::kCCModeBase},      {FighterPass::kCCModeAlter, AvatarHook::kCCModeAlter},
    {FighterPass::kDarkSmokeA, AvatarHook::kDarkSmokeExtraA}, {FighterPass::kDarkSmokeClut, AvatarHook::kDarkSmokeClut},
};

// Scene modes in which a computer fighter may recover from a combo by chance.
constexpr const char* kRecoveryModes[] = {"arcade", "story", "versus", "timeattack", "survival", "online_arcade"};

// Transitions that count a mission name for a human side against the computer.
struct MissionEvent {
    EngineEvent event;
    const char* name;  // null: the pending name is counted and cleared
};
// The first match is used. A named event counts its name at once and leaves the pending name
// alone; the four null entries are the points where a pending name is finally counted.
constexpr MissionEvent kMissionEvents[] = {
    {EngineEvent::kActionEnd, nullptr},      {EngineEvent::kIdle, nullptr},
    {EngineEvent::kLanding, nullptr},        {EngineEvent::kNeutral, nullptr},
    {EngineEvent::kForwardRoll, "rotation"}, {EngineEvent::kBackRoll, "rotation"},
    {EngineEvent::kVerticalJump, "jump"},    {EngineEvent::kForwardJump, "jump"},
    {EngineEvent::kBackJump, "jump"},        {EngineEvent::kForwardHighJump, "jump"},
    {EngineEvent::kBackHighJump, "jump"},
};

constexpr EngineEvent kCounterEvents[] = {EngineEvent::kAirCounterDamageNoRecovery, EngineEvent::kAirCounterDamage,
                                          EngineEvent::kCounterDamage, EngineEvent::kCrouchCounterDamage};
constexpr EngineEvent kGuardEvents[] = {
    EngineEvent::kSpecialGuard,       EngineEvent::kHeavyGuard,
    EngineEvent::kLightGuard,         EngineEvent::kSmallLightGuard,
    EngineEvent::kCrouchSpecialGuard, EngineEvent::kCrouchHeavyGuard,
    EngineEvent::kCrouchLightGuard,   EngineEvent::kCrouchSmallLightGuard,
};

// Per message banner: the tutorial condition and the statistics kind (-1 none).
struct MessageEffect {
    int32_t message;
    int32_t tutorialCondition;
    int32_t statKind;
};
// Messages 1 and 2 have no entry and so fall back to condition 0 and statistics kind -1. Message 3
// also has condition 0, so only its statistics kind, 1, tells it from an unlisted one.
constexpr MessageEffect kMessageEffects[] = {{3, 0, 1}, {4, 1, 0}, {5, 2, 2}, {7, 3, 3}};

// Online avatar points of the message banners: 500 for the max cancel, 100 for kinds 0 to 5.
constexpr uint32_t kMessagePoints = 100;
constexpr uint32_t kMaxCancelPoints = 500;
constexpr int32_t kMaxCancelMessage = 7;

// The test for -1 keeps "no event" from matching an engine event whose own id is -1.
bool Is(int32_t id, EngineEvent event) { return id != -1 && id == EngineEventId(event); }

// The array is taken by reference so that its length is deduced. Going through Is gives each
// comparison the same -1 rule; the overload below compares plain numbers, where -1 has no special
// meaning.
template <size_t N>
bool IsAnyOf(int32_t id, const EngineEvent (&events)[N]) {
    return std::any_of(std::begin(events), std::end(events), [id](EngineEvent e) { return Is(id, e); });
}

bool IsAnyOf(int32_t value, std::initializer_list<int32_t> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Binding kinds 0, 1, 2 and 4 hold the fighter's place to the opponent.
bool IsBoundKind(int32_t kind) { return IsAnyOf(kind, {0, 1, 2, BindingRecord::kHolding}); }

PlayerSideServices& Services() { return PlayerSideServices::Instance(); }

bool IsPlaying(int side) { return Services().GameState(side) == PlayerSideServices::kGameStatePlaying; }
bool BothPlaying() { return IsPlaying(0) && IsPlaying(1); }

// A score for the side: the versus battle score while both sides play, else the arcade score
// when the side plays.
void ScoreSide(int side, int32_t amount) {
    // The clamp comes before the unsigned cast, since a score of -1 would otherwise turn into
    // 4294967295. A side that is not playing gets nothing, as neither branch below applies to it.
    const auto points = static_cast<uint32_t>(std::max(amount, 0));
    if (BothPlaying())
        Services().AddBattleScore(side, points);
    else if (IsPlaying(side))
        Services().AddScore(side, points);
}

}  // namespace

AvatarHook::AvatarHook(PlayerController& controller) : controller_(controller) {
    DrawMethodFactory& methods = DrawMethodFactory::Instance();
    // The loop starts at kCCModeBase to pass over the null name at the head of the table, and
    // stops before kSolidDarkSfx, which needs the lookup with a render target.
    for (int slot = kCCModeBase; slot < kSolidDarkSfx; ++slot)
        specialMethods_[slot] = methods.GetDrawMethod(kSpecialMethodNames[slot]);
    // A negative index, as for a target that is not found, becomes 0 below, so the method is still
    // requested with a valid index.
    const int32_t target = NamedRTFactory::Instance().FindIndex(kSolidDarkTarget);
    specialMethods_[kSolidDarkSfx] =
        methods.GetDrawMethodForTarget(kSpecialMethodNames[kSolidDarkSfx], std::max(target, 0));
}

AvatarHook::~AvatarHook() = default;

// The xor turns side 0 into 1 and 1 into 0. The controller is looked up on each call, so no
// pointer to the other side is kept between frames.
PlayerController& AvatarHook::Opponent() const { return PlayerPort::Instance().Controller(controller_.Side() ^ 1); }

// ---- Registration and ticks ----

// The body becomes its side's fighter, placed for the round, with its two sensors.
void AvatarHook::OnRegister(AnimObj& object) {
    // The weak pointer lets the hook name its body without keeping it alive. OnUnregister compares
    // it with the controller's delegate, so it has to be set before the delegate is.
    body_ = AnimObj::WeakProxyPtr(&object.Proxy());
    controller_.SetDelegate(body_.Get());
    side_ = controller_.Side();
    object.SetCollisionGroup(side_);
    controller_.PlaceAvatarAtRoundStart();
    const int opponentSide = side_ ^ 1;
    const float guardWidth = GamePlayerParams().distanceGuardAction;
    // Both sensors watch for attacks of the opponent's side. They report through OnSensorHit,
    // which tells them apart by id: this one, with its width from the parameters, raises the guard
    // action, the next one the missile bit.
    Entry().sensors.push_back({opponentSide, 0.0f, kSensorBottom, guardWidth, kSensorHeight, kGuardActionSensor,
                               CollisionSensor::kOtherAttacks});
    Entry().sensors.push_back({opponentSide, 0.0f, kSensorBottom, kProjectileSensorWidth, kSensorHeight,
                               kProjectileSensor, CollisionSensor::kOtherAttacks});
    // The id is copied once per registration. The gauge rule, the dark drawing and the shading
    // read this copy, so they stay with the fighter the body was registered for.
    fighterId_ = controller_.FighterId();
    const GFX_Value visible = fighterId_ == kSpecialItemFighter;
    controller_.PostUIEvent(ui_event::kSpecialItemVisible, &visible, 1);
}

// The controller lets go of the body, unless a newer body took its place.
void AvatarHook::OnUnregister(AnimObj&) {
    if (controller_.Delegate() == body_.Get()) controller_.SetDelegate(nullptr);
}

// The shading's ages follow the controller's style level and gauge lid.
void AvatarHook::OnTickBegin(AnimObj&) {
    ++effectElapsed_;
    // The age is reset before the increment below, so the tick on which the level changes already
    // has age 1. A drop in level restarts it just as a rise does.
    if (controller_.styleLevel != seenStyleLevel_) {
        seenStyleLevel_ = controller_.styleLevel;
        styleAge_ = 0;
    }
    ++styleAge_;
    seenStyleTimer_ = controller_.styleTimer;
    ++lidAge_;
    // Only the step from zero to nonzero restarts the age; a lid going from 3 to 2 keeps it
    // running. The reset follows the increment, so the first tick has age 0. The seen count must
    // be stored after this test, or the change could not be noticed.
    if (seenLidCount_ == 0 && controller_.gaugeLidCount != 0) lidAge_ = 0;
    seenLidCount_ = controller_.gaugeLidCount;
    if (flashCountdown_ > 0) --flashCountdown_;
}

// Turning round to an opponent behind, the effect and frame counters, and lever mashing.
void AvatarHook::OnBeforeEvents(AnimObj& object) {
    // The offset is turned into a distance along the facing direction. Facing left with the
    // opponent at -80 gives 80, in front, and no event; at +80 it gives -80, behind, and the turn
    // is posted. An offset of 0 posts nothing.
    float d = PlayerPort::Instance().GetOpponentOffset(side_, object.Position()).x;
    if (object.Scale().x < 0) d = -d;
    if (d < 0) object.PostEvent(EngineEventId(EngineEvent::kTurnAround));
    if (effectTimer_ > 0) --effectTimer_;
    ++frameCounter_;
    if (object.ActionCategory() != kLeverMashStateKind || !controller_.history) return;
    // The changes are counted over the frames the current action has run, so mashing from before
    // this action does not help. Reaching the count exactly is enough.
    const int32_t changes = controller_.history->CountDirectionChanges(object.ElapsedFrames());
    if (changes < GamePlayerParams().recoveryLeverMashCount) return;
    object.PostEvent(EngineEventId(EngineEvent::kLeverMash));
    // Both fighters get the event, since the two are tied together in this state. The opponent may
    // have no body at the moment, hence the test.
    if (AnimDelegateBase* opponent = Opponent().Delegate()) opponent->PostEvent(EngineEventId(EngineEvent::kLeverMash));
}

// A fresh attack serial every step until the attack connects; the first action of a guard state.
void AvatarHook::OnAfterStep(AnimObj& object) {
    // ReceiveResult clears newAction_ on a connected hit, and from then on the serial stays as it
    // is.
    if (newAction_) AgingTimer::NewAttackSerial(Entry().attackSerial);
    // stateEntryAction_ is set by OnAfterTransition, so the bit is raised for as long as the guard
    // state stays in the action it began with, and no longer.
    if (IsAnyOf(object.CurrentEvent(), kGuardEvents) && object.CurrentAction() == stateEntryAction_)
        SetSensor(side_, ai_sensor::kRigidGuard);
}

// ---- Transitions ----

void AvatarHook::Flash(const Float4& colour) {
    // A new flash replaces a running one. In OnTransition the HD flash is set before the command
    // is handled, so a command of rank 7 or 9 on the same transition wins with its own colour.
    flashCountdown_ = kFlashFrames;
    flashColour_ = colour;
}

// False only for fighters 2 and 24 while their style level is nonzero. It holds back gains to the
// power and HD gauges; the command costs in OnCommandTransition are charged whatever it returns.
bool AvatarHook::GaugesAffected() const {
    return !(controller_.styleLevel != 0 && (fighterId_ == 2 || fighterId_ == 24));
}

// The HD start, command costs, landing, messages, missions and practice progress of a transition.
void AvatarHook::OnTransition(AnimObj& object, int32_t eventId) {
    HDGauge& hd = controller_.hdGauge;
    // A gauge at zero cannot start the mode: active stays false and the sound, score and flash
    // below are skipped. The test for an inactive gauge keeps a second activation event from
    // rewarding a mode that already runs.
    if ((Is(eventId, EngineEvent::kModeActivate) || Is(eventId, EngineEvent::kCancelModeActivate)) && !hd.active) {
        if (hd.value > 0) {
            hd.active = true;
            hd.lock = 0;
        }
        if (hd.active) {
            object.Proxy().PostSoundEvent("se_HD_mode");
            const int32_t score = GamePlayerParams().scoreHyperDrive;
            // This differs from ScoreSide: outside a versus battle the arcade score depends on the
            // side not being computer-driven, rather than on its game state.
            if (BothPlaying())
                Services().AddBattleScore(side_, static_cast<uint32_t>(std::max(score, 0)));
            else if (!controller_.IsComputerDriven())
                Services().AddScore(side_, static_cast<uint32_t>(std::max(score, 0)));
            BattleProfile::Instance().AddFrontAvatarFightCount(side_);
            Flash(kHDFlash);
        }
    }
    // The old rank is saved here because OnCommandTransition overwrites currentAttackKind, and the
    // cancel messages depend on both the old and the new rank.
    const int32_t previousRank = controller_.currentAttackKind;
    if (controller_.Commands()) {
        const CommandEntryRecord& entry = controller_.Commands()->GetRecordByEvent(eventId);
        // An event of -1 marks a transition with no command in the fighter's table. The attack
        // kind and ids then stay as the last command left them.
        if (entry.event != -1) OnCommandTransition(entry, eventId);
    }
    // The fall is stopped only for a body at or below the ground and moving down, so a landing
    // event that comes while rising keeps its speed. A bound fighter is left out because its place
    // comes from the opponent.
    if (Is(eventId, EngineEvent::kLanding) && object.Position().y <= 0 && object.Velocity().y < 0 &&
        !IsBoundKind(controller_.binding.kind)) {
        vorlin::Vec3 velocity = object.Velocity();
        velocity.y = 0;
        object.SetVelocity(velocity);
    }
    // The message is chosen before ranks 5 and 10 take the rest of the HD gauge below, so the
    // choice and its score see the gauge as it stood when the command paid its costs.
    const int32_t message = MessageOfTransition(object, eventId, previousRank);
    const int32_t newRank = controller_.currentAttackKind;
    if (hd.active && (newRank == 10 || newRank == 5))
        hd.AddCancel(-hd.value, GamePlayerParams().superCancelGaugeBlockTime);
    if (message != kNoMessage) {
        controller_.PostMessageAnimation(message);
        // Messages 1 and 2, the counter and the guard crash, come from the fighter who suffers
        // them, so the points go across: a counter suffered by side 0 gives 100 points to side 1.
        // The cancel messages 3, 4, 5 and 7 reward this side.
        const bool opponent = message <= 2;
        const uint32_t points = message == kMaxCancelMessage ? kMaxCancelPoints : message <= 5 ? kMessagePoints : 0;
        if (points) BattleProfile::Instance().FrontAvatarPoint(opponent ? side_ ^ 1 : side_).AddPoints(points);
    }
    if (Is(eventId, EngineEvent::kThrowEscaped))
        BattleProfile::Instance().FrontAvatarPoint(side_).AddPoints(kMessagePoints);
    CountMissionTransition(eventId);
    if (Is(eventId, EngineEvent::kDizzy)) controller_.mashRecovery = true;

    // The trial state is set back before CheckTrialStep sees the new event, so that marks left by
    // the previous state do not carry over into this one.
    controller_.trial.hitArmed = true;
    controller_.trial.startArmed = true;
    controller_.trial.lastAction = -1;
    controller_.CheckTrialStep(eventId, false, false, false);
    const MessageEffect* effect = std::find_if(std::begin(kMessageEffects), std::end(kMessageEffects),
                                               [message](const MessageEffect& e) { return e.message == message; });
    const bool known = effect != std::end(kMessageEffects);
    // The condition has to be stored before CheckTutorialStep runs at the end. A transition
    // without a listed message writes 0, which clears the condition of an earlier one.
    controller_.tutorial.condition = known ? effect->tutorialCondition : 0;
    const int32_t statKind = known ? effect->statKind : -1;
    HitResults::MarkAttackStarted(controller_, eventId, object.CurrentEvent(), statKind != -1);
    HitResults::CountActionStat(controller_, statKind);
    controller_.CheckTutorialStep(eventId, false, false);
}

// A command of the fighter's table starts: the attack kind and ids, power and HD costs, flashes.
void AvatarHook::OnCommandTransition(const CommandEntryRecord& entry, int32_t eventId) {
    const PlayerParams& params = GamePlayerParams();
    // A pending mission name is counted when the rank changes. A follow-up of the same rank leaves
    // it pending, so the parts of one move count once. The test must come before the new rank is
    // stored below.
    if (controller_.currentAttackKind != entry.commandRank) {
        if (!controller_.pendingMissionName.empty())
            PlayerPort::Instance().CountMissionAction(side_, controller_.pendingMissionName.c_str());
        controller_.pendingMissionName.clear();
    }
    controller_.currentAttackKind = entry.commandRank;
    controller_.currentAttackIds = {entry.hitCommandRank, entry.skillGroup, eventId};
    const bool affected = GaugesAffected();
    HDGauge& hd = controller_.hdGauge;
    // A negative usePower is a gain: -20 adds 20, but not during HD mode. Zero or more is a cost
    // in points, divided by kStock because Consume takes stocks, so a cost equal to kStock
    // consumes 1.0.
    if (entry.usePower < 0) {
        if (!hd.active && affected) controller_.powerGauge.Add(static_cast<float>(-entry.usePower));
    } else {
        controller_.powerGauge.Consume(static_cast<float>(entry.usePower) / PowerGauge::kStock);
    }
    // A drive cancel takes 50 from the HD gauge on top of the command's own useCounterPower. Only
    // outside HD mode does it also lock the gauge for the block time.
    if (controller_.IsDriveCancel(entry.commandRank)) {
        hd.Add(static_cast<float>(-kHDCancelCost));
        if (!hd.active) hd.lock = params.superCancelGaugeBlockTime;
    }
    // The sign is read as for usePower: 30 takes 30 and passes the block time, while -30 adds 30.
    // The gain depends on GaugesAffected and the cost does not.
    if (entry.useCounterPower > 0)
        hd.AddCancel(static_cast<float>(-entry.useCounterPower), params.superCancelGaugeBlockTime);
    else if (affected)
        hd.Add(static_cast<float>(-entry.useCounterPower));
    if (entry.commandRank == 7) Flash(kRank7Flash);
    if (entry.commandRank == 9) Flash(kRank9Flash);
    BattleProfile::Instance().AddFrontAvatarActionByKind(side_, entry.commandRank);
}

// The message banner of a transition (kNoMessage for none), with its scores and cancel costs.
int32_t AvatarHook::MessageOfTransition(AnimObj& object, int32_t eventId, int32_t previousRank) {
    const PlayerParams& params = GamePlayerParams();
    // The guard crash and the counters are tested first and return at once, so they take
    // precedence over any cancel. Both happen to the fighter who was hit, so the score goes to the
    // other side.
    if (Is(eventId, EngineEvent::kGuardCrash)) {
        ScoreSide(side_ ^ 1, params.scoreGuardCrash);
        return 2;
    }
    if (IsAnyOf(eventId, kCounterEvents)) {
        ScoreSide(side_ ^ 1, params.scoreCounter);
        return 1;
    }
    // This is already the new rank, since OnCommandTransition has run, and hd.active is read after
    // the command's costs were taken.
    const int32_t rank = controller_.currentAttackKind;
    if (!controller_.IsDriveCancel(rank)) return kNoMessage;
    HDGauge& hd = controller_.hdGauge;
    ScoreSide(side_, hd.active ? params.scoreHDCancel : params.scoreSuperCancel);
    int32_t message = hd.active ? 5 : 4;
    // Outside HD mode, rank 8 reached from rank 2 gives message 3, while rank 10 reached from rank
    // 8 stays at message 4. In HD mode the message starts at 5 and this line does not apply.
    if (message == 4 && (rank == 8 || rank == 9) && IsAnyOf(previousRank, {1, 2, 6, 7})) message = 3;
    if (hd.active) {
        // In HD mode, rank 10 from rank 8 gives the max cancel, as does any drive cancel from rank
        // 3, 4 or 9. It skips the extra cost that other HD cancels pay here; OnTransition still
        // empties the gauge when the new rank is 5 or 10.
        if ((rank == 10 && previousRank == 8) || IsAnyOf(previousRank, {9, 3, 4})) {
            object.Proxy().PostSoundEvent("se_maxcancel");
            message = kMaxCancelMessage;
        } else {
            hd.AddCancel(-params.hyperDriveCancelExtraGaugeConsume, params.superCancelGaugeBlockTime);
        }
    }
    return message;
}

// Mission names of a human side against the computer.
void AvatarHook::CountMissionTransition(int32_t eventId) {
    // For example, a forward jump counts "jump" straight away and leaves the pending name; the
    // landing after it then counts that name and clears it. With no name pending, the landing
    // counts nothing.
    const MissionEvent* found = std::find_if(std::begin(kMissionEvents), std::end(kMissionEvents),
                                             [eventId](const MissionEvent& m) { return Is(eventId, m.event); });
    if (found == std::end(kMissionEvents)) return;
    PlayerPort& port = PlayerPort::Instance();
    if (found->name) {
        port.CountMissionAction(side_, found->name);
        return;
    }
    if (!controller_.pendingMissionName.empty()) port.CountMissionAction(side_, controller_.pendingMissionName.c_str());
    controller_.pendingMissionName.clear();
}

// The combo mark follows the action's combo-limit flag; the action the state began with is kept.
void AvatarHook::OnAfterTransition(AnimObj& object) {
    // OnAfterStep and OnStateOption compare the current action with this one to tell whether the
    // state is still in its first action.
    stateEntryAction_ = object.CurrentAction();
    // The mark is -1 when unset. The first flagged transition stores the opponent's combo count,
    // say 3, and later flagged ones keep 3 even if the count grows to 5. A transition without the
    // flag sets it back to -1. OnRect hands the mark on with each rectangle.
    if (!(object.FlagsB() & kComboMarkFlag))
        controller_.comboMark = -1;
    else if (controller_.comboMark == -1)
        controller_.comboMark = static_cast<int32_t>(Opponent().comboCount);
}

// ---- Landing and edges ----

// A computer side recovers from a fall: the training dummy always with its passive-move option
// (unless a key record runs); otherwise a computer side in a combo by chance, in the versus and
// arcade-like modes, or in training while the dummy acts as the computer.
void AvatarHook::QueueRecovery(AnimObj& object) {
    if (!controller_.IsComputerDriven()) return;
    PlayerSideServices& services = Services();
    const bool training = services.IsSceneRunning(kTrainingScene);
    const TrainingSettings& dummy = ComputerOpponents::Slot().Get().Training();
    // The training option needs neither a combo nor luck, so it is settled before both tests
    // below.
    if (training && dummy.actionSet && dummy.passiveMove && dummy.keyRecordMode == 0) {
        object.PostEvent(EngineEventId(EngineEvent::kRecovery));
        return;
    }
    if (controller_.comboCount == 0) return;
    const bool cpuTraining = training && !dummy.actionSet;
    const bool modeAllows = cpuTraining || services.IsSceneMode("") ||
                            std::any_of(std::begin(kRecoveryModes), std::end(kRecoveryModes),
                                        [&](const char* mode) { return services.IsSceneMode(mode); });
    // The random number is drawn only when the mode allows recovery, so the shared generator does
    // not advance otherwise. The lowest bit gives a chance of one in two.
    if (modeAllows && (GameRandomA().Next() & 1)) object.PostEvent(EngineEventId(EngineEvent::kRecovery));
}

// Landing, the walking limit around the camera (its correction is the lever value the command
// conditions read) and the stage's ends.
void AvatarHook::OnBeforeDraw(AnimObj& object) {
    vorlin::Vec3 position = object.Position();
    const vorlin::Vec3 velocity = object.Velocity();
    // A body exactly on the ground lands only if it is moving down; one standing at height 0 with
    // no fall posts nothing, which keeps the event from repeating every frame.
    if (position.y < 0 || (position.y == 0 && velocity.y < 0)) {
        object.PostEvent(EngineEventId(EngineEvent::kLanding));
        QueueRecovery(object);
        // A bound fighter may be held below the ground by the opponent's throw, so its height is
        // left as it is. OnRect follows the same rule with the kKeepAboveGround flag.
        if (!IsBoundKind(controller_.binding.kind)) position.y = 0;
    }
    const float pushed = BattleCamera::Instance().PushLimit(position.x);
    // The value is stored even when it is too small for the event below, so the command conditions
    // read a fresh one each time. The stage's ends are tested separately, and both edge events can
    // be posted in one call.
    controller_.leverValue = pushed;
    if (std::fabs(pushed) > kEdgeEpsilon) object.PostEvent(EngineEventId(EngineEvent::kScreenEdgeHit));
    if (std::fabs(CollisionEngine::ClampToStage(position.x)) > kEdgeEpsilon)
        object.PostEvent(EngineEventId(EngineEvent::kStageEdgeHit));
    object.SetPosition(position);
    object.SetVelocity(velocity);
}

// ---- Rectangles ----

// Each rectangle of the step: AI bits, the input gates, and registration on the side.
void AvatarHook::OnRect(AnimObj& object, const AnimRect& rect) {
    const CollisionEngine& engine = CollisionEngine::Instance();
    const CollisionRectRef& ref = rect.ref;
    uint32_t flags = entry_flag::kKeepOnStage | entry_flag::kFighterBody;
    if (object.IsHoldImmune()) flags |= entry_flag::kFreezes;
    if (!IsBoundKind(controller_.binding.kind)) flags |= entry_flag::kKeepAboveGround;
    // The two protections are set by OnOpt05 and OnOpt17. The first rules out hint 5 alone, the
    // second hints 4 and 5; both flags may be present together.
    if (controller_.throwProtection[0] != 0) flags |= entry_flag::kNoHint5;
    if (controller_.throwProtection[1] != 0) flags |= entry_flag::kNoHint4Or5;

    // The first matching test wins, so a rectangle sets at most one bit here. A push rectangle
    // under the second throw protection does not set the throwable bit and goes on to the later
    // tests.
    if (engine.IsGuardHint(ref)) {
        SetSensor(side_, engine.IsCrouchGuardType(ref) ? ai_sensor::kCrouchGuard : ai_sensor::kStandGuard);
    } else if (engine.IsHint1(ref)) {
        SetSensor(side_, ai_sensor::kBody);
    } else if (engine.IsPushType(ref) && controller_.throwProtection[1] == 0) {
        SetSensor(side_, ai_sensor::kThrowable);
    } else if (engine.IsDownPushType(ref)) {
        SetSensor(side_, ai_sensor::kGuardTouched);
        controller_.comboHold = true;
    } else if (engine.IsHint3Or9(ref)) {
        SetSensor(side_, ai_sensor::kAttackRect);
    }

    // Without a history the word is 0, so rectangles with hints 7 and 10, and those with hint 5
    // outside the trial demo, are not registered.
    const BattleInputWord newest = controller_.history ? controller_.history->WordAt(0) : 0;
    const bool mirrored = controller_.IsInputMirrored();
    // A return in this switch keeps the rectangle out of the collision engine, but the sensor bit
    // set above remains. Hints 7 and 10 each test one input bit and use another when the input is
    // mirrored.
    switch (engine.GetRectHint(ref)) {
        case 7:
            if (!(newest & (mirrored ? 0x1u : 0x10u))) return;
            break;
        case 10:
            if (!(newest & (mirrored ? 0x80u : 0x20u))) return;
            break;
        case 5: {
            // A running second hit action blocks rectangles with hint 5 whatever the input is.
            if (controller_.secondHitActionCounter != 0) return;
            const bool demo =
                !controller_.IsComputerDriven() && Services().IsSceneMode("trial") && ComputerOpponents::Slot().Get().IsTrialDemoPlay();
            // In the trial demo leverGrab stands in for the player's input. Otherwise any bit of
            // 0xbb will do, which includes the four bits tested for hints 7 and 10.
            if (demo ? !controller_.leverGrab : !(newest & 0xbbu)) return;
            break;
        }
        default:
            break;
    }
    const StyleCoefficients coefficients = controller_.GetStyleCoefficients();
    CollisionEngine::Instance().AddRect(*this, rect.left, rect.top, rect.width, rect.height, ref, side_, flags,
                                        static_cast<uint32_t>(controller_.currentAttackKind), coefficients.attack,
                                        coefficients.armour, controller_.comboMark);
}

// ---- Properties and requests ----

int32_t AvatarHook::GetProperty(AnimObj& object, int32_t key) {
    PlayerPort& port = PlayerPort::Instance();
    // Keys without a case, 4 and 5 among them, answer 0, so a script cannot tell them from a
    // property whose value is 0.
    switch (key) {
        case 0:
            return port.ClassifyNearAttack(side_, object.Position());
        case 1:
            return controller_.hit.lastHitRectType;
        case 2:
            return controller_.hit.lastHitAttribute;
        case 3:
            return controller_.hit.lastHitKind;
        case 6:
            return port.ClassifyNearAttackD(side_, object.Position());
        case 7:
            return controller_.styleLevel != 0 ? 1 : 0;
        case 8:
            return controller_.hit.lastHitAttackClass != 0 ? 1 : 0;
        case 9:
            // The added 1 keeps fighter 0 apart from the 0 that unknown keys return.
            return Opponent().FighterId() + 1;
        default:
            return 0;
    }
}

void AvatarHook::SetJoint(AnimObj&, int32_t joint, float x, float y) {
    // An ignored kind leaves the earlier binding in place. Kind 3 and negative kinds are stored,
    // but IsBoundKind does not count them as holding the fighter, so storing one releases a bound
    // fighter.
    if (joint > kBindingLimit) return;
    controller_.binding = {joint, {x, y, 0}};
}

void AvatarHook::OnOpt06(AnimObj&, int32_t n) {
    // The value can only rise: 5 after 8 leaves 8. A negative n is taken as 0 and changes nothing.
    controller_.longestHitStop = std::max<uint32_t>(controller_.longestHitStop, static_cast<uint32_t>(std::max(n, 0)));
}

// Scripted damage taken by this fighter, scaled by its armour.
void AvatarHook::OnOpt13Family(AnimObj&, int32_t amount, int32_t flag, int32_t kind) {
    // The cast drops the fraction: an amount of 25 with an armour of 0.5 gives 12. A result of 0
    // still counts as a combo hit below, a negative one does not.
    const auto damage = static_cast<int32_t>(static_cast<float>(amount) * controller_.GetStyleCoefficients().armour);
    HitResults::ApplyDamage(controller_, damage, flag != 0, true, kind, false, Opponent().comboMark);
    if (damage >= 0) HitResults::CountComboHit(controller_);
}

void AvatarHook::OnOpt05(AnimObj&, int32_t n) { controller_.throwProtection[0] = n; }
void AvatarHook::OnOpt17(AnimObj&, int32_t n) { controller_.throwProtection[1] = n; }

// The body freezes everything else for n frames.
void AvatarHook::OnOpt04(AnimObj& object, int32_t n) {
    // The flag exempts this body from the hold started on the next line; without it the body would
    // stop along with the rest. OnRect passes it on as kFreezes.
    object.SetFlagsA(kAnimHoldImmune, true);
    GamePause::Instance().SetHoldFrames(static_cast<uint32_t>(std::max(n, 0)));
}

// The step option that ends a hit's effects.
void AvatarHook::OnStateOption(AnimObj& object, int32_t value) {
    if (value != kStepOptionEffectEnd) return;
    // The effect can only be shortened: 50 frames left become 32, while 10 stay 10.
    effectTimer_ = std::min(effectTimer_, kEffectTailFrames);
    controller_.comboEndHitCount = controller_.comboCount;
    // Past the state's first action the longest hit stop is at least 1; within the first action it
    // is left alone.
    if (object.CurrentAction() != stateEntryAction_)
        controller_.longestHitStop = std::max<uint32_t>(controller_.longestHitStop, 1);
}

bool AvatarHook::AllowConditionalOverride(AnimObj&, int32_t condition) {
    return condition != kHDCondition || controller_.hdGauge.active;
}

// As with the gains of a command, power is not added during HD mode. OnOpt24 has no such test, so
// the HD gauge can change while the mode runs.
void AvatarHook::OnOpt23(AnimObj&, int32_t n) {
    if (!controller_.hdGauge.active && GaugesAffected()) controller_.powerGauge.Add(static_cast<float>(n));
}

void AvatarHook::OnOpt24(AnimObj&, int32_t n) {
    if (GaugesAffected()) controller_.hdGauge.Add(static_cast<float>(n));
}

void AvatarHook::OnOpt25(AnimObj&) {
    controller_.pushBackVelocity = 0;
    controller_.pushBackHold = 0;
}

bool AvatarHook::ShouldMirrorMove(AnimObj&) { return controller_.hit.knockBackReversed; }

// The opponent's command timer, unless the opponent just rolled.
void AvatarHook::SetOpponentCommandTimer(int which, int32_t n) {
    PlayerController& opponent = Opponent();
    // Without a body there is no roll to respect and the timer is set. The index is used as given,
    // so the caller must pass one that lies within commandTimers.
    if (const AnimDelegateBase* body = opponent.Delegate()) {
        const int32_t previous = body->PreviousEvent();
        const bool rolled = Is(previous, EngineEvent::kForwardRoll) || Is(previous, EngineEvent::kBackRoll);
        if (rolled && body->PreviousTransitionChanged() == 0) return;
    }
    opponent.commandTimers[static_cast<size_t>(which)] = n;
}

void AvatarHook::OnOpt29(AnimObj&, int32_t n) { controller_.hitActionRepeat = n; }
// While this counter is nonzero, OnRect leaves out rectangles with hint 5.
void AvatarHook::OnOpt36(AnimObj&, int32_t n) { controller_.secondHitActionCounter = n; }
void AvatarHook::OnOpt43(AnimObj&, int32_t n) { controller_.RaiseStyleLevel(n); }
void AvatarHook::OnOpt48(AnimObj&, int32_t n) { controller_.SetGaugeLidCount(n); }
void AvatarHook::OnOpt14FamilyEnd(AnimObj&, int32_t k) {
    controller_.hit.lastHitAttackClass = static_cast<uint32_t>(k);
}
void AvatarHook::OnOpt56(AnimObj&) {
    if (controller_.history) controller_.history->Clear();
}
void AvatarHook::OnOpt67(AnimObj&) { controller_.LowerStyleLevel(); }

// This clears the opponent's push-back, as OnOpt25 does for this fighter, and also sets its frame
// counter, with a negative n taken as 0.
void AvatarHook::OnOpt68(AnimObj&, int32_t n) {
    PlayerController& opponent = Opponent();
    opponent.pushBackVelocity = 0;
    opponent.pushBackHold = 0;
    opponent.frameCounter = std::max(n, 0);
}

// The hit-effect shading; against fighter 26 green fire and type 7 show as electric.
void AvatarHook::StartHitEffect(int32_t duration, int32_t type) {
    effectTimer_ = duration;
    effectElapsed_ = 0;
    // The type is capped before the swap on the next line, so the swap sees the final value:
    // against fighter 26, type 2 becomes 5. The last line tests the type as passed, and 0 switches
    // the effect off at once.
    effectType_ = std::min(type, kLastEffectType);
    if (Opponent().FighterId() == kDarkFighter && (effectType_ == 2 || effectType_ == 7)) effectType_ = 5;
    if (type == 0) effectTimer_ = 0;
}

// ---- Children ----

AnimObjHookPtr AvatarHook::GetChildHook(AnimObj&, int32_t kind) { return MakeMissileHook(*this, kind); }

// ---- Drawing ----

DrawMethodPtr AvatarHook::StandardDrawMethod(AnimObj& object, int32_t type, uint32_t imageKind,
                                             int32_t passCounter) const {
    if (passCounter != 0) return {};
    // Images from the common effect bank keep the standard methods even for fighter 26. For its
    // own images, types 1 to 4 get dark methods and type 0 goes on to the standard choice.
    const bool dark = fighterId_ == kDarkFighter && object.Bank().Name() != kCommonEffectBank;
    if (dark) {
        switch (type) {
            case 1:
                return specialMethods_[kLightDark];
            case 2:
                return specialMethods_[kLightDarkToo];
            case 3:
                return specialMethods_[kSolidDark];
            case 4:
                return specialMethods_[kSolidDarkSfx];
            default:
                break;
        }
    }
    // Types 6 and 7 have to be tested before the range check, which would give them the no-draw
    // slot along with 5 and every other type outside 0 to 4.
    if (type == 6 || type == 7) return specialMethods_[kExtraACover];
    if (type < 0 || type > 4) return specialMethods_[kNoDraw];
    return DrawMethodPtr(drawSet_.Select(object.Property(kPropColour3), type, imageKind));
}

FighterDrawState AvatarHook::DrawState() const {
    FighterDrawState state;
    state.fighter = fighterId_;
    state.hasController = true;
    state.alternative = controller_.alternative;
    state.hdActive = controller_.hdGauge.active;
    // The style level and lid count are the values seen by OnTickBegin, so they agree with the
    // ages kept there. The HD state and the alternative colour are read live.
    state.styleLevel = seenStyleLevel_;
    state.lidCount = seenLidCount_;
    state.flashRunning = flashCountdown_ > 0;
    state.effectTimerRunning = effectTimer_ > 0;
    state.effectType = effectType_;
    return state;
}

// The body's layer: the special passes of palette images, else the standard choice.
DrawMethodPtr AvatarHook::SelectDrawMethod(AnimObj& object, int32_t type, uint32_t imageKind, uint32_t,
                                           int32_t& passCounter) {
    const FighterPassChoice choice = ChooseFighterPass(DrawState(), type, imageKind, passCounter);
    // The counter belongs to the caller and moves only after the choice has read it, so the next
    // call for the same layer can choose the following pass.
    if (choice.advance) ++passCounter;
    if (choice.pass == FighterPass::kNone) return {};
    // The choice may have changed the type, so its own type is used. The pass is given as 0
    // because the counter may just have advanced, and StandardDrawMethod returns an empty pointer
    // for any pass but 0.
    if (choice.pass == FighterPass::kStandard) return StandardDrawMethod(object, choice.type, imageKind, 0);
    const PassMethod* found = std::find_if(std::begin(kPassMethods), std::end(kPassMethods),
                                           [&](const PassMethod& p) { return p.pass == choice.pass; });
    return found != std::end(kPassMethods) ? specialMethods_[found->method] : DrawMethodPtr();
}

FighterShadingInput AvatarHook::ShadingInput(DrawMethod* method) const {
    FighterShadingInput input;
    input.fighter = fighterId_;
    // The null test matters because an empty fire-damage slot would otherwise equal a null method
    // and mark the body as burning. PrepareDraw guards its comparisons in the same way.
    input.burning = method && method == specialMethods_[kFireDamage].Get();
    input.flashCountdown = flashCountdown_;
    input.flashColour = flashColour_;
    input.styleLevel = seenStyleLevel_;
    input.styleAge = styleAge_;
    input.styleTimer = seenStyleTimer_;
    input.hdActive = controller_.hdGauge.active;
    input.hdRatio = controller_.hdGauge.Ratio();
    input.lidCount = seenLidCount_;
    input.lidAge = lidAge_;
    input.effectType = effectType_;
    input.effectTimer = effectTimer_;
    input.effectElapsed = effectElapsed_;
    return input;
}

// Lights, flash, glow, aura, style and hit-effect registers of the pass.
void AvatarHook::PrepareDraw(AnimObj&, vorlin::VrDevice& device, DrawMethod* method, int32_t pass) {
    vorlin::platform::DeviceBase* platform = device.Platform();
    if (!platform) return;
    const bool lit =
        method && (method == specialMethods_[kCCModeBase].Get() || method == specialMethods_[kFireDamage].Get() ||
                   method == specialMethods_[kRedSkin].Get() || method == drawSet_.Method(FighterDrawSet::kInBattle));
    PrepareFighterBodyDraw(*platform, drawSet_, ShadingInput(method), lit, pass, frameCounter_, PlayerClut::Instance());
}

// ---- Collisions ----

// A damaging result that was not a chip starts the shading of its attribute; a connected
// attack ends the attack serial's refresh; hit handling takes the rest.
void AvatarHook::ReceiveResult(const CollisionResult& result) {
    lastResult_ = result;
    // A hit with no damage, or a chip hit, leaves any running shading untouched instead of
    // restarting it.
    if (result.damage != 0 && !(result.flags & hit_flag::kChip))
        StartHitEffect(kResultEffectFrames, result.attackAttribute);
    // OnAfterStep then stops drawing new serials, so the rest of this attack keeps the serial it
    // connected with.
    if (result.flags & hit_flag::kConnected) newAction_ = false;
    HitResults::ApplyHitResult(controller_, result);
}

// Without a body the origin is returned, so a caller cannot tell a missing body from one standing
// at the origin.
vorlin::Vec3 AvatarHook::GetPosition() const {
    return controller_.Delegate() ? controller_.Delegate()->Position() : vorlin::Vec3{0, 0, 0};
}

bool AvatarHook::IsMirrored() const { return body_ && body_->IsFacingLeft(); }

// The dummy's guard settings are consulted only for a computer-driven side; a human player does
// not guard automatically here.
bool AvatarHook::IsAutoGuarding() const {
    return controller_.IsComputerDriven() && HitResults::IsDummyGuardAssist(controller_);
}

// The ids are those given to the two sensors in OnRegister. The guard action is a flag on the
// controller, the projectile a bit for the computer's decisions.
void AvatarHook::OnSensorHit(int32_t sensorId) {
    if (sensorId == kGuardActionSensor) controller_.guardAction = true;
    if (sensorId == kProjectileSensor) SetSensor(side_, ai_sensor::kMissile);
}

// Each call makes a new hook that refers to this controller, so the controller must outlive it.
// The hook takes over as the side's body only when OnRegister runs.
AnimObjHookPtr PlayerController::CreateAvatarHook() { return vorlin::VrMakeRef<AvatarHook>(*this); }

}  // namespace application
