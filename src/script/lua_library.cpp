#include "script/lua_library.h"

#include <lauxlib.h>

namespace application {

void PushNativeClosure(const LuaStack& stack, LuaNativeFunction function, int upvalueCount) {
    lua_State* L = stack.State();
    if (upvalueCount < 0 || upvalueCount >= kLuaTrampolineCount) stack.RaiseError("too many upvalues");
    luaL_checkstack(L, 1, "native closure");
    lua_pushlightuserdata(L, reinterpret_cast<void*>(function));
    lua_pushcclosure(L, LuaTrampolineTable[static_cast<size_t>(upvalueCount)], upvalueCount + 1);
}

void LuaState::RegisterLibrary(const char* name, const LuaLibEntry* entries) {
    lua_State* L = stack_.State();
    if (name) {
        stack_.GetOrCreateTable("_LOADED", LUA_REGISTRYINDEX);
        lua_getfield(L, -1, name);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            if (luaL_findtable(L, LUA_GLOBALSINDEX, name, 1) != nullptr) stack_.RaiseError("module name conflict");
            lua_pushvalue(L, -1);
            lua_setfield(L, -3, name);
        }
        lua_remove(L, -2);
    }
    int library = lua_gettop(L);
    for (const LuaLibEntry* entry = entries; entry->name && entry->function; ++entry) {
        PushNativeClosure(stack_, entry->function, 0);
        lua_setfield(L, library, entry->name);
    }
    lua_settop(L, library);
}

}  // namespace application
