// The platform's input root: the system keyboard and the pads behind one node of two users, as
// the process's input root owns it.
#pragma once

#include <memory>

#include "core/input_node.h"

namespace application {

// A platform root over the devices, with the key bindings of the controller settings; a device's
// re-acquire is posted to the render thread.
std::unique_ptr<InputRootBase> MakePlatformInputRoot();

}  // namespace application
