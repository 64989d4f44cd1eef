// The victory scene's fighters on the animation objects: the object bank
// "fighter/congratulations", one object per fighter with a hook that picks the line's draw
// methods. Installed as the victory scene's cast at start-up.
#pragma once

namespace application {

// Installs the cast for the victory scene nodes.
void InstallCongratulationsCast();

}  // namespace application
