// Data scripts' own environments, the read-only view of the globals behind them and the door to a
// library a configuration fills, the start-up configurations' run, and the base library's raw
// access and walks that see through views and doors.
#include "script/data_environment.h"

#include <lauxlib.h>
#include <lualib.h>

#include <iterator>
#include <string_view>

#include "script/text_chunk.h"

namespace application {
namespace {

// Registry keys: the universe's globals, the views already made (by the table they show), and
// the debug library as a data script sees it. Metatable keys: the table a view or a door shows,
// and the mark of a door.
char g_globalsKey;
char g_viewsKey;
char g_dataDebugKey;
char g_shownKey;
char g_doorKey;

// The debug functions a data script sees: a call stack for its messages, and what a level holds.
constexpr const char* kDataDebugFunctions[] = {"traceback", "getinfo"};

constexpr const char* kReadOnly = "the game's tables are read-only to a data script";
constexpr const char* kAddsOnly = "is one of the game's globals already: a start-up configuration adds names and replaces none";

void PushRegistryValue(lua_State* L, const char* key) {
    lua_pushlightuserdata(L, const_cast<char*>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void SetRegistryValue(lua_State* L, const char* key) {
    lua_pushlightuserdata(L, const_cast<char*>(key));
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace

// True when the value at index is the universe's globals table.
bool script_detail::IsGlobals(lua_State* L, int index) {
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    PushRegistryValue(L, &g_globalsKey);
    const bool globals = lua_rawequal(L, index, -1) != 0;
    lua_pop(L, 1);
    return globals;
}

namespace {

void PushView(lua_State* L, int table);

// Replaces the value on top, read through a view, by what a data script sees of it: a table's
// view, or the debug library as a data script has it.
void SeeThroughView(lua_State* L) {
    if (!lua_istable(L, -1)) return;
    lua_getglobal(L, LUA_DBLIBNAME);
    const bool debug = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 1);
    if (debug) {
        lua_pop(L, 1);
        PushRegistryValue(L, &g_dataDebugKey);
        return;
    }
    PushView(L, -1);
    lua_remove(L, -2);
}

// A view's __index: the shown table's value (its own metamethods run), as a data script sees it.
int ViewIndex(lua_State* L) {
    lua_settop(L, 2);
    lua_gettable(L, lua_upvalueindex(1));
    SeeThroughView(L);
    return 1;
}

// A view's __newindex.
int RefuseWrite(lua_State* L) { return luaL_error(L, "%s", kReadOnly); }

// Marks the metatable on top as that of a proxy showing the table at index (a door when `door`).
void MarkShown(lua_State* L, int table, bool door) {
    lua_pushlightuserdata(L, &g_shownKey);
    lua_pushvalue(L, table);
    lua_rawset(L, -3);
    lua_pushlightuserdata(L, &g_doorKey);
    lua_pushboolean(L, door);
    lua_rawset(L, -3);
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
}

// When the value at index is a view or a door, pushes the table it shows and answers true, with
// `door` telling which; else pushes nothing.
bool PushShown(lua_State* L, int index, bool& door) {
    if (!lua_istable(L, index) || !lua_getmetatable(L, index)) return false;
    lua_pushlightuserdata(L, &g_doorKey);
    lua_rawget(L, -2);
    door = lua_toboolean(L, -1) != 0;
    lua_pushlightuserdata(L, &g_shownKey);
    lua_rawget(L, -3);
    const bool shown = lua_istable(L, -1);
    lua_replace(L, -3);
    lua_pop(L, shown ? 1 : 2);
    return shown;
}

// Pushes the view of the table at index: the one made before while it lives, else a new empty
// table whose reads go to the table and whose writes are refused, its metatable hidden.
void PushView(lua_State* L, int table) {
    table = table < 0 ? lua_gettop(L) + table + 1 : table;
    PushRegistryValue(L, &g_viewsKey);
    lua_pushvalue(L, table);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    lua_createtable(L, 0, 3);
    lua_pushvalue(L, table);
    lua_pushcclosure(L, ViewIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, RefuseWrite);
    lua_setfield(L, -2, "__newindex");
    MarkShown(L, table, false);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, table);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

// Writes key = value (at their indexes) through a door to the library at index: the library's own
// __newindex is called with the library in the door's place, so that only what the library lets be
// added is added; refused when the library has none.
void WriteThroughDoor(lua_State* L, int library, int key, int value) {
    if (!luaL_getmetafield(L, library, "__newindex")) luaL_error(L, "%s", kReadOnly);
    lua_pushvalue(L, library);
    lua_pushvalue(L, key);
    lua_pushvalue(L, value);
    lua_call(L, 3, 0);
}

// A door's __newindex (door, key, value); upvalue 1 is its library.
int DoorWrite(lua_State* L) {
    lua_settop(L, 3);
    WriteThroughDoor(L, lua_upvalueindex(1), 2, 3);
    return 0;
}

// Calls the library's own function (upvalue 1) with this call's arguments; answers its results.
int CallOwnFunction(lua_State* L, int results = 1) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, results);
    return results;
}

// rawget(table, key): a view answers what the table it shows holds, as a data script sees it, and
// a door what its library holds; any other table, the library's own function (upvalue 1).
int GuardedRawGet(lua_State* L) {
    bool door = false;
    if (!PushShown(L, 1, door)) return CallOwnFunction(L);
    luaL_checkany(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (!door) SeeThroughView(L);
    return 1;
}

// rawset(table, key, value): refused on a view; on a door, the write its library lets be made;
// any other table, the library's own function (upvalue 1).
int GuardedRawSet(lua_State* L) {
    bool door = false;
    if (!PushShown(L, 1, door)) return CallOwnFunction(L);
    if (!door) return luaL_error(L, "%s", kReadOnly);
    luaL_checkany(L, 3);
    WriteThroughDoor(L, lua_gettop(L), 2, 3);
    lua_settop(L, 1);
    return 1;
}

// Replaces the entry on top (key, value) walked in a view's table by what a data script sees of
// it: a table key as its view, the value as ViewIndex answers it. A door's entries stay as they are.
void SeeEntry(lua_State* L, bool door) {
    if (door) return;
    SeeThroughView(L);
    if (!lua_istable(L, -2)) return;
    PushView(L, -2);
    lua_replace(L, -3);
}

// The iterator "pairs" hands out for a view or a door (upvalue 1: the table it shows; upvalue 2:
// true for a door): Lua's "next" over that table, a key handed back as its view taken as the table.
int ShownNext(lua_State* L) {
    lua_settop(L, 2);
    bool door = false;
    if (PushShown(L, 2, door)) lua_replace(L, 2);
    if (!lua_next(L, lua_upvalueindex(1))) {
        lua_pushnil(L);
        return 1;
    }
    SeeEntry(L, lua_toboolean(L, lua_upvalueindex(2)) != 0);
    return 2;
}

// The iterator "ipairs" hands out for a view or a door (upvalues as ShownNext's).
int ShownINext(lua_State* L) {
    const lua_Integer index = luaL_checkinteger(L, 2) + 1;
    lua_pushinteger(L, index);
    lua_rawgeti(L, lua_upvalueindex(1), static_cast<int>(index));
    if (lua_isnil(L, -1)) return 0;
    SeeEntry(L, lua_toboolean(L, lua_upvalueindex(2)) != 0);
    return 2;
}

// pairs(t) and ipairs(t): a view or a door is walked over the table it shows, its entries as a
// data script sees them; any other table, the library's own function (upvalue 1).
template <lua_CFunction iterator, bool numbered>
int GuardedWalk(lua_State* L) {
    bool door = false;
    if (!PushShown(L, 1, door)) return CallOwnFunction(L, 3);
    lua_pushboolean(L, door);
    lua_pushcclosure(L, iterator, 2);
    lua_pushvalue(L, 1);
    if (numbered) {
        lua_pushinteger(L, 0);
    } else {
        lua_pushnil(L);
    }
    return 3;
}

// Pushes a door to the library table at index, for the data script that fills it: reads go to
// the library (its own metamethods run), a write goes to the library's own __newindex with the
// library in the door's place, refused when it has none.
void PushLibraryDoor(lua_State* L, int library) {
    library = library < 0 ? lua_gettop(L) + library + 1 : library;
    lua_newtable(L);
    lua_createtable(L, 0, 5);
    lua_pushvalue(L, library);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, library);
    lua_pushcclosure(L, DoorWrite, 1);
    lua_setfield(L, -2, "__newindex");
    MarkShown(L, library, true);
    lua_setmetatable(L, -2);
}

// Adds each name (a string key) that the data script defined in the environment at index to the
// globals, but for its ways in (its "_G", a door). A name the globals hold with another value is
// a Lua error naming it, raised before any name is added.
void AddToGlobals(lua_State* L, int environment) {
    environment = environment < 0 ? lua_gettop(L) + environment + 1 : environment;
    // Every name is checked before any is added: a refused script adds nothing.
    for (const bool add : {false, true}) {
        lua_pushnil(L);
        while (lua_next(L, environment)) {
            bool door = false;
            const bool wayIn = PushShown(L, -1, door);  // its _G, a door: not names it defines
            if (wayIn) lua_pop(L, 1);
            if (wayIn || lua_type(L, -2) != LUA_TSTRING) {
                lua_pop(L, 1);
                continue;
            }
            lua_pushvalue(L, -2);
            lua_rawget(L, LUA_GLOBALSINDEX);
            const bool held = !lua_isnil(L, -1);
            const bool same = lua_rawequal(L, -1, -2) != 0;
            lua_pop(L, 1);
            if (held && !same) luaL_error(L, "\"%s\" %s", lua_tostring(L, -2), kAddsOnly);
            if (add && !held) {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, LUA_GLOBALSINDEX);
            } else {
                lua_pop(L, 1);
            }
        }
    }
}

}  // namespace

bool script_detail::CallerSeesGlobals(lua_State* L) {
    lua_Debug frame;
    for (int level = 1; lua_getstack(L, level, &frame); ++level) {
        if (!lua_getinfo(L, "Sf", &frame)) return false;
        if (*frame.what == 'C') {
            lua_pop(L, 1);
            continue;
        }
        lua_getfenv(L, -1);
        const bool globals = IsGlobals(L, -1);
        lua_pop(L, 2);
        return globals;
    }
    return false;
}

void PushGlobalsView(lua_State* L) {
    PushRegistryValue(L, &g_globalsKey);
    PushView(L, -1);
    lua_remove(L, -2);
}

void PushDataEnvironment(lua_State* L) {
    lua_newtable(L);
    PushGlobalsView(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, "_G");
    lua_createtable(L, 0, 1);
    lua_insert(L, -2);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
}

void RunStartupConfiguration(lua_State* L, std::string_view text, const char* chunkName, const char* filled) {
    if (LoadTextChunk(L, text.data(), text.size(), chunkName) != 0) lua_error(L);
    PushDataEnvironment(L);
    const int environment = lua_gettop(L);
    if (filled) {
        lua_getglobal(L, filled);
        PushLibraryDoor(L, -1);
        lua_setfield(L, environment, filled);
        lua_pop(L, 1);
    }
    lua_pushvalue(L, environment);
    lua_setfenv(L, environment - 1);
    lua_pushvalue(L, environment - 1);
    lua_call(L, 0, 0);
    AddToGlobals(L, environment);
    lua_pop(L, 2);
}

void script_detail::PrepareDataViews(lua_State* L) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    SetRegistryValue(L, &g_globalsKey);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "kv");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    SetRegistryValue(L, &g_viewsKey);

    lua_getglobal(L, LUA_DBLIBNAME);
    lua_createtable(L, 0, static_cast<int>(std::size(kDataDebugFunctions)));
    for (const char* name : kDataDebugFunctions) {
        lua_getfield(L, -2, name);
        lua_setfield(L, -2, name);
    }
    PushView(L, -1);
    SetRegistryValue(L, &g_dataDebugKey);
    lua_pop(L, 2);

    // rawget, rawset, pairs and ipairs see through views and doors.
    static constexpr struct {
        const char* name;
        lua_CFunction guard;
    } kRawAccess[] = {{"rawget", GuardedRawGet},
                      {"rawset", GuardedRawSet},
                      {"pairs", GuardedWalk<ShownNext, false>},
                      {"ipairs", GuardedWalk<ShownINext, true>}};
    for (const auto& access : kRawAccess) {
        lua_getglobal(L, access.name);
        lua_pushcclosure(L, access.guard, 1);
        lua_setglobal(L, access.name);
    }

    // The strings' metatable holds the string library as its __index: hidden, no script reaches
    // the library through it.
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1)) {
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

}  // namespace application
