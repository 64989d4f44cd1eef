// The "GFX" functions of image resources and script tables. A name is a Lua string or a number
// (converted); a name argument that is absent or nil means every resource or table.
#include <lua.h>

#include <string>

#include "ui/gfx_image_management.h"
#include "ui/gfx_library_local.h"
#include "ui/gfx_lua_management.h"

namespace application::gfx_library {
namespace {

// What the first argument names.
enum class Naming { kEverything, kName, kNeither };

Naming NamingOf(const LuaStack& stack, int index) {
    if (lua_isnoneornil(stack.State(), index)) return Naming::kEverything;
    return LuaIsString(stack, index) ? Naming::kName : Naming::kNeither;
}

std::string NameAt(const LuaStack& stack, int index) { return lua_tostring(stack.State(), index); }

int PushBoolean(LuaStack* stack, bool value) {
    lua_pushboolean(stack->State(), value);
    return 1;
}

}  // namespace

// ImageResourceLoad(name): the image-resource movie of that name loads unless it is known.
int ImageResourceLoad(LuaStack* stack) {
    if (!LuaIsString(*stack, 1)) stack->RaiseError("GFX.ImageResourceLoad need string parameter.");
    GFX_ImageManagement::Load(NameAt(*stack, 1));
    return 0;
}

// ImageResourceUnLoad([name]): forgets that resource, or every one but the kept one.
int ImageResourceUnLoad(LuaStack* stack) {
    switch (NamingOf(*stack, 1)) {
        case Naming::kEverything:
            GFX_ImageManagement::UnloadAll();
            break;
        case Naming::kName:
            GFX_ImageManagement::Unload(NameAt(*stack, 1));
            break;
        case Naming::kNeither:
            break;
    }
    return 0;
}

// ImageResourceIsReady([name]) -> that resource, or every known one, has loaded.
int ImageResourceIsReady(LuaStack* stack) {
    switch (NamingOf(*stack, 1)) {
        case Naming::kEverything:
            return PushBoolean(stack, GFX_ImageManagement::IsAllLoaded());
        case Naming::kName:
            return PushBoolean(stack, GFX_ImageManagement::IsLoaded(NameAt(*stack, 1)));
        case Naming::kNeither:
            break;
    }
    return PushBoolean(stack, false);
}

// AttachLuaTable(table name, file name): the file below "ui/lua_files/" runs into GFX[table name];
// nothing unless both are names.
int AttachLuaTable(LuaStack* stack) {
    if (LuaIsString(*stack, 1) && LuaIsString(*stack, 2))
        GFX_LuaManagement::Instance().Attach(NameAt(*stack, 1), NameAt(*stack, 2));
    return 0;
}

// RemoveLuaTable([table name]): forgets that table, or every one.
int RemoveLuaTable(LuaStack* stack) {
    GFX_LuaManagement& tables = GFX_LuaManagement::Instance();
    switch (NamingOf(*stack, 1)) {
        case Naming::kEverything:
            tables.RemoveAll();
            break;
        case Naming::kName:
            tables.Remove(NameAt(*stack, 1));
            break;
        case Naming::kNeither:
            break;
    }
    return 0;
}

// IsReadyLuaTable([table name]) -> that table's file, or every known one, has run.
int IsReadyLuaTable(LuaStack* stack) {
    const GFX_LuaManagement& tables = GFX_LuaManagement::Instance();
    switch (NamingOf(*stack, 1)) {
        case Naming::kEverything:
            return PushBoolean(stack, tables.IsAllReady());
        case Naming::kName:
            return PushBoolean(stack, tables.IsReady(NameAt(*stack, 1)));
        case Naming::kNeither:
            break;
    }
    return PushBoolean(stack, false);
}

// IsExistLuaTable(table name) -> the table name is known, its file run or not.
int IsExistLuaTable(LuaStack* stack) {
    return PushBoolean(stack, LuaIsString(*stack, 1) && GFX_LuaManagement::Instance().Exists(NameAt(*stack, 1)));
}

}  // namespace application::gfx_library
