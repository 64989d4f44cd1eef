// The functions of the script library "GFX", one per entry of its table. The font and text-drawer
// functions are bound in gfx_library.cpp, beside the table; the image-resource and script-table
// functions in gfx_library_resources.cpp, beside the services they call.
#pragma once

#include "script/lua_state.h"

namespace application::gfx_library {

// Fonts, the font map and the text drawer's font.
int ClearFontMap(LuaStack* stack);
int MapFont(LuaStack* stack);
int FontLoad(LuaStack* stack);
int FontIsReady(LuaStack* stack);
int FontIsLoaded(LuaStack* stack);
int FontDispose(LuaStack* stack);
int FontDisposeAll(LuaStack* stack);
int SetTextDrawFont(LuaStack* stack);

// Image resources.
int ImageResourceLoad(LuaStack* stack);
int ImageResourceUnLoad(LuaStack* stack);
int ImageResourceIsReady(LuaStack* stack);

// Movies that played to their end.
int IsAnyMovieTerminated(LuaStack* stack);

// Script tables under "GFX".
int AttachLuaTable(LuaStack* stack);
int RemoveLuaTable(LuaStack* stack);
int IsReadyLuaTable(LuaStack* stack);
int IsExistLuaTable(LuaStack* stack);

}  // namespace application::gfx_library
