// What the render loop asks of the online device when its frame loop ends: to go down, and
// whether it is still going down, for as long as which the loop renders on. The online layer's
// device is installed by the application; the neutral one is down at once.
#pragma once

#include "base/installable.h"

namespace application {

class OnlineDeviceDown {
public:
    virtual ~OnlineDeviceDown();

    virtual void DeviceDown() {}
    virtual bool IsGoingDown() const { return false; }

    // The slot of the installed device (the neutral one until the application installs its own).
    static vorlin::InstallSlot<OnlineDeviceDown>& Slot();
};

}  // namespace application
