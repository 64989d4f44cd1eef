// The external-interface bridge: the path walk over the Lua globals, the value conversions both
// ways and the protected call.
#include "ui/external_interface_handler.h"

#include <lauxlib.h>
#include <lua.h>

#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

#include "base/debug_log.h"
#include "script/in_use_guard.h"
#include "script/interrupt_check.h"
#include "script/protected_call.h"
#include "script/script_gate.h"

namespace application {
namespace {

using uikit::Value;
using uikit::ValueTag;

// Lua's own loaders, as the globals hold them: a movie may not reach them, whatever the path.
constexpr const char* kGlobalLoaders[] = {"dofile", "loadfile", "loadstring", "load", "require"};

// The watcher of every answered call, when a tool installed one.
ExternalInterfaceHandler::CallWatcher callWatcher = nullptr;

// The registry key of the state's table of the loaders' names, in the order of kGlobalLoaders.
const char kLoaderNamesKey = 0;

// Pushes the table of the loaders' names, made the first time: a call then looks each name up
// without making its string again.
void PushLoaderNames(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kLoaderNamesKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_createtable(L, static_cast<int>(std::size(kGlobalLoaders)), 0);
    for (size_t i = 0; i < std::size(kGlobalLoaders); ++i) {
        lua_pushstring(L, kGlobalLoaders[i]);
        lua_rawseti(L, -2, static_cast<int>(i) + 1);
    }
    lua_pushlightuserdata(L, const_cast<char*>(&kLoaderNamesKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// The global loader the value on top of the stack is, or null: compared with what the globals
// hold under the loaders' names, so a path reaching one through another table is caught too.
const char* GlobalLoaderOnTop(lua_State* L) {
    if (!lua_isfunction(L, -1)) return nullptr;
    PushLoaderNames(L);
    const char* found = nullptr;
    for (size_t i = 0; i < std::size(kGlobalLoaders) && !found; ++i) {
        lua_rawgeti(L, -1, static_cast<int>(i) + 1);
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (lua_rawequal(L, -1, -3)) found = kGlobalLoaders[i];
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return found;
}

// Raises a Lua error whose message is exactly the text (no position is added); does not return.
void RaiseExact(lua_State* L, const char* text) {
    lua_pushstring(L, text);
    lua_error(L);
}

// Leaves the value at the dotted path on top of the stack, walked from the globals with Lua's
// indexing. False, with the stack as it was, when a key before a "." does not give a table. A
// path ending in "." ends on the table before the dot.
bool WalkPath(lua_State* L, const char* method) {
    const int top = lua_gettop(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    const char* key = method;
    for (;;) {
        const char* dot = std::strchr(key, '.');
        const size_t length = dot ? static_cast<size_t>(dot - key) : std::strlen(key);
        lua_pushlstring(L, key, length);
        lua_gettable(L, -2);
        lua_remove(L, -2);
        if (!dot) return true;
        if (!lua_istable(L, -1)) {
            lua_settop(L, top);
            return false;
        }
        key = dot + 1;
        if (*key == '\0') return true;
    }
}

// Pushes one argument as the game's Lua sees it; numbers narrow to the game's float.
void PushArgument(lua_State* L, const Value& value) {
    switch (value.tag) {
        case ValueTag::null:
            lua_pushnil(L);
            return;
        case ValueTag::boolean:
            lua_pushboolean(L, value.boolean);
            return;
        case ValueTag::number:
            lua_pushnumber(L, static_cast<lua_Number>(static_cast<float>(value.number)));
            return;
        case ValueTag::string:
            lua_pushstring(L, value.string);
            return;
        default:
            RaiseExact(L, kExternalArgumentTypeError);
    }
}

// The result on top of the stack as a value for the movie; numbers widen to double, a string
// is copied into the answer.
void TakeResult(lua_State* L, ExternalInterfaceHandler::Answer& answer) {
    switch (lua_type(L, -1)) {
        case LUA_TNIL:
            answer.tag = ValueTag::null;
            break;
        case LUA_TBOOLEAN:
            answer.tag = ValueTag::boolean;
            answer.boolean = lua_toboolean(L, -1) != 0;
            break;
        case LUA_TNUMBER:
            answer.tag = ValueTag::number;
            answer.number = static_cast<double>(lua_tonumber(L, -1));
            break;
        case LUA_TSTRING: {
            size_t length = 0;
            const char* bytes = lua_tolstring(L, -1, &length);
            answer.tag = ValueTag::string;
            answer.text.assign(bytes, length);
            break;
        }
        default:
            RaiseExact(L, kExternalResultTypeError);
            return;
    }
    answer.produced = true;
}

}  // namespace

Value ExternalInterfaceHandler::Answer::Result() const {
    switch (tag) {
        case ValueTag::boolean:
            return Value::make_boolean(boolean);
        case ValueTag::number:
            return Value::make_number(number);
        case ValueTag::string:
            return Value::make_string(text.c_str());
        default:
            return Value::make_null();
    }
}

uikit::Ref<ExternalInterfaceHandler> ExternalInterfaceHandler::Create(vorlin::VrRefCountablePtr<LuaState> state) {
    return uikit::Ref<ExternalInterfaceHandler>::adopt(new (std::nothrow) ExternalInterfaceHandler(std::move(state)));
}

ExternalInterfaceHandler::CallWatcher ExternalInterfaceHandler::SetCallWatcher(CallWatcher watcher) {
    CallWatcher previous = callWatcher;
    callWatcher = watcher;
    return previous;
}

void ExternalInterfaceHandler::call(uikit::Movie& movie, const char* method, const Value* args, unsigned count) {
    InUseGuard inUse(InUse::kSceneRoots, "a screen script's function called by its movie");
    const Answer answer = Call(method, args, count, movie.definition().path());
    if (callWatcher) callWatcher(method, args, count, answer);
    if (answer.produced) movie.set_call_result(answer.Result());
}

// Walk, arguments, call for one result and its conversion, all inside one protected call; the
// stack is then as it was. A path that reaches one of Lua's own loaders is refused before any
// argument is pushed. Refusals and errors answer null.
ExternalInterfaceHandler::Answer ExternalInterfaceHandler::Call(const char* method, const Value* args, unsigned count,
                                                                std::string_view moviePath) {
    Answer answer;
    if (stopped_) {
        answer.produced = true;
        return answer;
    }
    const char* refused = nullptr;
    ScriptGate gate(state_->MainState(), ScriptEntry::kMovieCall);
    const bool succeeded = gate.Call([&](lua_State* L) {
        if (!WalkPath(L, method)) return;
        if ((refused = GlobalLoaderOnTop(L))) {
            lua_pop(L, 1);
            return;
        }
        luaL_checkstack(L, static_cast<int>(count), "too many arguments");
        for (unsigned i = 0; i < count; ++i) PushArgument(L, args[i]);
        lua_call(L, static_cast<int>(count), 1);
        TakeResult(L, answer);
    });
    if (refused) {
        vorlin::DebugLog(vorlin::kLogScriptError) << "external call refused: " << method << " is Lua's loader "
                                                  << refused << " (movie " << moviePath << ")\n";
        answer.produced = true;
        return answer;
    }
    stopped_ = !gate.Stop().empty();
    if (succeeded) return answer;
    if (!FailuresUnsaid()) {
        vorlin::DebugLog(stopped_ ? vorlin::kLogAlways : vorlin::kLogScriptError)
            << "external call " << method << " failed (movie " << moviePath << ")"
            << (stopped_ ? ": " + gate.Stop() + "; its screen script is not called again" : std::string()) << "\n";
    }
    answer = Answer();
    answer.produced = true;
    return answer;
}

}  // namespace application
