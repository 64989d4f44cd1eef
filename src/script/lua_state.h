// The thin layer the program uses instead of the raw Lua interface: the counted Lua universe
// (`LuaState`), the one-word stack view every native function receives (`LuaStack`), the counted
// coroutine anchored in its owner's registry (`LuaThread`), and the error functions that log a
// message with a call-stack dump. Every universe loads Lua text only (text_chunk.h) and stops its
// scripts once the game is ending (interrupt_check.h).
#pragma once

#include <lauxlib.h>
#include <lua.h>

#include <cstddef>
#include <new>
#include <string>
#include <string_view>

#include "base/ref_countable.h"

namespace application {

struct LuaLibEntry;

// A view of one Lua stack: the Lua state pointer and nothing else. Indices follow Lua's
// convention (positive from the bottom, negative from the top, pseudo-indices for the registry,
// the globals and upvalues). Helpers that push before using a caller's index adjust a relative
// index first; none leaves anything on the stack unless it says so.
class LuaStack {
public:
    explicit LuaStack(lua_State* state) : state_(state) {}
    lua_State* State() const { return state_; }

    // Leaves t[name] of the table at index on top (metamethods apply); when it is nil, stores and
    // leaves a new empty table instead. True only when it created the table.
    bool GetOrCreateTable(const char* name, int index) const;
    // Pushes the raw value t[key] of the table at index.
    void RawGetField(const char* key, int index) const;
    // Raw t[key] = the value on top, for the table at index; pops the value.
    void RawSetField(const char* key, int index) const;
    // The pointer of the (light or full) userdata at index when its metatable is raw-equal to the
    // field typeName of the table at tableIndex; null otherwise.
    void* ToTypedUserdata(int index, int tableIndex, const char* typeName) const;
    // True when the two top slots exist and are raw-equal.
    bool RawEqualTop2() const;
    // Pushes the metatable of the value at index (the per-type one for types without their own);
    // false, with nothing pushed, when there is none.
    bool PushMetatable(int index) const;
    // The number (or numeric string) at index; the fallback when the slot is absent or nil. Any
    // other value raises Lua's number argument error for that index.
    float ToNumberOr(int index, float fallback) const;
    // Raises a Lua error with the message ("lua error" when null).
    [[noreturn]] void RaiseError(const char* message) const;
    // Writes the pairs of the table at index to the debug log, under the script-trace category.
    void DumpTable(int index, const char* title) const;

private:
    lua_State* state_;
};

// Nil at index; an absent slot is not nil.
inline bool LuaIsNil(const LuaStack& stack, int index) { return lua_isnil(stack.State(), index); }
// A number, or a string that converts to one.
inline bool LuaIsNumber(const LuaStack& stack, int index) { return lua_isnumber(stack.State(), index) != 0; }
// A string or a number.
inline bool LuaIsString(const LuaStack& stack, int index) { return lua_isstring(stack.State(), index) != 0; }

// The panic function of every LuaState: logs "!!!Lua PANIC!!!" and the error; Lua then ends the
// process with status 1.
int LuaPanic(lua_State* state);
// Logs the value on top as the error message, then one line per call level. The message handler
// of protected calls (it returns no value, so the caller receives nil), and called directly after
// failed loads and resumes.
int LuaErrorTraceback(lua_State* state);
// The same, as a message handler that hands the message on to the caller of the protected call.
int LuaErrorTracebackKeepingMessage(lua_State* state);
// The error value at index as text, for reports.
std::string LuaErrorText(lua_State* state, int index);

// One Lua universe, counted with interlocked operations; the last release closes it. The record
// lives on the UI kit heap, as does all of Lua's memory.
class LuaState final : public vorlin::VrRefCountable<LuaState, vorlin::VrAtomicInt> {
public:
    // A new universe with the game's libraries open; null when memory runs out.
    static vorlin::VrRefCountablePtr<LuaState> Create();

    lua_State* MainState() const { return stack_.State(); }
    const LuaStack& Stack() const { return stack_; }

    // Registers the entries into the library table of that name (a dotted name makes nested
    // tables), or into the table on top when the name is null; leaves the library table on top.
    void RegisterLibrary(const char* name, const LuaLibEntry* entries);

    // Loads and runs the text as one chunk of that name. Answers Lua's status: 0 success, 2 run-time
    // error, 3 syntax error (a precompiled chunk among them), 4 memory error. Errors are logged,
    // and their message is copied to `error` when given; after a load failure the message is
    // left on the stack, otherwise the stack is as it was.
    int RunChunk(const char* bytes, size_t length, const char* chunkName, std::string* error = nullptr);

    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }

private:
    friend class vorlin::VrRefCountable<LuaState, vorlin::VrAtomicInt>;
    explicit LuaState(lua_State* state);
    ~LuaState() override;

    LuaStack stack_;
};

// A coroutine with a life of its own: it keeps its owner alive and stays anchored in the owner's
// registry until the last release.
class LuaThread final : public vorlin::VrRefCountable<LuaThread, vorlin::VrAtomicInt> {
public:
    // A new coroutine on the state's main stack, resumed by the engine alone (engine_threads.h);
    // null when the state is null or memory runs out.
    static vorlin::VrRefCountablePtr<LuaThread> Create(vorlin::VrRefCountablePtr<LuaState> owner);

    lua_State* Thread() const { return stack_.State(); }
    const LuaStack& Stack() const { return stack_; }

    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }

private:
    friend class vorlin::VrRefCountable<LuaThread, vorlin::VrAtomicInt>;
    explicit LuaThread(vorlin::VrRefCountablePtr<LuaState> owner);
    ~LuaThread() override;

    vorlin::VrRefCountablePtr<LuaState> owner_;
    LuaStack stack_{nullptr};
    int registryRef_ = LUA_NOREF;
};

}  // namespace application
