// Library registration: native functions as Lua closures through a table of trampolines.
#include "script/lua_library.h"

#include <array>
#include <cstddef>
#include <utility>

#include <lauxlib.h>

namespace application {
namespace {

// Trampoline entry i: calls the native function held in upvalue i + 1 of the running closure with
// a LuaStack on its own frame, and answers what it answers.
template <int I>
int LuaTrampoline(lua_State* state) {
    auto function = reinterpret_cast<LuaNativeFunction>(lua_touserdata(state, lua_upvalueindex(I + 1)));
    LuaStack stack(state);
    return function(&stack);
}

inline constexpr int kLuaTrampolineCount = 60;

template <size_t... I>
constexpr std::array<lua_CFunction, sizeof...(I)> MakeTrampolineTable(std::index_sequence<I...>) {
    return {&LuaTrampoline<static_cast<int>(I)>...};
}

// Entries 0 to 59; complete before any Lua state exists (constant initialisation).
inline constexpr std::array<lua_CFunction, kLuaTrampolineCount> LuaTrampolineTable =
    MakeTrampolineTable(std::make_index_sequence<kLuaTrampolineCount>{});

}  // namespace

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
    // Set raw: a table a data script made under the library's name may carry metamethods of its own,
    // which registration must not run.
    int library = lua_gettop(L);
    for (const LuaLibEntry* entry = entries; entry->name && entry->function; ++entry) {
        lua_pushstring(L, entry->name);
        PushNativeClosure(stack_, entry->function, 0);
        lua_rawset(L, library);
    }
    lua_settop(L, library);
}

}  // namespace application
