// The script methods of animation objects: the registry metatable "AnimObjMetaTable" of a bank's
// Lua state, made on first use. Its method table is its own metatable, so a method name that is
// not registered answers a function that returns -1. A method called with a self that is not a
// live object, or with an argument of the wrong type or out of range, raises a Lua error naming it.
#pragma once

struct lua_State;

namespace application {

// Pushes the metatable, creating and registering the methods on first use in that state.
void PushAnimObjMetaTable(lua_State* L);

}  // namespace application
