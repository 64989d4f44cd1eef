// The computer opponents' factory as other subsystems query it. The training opponent settings
// come with the opponents; until then no training action is armed; the key-record mode is kept.
#pragma once

#include <string_view>

namespace application {

class AIFactory {
public:
    // Whether the training opponent's selected action is the named one ("PLAYER", "DASH", ...).
    static bool IsTrainingAction(std::string_view name);
    // The training key-record mode: 0 none, 1 "key_record", 2 "key_replay", 3 "key_replay_loop".
    static int TrainingKeyRecordMode();
    // Sets the key-record mode by name; any other name (the empty one too) gives 0.
    static void SetTrainingKeyRecord(std::string_view mode);
    // Whether the training opponent performs a selected action.
    static bool IsTrainingSelectAction();
    // Whether the trial demonstration plays.
    static bool IsTrialDemoPlay();
};

}  // namespace application
