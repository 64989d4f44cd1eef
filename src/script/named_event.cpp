// Building the fighter animation events' name list into the main Lua state and answering name and
// id look-ups.
#include "script/named_event.h"

#include <lauxlib.h>

#include <string>

#include "base/debug_log.h"
#include "base/utf8.h"
#include "script/chunk_limits.h"
#include "script/data_file_report.h"
#include "script/lua_list.h"
#include "script/protected_call.h"
#include "script/script_host.h"
#include "script/script_number.h"
#include "script/text_chunk.h"
#include "script/script_gate.h"

namespace application {
namespace {

using vorlin::DebugLog;

constexpr const char* kEventFile = "fighter/Game_event.lua";
// The most events the list may name; a longer list is refused. The demo names about a hundred,
// the engine's fixed events among them.
constexpr int kMaxEvents = 4096;

// Appends the code unit as two bytes, low byte first.
void AppendUnit(std::string& bytes, uint32_t unit) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
}

// The UTF-16 little-endian bytes of the name.
std::string Utf16Bytes(std::u16string_view name) {
    std::string bytes;
    bytes.reserve(name.size() * 2);
    for (char16_t unit : name) AppendUnit(bytes, unit);
    return bytes;
}

// Runs the file's chunk protected with the table on top as its only environment: it sees nothing
// but what it defines itself. Answers the error (logged with its call stack) when it failed to
// compile or raised one; empty when it ran to its end.
std::string RunEventFile(lua_State* L, std::string_view contents) {
    int environment = lua_gettop(L);
    std::string error;
    ScriptGate run(L, ScriptEntry::kFighterTable);
    if (LoadTextChunk(L, contents.data(), contents.size(), "Game_event") != 0) {
        LuaErrorTraceback(L);
        error = run.Why(LuaErrorText(L, -1));
        lua_settop(L, environment);
        return error;
    }
    lua_pushvalue(L, environment);
    lua_setfenv(L, -2);
    lua_pushcfunction(L, LuaErrorTracebackKeepingMessage);
    lua_insert(L, -2);
    if (run.PCall(L, 0, 0, environment + 1) != 0) error = run.Why(LuaErrorText(L, -1));
    lua_settop(L, environment);
    return error;
}

// Runs the file in an empty environment and pushes its event table, with each name also mapped
// to its id, then the table from the names' UTF-16 bytes to their ids. The list runs from entry 1
// to the one before its first nil; entries that are not strings name nothing. A list longer than
// kMaxEvents is refused: both tables are then empty.
void BuildEventTables(lua_State* L, std::string_view contents) {
    lua_newtable(L);
    int environment = lua_gettop(L);
    // A file that fails, or lists no events, is one the game cannot do without; what it listed is
    // still built.
    if (const std::string error = RunEventFile(L, contents); !error.empty()) {
        ReportDataFileFailed(kEventFile, "it did not run to its end: " + error);
    }
    LuaStack(L).RawGetField("event_table", environment);
    lua_remove(L, environment);
    if (!lua_istable(L, -1)) {
        ReportDataFileFailed(kEventFile, "it defines no table event_table");
        lua_pop(L, 1);
        lua_newtable(L);
    }
    int count = LuaListCount(L, -1, kMaxEvents);
    if (count > kMaxEvents) {
        ReportDataFileFailed(kEventFile, "event_table has more than " + std::to_string(kMaxEvents) + " entries");
        lua_pop(L, 1);
        lua_newtable(L);
        count = 0;
    }
    int events = lua_gettop(L);
    lua_newtable(L);
    int wideNames = events + 1;
    for (int id = 1; id <= count; ++id) {
        lua_rawgeti(L, events, id);
        if (lua_type(L, -1) != LUA_TSTRING) {
            lua_pop(L, 1);
            continue;
        }
        size_t length = 0;
        const char* name = lua_tolstring(L, -1, &length);
        std::string wide = Utf16Bytes(vorlin::Utf8ToUtf16({name, length}));
        lua_pushnumber(L, static_cast<lua_Number>(id));
        lua_rawset(L, events);
        lua_pushlstring(L, wide.data(), wide.size());
        lua_pushnumber(L, static_cast<lua_Number>(id));
        lua_rawset(L, wideNames);
    }
}

}  // namespace

constinit std::array<int32_t, kEngineEventCount> EngineEventIds = [] {
    std::array<int32_t, kEngineEventCount> ids{};
    ids.fill(-1);
    return ids;
}();

NamedEvent& NamedEvent::GetInstance() {
    static NamedEvent instance;
    return instance;
}

NamedEvent::~NamedEvent() {
    if (!state_) return;
    luaL_unref(state_->MainState(), LUA_REGISTRYINDEX, eventTableRef_);
    luaL_unref(state_->MainState(), LUA_REGISTRYINDEX, wideNameTableRef_);
}

void NamedEvent::Load() {
    if (state_) return;
    state_ = MainLuaState;
}

void NamedEvent::Build(std::string_view contents) {
    if (!state_) {
        DebugLog(vorlin::kLogAlways) << "NamedEvent: \"fighter/Game_event.lua\" arrived without a Lua state\n";
        return;
    }
    lua_State* L = state_->MainState();
    luaL_unref(L, LUA_REGISTRYINDEX, eventTableRef_);
    luaL_unref(L, LUA_REGISTRYINDEX, wideNameTableRef_);
    eventTableRef_ = wideNameTableRef_ = LUA_NOREF;

    ScriptGate(L, ScriptEntry::kEngineRead).Call([&](lua_State* L) {
        BuildEventTables(L, contents);
        wideNameTableRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
        eventTableRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    });
    BindEngineEvents();
}

int NamedEvent::GetId(const char16_t* name) const { return name ? GetId(std::u16string_view(name)) : -1; }

int NamedEvent::GetId(std::u16string_view name) const {
    if (!IsBuilt()) return -1;
    lua_State* L = state_->MainState();
    std::string key = Utf16Bytes(name);
    lua_rawgeti(L, LUA_REGISTRYINDEX, wideNameTableRef_);
    lua_pushlstring(L, key.data(), key.size());
    lua_rawget(L, -2);
    int id = lua_type(L, -1) == LUA_TNUMBER ? ToIntegerPart(lua_tonumber(L, -1)) : -1;
    lua_pop(L, 2);
    return id;
}

std::string NamedEvent::GetName(int id) const {
    if (!IsBuilt()) return {};
    lua_State* L = state_->MainState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, eventTableRef_);
    lua_rawgeti(L, -1, id);
    std::string name;
    int type = lua_type(L, -1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);  // converts the copy on the stack only
        name.assign(text, length);
    }
    lua_pop(L, 2);
    return name;
}

void NamedEvent::BindEngineEvents() const {
    for (size_t k = 0; k < kEngineEventCount; ++k) EngineEventIds[k] = GetId(kEngineEventNames[k]);
}

}  // namespace application
