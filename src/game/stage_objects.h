// The stage background's objects as animation objects: the game installs the stage services that
// make a stage's object banks, sets and objects from the fighter side's banks and lists, and
// answers the fighters that the players' controllers hold.
#pragma once

namespace application {

// Installs the services for the process (once; later calls change nothing).
void InstallStageServices();

}  // namespace application
