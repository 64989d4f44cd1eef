// Process-wide values of the game script host: the Lua universe in which every global script
// library lives, the sound object on which script sounds and music play, and the count of frames
// in which the game's main coroutine ran.
#pragma once

#include <cstdint>
#include <memory>

#include "base/ref_countable.h"
#include "script/lua_state.h"
#include "snd/snd.h"

namespace application {

// Null until the game scripter creates it and again once the scripter is gone. Components that
// build data into it keep counted copies, so the universe lives until the last of them lets go.
extern vorlin::VrRefCountablePtr<LuaState> MainLuaState;

// The sound kit's id of the game object on which script sounds and music play: set by the game
// scripter, which owns the object, while it lives; 0 (never registered) otherwise.
extern snd::ObjectId ScriptSoundObjectId;

// Frames in which the main coroutine was resumed normally.
extern uint32_t ScriptFrameCounter;

// Set, and never cleared, once the input root reported one of its failed states.
extern bool InputDeviceError;

}  // namespace application
