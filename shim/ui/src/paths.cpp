// Dotted paths into a movie's script: "menu.show" is the global `menu`, then its key "show",
// walked with Lua's own indexing so that display objects answer through their metatables.
#include <lauxlib.h>
#include <lua.h>

#include <string_view>
#include <vector>

#include "script_local.h"

namespace uikit::script_detail {
namespace {

constexpr char kPathSeparator = '.';

// The functions that would load code from text or from disk.
constexpr std::string_view kLoaderNames[] = {"dofile", "loadfile", "loadstring", "load", "require"};

// True when indexing the value runs none of the script's code: a table without a metatable (a raw
// lookup) or a display object (the kit's own index).
bool IndexesWithoutScript(lua_State* L, int index) {
    if (!lua_getmetatable(L, index)) return lua_istable(L, index);
    luaL_getmetatable(L, kNodeMetatable);
    const bool display_object = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return display_object;
}

}  // namespace

bool IsIndexable(lua_State* L, int index) {
    if (lua_istable(L, index)) return true;
    if (!lua_getmetatable(L, index)) return false;
    lua_getfield(L, -1, "__index");
    const bool has_index = !lua_isnil(L, -1);
    lua_pop(L, 2);
    return has_index;
}

bool SplitPath(std::string_view path, std::vector<std::string_view>& keys) {
    keys.clear();
    size_t start = 0;
    while (true) {
        const size_t end = path.find(kPathSeparator, start);
        const std::string_view key = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (key.empty()) return false;
        keys.push_back(key);
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool IsLoaderPath(const std::vector<std::string_view>& keys) {
    if (keys.empty()) return false;
    for (std::string_view loader : kLoaderNames) {
        if (keys.back() == loader) return true;
    }
    return false;
}

bool PushPathValue(lua_State* L, const std::vector<std::string_view>& keys, size_t count, bool* script_free) {
    const int top = lua_gettop(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    if (script_free) *script_free = true;
    for (size_t i = 0; i < count; ++i) {
        if (script_free && *script_free) *script_free = IndexesWithoutScript(L, -1);
        if (!IsIndexable(L, -1)) {
            lua_settop(L, top);
            return false;
        }
        lua_pushlstring(L, keys[i].data(), keys[i].size());
        lua_gettable(L, -2);
        lua_remove(L, -2);
        if (lua_isnil(L, -1)) {
            lua_settop(L, top);
            return false;
        }
    }
    return true;
}

}  // namespace uikit::script_detail
