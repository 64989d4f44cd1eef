// Process-wide values of the game script host: the Lua universe in which every global script
// library lives, the sound object on which script sounds and music play, and the count of frames
// in which the game's main coroutine ran.
#pragma once

#include <cstdint>
#include <memory>

#include "base/ref_countable.h"
#include "script/lua_state.h"

namespace application {

class WwiseGameObject;

// Null until the game scripter creates it and again once the scripter is gone. Components that
// build data into it keep counted copies, so the universe lives until the last of them lets go.
extern vorlin::VrRefCountablePtr<LuaState> MainLuaState;

// The sound game object of script sounds and music, made with the game scripter and deleted
// with it; null otherwise.
extern std::unique_ptr<WwiseGameObject> ScriptSoundObject;

// Frames in which the main coroutine was resumed normally.
extern uint32_t ScriptFrameCounter;

// Set, and never cleared, once the input root reported one of its failed states.
extern bool InputDeviceError;

}  // namespace application
