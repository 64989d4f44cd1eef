// The scene mode: which game mode runs, one integer of the credit line set and tested by name.
#pragma once

#include <string_view>

namespace application {

// An unknown name leaves the mode unchanged.
void SetSceneModeByName(std::string_view name);
// False for an unknown name.
bool IsSceneModeByName(std::string_view name);

}  // namespace application
