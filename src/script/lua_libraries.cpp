// The standard Lua libraries the game offers its scripts, with every function that loads code
// ("loadstring", "load", "loadfile", "dofile" and the Lua-file searcher of "require") replaced by
// one that takes Lua text only: a precompiled chunk is refused like a syntax error. Those that read
// a file read the game's own data files only, by their names in the data folder, through the data
// opener; "require" finds module "a.b" as the data file "a/b.lua". The functions
// that would let a script outrun the game's script limits are cut back to what leaves the limits
// whole (see "The limits' reach" below).
#include "script/lua_libraries_local.h"

#include <lauxlib.h>
#include <lualib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/data_files.h"
#include "script/bounded_libraries_local.h"
#include "script/chunk_limits.h"
#include "script/data_environment.h"
#include "script/engine_threads.h"
#include "script/interrupt_check.h"
#include "script/text_chunk.h"

namespace application {
namespace {

// The index of the Lua-file searcher in "package.loaders", and of the two native-library
// searchers after it, which are taken out: dynamic loading is off.
constexpr int kLuaFileSearcher = 2;
constexpr int kFirstNativeSearcher = 3;
constexpr int kLastNativeSearcher = 4;
// The templates "require" searches the game's data with: module "a.b" is the data file "a/b.lua".
constexpr const char* kDataModulePath = "?.lua";
// What a refused read says after the file's name.
constexpr const char* kOnlyDataFiles = "only the game's data files can be read";

// What a failed load answers to the script: nil and the message.
int LoadAnswer(lua_State* L, int status) {
    if (status == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// True for the name of a file in the game's data folder: a relative path of names joined by "/",
// none of them empty, "." or "..", with neither "\\" nor a zero byte anywhere.
bool IsDataFileName(std::string_view name) {
    if (name.empty() || name.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) return false;
    for (size_t start = 0;;) {
        const size_t end = name.find('/', start);
        const std::string_view segment = name.substr(start, end == std::string_view::npos ? end : end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

// Loads a data file of Lua text as luaL_loadfile loads a file (a first line beginning with "#" is
// skipped, its line break kept for the line numbers), refusing a precompiled chunk. The file is
// read through the data opener, only once the innermost bounded run has room for the whole of it,
// and the read stops when the game is ending. A name outside the game's data is refused.
int LoadDataFile(lua_State* L, std::string_view name) {
    const std::string fileName(name);
    if (!IsDataFileName(name)) {
        lua_pushfstring(L, "cannot open %s: %s", fileName.c_str(), kOnlyDataFiles);
        return LUA_ERRFILE;
    }
    const uikit::Ref<uikit::File> file = OpenDataFile(name);
    if (!file || !file->is_valid()) {
        lua_pushfstring(L, "cannot open %s", fileName.c_str());
        return LUA_ERRFILE;
    }
    const int64_t length = file->length64();
    if (length < 0 || !BoundedChunkRun::HasRoomFor(L, static_cast<size_t>(length))) {
        lua_pushfstring(L, "cannot read %s: it is larger than the script's memory limit", fileName.c_str());
        return LUA_ERRFILE;
    }
    const std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(*file, [] { return ScriptsInterrupted(); });
    if (!bytes) {
        lua_pushfstring(L, "cannot read %s", fileName.c_str());
        return LUA_ERRFILE;
    }
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (text.starts_with('#')) {
        const size_t lineEnd = text.find('\n');
        text.remove_prefix(lineEnd == std::string_view::npos ? text.size() : lineEnd);
    }
    return LoadTextChunk(L, text.data(), text.size(), ("@" + fileName).c_str());
}

// Loads the data file named by argument 1; a missing name, which would mean standard input, is
// refused.
int LoadNamedDataFile(lua_State* L) {
    size_t length = 0;
    const char* name = luaL_optlstring(L, 1, nullptr, &length);
    if (name) return LoadDataFile(L, std::string_view(name, length));
    lua_pushfstring(L, "cannot open stdin: %s", kOnlyDataFiles);
    return LUA_ERRFILE;
}

// loadstring(text [, chunkname])
int TextLoadString(lua_State* L) {
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    const char* chunkName = luaL_optstring(L, 2, text);
    return LoadAnswer(L, LoadTextChunk(L, text, length, chunkName));
}

// The bytes of text handed to the parser that take about as long to read as one instruction.
constexpr int64_t kLoadedBytesPerStep = 4;

// The reader of load(): each call of the function at index 1 gives the next piece; the piece is
// kept in the reserved slot 3 while Lua reads it. The parser's work on each piece counts as steps
// of the innermost bounded run (a reader may hand the same long piece for ever, at no cost in
// memory), and the load stops with the run's error once the game is ending.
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
    const char* piece = lua_tolstring(L, 3, size);
    BoundedChunkRun::SpendSteps(L, static_cast<int64_t>((*size + kLoadedBytesPerStep - 1) / kLoadedBytesPerStep));
    return piece;
}

// load(function [, chunkname])
int TextLoad(lua_State* L) {
    const char* chunkName = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 3);
    return LoadAnswer(L, LoadTextChunk(L, FunctionReader, nullptr, chunkName));
}

// loadfile(filename)
int TextLoadFile(lua_State* L) { return LoadAnswer(L, LoadNamedDataFile(L)); }

// dofile(filename)
int TextDoFile(lua_State* L) {
    const int base = lua_gettop(L);
    if (LoadNamedDataFile(L) != 0) lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - base;
}

// The Lua-file searcher of "require": the module name, its dots turned into "/", is tried in each
// template of package.path (the package table is upvalue 1); the first data file that opens is
// loaded as text. Answers the loaded chunk, or the list of files tried.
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
        if (!IsDataFileName(fileName) || !DataFileExists(fileName)) {
            tried += "\n\tno file '" + fileName + "'";
            continue;
        }
        if (LoadDataFile(L, fileName) != 0) {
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
    lua_pushstring(L, kDataModulePath);
    lua_setfield(L, -2, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    lua_getfield(L, -1, "loaders");
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, TextFileSearcher, 1);
    lua_rawseti(L, -2, kLuaFileSearcher);
    for (int searcher = kLastNativeSearcher; searcher >= kFirstNativeSearcher; --searcher) {
        lua_pushnil(L);
        lua_rawseti(L, -2, searcher);
    }
    lua_pop(L, 2);
}

// ---- The limits' reach ------------------------------------------------------------------------
//
// The count hook that stops a runaway script (and every script once the game is ending) belongs
// to the script limits, so "debug.sethook" is refused; so is "debug.debug", which would wait on
// the console for lines to run, beyond every limit. Lua runs a userdata's "__gc" with every
// hook off, where nothing could stop a finalizer that never returns: so no script may give a
// userdata a finalizer of its own. "newproxy" makes proxies without a metatable, the metatables
// of userdata stay out of a script's reach ("getmetatable" and "debug.getmetatable" answer their
// "__metatable" field or nil, "debug.setmetatable" refuses a userdata), and so do the places that
// hold them: the registry ("debug.getregistry" is refused) and native functions' stack slots
// ("debug.getlocal" and "debug.setlocal" answer nothing for a native function's level). The
// game's native functions themselves stay out of reach too, since some of them trust what they
// are called with: "debug.getinfo" answers no "func" for a native function's level, and
// "debug.getfenv" answers a native function's environment as "getfenv" does (the globals) while
// "debug.setfenv" refuses to change it. Native functions' upvalues, and the base library's view
// and change of their environments, are out of reach in Lua itself.
//
// What the game's own scripts rely on stays out of a data script's reach as well
// (data_environment.h): no script changes a thread's globals ("setfenv(0, ...)", "debug.setfenv"
// of a thread), a data script is handed the read-only view where "getfenv" and "debug.getfenv"
// would answer the globals and may not change the environment of a function that runs with them,
// and no script changes the metatable of a value that is not an open table ("debug.setmetatable"):
// the metatables of Lua's types, and protected ones, run inside every script of the game.

// Raises the message kept as upvalue 1.
int Refuse(lua_State* L) { return luaL_error(L, "%s", lua_tostring(L, lua_upvalueindex(1))); }

// Calls the library's own function (upvalue 1) with this call's arguments; answers its results.
int CallLibraryFunction(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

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

// getmetatable(value) and debug.getmetatable(value): a metatable's "__metatable" field when it
// has one (the strings', a view's), nil for a userdata without; else the library's own function
// (upvalue 1).
int GuardedGetMetatable(lua_State* L) {
    lua_settop(L, 1);
    if (luaL_getmetafield(L, 1, "__metatable")) return 1;
    if (!IsUserdata(L, 1)) return CallLibraryFunction(L);
    lua_pushnil(L);
    return 1;
}

// debug.setmetatable(value, table): only for a table whose metatable is not protected; a
// userdata's metatable is the game's own, and those of the other types run inside every script of
// the game. Else the library's own function (upvalue 1).
int GuardedSetMetatable(lua_State* L) {
    if (IsUserdata(L, 1)) return luaL_error(L, "debug.setmetatable: a userdata's metatable cannot be changed");
    if (!lua_istable(L, 1) || luaL_getmetafield(L, 1, "__metatable"))
        return luaL_error(L, "debug.setmetatable: only an open table's metatable can be changed");
    return CallLibraryFunction(L);
}

// The thread a debug function's call looks at: the thread given as its first argument, or this
// one; `levelArg` gets the index of the level argument that follows.
lua_State* FrameThread(lua_State* L, int& levelArg) {
    levelArg = lua_isthread(L, 1) ? 2 : 1;
    return levelArg == 2 ? lua_tothread(L, 1) : L;
}

// True when the level names a native function's frame on the thread.
bool IsNativeLevel(lua_State* thread, int level) {
    lua_Debug frame;
    return lua_getstack(thread, level, &frame) && lua_getinfo(thread, "S", &frame) && *frame.what == 'C';
}

// Tells the library's own function the level as seen from its own frame: one below this one on
// the same thread. A negative level names no frame either way.
void PassLevel(lua_State* L, lua_State* thread, int levelArg, int level) {
    if (thread != L || level < 0) return;
    lua_pushinteger(L, level + 1);
    lua_replace(L, levelArg);
}

// debug.getlocal([thread,] level, n) and debug.setlocal([thread,] level, n, value): nil for a
// native function's level; else the library's own function.
int GuardedLocal(lua_State* L) {
    int levelArg = 0;
    lua_State* thread = FrameThread(L, levelArg);
    const int level = luaL_checkint(L, levelArg);
    if (IsNativeLevel(thread, level)) {
        lua_pushnil(L);
        return 1;
    }
    PassLevel(L, thread, levelArg, level);
    return CallLibraryFunction(L);
}

// debug.getinfo([thread,] function|level [, what]): the library's own function, asked for no
// "func" of a native function's level. A "what" that begins with ">" is refused: the library
// would take it to mean a function pushed on the thread's stack.
int GuardedGetInfo(lua_State* L) {
    int levelArg = 0;
    lua_State* thread = FrameThread(L, levelArg);
    const int whatArg = levelArg + 1;
    std::string what = luaL_optstring(L, whatArg, "flnSu");
    if (what.starts_with('>')) return luaL_argerror(L, whatArg, "invalid option");
    if (!lua_isnumber(L, levelArg)) return CallLibraryFunction(L);
    const int level = static_cast<int>(lua_tointeger(L, levelArg));
    if (IsNativeLevel(thread, level)) {
        std::erase(what, 'f');
        lua_settop(L, std::max(lua_gettop(L), whatArg));
        lua_pushlstring(L, what.data(), what.size());
        lua_replace(L, whatArg);
    }
    PassLevel(L, thread, levelArg, level);
    return CallLibraryFunction(L);
}

// What getfenv and debug.getfenv answer a data script (data_environment.h): the read-only view in
// place of the globals. The answer is on top.
int AnswerEnvironment(lua_State* L) {
    if (script_detail::IsGlobals(L, -1) && !script_detail::CallerSeesGlobals(L)) PushGlobalsView(L);
    return 1;
}

// The level argument at index as the library's own function sees it, called one frame below.
void ShiftLevel(lua_State* L, int index) {
    const lua_Integer level = lua_type(L, index) == LUA_TNUMBER ? lua_tointeger(L, index) : 0;
    if (level <= 0 || level >= INT_MAX) return;  // no frame is that deep: nothing to shift
    lua_pushinteger(L, level + 1);
    lua_replace(L, index);
}

// Pushes the environment of what setfenv's first argument names: a function, or the function at
// a level as its caller counts it (1: the caller itself); nil when there is none.
void PushTargetEnvironment(lua_State* L) {
    lua_Debug frame;
    if (lua_isfunction(L, 1)) {
        lua_getfenv(L, 1);
    } else if (lua_type(L, 1) == LUA_TNUMBER && lua_getstack(L, static_cast<int>(lua_tointeger(L, 1)), &frame) &&
               lua_getinfo(L, "f", &frame)) {
        lua_getfenv(L, -1);
        lua_remove(L, -2);
    } else {
        lua_pushnil(L);
    }
}

// setfenv and debug.setfenv refuse a thread (level 0: the thread's globals) and, to a data script,
// a function that runs with the globals.
void RefuseGlobalsChange(lua_State* L) {
    if (lua_isthread(L, 1) || (lua_type(L, 1) == LUA_TNUMBER && lua_tointeger(L, 1) == 0))
        luaL_error(L, "setfenv: the thread's globals are the game's own");
    if (script_detail::CallerSeesGlobals(L)) return;
    PushTargetEnvironment(L);
    if (script_detail::IsGlobals(L, -1)) luaL_error(L, "setfenv: a function of the game's own keeps its environment");
    lua_pop(L, 1);
}

// getfenv([f]): Lua's answer, a data script given the view in place of the globals.
int GuardedBaseGetFenv(lua_State* L) {
    if (lua_gettop(L) == 0) lua_pushinteger(L, 1);
    lua_settop(L, 1);
    ShiftLevel(L, 1);
    CallLibraryFunction(L);
    return AnswerEnvironment(L);
}

// setfenv(f, table): as the library's own, but for what RefuseGlobalsChange refuses.
int GuardedBaseSetFenv(lua_State* L) {
    RefuseGlobalsChange(L);
    ShiftLevel(L, 1);
    return CallLibraryFunction(L);
}

// debug.getfenv(value): a native function's environment answers as the base library's getfenv
// does, the globals; any other value's, as the library's own function answers it; a data script
// is given the view in place of the globals.
int GuardedGetFenv(lua_State* L) {
    lua_settop(L, 1);
    if (lua_iscfunction(L, 1)) {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    } else {
        CallLibraryFunction(L);
    }
    return AnswerEnvironment(L);
}

// debug.setfenv(value, table): refused for a native function and for what RefuseGlobalsChange
// refuses; else the library's own function.
int GuardedSetFenv(lua_State* L) {
    if (lua_iscfunction(L, 1)) return luaL_error(L, "debug.setfenv: a native function's environment is the game's own");
    RefuseGlobalsChange(L);
    return CallLibraryFunction(L);
}

// debug.traceback([thread,] [message [, level]]): the library's own answer, its levels counted
// from the caller as Lua counts them, but a level below 0 is taken as 0 (Lua would walk a lost tail
// call for every level from it up to 0: thousands of millions of lines for a level far below).
int GuardedTraceback(lua_State* L) {
    const bool otherThread = lua_isthread(L, 1);
    const int messageArg = otherThread ? 2 : 1;
    const bool noMessage = lua_gettop(L) < messageArg;
    if (!noMessage && !lua_isstring(L, messageArg)) {
        lua_settop(L, messageArg);
        return 1;  // a message that is not a string is answered as it is
    }
    lua_Integer level = luaL_optinteger(L, messageArg + 1, otherThread ? 0 : 1);
    if (level < 0) level = 0;
    if (!otherThread && level < INT_MAX) ++level;  // this frame stands between the library's function and the caller
    lua_settop(L, messageArg + 1);
    if (noMessage) {
        lua_pushliteral(L, "");
        lua_replace(L, messageArg);
    }
    lua_pushinteger(L, level);
    lua_replace(L, messageArg + 1);
    CallLibraryFunction(L);
    // Without a message Lua's answer begins with the traceback itself, not a line break.
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    if (noMessage && text && length > 0 && text[0] == '\n') lua_pushlstring(L, text + 1, length - 1);
    return 1;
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
    WrapField(L, "getfenv", GuardedBaseGetFenv);
    WrapField(L, "setfenv", GuardedBaseSetFenv);
    lua_pop(L, 1);
    lua_getglobal(L, LUA_DBLIBNAME);
    RefuseField(L, "sethook", "debug.sethook: the hook belongs to the game's script limits");
    RefuseField(L, "getregistry", "debug.getregistry: the registry is the game's own");
    RefuseField(L, "debug", "debug.debug: the console is not offered to scripts");
    WrapField(L, "getmetatable", GuardedGetMetatable);
    WrapField(L, "setmetatable", GuardedSetMetatable);
    WrapField(L, "getlocal", GuardedLocal);
    WrapField(L, "setlocal", GuardedLocal);
    WrapField(L, "getinfo", GuardedGetInfo);
    WrapField(L, "traceback", GuardedTraceback);
    WrapField(L, "getfenv", GuardedGetFenv);
    WrapField(L, "setfenv", GuardedSetFenv);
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
    script_detail::PrepareDataViews(L);
    InstallEngineThreadGuard(L);
}

}  // namespace application
