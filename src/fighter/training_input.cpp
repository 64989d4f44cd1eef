// The practice modes' progress on a player side: the trial's steps and position, and the
// tutorial's steps with their repeat counts.
#include "fighter/training_input.h"

#include <algorithm>

namespace application {
namespace {

// One flag for the whole process, so both sides' progress objects see the same running state.
bool tutorialRunning = false;

// Whether the step's actions hold the action.
bool Accepts(const std::vector<int32_t>& actions, int32_t action) {
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

}  // namespace

// ---- Trial progress ----

bool TrialProgress::AddEntry(int32_t action, bool hit, int32_t index, bool extra) {
    if (index < 0 || index >= kStepLimit) return false;
    // Skipped indices become steps with no actions, which nothing can match: index 3 on an empty
    // list makes four steps, and 0 to 2 block progress until filled.
    if (steps.size() <= static_cast<size_t>(index)) steps.resize(static_cast<size_t>(index) + 1);
    TrialStep& step = steps[index];
    step.actions.push_back(action);
    // The flags belong to the step, so the last entry added decides them for all its actions.
    step.hit = hit;
    step.extra = extra;
    return true;
}

void TrialProgress::Clear() {
    steps.clear();
    // A position kept from the old list could lie beyond the new one.
    Restart();
}

void TrialProgress::Restart() {
    position = 0;
    hitArmed = startArmed = true;
    lastAction = -1;
}

bool TrialProgress::Advance(int32_t action, bool hit, bool extra, bool start, const TrialActionRules& rules) {
    // After a start of action 120 counted, another 120 is refused until rearmed, but 121 passes; a
    // hit needs its arming whatever the action.
    if (start ? !(startArmed || action != lastAction) : !hitArmed) return false;
    // The completeness test must precede the indexing below.
    if (!IsIncomplete() || action <= rules.lowerBound || action >= rules.upperBound) return false;
    const TrialStep& step = steps[position];
    if (!Accepts(step.actions, action) || step.hit != hit) return false;
    const bool heavy = std::find(rules.extraActions.begin(), rules.extraActions.end(), action) != rules.extraActions.end();
    if (heavy && (step.extra != extra || (!extra && rules.stateKind == 0))) return false;
    ++position;
    if (start) {
        // Only the start arming is spent, so the same move's hit can still match the next step.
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
    // A negative position wraps to a huge value and is refused too.
    if (static_cast<size_t>(position) >= steps.size()) return false;
    const TutorialStep& step = steps[position];
    if (step.kind != kind || !Accepts(step.actions, action)) return false;
    if (step.condition != 0 && step.condition != condition) return false;
    // With a target of 3, two matches return true without moving; the third advances and zeroes
    // the count.
    if (++repeatCount >= targetCount) {
        ++position;
        repeatCount = 0;
    }
    return true;
}

void TutorialProgress::ResetUnlessDone(int32_t& position) {
    // Keeps a finished tutorial finished.
    if (static_cast<size_t>(position) >= steps.size()) return;
    position = 0;
    repeatCount = 0;
}

}  // namespace application
