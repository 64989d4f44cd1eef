// The auto-save switch: whether saved data is read and written as it changes. The credit line
// keeps the switch (the scripts turn it off while no storage is ready); the save layer owns this
// question and its neutral answer (on, as the switch starts), and the application installs the
// credit line's answer. Any thread.
#pragma once

#include "base/installable.h"

namespace application {

class AutoSaveSwitch {
public:
    virtual ~AutoSaveSwitch();

    virtual bool IsOn() const { return true; }

    // The slot of the installed switch (the neutral one until the application installs its own).
    static vorlin::InstallSlot<AutoSaveSwitch>& Slot();
};

}  // namespace application
