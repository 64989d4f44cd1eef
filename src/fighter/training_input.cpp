// The practice modes on a player side: trial and tutorial progress, the key replay's restart and
// the key history the training and replay screens show.
#include "fighter/training_input.h"

#include <algorithm>

#include "fighter/player_controller.h"
#include "fighter/player_side_services.h"
#include "script/named_event.h"

namespace application {
namespace {

constexpr const char* kTrialScene = "trial_battle_bg_scene";
// A bit of the battle word that the key history leaves out.
constexpr BattleInputWord kKeyHistoryHiddenBit = 0x100000;

bool tutorialRunning = false;

// Whether the step's actions hold the action.
bool Accepts(const std::vector<int32_t>& actions, int32_t action) {
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

// The attack range and heavy attacks of the event table.
TrialActionRules TrialRules(const AnimDelegateBase* fighter) {
    TrialActionRules rules;
    rules.lowerBound = EngineEventId(EngineEvent::kBackRoll) - 4;
    rules.upperBound = EngineEventId(EngineEvent::kTurnAround) - 1;
    rules.extraActions = {EngineEventId(EngineEvent::kAttackC), EngineEventId(EngineEvent::kAttackD),
                          EngineEventId(EngineEvent::kJumpAttackC), EngineEventId(EngineEvent::kJumpAttackD)};
    rules.stateKind = fighter ? fighter->ActionCategory() : 0;
    return rules;
}

}  // namespace

// ---- Trial progress ----

bool TrialProgress::AddEntry(int32_t action, bool hit, int32_t index, bool extra) {
    if (index < 0 || index >= kStepLimit) return false;
    if (steps.size() <= static_cast<size_t>(index)) steps.resize(static_cast<size_t>(index) + 1);
    TrialStep& step = steps[index];
    step.actions.push_back(action);
    step.hit = hit;
    step.extra = extra;
    return true;
}

void TrialProgress::Clear() {
    steps.clear();
    Restart();
}

void TrialProgress::Restart() {
    position = 0;
    hitArmed = startArmed = true;
    lastAction = -1;
}

bool TrialProgress::Advance(int32_t action, bool hit, bool extra, bool start, const TrialActionRules& rules) {
    if (start ? !(startArmed || action != lastAction) : !hitArmed) return false;
    if (!IsIncomplete() || action <= rules.lowerBound || action >= rules.upperBound) return false;
    const TrialStep& step = steps[position];
    if (!Accepts(step.actions, action) || step.hit != hit) return false;
    const bool heavy = std::find(rules.extraActions.begin(), rules.extraActions.end(), action) != rules.extraActions.end();
    if (heavy && (step.extra != extra || (!extra && rules.stateKind == 0))) return false;
    ++position;
    if (start) {
        startArmed = false;
        lastAction = action;
    } else {
        hitArmed = false;
    }
    return true;
}

// ---- Tutorial progress ----

bool TutorialProgress::IsRunning() { return tutorialRunning; }
void TutorialProgress::SetRunning(bool running) { tutorialRunning = running; }

bool TutorialProgress::AddCommand(int32_t index, int32_t action, int32_t stepCondition, bool stepKind) {
    if (index < 0 || index >= kStepLimit) return false;
    if (steps.size() <= static_cast<size_t>(index)) steps.resize(static_cast<size_t>(index) + 1);
    TutorialStep& step = steps[index];
    step.condition = stepCondition;
    step.kind = stepKind;
    step.actions.push_back(action);
    return true;
}

// A target count below one still needs one match.
bool TutorialProgress::Count(int32_t& position, int32_t action, bool kind) {
    if (static_cast<size_t>(position) >= steps.size()) return false;
    const TutorialStep& step = steps[position];
    if (step.kind != kind || !Accepts(step.actions, action)) return false;
    if (step.condition != 0 && step.condition != condition) return false;
    if (++repeatCount >= targetCount) {
        ++position;
        repeatCount = 0;
    }
    return true;
}

void TutorialProgress::ResetUnlessDone(int32_t& position) {
    if (static_cast<size_t>(position) >= steps.size()) return;
    position = 0;
    repeatCount = 0;
}

// ---- The controller's practice entries ----

void PlayerController::RestartKeyReplay() { keyReplayQueue = recordedKeys; }

bool PlayerController::AddTrialEntry(int32_t action, bool hit, int32_t index, bool extra) {
    return trial.AddEntry(action, hit, index, extra);
}

// A halted trial starts on the first connecting extra action at the start; only a human side in
// the trial scene advances.
void PlayerController::CheckTrialStep(int32_t action, bool hit, bool extra, bool start) {
    if (trialHalt) {
        if (trial.position == 0 && hit && extra) RestartTrial(true);
        if (trialHalt) return;
    }
    if (!PlayerSideServices::Instance().IsSceneRunning(kTrialScene) || computerDriven_) return;
    if (trial.Advance(action, hit, extra, start, TrialRules(delegate_))) PostUIEvent(ui_event::kNextTrial);
}

void PlayerController::RestartTrial(bool force) {
    if (!force && !trial.IsIncomplete()) return;
    trial.Restart();
    PostUIEvent(ui_event::kRestartTrial);
    trialHalt = leverGrab = false;
}

bool PlayerController::AddTutorialCommand(int32_t index, int32_t action, int32_t condition, bool kind) {
    return tutorial.AddCommand(index, action, condition, kind);
}

void PlayerController::CheckTutorialStep(int32_t action, bool hit, bool kind) {
    if (!TutorialProgress::IsRunning() || hit != tutorial.countsHits) return;
    tutorial.Count(tutorialPosition, action, kind);
}

// The bits pressed since the previous word of the history; call after the word was pushed.
void PlayerController::PostKeyHistory(BattleInputWord word) {
    const BattleInputWord pressed = word & ~history->WordAt(1) & ~kKeyHistoryHiddenBit;
    const GFX_Value values[] = {static_cast<double>(side_), static_cast<double>(pressed)};
    PostUIEvent(ui_event::kAddKeyHistory, values, 2);
}

}  // namespace application
