// The table "ImagePosition": its build from "ui/image_position.lua", run protected, its lookup,
// and the process-wide table the main Lua state holds.
#include "ui/gfx_image_position.h"

#include <lauxlib.h>

#include <string>
#include <vector>

#include "base/debug_log.h"
#include "core/renderer.h"
#include "script/chunk_limits.h"
#include "script/code_container.h"
#include "script/interrupt_check.h"
#include "script/protected_call.h"
#include "script/script_gate.h"
#include "script/script_host.h"
#include "script/text_chunk.h"

namespace application {
namespace {

// The process-wide table; it lets its state go at exit.
GFX_ImagePosition::Table& ProcessTable() {
    static GFX_ImagePosition::Table table;
    return table;
}

// Pushes the text as a Lua string; an empty view may carry no bytes at all.
void PushText(lua_State* L, std::string_view text) { lua_pushlstring(L, text.empty() ? "" : text.data(), text.size()); }

}  // namespace

GFX_ImagePosition::Table::~Table() {
    // The registry slot is freed while state_ still holds the Lua state, because members are
    // destroyed only after this body. A table that was never built has no slot to free.
    if (state_ && reference_ != LUA_NOREF) luaL_unref(state_->MainState(), LUA_REGISTRYINDEX, reference_);
}

bool GFX_ImagePosition::Table::Adopt(vorlin::VrRefCountablePtr<LuaState> state) {
    // One table lives in one state for good, since reference_ means something only in that state's
    // registry. A null state is refused too, so HasState stays false.
    if (state_ || !state) return false;
    state_ = std::move(state);
    return true;
}

void GFX_ImagePosition::Table::Abandon() {
    // Once built, the state must stay, as reference_ points into its registry.
    if (!IsBuilt()) state_.Reset();
}

void GFX_ImagePosition::Table::Build(std::string_view text) {
    // A second run would overwrite reference_ and leave the first table's registry slot taken.
    if (!state_ || IsBuilt()) return;
    lua_State* L = state_->MainState();
    std::string error;
    bool ran = false;
    {
        ScriptGate run(L, ScriptEntry::kUiTable);
        ran = run.Call([&](lua_State* L) {
                lua_newtable(L);
                // luaL_ref pops what it stores, so a copy is pushed and the table itself stays on
                // the stack for the chunk. The reference exists before the chunk runs, so an error
                // in the file leaves IsBuilt true with a half-filled table.
                lua_pushvalue(L, -1);
                reference_ = luaL_ref(L, LUA_REGISTRYINDEX);
                RunTextChunkInTable(L, text, kChunkName);
            },
            &error);
    }
    if (ran) return;
    if (!FailuresUnsaid())
        vorlin::DebugLog(vorlin::kLogAlways) << "\"" << kFile << "\" failed: " << error << "; the table \""
                                             << kChunkName << "\" stays empty\n";
    // Fields assigned before the error would otherwise remain visible to Lookup.
    Empty();
}

void GFX_ImagePosition::Table::Empty() {
    lua_State* L = state_->MainState();
    ScriptGate(L, ScriptEntry::kEngineRead).Call([this](lua_State* L) {
        lua_newtable(L);
        // No reference means the build failed before luaL_ref finished, so a new slot is taken.
        // Otherwise the new table replaces the partial one in the same slot and reference_ keeps
        // its number.
        if (reference_ == LUA_NOREF || reference_ == LUA_REFNIL)
            reference_ = luaL_ref(L, LUA_REGISTRYINDEX);
        else
            lua_rawseti(L, LUA_REGISTRYINDEX, reference_);
    });
}

// Raw reads, so that nothing the file set up can raise an error here.
bool GFX_ImagePosition::Table::Lookup(std::string_view key, std::string_view subKey, float& value) const {
    value = 0.0f;
    if (!state_ || !IsBuilt()) return false;
    lua_State* L = state_->MainState();
    // Between one and three values are pushed below, depending on how far the lookup gets;
    // restoring the top removes them on each path.
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference_);
    bool found = false;
    if (lua_istable(L, -1)) {
        PushText(L, key);
        lua_rawget(L, -2);
        // The result depends on the key alone: with a table at key but no subKey in it, the answer
        // is true with value 0.
        found = lua_istable(L, -1);
        if (found) {
            PushText(L, subKey);
            lua_rawget(L, -2);
            // lua_isnumber also accepts numeric strings, so a field holding "12.5" gives 12.5.
            if (lua_isnumber(L, -1)) value = static_cast<float>(lua_tonumber(L, -1));
        }
    }
    lua_settop(L, top);
    return found;
}

bool GFX_ImagePosition::Load() {
    Table& table = ProcessTable();
    // The state is adopted before the file is read, so this also holds while the load is still
    // running.
    if (table.HasState()) return true;
    if (!table.Adopt(MainLuaState)) return false;
    const bool started = LuaCodeContainer::Start(
        {kFile}, kAfterDraw, [](const std::vector<std::string_view>& contents) { ProcessTable().Build(contents[0]); });
    // Without this, HasState would stay true and later calls would report a load that never
    // started.
    if (!started) table.Abandon();
    return started;
}

bool GFX_ImagePosition::IsBuilt() { return ProcessTable().IsBuilt(); }

bool GFX_ImagePosition::Lookup(std::string_view key, std::string_view subKey, float& value) {
    return ProcessTable().Lookup(key, subKey, value);
}

}  // namespace application
