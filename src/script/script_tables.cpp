// Reading and writing values the scripts own (KZR, GameConfig, GameParams) and playing script
// sounds.
#include "script/script_tables.h"

#include <lua.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/debug_log.h"
#include "script/protected_call.h"
#include "script/script_host.h"
#include "script/script_number.h"
#include "script/script_gate.h"
#include "snd/snd.h"

namespace application::ScriptTables {
namespace {

// Runs the access on the main Lua state, protected. Without a main state nothing is read.
template <class Access>
void OnScriptTables(const char* accessor, Access&& access) {
    // Returning here leaves the caller's result variable at its initial value, which is how each
    // accessor gets its empty answer.
    if (!MainLuaState) return;
    // The gate is a temporary that ends with the condition, so the entry is closed before the line
    // below is logged. Call answers false for any raised error, a spent limit included.
    if (!ScriptGate(MainLuaState->MainState(), ScriptEntry::kEngineRead).Call(access)) {
        vorlin::DebugLog(vorlin::kLogScriptError)
            << "ScriptTables::" << accessor << ": a script table is missing; the empty answer is used\n";
    }
}

// Pushes the global table, then its field (ordinary gets).
void PushGlobalField(lua_State* L, const char* table, const char* field) {
    // Leaves two values, the table at -2 and the field at -1, and callers index relative to that.
    // A missing table makes the second get raise a Lua error, so this must run inside a protected
    // call, which also drops both values afterwards.
    lua_getfield(L, LUA_GLOBALSINDEX, table);
    lua_getfield(L, -1, field);
}

// The text of the value on top: a string, or a number in its string form; empty otherwise.
std::string TextOnTop(lua_State* L) {
    // lua_isstring also accepts numbers, and lua_tolstring then converts the stack's copy in
    // place, leaving the script's field a number. The text is copied out with its length, so
    // embedded zeros survive and nothing points into Lua's memory once the value is popped.
    if (!lua_isstring(L, -1)) return {};
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    return {text, length};
}

std::string GlobalFieldText(const char* accessor, const char* table, const char* field) {
    std::string text;
    OnScriptTables(accessor, [&](lua_State* L) {
        PushGlobalField(L, table, field);
        // Assigned last, so an error raised by either get leaves the text empty.
        text = TextOnTop(L);
    });
    return text;
}

bool GlobalFieldTruth(const char* accessor, const char* table, const char* field) {
    bool truth = false;
    OnScriptTables(accessor, [&](lua_State* L) {
        PushGlobalField(L, table, field);
        // Lua's truth applies: nil and false give false, while 0 and an empty string give true.
        truth = lua_toboolean(L, -1) != 0;
    });
    return truth;
}

// The global's field (a number or a numeric string) as an integer; 0 otherwise.
int GlobalFieldInteger(const char* accessor, const char* table, const char* field) {
    int value = 0;
    OnScriptTables(accessor, [&](lua_State* L) {
        PushGlobalField(L, table, field);
        // A field of 2.9 or "2.9" gives 2, and -2.9 gives -2.
        if (lua_isnumber(L, -1)) value = ToIntegerPart(lua_tonumber(L, -1));
    });
    return value;
}

void ToggleGameConfigFlag(const char* accessor, const char* flag) {
    OnScriptTables(accessor, [&](lua_State* L) {
        PushGlobalField(L, "GameConfig", flag);
        // The stack is now GameConfig, the old value, the new boolean, which is why the set below
        // addresses the table at -3. A flag that was nil becomes true.
        lua_pushboolean(L, !lua_toboolean(L, -1));
        lua_setfield(L, -3, flag);
    });
}

// Entry i of the GameConfig table as an integer; 0 when it is nil or not a number.
int GameConfigEntry(const char* accessor, const char* table, int i) {
    int value = 0;
    OnScriptTables(accessor, [&](lua_State* L) {
        PushGlobalField(L, "GameConfig", table);
        lua_pushnumber(L, static_cast<lua_Number>(i));
        // Replaces the key with the entry, leaving the table below it. If the field is not a table
        // and cannot be indexed, this raises and the answer stays 0.
        lua_gettable(L, -2);
        if (lua_isnumber(L, -1)) value = ToIntegerPart(lua_tonumber(L, -1));
    });
    return value;
}

// Sets KZR.AIGameMissionResult[key] from its old value, when that is a Lua number (type number
// only), or from nothing.
template <class Next>
void UpdateMissionResult(const char* accessor, const char* key, Next&& next) {
    OnScriptTables(accessor, [&](lua_State* L) {
        PushGlobalField(L, "KZR", "AIGameMissionResult");
        lua_getfield(L, -1, key);
        // The type is tested rather than lua_isnumber, so a numeric string such as "5" does not
        // count as an old value and is overwritten as if nothing were there.
        bool counted = lua_type(L, -1) == LUA_TNUMBER;
        lua_Number old = counted ? std::trunc(lua_tonumber(L, -1)) : 0;
        // Dropping the old value brings the result table back to the top, so that it lies at -2
        // once the new number is pushed.
        lua_pop(L, 1);
        lua_pushnumber(L, next(counted, old));
        lua_setfield(L, -2, key);
    });
}

}  // namespace

std::string GetVersion() { return GlobalFieldText("GetVersion", "KZR_VERSION", "version"); }

void IncrementAIGameMissionResult(const char* name) {
    if (!name) return;
    // A stored 2.7 is truncated to 2 and becomes 3; a missing entry becomes 1.
    UpdateMissionResult("IncrementAIGameMissionResult", name,
                        [](bool counted, lua_Number old) { return counted ? old + 1 : 1; });
}

void UpdateAIGameMissionCombo(int n) {
    lua_Number combo = static_cast<lua_Number>(n);
    // With n = 5, a stored 7.9 becomes 7, a stored 3 becomes 5 and a missing combo becomes 5.
    UpdateMissionResult("UpdateAIGameMissionCombo", "combo",
                        [combo](bool counted, lua_Number old) { return counted ? std::max(combo, old) : combo; });
}

std::string GetAIGameMissionUIText() { return GlobalFieldText("GetAIGameMissionUIText", "KZR", "AIGameMissionUIText"); }

int GetContinueService() { return GlobalFieldInteger("GetContinueService", "KZR", "ContinueService"); }

bool IsSystemMenu() { return GlobalFieldTruth("IsSystemMenu", "KZR", "IsSystemMenu"); }

bool IsRandomSelectedCharacter() {
    return GlobalFieldTruth("IsRandomSelectedCharacter", "KZR", "IsRandomSelectedCharacter");
}

void ToggleSkipDemo() { ToggleGameConfigFlag("ToggleSkipDemo", "is_skip_demo"); }
void ToggleSkipAIBattle() { ToggleGameConfigFlag("ToggleSkipAIBattle", "is_skip_AI_battle"); }
void ToggleSkipIntrudeBattle() { ToggleGameConfigFlag("ToggleSkipIntrudeBattle", "is_skip_intrude_battle"); }

int GetCharacterSelectTable(int i) { return GameConfigEntry("GetCharacterSelectTable", "CharacterSelectTable", i); }

int GetCharacterSelectMapTableReverseSide(int i) {
    return GameConfigEntry("GetCharacterSelectMapTableReverseSide", "CharacterSelectMapTableReverseSide", i);
}

int GetCongratulationsRank(int64_t decidingScore) {
    int thresholds[2] = {0, 0};
    OnScriptTables("GetCongratulationsRank", [&](lua_State* L) {
        PushGlobalField(L, "GameParams", "Player");
        const char* names[2] = {"congratulations_rank2", "congratulations_rank3"};
        for (int k = 0; k < 2; ++k) {
            // Each value read stays on the stack, so Player sinks by one per pass: it is at -1
            // when k is 0 and at -2 when k is 1. Popping inside the loop would break this index.
            lua_getfield(L, -1 - k, names[k]);
            if (lua_isnumber(L, -1)) thresholds[k] = ToIntegerPart(lua_tonumber(L, -1));
        }
    });
    // With thresholds 100 and 200, a score of 99 gives 0, 100 gives 1 and 200 gives 2. If the
    // tables cannot be read both thresholds stay 0, so a negative score gives 0 and any other
    // gives 2.
    return decidingScore < thresholds[0] ? 0 : decidingScore < thresholds[1] ? 1 : 2;
}

bool IsLocationTest() { return GlobalFieldTruth("IsLocationTest", "GameConfig", "is_location_test"); }

void CallUpdateMenuIcons() {
    if (!MainLuaState) return;
    lua_State* L = MainLuaState->MainState();
    const int top = lua_gettop(L);
    lua_getglobal(L, "UpdateMenuIcons");
    // The gate is opened only when the global is a function; otherwise nothing runs and nothing is
    // logged. With handler 0 a failure leaves the plain error value on top, without a call-stack
    // dump.
    if (lua_isfunction(L, -1) && ScriptGate(L, ScriptEntry::kEngineCallback).PCall(L, 0, 0, 0) != 0) {
        // Null when the script raised something other than a string or number, such as a table.
        const char* message = lua_tostring(L, -1);
        vorlin::DebugLog(vorlin::kLogAlways) << "UpdateMenuIcons: " << (message ? message : "(error object)") << "\n";
    }
    // Removes whatever is left in each case: the error value, or a global that was not a function.
    lua_settop(L, top);
}

}  // namespace application::ScriptTables

namespace application {

uint32_t PostScriptSoundEvent(const char* event) { return snd::post_event(event, ScriptSoundObjectId); }

void ChangeBGM(const char* music) {
    // The switch is set before "bgm_start" is posted, so the new choice is in place by then, and
    // the stop is posted ahead of the start so that it does not follow the new music. All three
    // use the same sound object.
    snd::set_switch("music", music, ScriptSoundObjectId);
    PostScriptSoundEvent("bgm_stop");
    PostScriptSoundEvent("bgm_start");
}

}  // namespace application
