#include "script/lua_libraries_local.h"

#include <lualib.h>

namespace application {

void OpenGameLibraries(lua_State* L) {
    static constexpr struct {
        const char* name;
        lua_CFunction open;
    } kLibraries[] = {
        {"", luaopen_base},
        {LUA_LOADLIBNAME, luaopen_package},
        {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string},
        {LUA_MATHLIBNAME, luaopen_math},
        {LUA_DBLIBNAME, luaopen_debug},
    };
    for (const auto& library : kLibraries) {
        lua_pushcfunction(L, library.open);
        lua_pushstring(L, library.name);
        lua_call(L, 1, 0);
    }
}

}  // namespace application
