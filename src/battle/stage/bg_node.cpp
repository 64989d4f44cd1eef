// The readers of configuration tables that the stage's node kinds share, and the draw counters.
#include <string_view>

#include "battle/stage/bg_audience.h"
#include "battle/stage/bg_node_local.h"
#include "script/script_number.h"

namespace application::bg_node_detail {

namespace {

// t[key] on top as a number; anything else raises the argument error of the table (argument 1).
lua_Number CheckFieldNumber(lua_State* L, const char* key) {
    // lua_isnumber also accepts strings that convert, such as "12". luaL_argerror does not return,
    // so the conversion below is reached only with a usable value.
    if (lua_type(L, -1) != LUA_TNUMBER && !lua_isnumber(L, -1))
        luaL_argerror(L, 1, lua_pushfstring(L, "field '%s': number expected, got %s", key, luaL_typename(L, -1)));
    return lua_tonumber(L, -1);
}

}  // namespace

BgDrawCounts& DrawCounts() {
    static BgDrawCounts counts;
    return counts;
}

int32_t CheckBlendOption(lua_State* L, int32_t fallback) {
    // Nil must be handled first, since luaL_checkstring raises an error for it.
    if (lua_isnil(L, -1)) return fallback;
    const char* name = luaL_checkstring(L, -1);
    // The null entry ends the search. The index found is the BgBlend value itself, so "mul" gives
    // 3.
    for (int32_t i = 0; kBlendOptions[i]; ++i)
        if (std::string_view(name) == kBlendOptions[i]) return i;
    return luaL_error(L, "invalid option '%s'", name);
}

int32_t FieldBlend(lua_State* L, int table, const char* key, int32_t fallback) {
    lua_getfield(L, table, key);
    const int32_t blend = CheckBlendOption(L, fallback);
    lua_pop(L, 1);
    return blend;
}

float FieldNumber(lua_State* L, int table, const char* key, float fallback) {
    lua_getfield(L, table, key);
    const float value = lua_isnil(L, -1) ? fallback : static_cast<float>(CheckFieldNumber(L, key));
    lua_pop(L, 1);
    return value;
}

int32_t FieldInteger(lua_State* L, int table, const char* key, int32_t fallback) {
    lua_getfield(L, table, key);
    // The fraction is dropped before the value is returned: 2.9 becomes 2.
    const int32_t value = lua_isnil(L, -1) ? fallback : ToIntegerPart(CheckFieldNumber(L, key));
    lua_pop(L, 1);
    return value;
}

float FieldLenientNumber(lua_State* L, int table, const char* key, float fallback) {
    lua_getfield(L, table, key);
    // No type check here: lua_tonumber returns 0 for what it cannot convert, so a table gives 0
    // while the string "1.5" gives 1.5.
    const float value = lua_isnil(L, -1) ? fallback : static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

int32_t FieldRoundMask(lua_State* L, int table) {
    lua_getfield(L, table, "APPEARANCE_ROUND");
    // A missing key arrives as nil, which is not a table, and gives every round. The list {0, 1}
    // gives mask 3, the first two rounds.
    const int32_t mask = ReadRoundMask(L, -1);
    lua_pop(L, 1);
    return mask;
}

}  // namespace application::bg_node_detail
