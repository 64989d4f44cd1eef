// A player controller's rules step: knock-out, hit stop, command matching, guard action, the
// training dummy's own actions, push-back and delayed events; and the judgement of each matched
// command.
#include "fighter/rules_step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "battle/battle_profile.h"
#include "core/game_pause.h"
#include "debug/cheat_flags.h"
#include "fighter/ai_factory.h"
#include "fighter/game_params.h"
#include "fighter/player_controller.h"
#include "fighter/player_port.h"
#include "fighter/player_side_services.h"
#include "script/named_event.h"

namespace application {
namespace {

constexpr const char* kTrainingScene = "training_scene";
constexpr const char* kTutorialScene = "tutorial_infomation_scene";
constexpr const char* kTrialScene = "trial_battle_bg_scene";
// Frames in hit stop that count towards the command windows at most.
constexpr int32_t kHitStopWindowLimit = 12;
// Backward lever bits of the newest word: facing right, and mirrored.
constexpr BattleInputWord kBackBits = 0x38;
constexpr BattleInputWord kBackBitsMirrored = 0x83;
// Push-back slower than this does not move the fighter.
constexpr float kPushBackThreshold = 0.125f;
constexpr float kStageLimit = 789.0f;
// A command rank above this marks a cancel command.
constexpr int32_t kCancelRankFloor = 5;
constexpr int kCancelStateKind = 3;
// The HD a cancel command needs outside CC mode.
constexpr float kCancelHD = 50;
constexpr float kPowerUnit = 100;
// The fighter that walks where others dash and back-step, and the one whose advance lock does
// not arm the training dummy's guard action.
constexpr int32_t kWalkingFighter = 25;
constexpr int32_t kNoGuardActionOpponent = 30;
// The event a walking fighter performs in place of a back step.
constexpr char16_t kWalkBackName[] = u"後退";
// Developer switch: free power (byte 0 bit 6).
bool IsPowerFree() { return CheatFlags::Instance().Test(0, 6); }
// Developer switch: the fighters' debug text (byte 0 bit 0).
bool IsDebugTextOn() { return CheatFlags::Instance().Test(0, 0); }

PlayerSideServices& Services() { return PlayerSideServices::Instance(); }

int32_t Id(EngineEvent event) { return EngineEventId(event); }

void Request(AnimDelegateBase* fighter, EngineEvent event) {
    if (fighter) fighter->PostEvent(Id(event));
}

// The training dummy's settings as the computer opponents keep them.
const TrainingSettings& Dummy() { return AIFactory::Instance().Training(); }

// The dummy acts on its own: its action option is not "PLAYER" and no key record runs.
bool DummyActsAlone() { return !Dummy().actionPlayer && Dummy().keyRecordMode == 0; }

}  // namespace

// ---- Delayed events ----

std::vector<int32_t> TakeDueEvents(std::vector<DelayedEvent>& events) {
    std::vector<int32_t> due;
    std::vector<DelayedEvent> waiting;
    for (const DelayedEvent& entry : events) {
        if (entry.framesLeft <= 0) {
            due.push_back(entry.eventId);
        } else {
            waiting.push_back({entry.eventId, entry.framesLeft - 1});
        }
    }
    events = std::move(waiting);
    return due;
}

int32_t CancelRankOfAttackKind(int32_t attackKind) {
    return attackKind >= 1 && attackKind <= 5 ? attackKind + kCancelRankFloor : attackKind;
}

// ---- PlayerController: the rules step ----

bool PlayerController::IsTrainingDummy() const {
    return computerDriven_ && Services().IsSceneRunning(kTrainingScene) && Dummy().actionSet;
}

void PlayerController::UpdateRules() {
    if (health.current < 0) KnockOut();
    const bool plays = StepHitStop();
    if (plays) StepControls();
    if (computerDriven_) {
        const AIFactory& opponents = AIFactory::Instance();
        if (opponents.IsTrainingBackStep()) Request(delegate_, EngineEvent::kNormalBS);
        if (opponents.IsTrainingDash()) Request(delegate_, EngineEvent::kDash);
    }
    if (!(delegate_ && delegate_->WasSkipped())) longestHitStop = 0;
    StepPushBack();
    for (const int32_t event : TakeDueEvents(delayedEvents)) {
        if (delegate_) delegate_->PostEvent(event);
    }
}

// The KO actions every frame while health is below 0, and the running combo scored; with the
// debug text on, the opponent's total score starts again from 0.
void PlayerController::KnockOut() {
    PlayerController& opponent = PlayerPort::Instance().Controller(side_ ^ 1);
    if (delegate_) delegate_->SetSoundSwitch("dead_or_alive", "dead");
    Request(delegate_, chipKO ? EngineEvent::kChipKO : EngineEvent::kHeavyAttackKO);
    Request(opponent.delegate_, EngineEvent::kKnockedOut);
    ScoreComboEnd();
    if (IsDebugTextOn()) BattleProfile::Instance().Side(side_ ^ 1).totalScore = 0;
}

// Answers whether the fighter plays this frame; a held frame holds the body's own hit stop.
bool PlayerController::StepHitStop() {
    if (hitStopFrames <= 0) {
        longestHitStop = std::max<uint32_t>(longestHitStop, static_cast<uint32_t>(std::min(framesInHitStop, kHitStopWindowLimit)));
        framesInHitStop = 0;
        return true;
    }
    --hitStopFrames;
    ++framesInHitStop;
    if (hitStopSubCounter > 0) {
        --hitStopSubCounter;
        return true;
    }
    if (delegate_) delegate_->HoldHitStop();
    return false;
}

// Locked controls idle the fighter; otherwise the commands and the guard action.
void PlayerController::StepControls() {
    PlayerPort& port = PlayerPort::Instance();
    if (port.AreControlsLocked()) {
        const bool demoSide = !computerDriven_ && Services().IsSceneRunning(kTrialScene) && AIFactory::Instance().IsTrialDemoPlay();
        if (!demoSide) {
            Request(delegate_, EngineEvent::kIdle);
            Request(delegate_, EngineEvent::kNeutral);
        }
    } else {
        const bool mirrored = IsInputMirrored();
        if (commandTable_ && history) {
            commandTable_->MatchAll(*this, *history, mirrored, static_cast<int32_t>(longestHitStop));
        }
        bool active = guardAction;
        if (IsTrainingDummy() && !Dummy().actionPlayer && port.AdvanceLockCountdown() > 0 &&
            port.Controller(side_ ^ 1).FighterId() != kNoGuardActionOpponent) {
            active = true;
        }
        if (active) {
            const BattleInputWord back = mirrored ? kBackBitsMirrored : kBackBits;
            if (history && (history->WordAt(0) & back)) Request(delegate_, EngineEvent::kGuardAction);
        } else {
            Request(delegate_, EngineEvent::kGuardActionEnd);
        }
        guardAction = false;
    }
    binding = BindingRecord{};
}

// The push-back velocity moves the fighter along the stage, then decays.
void PlayerController::StepPushBack() {
    const bool frozen = delegate_ && delegate_->IsHoldImmune();
    if (!frozen && GamePause::Instance().IsSceneAdvanceLocked()) return;
    if (pushBackHold > 0) {
        --pushBackHold;
    } else if (std::fabs(pushBackVelocity) > kPushBackThreshold && delegate_) {
        vorlin::Vec3 at = delegate_->Position();
        at.x = std::clamp(at.x + pushBackVelocity, -kStageLimit, kStageLimit);
        delegate_->SetPosition(at);
    }
    pushBackVelocity *= GamePlayerParams().hitbackParam;
}

void PlayerController::QueueDelayedEvent(int32_t event, int32_t frames) {
    delayedEvents.push_back({event, std::max(frames, 0)});
}

// ---- PlayerController: debug text ----

void PlayerController::DrawDebugText() {
    debugText_.clear();
    if (!IsDebugTextOn()) return;
    const vorlin::Vec3 now = delegate_ ? delegate_->Position() : position;
    char text[256];
    std::snprintf(text, sizeof(text),
                  "bpos(%.1f,%.1f) epos(%.1f,%.1f)\ncombo:%u stun:%.1f\nchar mode:%u %d\n"
                  " damage[%d] c_damage[%d] point[%d]\n",
                  position.x, position.y, now.x, now.y, comboCount, stunGauge.value, styleLevel, styleTimer,
                  hit.lastDamage, hit.lastComboDamage, hit.lastPointValue);
    debugText_ = text;
}

// ---- PlayerController: commands ----

bool PlayerController::IsDriveCancel(int32_t rank) const {
    return rank > kCancelRankFloor && delegate_ && delegate_->ActionCategory() == kCancelStateKind &&
           !delegate_->IsTransitionPending();
}

// Only an attacking opponent (state kind 1 or 3) that is not turning to category 1 or 2 and may be
// answered by a guard action is measured; otherwise the guard-action flag answers.
bool PlayerController::IsInGuardActionRange() const {
    const AnimDelegateBase* opponent = PlayerPort::Instance().Controller(side_ ^ 1).Delegate();
    if (!opponent) return guardAction;
    const int kind = opponent->ActionCategory();
    const int pending = opponent->TransitionState();
    const bool turning = opponent->IsTransitionPending() && (pending == 1 || pending == 2);
    if ((kind == 1 || kind == 3) && !turning && !opponent->IsStealth()) {
        const float dx = PlayerPort::Instance().GetOpponentOffset(side_, position).x;
        return std::fabs(dx) < GamePlayerParams().distanceGuardAction;
    }
    return guardAction;
}

bool PlayerController::IsInAdvanceLockWindow() const {
    return PlayerPort::Instance().AdvanceLockCountdown() > 0 && currentAttackKind == 10;
}

// Whether the entry's condition kind holds now; kinds outside 1 to 11 set none.
bool PlayerController::MeetsCondition(const CommandEntryRecord& entry) const {
    const float lever = leverValue;
    switch (entry.condition) {
        case 1: return delegate_ && delegate_->HasPostedEvent(Id(EngineEvent::kLanding));
        case 2: return delegate_ && delegate_->HasPostedEvent(Id(EngineEvent::kScreenEdgeHit));
        case 3: return commandTimers[0] > 0;
        case 4: return commandTimers[1] > 0;
        case 5: return lever < 0;
        case 6: return lever > 0;
        case 7: return lever != 0 && ((lever < 0) == facingLeft);
        case 8: return (delegate_ ? delegate_->Position().y : position.y) >= static_cast<float>(entry.conditionParam1);
        case 9: return styleLevel > 0;
        case 10: return hdGauge.active;
        case 11: return styleLevel == 0;
        default: return true;
    }
}

// Each test below refuses the entry silently; the last step requests it.
void PlayerController::OnCommand(const CommandEntryRecord& entry) {
    PlayerController& opponent = PlayerPort::Instance().Controller(side_ ^ 1);
    if (opponent.health.current < 0 || !MeetsCondition(entry)) return;
    const int32_t mode = Id(EngineEvent::kModeActivate);
    const int32_t cancelMode = Id(EngineEvent::kCancelModeActivate);
    const bool isMode = entry.event == mode || entry.event == cancelMode;
    if (gaugeLidCount > 0 && (entry.commandRank > 0 || isMode)) return;
    const bool cancel = IsDriveCancel(entry.commandRank);
    if (cancel && entry.skillGroup != 0 && entry.skillGroup == currentSkillGroup &&
        entry.commandRank <= CancelRankOfAttackKind(currentAttackKind)) {
        return;
    }
    const float powerNeeded = entry.needPower > 0 ? static_cast<float>(entry.needPower) / kPowerUnit : 0.0f;
    if (!IsPowerFree() && powerNeeded > powerGauge.fraction / kPowerUnit + static_cast<float>(powerGauge.stocks)) return;
    float hdNeeded = !hdGauge.active && cancel ? kCancelHD : 0.0f;
    if (entry.needCounterPower > 0) hdNeeded += static_cast<float>(entry.needCounterPower);
    if (hdGauge.value < hdNeeded) return;
    if (isMode && hdGauge.active) return;
    if (!entry.objectName.empty() && delegate_ && delegate_->HasNamedSibling(entry.objectName)) return;
    if (!PassesTrainingFilters(entry.event)) return;
    int32_t event = entry.event;
    if (fighterId_ == kWalkingFighter) {
        if (event == Id(EngineEvent::kDash)) event = Id(EngineEvent::kWalkForward);
        else if (event == Id(EngineEvent::kNormalBS)) event = NamedEvent::GetInstance().GetId(kWalkBackName);
    }
    if (delegate_) delegate_->PostEvent(event);
}

// The training, tutorial and trial limits on what a side may perform.
bool PlayerController::PassesTrainingFilters(int32_t event) const {
    if (IsTrainingDummy() && DummyActsAlone()) {
        if (event == Id(EngineEvent::kNormalBS) && !Dummy().actionBackStep) return false;
        if (event == Id(EngineEvent::kNeutral) && (Dummy().actionDash || Dummy().selectActionArmed)) return false;
        if (event == Id(EngineEvent::kWalkForward) && Dummy().guardOn) return false;
    }
    PlayerSideServices& services = Services();
    const bool tutorialOrTrial = services.IsSceneRunning(kTutorialScene) || services.IsSceneRunning(kTrialScene);
    if (computerDriven_ && tutorialOrTrial && event == Id(EngineEvent::kNormalBS)) return false;
    if (!computerDriven_ && AIFactory::Instance().IsTrialDemoPlay() &&
        (event == Id(EngineEvent::kNeutral) || event == Id(EngineEvent::kCrouchInOut))) {
        return false;
    }
    return true;
}

}  // namespace application
