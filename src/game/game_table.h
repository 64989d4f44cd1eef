// The table "game" of the UI movies' screen scripts: the native functions through which a movie's
// private Lua state, and through the external-interface bridge its ActionScript, read the battle,
// the teams and the selections, and send the screen's commands: UI events, sound, text and
// settings. Any name the table lacks reads as a function that answers 1. Render thread only.
#pragma once

#include "ui/game_table.h"

namespace application {

class LuaState;

// Registers the global table "game" (also recorded among the loaded modules) and its fallback
// metatable into the state, leaving the stack as it was. False, with the reason logged, when Lua
// refused (a global "game" that is not a table in the way, or memory exhausted).
bool RegisterGameTable(LuaState& state);

// The registrar the game installs for the movie nodes: RegisterGameTable on each new movie state.
class GameTable final : public GameTableRegistrar {
public:
    void Register(LuaState& state) override;
};

}  // namespace application
