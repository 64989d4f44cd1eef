// What the render loop asks when its frame loop ends: to start what ends with it, and whether that
// is still ending, for as long as which the loop renders on. The application installs the service;
// the neutral one has nothing to end.
#pragma once

#include "base/installable.h"

namespace application {

class LoopEndService {
public:
    virtual ~LoopEndService();

    virtual void StartEnding() {}
    virtual bool IsEnding() const { return false; }

    // The slot of the installed service (the neutral one until the application installs its own).
    static vorlin::InstallSlot<LoopEndService>& Slot();
};

}  // namespace application
