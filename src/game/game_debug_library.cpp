// The script library "GameDebug": cheat keys, on-screen debug text, log lines and the opponents'
// difficulty request.
#include "game/game_debug_library.h"

#include <lauxlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/debug_log.h"
#include "core/game_pause.h"
#include "core/kit_allocator.h"
#include "debug/cheat_key_state.h"
#include "fighter/ai/ai_requests.h"
#include "script/lua_library.h"
#include "script/protected_call.h"
#include "script/script_gate.h"
#include "script/script_host.h"
#include "ui/gfx_text_drawer.h"

namespace application {
namespace {

using Alignment = GFX_TextDrawer::Alignment;
using TextDrawer = GFX_TextDrawer::Entity;

// The low 8 bits of the number's integer part (two's complement for negative values).
int LowByteOf(lua_Number value) {
    double low = std::fmod(std::trunc(static_cast<double>(value)), 256.0);
    return std::isnan(low) ? 0 : static_cast<int>(low) & 0xFF;
}

// IsKeyDown(key): whether the key, a virtual-key code given by number or by the first byte of a
// text, was newly pressed in this frame (false while the developer keys are not enabled); nil for
// any other argument.
int IsKeyDown(LuaStack* stack) {
    lua_State* L = stack->State();
    int key = 0;
    switch (lua_type(L, 1)) {
        case LUA_TNUMBER:
            key = LowByteOf(lua_tonumber(L, 1));
            break;
        case LUA_TSTRING:
            key = static_cast<unsigned char>(lua_tostring(L, 1)[0]);
            break;
        default:
            lua_pushnil(L);
            return 1;
    }
    const CheatKeyState& keys = CheatKeyState::Instance();
    lua_pushboolean(L, keys.IsEnabled() && keys.GetImpl()->IsKeyTriggered(key));
    return 1;
}

// The alignment names of a text entry (ending with null) and what each selects.
struct AlignmentOptions {
    const char* const* names;
    const Alignment* alignments;
};

constexpr const char* kDisplayNames[] = {"left", "right", "center", nullptr};
constexpr Alignment kDisplayAlignments[] = {GFX_TextDrawer::kAlignLeft, GFX_TextDrawer::kAlignRight,
                                            GFX_TextDrawer::kAlignCenter};
constexpr const char* kPauseVolatileNames[] = {"left", "default", "right", "center", nullptr};
constexpr Alignment kPauseVolatileAlignments[] = {GFX_TextDrawer::kAlignLeft, GFX_TextDrawer::kAlignLeft,
                                                  GFX_TextDrawer::kAlignRight, GFX_TextDrawer::kAlignCenter};

// (text, x = 0, y = 0, size = 20, alignment = "left"): queues the text for this frame. Texts that
// are drawn also while paused are queued even when frozen.
int QueueDebugText(LuaStack* stack, AlignmentOptions options, bool drawWhileFrozen) {
    lua_State* L = stack->State();
    int option = luaL_checkoption(L, 5, "left", options.names);
    float size = stack->ToNumberOr(4, 20);
    float y = stack->ToNumberOr(3, 0);
    float x = stack->ToNumberOr(2, 0);
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    TextDrawer& drawer = TextDrawer::Instance();
    if (!drawer.HasFont() || (!drawWhileFrozen && GamePause::Instance().IsFrozen())) return 0;
    drawer.DrawText({text, length}, x, y, size, options.alignments[option], drawWhileFrozen);
    return 0;
}

int DebugDisplay(LuaStack* stack) { return QueueDebugText(stack, {kDisplayNames, kDisplayAlignments}, false); }

int DebugDisplayPauseVolatile(LuaStack* stack) {
    return QueueDebugText(stack, {kPauseVolatileNames, kPauseVolatileAlignments}, true);
}

// DisplayText(text, x, y, size): opaque white text with the kit's default text filter in the box
// from (x, y) to the screen's corner; anything that is not a number counts as 0, anything that is
// not text as empty text.
int DisplayText(LuaStack* stack) {
    lua_State* L = stack->State();
    size_t length = 0;
    const char* text = lua_isstring(L, 1) ? lua_tolstring(L, 1, &length) : "";
    float x = lua_tonumber(L, 2);
    float y = lua_tonumber(L, 3);
    float size = lua_tonumber(L, 4);
    TextDrawer& drawer = TextDrawer::Instance();
    if (!drawer.HasFont() || GamePause::Instance().IsFrozen()) return 0;
    constexpr int kBoxMode = 2;
    drawer.DrawTextInBox(x, y, size, {255, 255, 255, 255}, uikit::TextEffect{}, kBoxMode, {text, length});
    return 0;
}

// The kinds of Log and their debug-log categories.
constexpr const char* kLogKinds[] = {"trace", "error", "gmemory", "time", nullptr};
constexpr uint32_t kLogKindCategories[] = {vorlin::kLogScriptTrace, vorlin::kLogScriptError, vorlin::kLogMemory,
                                           vorlin::kLogScriptTrace};
constexpr int kLogKindTime = 3;

// ScriptFrameCounter at the previous "time" log.
uint32_t previousTimeFrame = 0;

// Log(value, kind = "trace"): a table is dumped; anything else is written as one line "lua:" +
// its text, stamped with the frame counter for the kind "time".
int Log(LuaStack* stack) {
    lua_State* L = stack->State();
    if (lua_istable(L, 1)) {
        stack->DumpTable(1, ":lua:");
        return 0;
    }
    int kind = luaL_checkoption(L, 2, "trace", kLogKinds);
    std::string line = "lua:";
    if (kind == kLogKindTime) {
        char stamp[64];
        int n = std::snprintf(stamp, sizeof stamp, "(frame[%8u],difference[%8d])", ScriptFrameCounter,
                              static_cast<int32_t>(ScriptFrameCounter - previousTimeFrame));
        line.append(stamp, static_cast<size_t>(n));
        previousTimeFrame = ScriptFrameCounter;
    }
    if (lua_isstring(L, 1)) {
        size_t length = 0;
        const char* text = lua_tolstring(L, 1, &length);
        line.append(text, length);
    }
    uint32_t category = kLogKindCategories[kind];
    // A memory line ends with the heap report; every other line is ended here.
    if (category != vorlin::kLogMemory) line += '\n';
    vorlin::LogLine(category, line);
    return 0;
}

int TestModeAIDifficulty(LuaStack*) {
    RequestTestModeAIDifficulty();
    return 0;
}

constexpr LuaLibEntry kGameDebugEntries[] = {
    {"IsKeyDown", IsKeyDown},
    {"DebugDisplay", DebugDisplay},
    {"DisplayText", DisplayText},
    {"Log", Log},
    {"TestModeAIDifficulty", TestModeAIDifficulty},
    {"DebugDisplay_PauseVolatile", DebugDisplayPauseVolatile},
    {nullptr, nullptr},
};

}  // namespace

bool RegisterGameDebugLibrary(LuaState& state) {
    bool registered =
        ScriptGate(state.MainState(), ScriptEntry::kEngineRead).Call([&](lua_State*) { state.RegisterLibrary("GameDebug", kGameDebugEntries); });
    if (!registered) {
        vorlin::DebugLog(vorlin::kLogAlways)
            << "GameDebug: not registered, a global of that name that is not a table is in the way\n";
    }
    return registered;
}

}  // namespace application
