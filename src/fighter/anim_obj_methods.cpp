// The script methods of animation objects. Every method takes the object from its first argument
// (the self value) and does nothing when that is not a live object. The registration table below
// is where the object's script methods bind; the ones here are those drawing and children need.
#include "fighter/anim_obj_methods.h"

#include <lauxlib.h>
#include <lua.h>

#include <array>

#include "fighter/anim_obj.h"
#include "script/lua_library.h"
#include "script/script_number.h"

namespace application {

namespace {

// An optional integer argument, truncated.
int32_t OptInt(lua_State* L, int index, int32_t fallback) {
    return ToIntegerPart(luaL_optnumber(L, index, static_cast<lua_Number>(fallback)));
}

float OptFloat(lua_State* L, int index) { return static_cast<float>(luaL_optnumber(L, index, 0)); }

// What a method that is not registered answers.
int AnswerMinusOne(lua_State* L) {
    lua_pushnumber(L, -1.0f);
    return 1;
}

// __index (table, key): a function that returns -1, for names that are not registered.
int IndexMissing(lua_State* L) {
    lua_pushcfunction(L, AnswerMinusOne);
    return 1;
}

// SetImage(image, pivot x, pivot y, scale x, scale y, selector, priority, r, g, b, a).
int SetImage(lua_State* L) {
    AnimObj* object = AnimObj::FromLua(L, 1);
    if (!object) return 0;
    const std::array<float, 4> colour = {OptFloat(L, 9), OptFloat(L, 10), OptFloat(L, 11), OptFloat(L, 12)};
    object->SetImage(OptInt(L, 2, 0), OptFloat(L, 3), OptFloat(L, 4), OptFloat(L, 5), OptFloat(L, 6), OptInt(L, 7, 0),
                     OptInt(L, 8, 0), colour);
    return 0;
}

// SetRect(kind, centre x, centre y, half width, half height).
int SetRect(lua_State* L) {
    AnimObj* object = AnimObj::FromLua(L, 1);
    if (object) object->SetRect(OptInt(L, 2, 0), OptFloat(L, 3), OptFloat(L, 4), OptFloat(L, 5), OptFloat(L, 6));
    return 0;
}

// CreateEffect(selector, action, x, y, mode, attach, immune, end selector, end action).
int CreateEffect(lua_State* L) {
    AnimObj* object = AnimObj::FromLua(L, 1);
    if (object)
        object->CreateEffect(OptInt(L, 2, 0), OptInt(L, 3, 0), OptFloat(L, 4), OptFloat(L, 5), OptInt(L, 6, 0),
                             lua_toboolean(L, 7), lua_toboolean(L, 8), OptInt(L, 9, -1), OptInt(L, 10, -1));
    return 0;
}

// CreateObject(name, x, y, refresh, immune).
int CreateObject(lua_State* L) {
    AnimObj* object = AnimObj::FromLua(L, 1);
    if (object)
        object->CreateObject(luaL_optstring(L, 2, ""), OptFloat(L, 3), OptFloat(L, 4), lua_toboolean(L, 5),
                             lua_toboolean(L, 6));
    return 0;
}

struct Method {
    const char* name;
    lua_CFunction function;
};

// The methods in registration order; "__index" comes first.
constexpr Method kMethods[] = {
    {"__index", IndexMissing},      {"SetImage", SetImage},         {"SetRect", SetRect},
    {"CreateEffect", CreateEffect}, {"CreateObject", CreateObject},
};

}  // namespace

// The registry metatable; on first use the methods table, its own metatable, becomes its __index.
void PushAnimObjMetaTable(lua_State* L) {
    if (!luaL_newmetatable(L, AnimObj::kMetaTableName)) return;
    const int meta = lua_gettop(L);
    lua_createtable(L, 0, static_cast<int>(std::size(kMethods)));
    for (const Method& method : kMethods) {
        lua_pushcfunction(L, method.function);
        lua_setfield(L, -2, method.name);
    }
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    lua_setfield(L, meta, "__index");
}

}  // namespace application
