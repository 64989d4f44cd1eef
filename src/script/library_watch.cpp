// The watch over a universe's libraries and type metatables while a data chunk runs: a snapshot
// of them in the registry, compared and put back afterwards.
#include "script/library_watch.h"

#include <lauxlib.h>

#include <initializer_list>
#include <iterator>

namespace application {
namespace {

// A value of each kind whose metatable the watch keeps, pushed with the watch's metatables list
// at the index given (it keeps a function at [0]), and what a chunk that changed it did.
struct WatchedMetatable {
    void (*push)(lua_State* L, int metatables);
    const char* change;
};

void PushGlobals(lua_State* L, int) { lua_pushvalue(L, LUA_GLOBALSINDEX); }
void PushNil(lua_State* L, int) { lua_pushnil(L); }
void PushFalse(lua_State* L, int) { lua_pushboolean(L, 0); }
void PushZero(lua_State* L, int) { lua_pushnumber(L, 0); }
void PushEmptyString(lua_State* L, int) { lua_pushliteral(L, ""); }
void PushFunction(lua_State* L, int metatables) { lua_rawgeti(L, metatables, 0); }
void PushThread(lua_State* L, int) { lua_pushthread(L); }

constexpr WatchedMetatable kWatchedMetatables[] = {
    {PushGlobals, "it puts a metatable on the game's globals"}, {PushNil, "it changes the metatable of nil"},
    {PushFalse, "it changes the metatable of booleans"},        {PushZero, "it changes the metatable of numbers"},
    {PushEmptyString, "it changes the metatable of strings"},   {PushFunction, "it changes the metatable of functions"},
    {PushThread, "it changes the metatable of threads"},
};

// A record of the fields list: the table, the key, the value, and whose field it is.
constexpr int kRecordSlots = 4;
enum RecordSlot { kOwnerSlot = 1, kKeySlot, kValueSlot, kOwnerNameSlot };

// True when the table at index holds a native function.
bool HoldsNativeFunction(lua_State* L, int table) {
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        const bool native = lua_iscfunction(L, -1);
        lua_pop(L, 1);
        if (native) {
            lua_pop(L, 1);
            return true;
        }
    }
    return false;
}

// Writes record number `count` of the list at index `list` and counts it: the values at the
// indices given, each copied; an index of 0 stores nil.
void AppendRecord(lua_State* L, int list, int& count, std::initializer_list<int> values) {
    int slot = count * static_cast<int>(values.size());
    for (int index : values) {
        if (index == 0) {
            lua_pushnil(L);
        } else {
            lua_pushvalue(L, index);
        }
        lua_rawseti(L, list, ++slot);
    }
    ++count;
}

// Appends a record for each native function under a string key in the table at index, owned by
// the name at index `ownerName` (0: the globals).
void NoteNativeFields(lua_State* L, int list, int& count, int table, int ownerName) {
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1)) {
            const int value = lua_gettop(L);
            AppendRecord(L, list, count, {table, value - 1, value, ownerName});
        }
        lua_pop(L, 1);
    }
}

// Why a chunk that replaced the field is refused: "it replaces the game's 'NAME'", NAME being
// the field's key, after its library's name and a dot for a library's field.
std::string ReplacedField(lua_State* L, int key, int ownerName) {
    const std::string field = lua_tostring(L, key);
    if (lua_isstring(L, ownerName))
        return "it replaces the game's '" + std::string(lua_tostring(L, ownerName)) + "." + field + "'";
    if (lua_isboolean(L, ownerName)) return "it replaces the game's '" + field + "' of the strings' metatable";
    return "it replaces the game's '" + field + "'";
}

}  // namespace

LibraryWatch::LibraryWatch(lua_State* L) : state_(L) {
    lua_newtable(L);
    fieldsRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_createtable(L, static_cast<int>(std::size(kWatchedMetatables)), 1);
    lua_pushcfunction(L, [](lua_State*) { return 0; });
    lua_rawseti(L, -2, 0);
    metatablesRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    Take();
}

void LibraryWatch::Take(lua_State* thread) {
    lua_State* L = thread ? thread : state_;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, fieldsRef_);
    const int fields = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, metatablesRef_);
    const int metatables = lua_gettop(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    const int globals = lua_gettop(L);
    int fieldCount = 0;
    lua_pushnil(L);
    while (lua_next(L, globals) != 0) {
        const int key = lua_gettop(L) - 1, value = key + 1;
        const bool library = lua_type(L, key) == LUA_TSTRING && lua_istable(L, value) &&
                             !lua_rawequal(L, value, globals) && HoldsNativeFunction(L, value);
        if (lua_type(L, key) == LUA_TSTRING &&
            (lua_iscfunction(L, value) || library || lua_rawequal(L, value, globals)))
            AppendRecord(L, fields, fieldCount, {globals, key, value, 0});
        if (library) NoteNativeFields(L, fields, fieldCount, value, key);
        lua_settop(L, key);
    }
    lua_pushboolean(L, 0);
    const int stringsOwner = lua_gettop(L);
    for (size_t kind = 0; kind < std::size(kWatchedMetatables); ++kind) {
        kWatchedMetatables[kind].push(L, metatables);
        if (!lua_getmetatable(L, -1)) lua_pushboolean(L, 0);
        if (kWatchedMetatables[kind].push == PushEmptyString && lua_istable(L, -1)) {
            const int stringMetatable = lua_gettop(L);
            lua_pushnil(L);
            while (lua_next(L, stringMetatable) != 0) {
                const int value = lua_gettop(L);
                if (lua_type(L, value - 1) == LUA_TSTRING)
                    AppendRecord(L, fields, fieldCount, {stringMetatable, value - 1, value, stringsOwner});
                lua_pop(L, 1);
            }
        }
        lua_rawseti(L, metatables, static_cast<int>(kind) + 1);
        lua_pop(L, 1);
    }
    lua_pushnil(L);  // the end of the records
    lua_rawseti(L, fields, fieldCount * kRecordSlots + kOwnerSlot);
    lua_settop(L, top);
}

LibraryWatch::~LibraryWatch() {
    luaL_unref(state_, LUA_REGISTRYINDEX, fieldsRef_);
    luaL_unref(state_, LUA_REGISTRYINDEX, metatablesRef_);
}

std::string LibraryWatch::Restore(lua_State* thread) {
    lua_State* L = thread ? thread : state_;
    const int top = lua_gettop(L);
    std::string change;
    const auto noteChange = [&](std::string text) {
        if (change.empty()) change = std::move(text);
    };
    lua_rawgeti(L, LUA_REGISTRYINDEX, metatablesRef_);
    const int metatables = lua_gettop(L);
    for (size_t kind = 0; kind < std::size(kWatchedMetatables); ++kind) {
        kWatchedMetatables[kind].push(L, metatables);
        const int sample = lua_gettop(L);
        if (!lua_getmetatable(L, sample)) lua_pushboolean(L, 0);
        lua_rawgeti(L, metatables, static_cast<int>(kind) + 1);
        if (!lua_rawequal(L, -1, -2)) {
            noteChange(kWatchedMetatables[kind].change);
            if (lua_isboolean(L, -1)) {
                lua_pop(L, 1);
                lua_pushnil(L);
            }
            lua_setmetatable(L, sample);
        }
        lua_settop(L, metatables);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, fieldsRef_);
    const int fields = lua_gettop(L);
    for (int base = 0; lua_rawgeti(L, fields, base + kOwnerSlot), !lua_isnil(L, -1); base += kRecordSlots) {
        const int owner = lua_gettop(L);
        lua_rawgeti(L, fields, base + kKeySlot);
        const int key = owner + 1;
        lua_pushvalue(L, key);
        lua_rawget(L, owner);
        lua_rawgeti(L, fields, base + kValueSlot);
        if (!lua_isnil(L, -2) && !lua_rawequal(L, -1, -2)) {
            lua_rawgeti(L, fields, base + kOwnerNameSlot);
            noteChange(ReplacedField(L, key, lua_gettop(L)));
            lua_pushvalue(L, key);
            lua_rawgeti(L, fields, base + kValueSlot);
            lua_rawset(L, owner);
        }
        lua_settop(L, fields);
    }
    lua_settop(L, top);
    return change;
}

}  // namespace application
