// The computer opponents' factory as other subsystems query it. The training opponent settings
// come with the opponents; until then no training action is armed.
#pragma once

#include <string_view>

namespace application {

class AIFactory {
public:
    // Whether the training opponent's selected action is the named one.
    static bool IsTrainingAction(std::string_view name);
};

}  // namespace application
