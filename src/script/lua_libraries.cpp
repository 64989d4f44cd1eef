// The standard Lua libraries the game offers its scripts, with every function that loads code
// ("loadstring", "load", "loadfile", "dofile" and the Lua-file searcher of "require") replaced by
// one that takes Lua text only: a precompiled chunk is refused like a syntax error. The functions
// that would let a script outrun the game's script limits are cut back to what leaves the limits
// whole (see "The limits' reach" below).
#include "script/lua_libraries_local.h"

#include <lauxlib.h>
#include <lualib.h>

#include <cstdio>
#include <string>

#include "script/bounded_libraries_local.h"
#include "script/text_chunk.h"

namespace application {
namespace {

// The index of the Lua-file searcher in "package.loaders".
constexpr int kLuaFileSearcher = 2;

// What a failed load answers to the script: nil and the message.
int LoadAnswer(lua_State* L, int status) {
    if (status == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// Reads the whole file, standard input when the name is null; false when it cannot be opened or
// read.
bool ReadWholeFile(const char* fileName, std::string& text) {
    std::FILE* file = fileName ? std::fopen(fileName, "rb") : stdin;
    if (!file) return false;
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    const bool failed = std::ferror(file) != 0;
    if (fileName) std::fclose(file);
    return !failed;
}

// Loads a file of Lua text as luaL_loadfile does (a first line beginning with "#" is skipped,
// its line break kept for the line numbers), refusing a precompiled chunk.
int LoadTextFile(lua_State* L, const char* fileName) {
    std::string text;
    const std::string chunkName = fileName ? std::string("@") + fileName : "=stdin";
    if (!ReadWholeFile(fileName, text)) {
        lua_pushfstring(L, "cannot open %s", fileName ? fileName : "stdin");
        return LUA_ERRFILE;
    }
    size_t start = 0;
    if (!text.empty() && text[0] == '#') {
        const size_t lineEnd = text.find('\n');
        start = lineEnd == std::string::npos ? text.size() : lineEnd;
    }
    return LoadTextChunk(L, text.data() + start, text.size() - start, chunkName.c_str());
}

// loadstring(text [, chunkname])
int TextLoadString(lua_State* L) {
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    const char* chunkName = luaL_optstring(L, 2, text);
    return LoadAnswer(L, LoadTextChunk(L, text, length, chunkName));
}

// The reader of load(): each call of the function at index 1 gives the next piece; the piece is
// kept in the reserved slot 3 while Lua reads it.
const char* FunctionReader(lua_State* L, void*, size_t* size) {
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
    lua_replace(L, 3);
    return lua_tolstring(L, 3, size);
}

// load(function [, chunkname])
int TextLoad(lua_State* L) {
    const char* chunkName = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 3);
    return LoadAnswer(L, LoadTextChunk(L, FunctionReader, nullptr, chunkName));
}

// loadfile([filename])
int TextLoadFile(lua_State* L) { return LoadAnswer(L, LoadTextFile(L, luaL_optstring(L, 1, nullptr))); }

// dofile([filename])
int TextDoFile(lua_State* L) {
    const char* fileName = luaL_optstring(L, 1, nullptr);
    const int base = lua_gettop(L);
    if (LoadTextFile(L, fileName) != 0) lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - base;
}

// The Lua-file searcher of "require": the module name, its dots turned into "/", is tried in each
// template of package.path (the package table is upvalue 1); the first file that opens is loaded
// as text. Answers the loaded chunk, or the list of files tried.
int TextFileSearcher(lua_State* L) {
    std::string name = luaL_checkstring(L, 1);
    for (char& c : name) c = c == '.' ? '/' : c;
    lua_getfield(L, lua_upvalueindex(1), "path");
    const char* path = lua_tostring(L, -1);
    if (!path) luaL_error(L, "'package.path' must be a string");
    std::string templates = path, tried;
    for (size_t start = 0; start <= templates.size();) {
        size_t end = templates.find(';', start);
        if (end == std::string::npos) end = templates.size();
        std::string fileName = templates.substr(start, end - start);
        start = end + 1;
        if (fileName.empty()) continue;
        for (size_t mark = fileName.find('?'); mark != std::string::npos; mark = fileName.find('?', mark + name.size()))
            fileName.replace(mark, 1, name);
        std::FILE* file = std::fopen(fileName.c_str(), "r");
        if (!file) {
            tried += "\n\tno file '" + fileName + "'";
            continue;
        }
        std::fclose(file);
        if (LoadTextFile(L, fileName.c_str()) != 0) {
            luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), fileName.c_str(),
                       lua_tostring(L, -1));
        }
        return 1;
    }
    lua_pushlstring(L, tried.data(), tried.size());
    return 1;
}

// Puts the text-only loaders in place of the base library's and the package library's own.
void InstallTextOnlyLoaders(lua_State* L) {
    static constexpr luaL_Reg kBaseLoaders[] = {
        {"loadstring", TextLoadString},
        {"load", TextLoad},
        {"loadfile", TextLoadFile},
        {"dofile", TextDoFile},
    };
    for (const luaL_Reg& loader : kBaseLoaders) {
        lua_pushcfunction(L, loader.func);
        lua_setglobal(L, loader.name);
    }
    lua_getglobal(L, LUA_LOADLIBNAME);
    lua_getfield(L, -1, "loaders");
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, TextFileSearcher, 1);
    lua_rawseti(L, -2, kLuaFileSearcher);
    lua_pop(L, 2);
}

// ---- The limits' reach ------------------------------------------------------------------------
//
// The count hook that stops a runaway script (and every script once the game is ending) belongs
// to the script limits, so "debug.sethook" is refused. Lua runs a userdata's "__gc" with every
// hook off, where nothing could stop a finalizer that never returns: so no script may give a
// userdata a finalizer of its own. "newproxy" makes proxies without a metatable, the metatables
// of userdata stay out of a script's reach ("getmetatable" and "debug.getmetatable" answer their
// "__metatable" field or nil, "debug.setmetatable" refuses a userdata), and so do the places that
// hold them: the registry ("debug.getregistry" is refused) and native functions' stack slots
// ("debug.getlocal" and "debug.setlocal" answer nothing for a native function's level). Native
// functions' upvalues are out of reach in Lua itself.

// Raises the message kept as upvalue 1.
int Refuse(lua_State* L) { return luaL_error(L, "%s", lua_tostring(L, lua_upvalueindex(1))); }

// newproxy([false]): an empty userdata without a metatable.
int PlainProxy(lua_State* L) {
    if (lua_toboolean(L, 1)) return luaL_error(L, "newproxy: a proxy with a metatable is not offered");
    lua_newuserdata(L, 0);
    return 1;
}

// True for a full or a light userdata: the values whose metatables are the game's own.
bool IsUserdata(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA;
}

// getmetatable(value) and debug.getmetatable(value); the library's own function is upvalue 1.
int GuardedGetMetatable(lua_State* L) {
    if (!IsUserdata(L, 1)) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
        return lua_gettop(L);
    }
    if (!luaL_getmetafield(L, 1, "__metatable")) lua_pushnil(L);
    return 1;
}

// debug.setmetatable(value, table); the library's own function is upvalue 1.
int GuardedSetMetatable(lua_State* L) {
    if (IsUserdata(L, 1)) return luaL_error(L, "debug.setmetatable: a userdata's metatable cannot be changed");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// debug.getlocal([thread,] level, n) and debug.setlocal([thread,] level, n, value): nil for a
// native function's level; else the library's own function (upvalue 1), told the level as seen
// from its own frame, one below this one on the same thread.
int GuardedLocal(lua_State* L) {
    const int levelArg = lua_isthread(L, 1) ? 2 : 1;
    lua_State* thread = levelArg == 2 ? lua_tothread(L, 1) : L;
    const int level = luaL_checkint(L, levelArg);
    lua_Debug frame;
    if (lua_getstack(thread, level, &frame) && lua_getinfo(thread, "S", &frame) && *frame.what == 'C') {
        lua_pushnil(L);
        return 1;
    }
    if (thread == L) {
        lua_pushinteger(L, level + 1);
        lua_replace(L, levelArg);
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Replaces t[name] of the table on top by the function, with t[name]'s old value as its upvalue.
void WrapField(lua_State* L, const char* name, lua_CFunction function) {
    lua_getfield(L, -1, name);
    lua_pushcclosure(L, function, 1);
    lua_setfield(L, -2, name);
}

// Replaces t[name] of the table on top by a function that refuses with the message.
void RefuseField(lua_State* L, const char* name, const char* message) {
    lua_pushstring(L, message);
    lua_pushcclosure(L, Refuse, 1);
    lua_setfield(L, -2, name);
}

// Cuts the base and debug libraries back as above.
void InstallLimitGuards(lua_State* L) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_pushcfunction(L, PlainProxy);
    lua_setfield(L, -2, "newproxy");
    WrapField(L, "getmetatable", GuardedGetMetatable);
    lua_pop(L, 1);
    lua_getglobal(L, LUA_DBLIBNAME);
    RefuseField(L, "sethook", "debug.sethook: the hook belongs to the game's script limits");
    RefuseField(L, "getregistry", "debug.getregistry: the registry is the game's own");
    WrapField(L, "getmetatable", GuardedGetMetatable);
    WrapField(L, "setmetatable", GuardedSetMetatable);
    WrapField(L, "getlocal", GuardedLocal);
    WrapField(L, "setlocal", GuardedLocal);
    lua_pop(L, 1);
}

}  // namespace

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
    InstallTextOnlyLoaders(L);
    InstallLimitGuards(L);
    script_detail::InstallBoundedLibraryFunctions(L);
}

}  // namespace application
