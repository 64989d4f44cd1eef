// The standard Lua libraries the game offers its scripts, with every function that loads code
// ("loadstring", "load", "loadfile", "dofile" and the Lua-file searcher of "require") replaced by
// one that takes Lua text only: a precompiled chunk is refused like a syntax error.
#include "script/lua_libraries_local.h"

#include <lauxlib.h>
#include <lualib.h>

#include <cstdio>
#include <string>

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
}

}  // namespace application
