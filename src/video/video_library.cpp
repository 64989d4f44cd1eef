// The script library "Video": names the video played next and drives the current player through
// the video front, each call holding the player for its duration.
#include "video/video_library.h"

#include <lua.h>

#include "video/video_player.h"

namespace application {
namespace {

VideoPlayerFactory& Front() { return VideoPlayerFactory::Instance(); }

int ReturnBoolean(LuaStack* stack, bool value) {
    lua_pushboolean(stack->State(), value);
    return 1;
}

// SetName(name): the video played next; the empty name when the argument is not a string.
int SetName(LuaStack* stack) {
    lua_State* L = stack->State();
    size_t length = 0;
    const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &length) : nullptr;
    Front().SetName(name ? std::string(name, length) : std::string());
    return 0;
}

// Play(): the current player plays, when it is ready.
int Play(LuaStack*) {
    Front().Play();
    return 0;
}

// Pause(): the current player pauses, when it is ready.
int Pause(LuaStack*) {
    Front().Pause();
    return 0;
}

// IsEnd() -> true without a current player, else whether it has ended.
int IsEnd(LuaStack* stack) { return ReturnBoolean(stack, Front().IsEnd()); }

// IsReady() -> whether the current player is good and ready.
int IsReady(LuaStack* stack) { return ReturnBoolean(stack, Front().IsReady()); }

// IsGood() -> whether the current player is good.
int IsGood(LuaStack* stack) { return ReturnBoolean(stack, Front().IsGood()); }

// Mute(): silences the current player, also while it plays.
int Mute(LuaStack*) {
    Front().SetVolume(0.0f);
    return 0;
}

}  // namespace

const LuaLibEntry kVideoLibraryEntries[] = {
    {"SetName", SetName}, {"Play", Play},     {"Pause", Pause}, {"IsEnd", IsEnd},
    {"IsReady", IsReady}, {"IsGood", IsGood}, {"Mute", Mute},   {nullptr, nullptr},
};

}  // namespace application
