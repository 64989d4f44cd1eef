// The Lua state wrapper, the stack view of native functions, counted coroutines and the logged Lua
// errors.
#include "script/lua_state.h"

#include <lauxlib.h>

#include <cstdio>
#include <string_view>

#include "base/debug_log.h"
#include "script/chunk_limits.h"
#include "script/chunk_limits_local.h"
#include "script/decimal_text_local.h"
#include "script/engine_threads.h"
#include "script/game_random.h"
#include "script/lua_libraries_local.h"
#include "script/text_chunk.h"
#include "uikit/base.h"

namespace application {
namespace {

using script_detail::DecimalText;
using vorlin::DebugLog;
using vorlin::kLogScriptError;
using vorlin::kLogScriptTrace;
using vorlin::VrDebuggerLog;

// Lua's allocator: every block lives on the UI kit heap, so script memory counts against it.
void* LuaAlloc(void*, void* block, size_t, size_t newSize) { return uikit::heap_realloc(block, newSize); }

// A relative index made absolute; absolute and pseudo-indices stay as they are.
int AbsoluteIndex(lua_State* L, int index) {
    // With five slots in use, index -2 becomes 5 - 2 + 1 = 4. Pseudo-indices lie at or below
    // LUA_REGISTRYINDEX, so the second test leaves them alone.
    return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(L) + index + 1 : index;
}

// The string form of the value at index without converting it in place (lua_next needs keys
// unchanged); empty for values that are neither strings nor numbers.
std::string_view TextOf(lua_State* L, int index, char (&buffer)[32]) {
    if (lua_type(L, index) == LUA_TNUMBER) {
        int n = std::snprintf(buffer, sizeof buffer, LUA_NUMBER_FMT, static_cast<double>(lua_tonumber(L, index)));
        // The view points into the caller's buffer, so it must not outlive that buffer.
        return {buffer, static_cast<size_t>(n)};
    }
    size_t length = 0;
    const char* text = lua_type(L, index) == LUA_TSTRING ? lua_tolstring(L, index, &length) : nullptr;
    // This view points into Lua's own string and holds only while the value stays reachable, for
    // instance on the stack.
    return text ? std::string_view(text, length) : std::string_view();
}

// The levels of a call-stack dump shown from its top and from its bottom.
constexpr int kDumpFirstLevels = 12;
constexpr int kDumpLastLevels = 10;

}  // namespace

// ---- LuaStack ----

static_assert(sizeof(LuaStack) == sizeof(lua_State*), "a LuaStack is one word on the caller's frame");

bool LuaStack::GetOrCreateTable(const char* name, int index) const {
    index = AbsoluteIndex(state_, index);
    lua_getfield(state_, index, name);
    // Any value but nil counts as present, false and numbers included, so a false answer does not
    // promise that a table is on top.
    if (!lua_isnil(state_, -1)) return false;
    lua_pop(state_, 1);
    lua_newtable(state_);
    // lua_setfield pops what it stores; the copy keeps the new table on top for the caller.
    lua_pushvalue(state_, -1);
    lua_setfield(state_, index, name);
    return true;
}

void LuaStack::RawGetField(const char* key, int index) const {
    index = AbsoluteIndex(state_, index);
    lua_pushstring(state_, key);
    lua_rawget(state_, index);
}

void LuaStack::RawSetField(const char* key, int index) const {
    index = AbsoluteIndex(state_, index);
    lua_pushstring(state_, key);
    // lua_rawset expects the key beneath the value, but the key was pushed last, so it is moved
    // under.
    lua_insert(state_, -2);
    lua_rawset(state_, index);
}

void* LuaStack::ToTypedUserdata(int index, int tableIndex, const char* typeName) const {
    index = AbsoluteIndex(state_, index);
    tableIndex = AbsoluteIndex(state_, tableIndex);
    void* block = lua_touserdata(state_, index);
    // lua_getmetatable pushes nothing when it fails, so this early return leaves the stack as it
    // was.
    if (!block || !lua_getmetatable(state_, index)) return nullptr;
    lua_getfield(state_, tableIndex, typeName);
    // The registered metatable is at -1 and the userdata's own at -2. A type name with no entry
    // yields nil, which equals no metatable, so the answer is null.
    bool typed = lua_rawequal(state_, -1, -2) != 0;
    lua_pop(state_, 2);
    return typed ? block : nullptr;
}

bool LuaStack::RawEqualTop2() const { return lua_gettop(state_) >= 2 && lua_rawequal(state_, -1, -2); }

bool LuaStack::PushMetatable(int index) const { return lua_getmetatable(state_, index) != 0; }

float LuaStack::ToNumberOr(int index, float fallback) const {
    return static_cast<float>(luaL_optnumber(state_, index, fallback));
}

void LuaStack::RaiseError(const char* message) const {
    lua_pushstring(state_, message ? message : "lua error");
    lua_error(state_);
    // lua_error jumps out and does not come back; this tells the compiler so, as the function is
    // declared noreturn.
    __builtin_unreachable();
}

void LuaStack::DumpTable(int index, const char* title) const {
    index = AbsoluteIndex(state_, index);
    // Held until the function returns, while each pair takes a guard on the same log again, so the
    // lock has to admit its own holder.
    vorlin::VrObjectLevelLockable::Guard oneText(VrDebuggerLog::Instance());
    DebugLog(kLogScriptTrace) << "---Lua Trace Table Field index=[" << DecimalText(index).View() << "]"
                              << (title ? title : "") << "----\n";
    if (!lua_istable(state_, index)) return;  // nothing to walk; lua_next needs a table
    lua_pushnil(state_);
    while (lua_next(state_, index)) {
        char keyBuffer[32], valueBuffer[32];
        std::string_view key = TextOf(state_, -2, keyBuffer);
        std::string_view value = TextOf(state_, -1, valueBuffer);
        bool keyQuoted = lua_type(state_, -2) == LUA_TSTRING;
        // Number values are quoted but number keys are not: t[1] = 5 is written as
        // number[1]=number '5'. Other types show their type name with no text.
        bool valueQuoted = lua_type(state_, -1) == LUA_TSTRING || lua_type(state_, -1) == LUA_TNUMBER;
        vorlin::VrObjectLevelLockable::Guard onePair(VrDebuggerLog::Instance());
        DebugLog(kLogScriptTrace) << luaL_typename(state_, -2) << "[" << (keyQuoted ? "'" : "") << key
                                  << (keyQuoted ? "'" : "") << "]=" << luaL_typename(state_, -1) << " "
                                  << (valueQuoted ? "'" : "") << value << (valueQuoted ? "'" : "") << "\n";
        // Only the value goes; the key must stay on top, because lua_next takes it to find the
        // following pair.
        lua_pop(state_, 1);
    }
}

// ---- Error functions ----

int LuaPanic(lua_State* L) {
    DebugLog(kLogScriptError) << "!!!Lua PANIC!!!\n";
    LuaErrorTraceback(L);
    return 0;
}

int LuaErrorTraceback(lua_State* L) {
    // A data chunk stopped by its limits is reported in its loader's one line.
    if (BoundedChunkRun::CurrentRunStopped()) return 0;
    VrDebuggerLog& log = VrDebuggerLog::Instance();
    if (lua_gettop(L) > 0) {
        char buffer[32];
        vorlin::VrObjectLevelLockable::Guard oneText(log);
        DebugLog(kLogScriptError) << "lua error:\n" << TextOf(L, -1, buffer) << "\n";
    }
    lua_Debug ar;
    // With 30 levels, 0 to 29, the dump shows 0 to 11, then level 22 exists, so the inner loop
    // moves level up to 20, where 20 + 10 is past the end. Levels 20 to 29 follow and 12 to 19 are
    // skipped. With 22 levels or fewer nothing is skipped.
    for (int level = 0; lua_getstack(L, level, &ar); ++level) {
        // A deep stack (a runaway recursion) shows its first and last levels only.
        if (level == kDumpFirstLevels && lua_getstack(L, level + kDumpLastLevels, &ar)) {
            while (lua_getstack(L, level + kDumpLastLevels, &ar)) ++level;
            DebugLog(kLogScriptError) << "lua stack dump... levels skipped\n";
            // The probing above left ar describing a deeper level, so it is filled again for the
            // level about to be shown.
            lua_getstack(L, level, &ar);
        }
        // Lua leaves name null when it finds no name for the function, and currentline is -1 where
        // no line is known, as in C functions.
        lua_getinfo(L, "Sunlf", &ar);
        lua_pop(L, 1);  // the function that "f" pushed
        vorlin::VrObjectLevelLockable::Guard oneText(log);
        DebugLog(kLogScriptError) << "lua stack dump... level " << DecimalText(level).View() << "\n"
                                  << ar.what << ":" << ar.short_src << ":" << ar.namewhat << ":"
                                  << (ar.name ? ar.name : "unnamed function") << " line("
                                  << DecimalText(ar.currentline).View() << ")\n";
    }
    return 0;
}

int LuaErrorTracebackKeepingMessage(lua_State* L) {
    LuaErrorTraceback(L);
    // The traceback leaves the stack balanced, so the one value returned is the original error
    // value.
    return 1;
}

std::string LuaErrorText(lua_State* L, int index) {
    // Only strings and numbers have a text here. lua_tostring turns a number into a string in its
    // slot, and the text ends at the first zero byte. An error raised with a table gives "(error
    // object is a table value)".
    const char* message =
        lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER ? lua_tostring(L, index) : nullptr;
    return message ? message : std::string("(error object is a ") + luaL_typename(L, index) + " value)";
}

// ---- LuaState ----

void* LuaState::operator new(size_t size, const std::nothrow_t&) noexcept { return uikit::heap_alloc(size); }
void LuaState::operator delete(void* block) noexcept { uikit::heap_free(block); }

vorlin::VrRefCountablePtr<LuaState> LuaState::Create() {
    lua_State* L = lua_newstate(LuaAlloc, nullptr);
    if (!L) return {};
    LuaState* state = new (std::nothrow) LuaState(L);
    if (!state) {
        // No LuaState exists to close the universe in its destructor, so it is closed here.
        lua_close(L);
        return {};
    }
    return vorlin::VrRefCountablePtr<LuaState>(state, vorlin::kAdoptRef);
}

LuaState::LuaState(lua_State* L) : stack_(L) {
    // Set before the libraries open, so that an error outside any protected call during setup
    // already reaches LuaPanic.
    lua_atpanic(L, LuaPanic);
    script_detail::InstallLimitHook(L);
    try {
        OpenGameLibraries(L);
        RegisterGameRandom(L);
        // Drops whatever opening the libraries left behind, so that a new universe starts with an
        // empty main stack.
        lua_settop(L, 0);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the universe must be closed before
        // the exception goes on.
        lua_close(L);
        throw;
    }
}

LuaState::~LuaState() { lua_close(stack_.State()); }

int LuaState::RunChunk(const char* bytes, size_t length, const char* chunkName, std::string* error) {
    lua_State* L = stack_.State();
    const auto keepMessage = [&] {
        if (error) *error = LuaErrorText(L, -1);
    };
    int status = LoadTextChunk(L, bytes, length, chunkName);
    if (status != 0) {
        // Runs before the message is copied; it leaves the message on top, where keepMessage reads
        // it.
        LuaErrorTraceback(L);
        keepMessage();
        return status;
    }
    // If three values were on the stack, the chunk is at 4. The insert puts the handler at 4 and
    // the chunk at 5, lua_pcall consumes the chunk, and lua_settop(3) restores the caller's stack.
    int handler = lua_gettop(L);  // the chunk's slot; the handler goes beneath it
    // The variant that returns the message is needed here: with LuaErrorTraceback the error value
    // would be nil and the caller's text would be lost.
    lua_pushcfunction(L, LuaErrorTracebackKeepingMessage);
    lua_insert(L, handler);
    status = lua_pcall(L, 0, 0, handler);
    // Must come before lua_settop, which discards the error value.
    if (status != 0) keepMessage();
    lua_settop(L, handler - 1);  // drops the handler and, after an error, the error value
    return status;
}

// ---- LuaThread ----

void* LuaThread::operator new(size_t size, const std::nothrow_t&) noexcept { return uikit::heap_alloc(size); }
void LuaThread::operator delete(void* block) noexcept { uikit::heap_free(block); }

vorlin::VrRefCountablePtr<LuaThread> LuaThread::Create(vorlin::VrRefCountablePtr<LuaState> owner) {
    if (!owner) return {};
    return vorlin::VrRefCountablePtr<LuaThread>(new (std::nothrow) LuaThread(std::move(owner)), vorlin::kAdoptRef);
}

LuaThread::LuaThread(vorlin::VrRefCountablePtr<LuaState> owner) : owner_(std::move(owner)) {
    // The state is read from owner_, since the parameter has been moved from and is empty by now.
    lua_State* L = owner_->MainState();
    stack_ = LuaStack(lua_newthread(L));
    // The new coroutine is still on top of the main stack here; luaL_ref below pops it, leaving
    // that stack balanced and the registry entry as the anchor against collection.
    MarkEngineThread(L, -1);
    registryRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

// The body runs before owner_ is released, so the universe is still open while the anchor is
// removed. Releasing owner_ afterwards may close it.
LuaThread::~LuaThread() { luaL_unref(owner_->MainState(), LUA_REGISTRYINDEX, registryRef_); }

}  // namespace application
