// The script library "Wwise": switches and events on the script host's sound object, states and
// real-time parameters through the sound integration. Every change of a parameter is immediate,
// on a linear curve, and applies to every game object.
#include "sound/wwise_library.h"

#include <lua.h>

#include "script/script_host.h"
#include "script/script_tables.h"
#include "sound/wwise_integrator.h"

namespace application {
namespace {

// The transition of every parameter change.
constexpr int32_t kImmediate = 0;

// A name argument: a string, or a number as its text; null (no name) for any other value.
const char* Name(lua_State* L, int index) { return lua_tostring(L, index); }

// Switch(group, state): the switch group of the script sound object takes the state.
int Switch(LuaStack* stack) {
    lua_State* L = stack->State();
    snd::set_switch(Name(L, 1), Name(L, 2), ScriptSoundObjectId);
    return 0;
}

// SetState(group, state): the global state group takes the state.
int SetState(LuaStack* stack) {
    lua_State* L = stack->State();
    WwiseIntegrator::Instance().SetState(Name(L, 1), Name(L, 2));
    return 0;
}

// PostEvent(name): posts the event on the script sound object.
int PostEvent(LuaStack* stack) {
    PostScriptSoundEvent(Name(stack->State(), 1));
    return 0;
}

// SetRTPC(name, value): the parameter takes the value (a number or numeric string; 0 for anything
// else).
int SetRTPC(LuaStack* stack) {
    lua_State* L = stack->State();
    WwiseIntegrator::Instance().SetParameterByName(Name(L, 1), static_cast<float>(lua_tonumber(L, 2)),
                                                   WwiseIntegrator::kAllGameObjects, kImmediate);
    return 0;
}

// ResetRTPC(name): the named parameter goes back to its default; nothing without a name.
int ResetRTPC(LuaStack* stack) {
    WwiseIntegrator& sound = WwiseIntegrator::Instance();
    if (const char* name = Name(stack->State(), 1))
        sound.ResetParameterByName(name, WwiseIntegrator::kAllGameObjects, kImmediate);
    return 0;
}

}  // namespace

const LuaLibEntry kWwiseLibraryEntries[] = {
    {"Switch", Switch},   {"SetState", SetState},   {"PostEvent", PostEvent},
    {"SetRTPC", SetRTPC}, {"ResetRTPC", ResetRTPC}, {nullptr, nullptr},
};

}  // namespace application
