// The "SceneConfig" Lua library's values that other native code reads: the userdata types and
// their registry, shared by the library and the generic scene nodes.
#pragma once

#include <lua.h>

#include <cstdint>

#include "scene/shader_param.h"

namespace application {
class SceneManager;
}

namespace application::sceneconfig_detail {

// The Lua registry key of the library's private table (userdata metatables, the latest render
// target declarations, the manager).
inline constexpr const char* kRegistryKey = "SceneManager-19F05FCB-375A-4c3e-97F2-D9FCD7D8D4AD";

struct Color {
    float r, g, b, a;
};

// The userdata at index when it is of the library type, else raises the argument error
// "<type> expected, got <Lua type>" for that argument.
void* CheckUserdata(lua_State* L, int index, const char* typeName);
// The same without raising: null when the value is not of that type.
void* ToUserdata(lua_State* L, int index, const char* typeName);

// The scene manager whose library lives in this Lua state, or null.
SceneManager* ManagerOf(lua_State* L);

}  // namespace application::sceneconfig_detail
