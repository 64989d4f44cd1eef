// The registrar of the "game" table: the functions a movie's screen script calls to read the
// battle, the teams and the selections. The UI owns this interface and a neutral registrar that
// registers nothing; the game layer installs the real one. A movie node calls Register on its own
// Lua state before it runs the screen script.
#pragma once

#include "base/installable.h"

namespace application {

class LuaState;

class GameTableRegistrar {
public:
    virtual ~GameTableRegistrar();

    // Registers the "game" table into the state's globals; the neutral registrar does nothing.
    virtual void Register(LuaState& state);

    // The slot of the installed registrar (the neutral one until the game installs its own).
    static vorlin::InstallSlot<GameTableRegistrar>& Slot();
};

}  // namespace application
