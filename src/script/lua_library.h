// Library registration: scripts reach the engine through global tables of native functions. A
// native function takes the LuaStack of the call and returns the number of results it pushed; the
// trampolines adapt that form to Lua's own C-function form.
//
// Closure convention, binding on every bound native function: a closure with n upvalues of its own
// (0 to 59) is made by pushing those n values, then the native function as a light userdata, then
// making a C closure of trampoline entry n with n + 1 upvalues. The function reads its own
// upvalues as upvalues 1 to n.
#pragma once

#include <lua.h>

#include "script/lua_state.h"

namespace application {

using LuaNativeFunction = int (*)(LuaStack* stack);

// One entry of a library; an array of entries ends at the first null name or null function.
struct LuaLibEntry {
    const char* name;
    LuaNativeFunction function;
};

// Makes the closure of the convention from the function and the upvalueCount values on top (which
// it pops) and pushes it. More than 59 upvalues raise a Lua error.
void PushNativeClosure(const LuaStack& stack, LuaNativeFunction function, int upvalueCount);

}  // namespace application
