// The practice modes' progress on a player side: the list of trial steps with the position the
// player has reached and the arming that lets each action count once, and the tutorial's steps
// with their repeat counts. The scripts build both lists by index; an index outside the limits
// is refused, so that no script value makes a giant list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace application {

// One trial step: the actions it accepts, whether they must connect, and the extra flag that the
// heavy attacks must match.
struct TrialStep {
    std::vector<int32_t> actions;
    bool hit = false;
    bool extra = false;
};

// What decides whether an action counts for the trial, besides the list itself.
struct TrialActionRules {
    // Attack actions lie strictly between these two ids.
    int32_t lowerBound = 0;
    int32_t upperBound = 0;
    // The heavy attacks, whose step's extra flag must match too.
    std::array<int32_t, 4> extraActions{};
    // The fighter's state kind: an extra-less heavy attack does not count in kind 0.
    int32_t stateKind = 0;
};

class TrialProgress {
public:
    static constexpr int32_t kStepLimit = 256;

    // Adds the action to the accepted ones of step index, growing the list with empty steps, and
    // sets the step's flags; false (nothing changed) for an index outside 0..255.
    bool AddEntry(int32_t action, bool hit, int32_t index, bool extra);
    // Empties the list and goes back to the start.
    void Clear();
    // Back to the first step with both armings set.
    void Restart();
    // The list is not done yet (also when empty).
    bool IsIncomplete() const { return static_cast<size_t>(position) < steps.size(); }
    // The list has steps and all are done.
    bool IsFinished() const { return !steps.empty() && static_cast<size_t>(position) == steps.size(); }
    // Advances by one when the action matches the current step; a started action counts once until
    // the start arming is set again or another action starts, a hit once until the hit arming.
    bool Advance(int32_t action, bool hit, bool extra, bool start, const TrialActionRules& rules);

    std::vector<TrialStep> steps;
    int32_t position = 0;
    bool hitArmed = true;
    bool startArmed = true;
    int32_t lastAction = -1;
};

// One tutorial step: the condition it needs (0 any), the actions it accepts and its kind.
struct TutorialStep {
    int32_t condition = 0;
    std::vector<int32_t> actions;
    bool kind = false;
};

class TutorialProgress {
public:
    static constexpr int32_t kStepLimit = 256;

    // Whether the tutorial runs (the scripts' tutorial mode).
    static bool IsRunning();
    static void SetRunning(bool running);

    // Sets step index's condition and kind and adds the action to it, growing the list with empty
    // steps; false (nothing changed) for an index outside 0..255.
    bool AddCommand(int32_t index, int32_t action, int32_t condition, bool kind);
    // Counts the action when it matches the step at the position (its kind, and its condition
    // unless 0); the position moves on after the target count of matches. True when it counted.
    bool Count(int32_t& position, int32_t action, bool kind);
    // A combo of the side ended: progress starts over unless every step is done.
    void ResetUnlessDone(int32_t& position);
    bool IsFinished(int32_t position) const {
        return !steps.empty() && static_cast<size_t>(position) == steps.size();
    }

    // The side's position in the steps is the controller's tutorial position.
    std::vector<TutorialStep> steps;
    int32_t repeatCount = 0;
    int32_t condition = 0;  // the fighter's current condition
    bool otherSide = false;  // side 0's: the tutorial's commands go to side 1
    bool countsHits = false;  // connected hits count, else started actions
    int32_t targetCount = 0;
};

}  // namespace application
