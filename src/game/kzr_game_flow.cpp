// KZR game-flow entries: the pause state, the scene mode, loading, exit, display mode, version,
// clock and the fixed answers about the machine.
#include <ctime>

#include "battle/match/scene_mode.h"
#include "battle/status/coin_indicator.h"
#include "core/controller_settings.h"
#include "core/game_buttons.h"
#include "core/game_pause.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "engine/device.h"
#include "fighter/ai/ai_factory.h"
#include "fighter/objects/slow_motion.h"
#include "game/kzr_local.h"
#include "game/script_loads.h"
#include "save/game_progress.h"
#include "script/script_host.h"
#include "sound/wwise_integrator.h"
#include "ui/gfx_dispatcher.h"

namespace application::kzr_detail {

int GamePauseCancel(LuaStack*) {
    GamePause::Instance().Cancel();
    application::SlowMotion::Instance().Reset();
    return 0;
}

int GamePauseIsReplyFrame(LuaStack* stack) { return ReturnBoolean(stack->State(), GamePause::Instance().IsFrozen()); }

// SceneAdvanceLock(flag): stores the lock (a hold runs only while unlocked) and tells the movies
// with "NodeEventScenePause".
int SceneAdvanceLock(LuaStack* stack) {
    bool locked = Truth(stack->State(), 1);
    GamePause::Instance().SetSceneAdvanceLock(locked);
    GFX_Value value = locked;
    BroadcastUIEvent("NodeEventScenePause", &value, 1);
    return 0;
}

int IsOpenPauseMenu(LuaStack* stack) {
    lua_State* L = stack->State();
    CoinIndicator& line = CoinIndicator::Instance();
    if (HasArgument(L, 1)) line.SetPauseMenuOpen(Truth(L, 1));
    return ReturnBoolean(L, line.IsPauseMenuOpen());
}

int SetSceneMode(LuaStack* stack) {
    SetSceneModeByName(luaL_checkstring(stack->State(), 1));
    return 0;
}

int IsSceneMode(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnBoolean(L, IsSceneModeByName(luaL_checkstring(L, 1)));
}

int IsTrainingSelectAction(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnBoolean(L, AIFactory::Instance().IsTrainingAction(luaL_checkstring(L, 1)));
}

// Cancels the loads of the installed set (every queued file load and loading task in the game).
int LoadCancel(LuaStack*) {
    ScriptLoads::Instance().CancelPending();
    return 0;
}

// True while IO jobs are outstanding or sound banks are loading.
int LoadIsPending(LuaStack* stack) {
    bool pending = IOJobQueue::Instance().GetOutstandingCount() > 0 ||
                   WwiseBank::PendingLoads().load(std::memory_order_acquire) > 0;
    return ReturnBoolean(stack->State(), pending);
}

int ExitGame(LuaStack*) {
    Renderer::Instance().RequestStop();
    return 0;
}

// FlipDisplayMode(mode): asks the platform device for full screen when the mode is not 0, for a
// window otherwise; the main thread applies the switch.
int FlipDisplayMode(LuaStack* stack) {
    const bool fullScreen = ToIntegerPart(LenientNumber(stack->State(), 1)) != 0;
    vorlin::VrDevice* device = vorlin::VrDevice::ProcessDevice();
    if (device && device->Platform()) device->Platform()->RequestDisplayMode(fullScreen);
    return 0;
}

// The text of KZR_VERSION.version; empty when there is none.
int GetVersion(LuaStack* stack) {
    lua_State* L = stack->State();
    lua_getglobal(L, "KZR_VERSION");
    if (lua_istable(L, -1)) {
        lua_pushliteral(L, "version");
        lua_rawget(L, -2);
    } else {
        lua_pushnil(L);
    }
    if (lua_isstring(L, -1)) {
        lua_tostring(L, -1);  // a number becomes its text
    } else {
        lua_pushliteral(L, "");
    }
    return 1;
}

int GetTimeSeconds(LuaStack* stack) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return ReturnNumber(stack->State(), utc.tm_sec % 60);
}

int IsNoRecoverError(LuaStack* stack) { return ReturnBoolean(stack->State(), InputDeviceError); }

int IsOKButtonFlip(LuaStack* stack) { return ReturnBoolean(stack->State(), application::IsOKButtonFlip()); }

// The kind of device in the first player's pad slot.
int GetDeviceType(LuaStack* stack) {
    const BindingSlot& slot = ControllerSettings::Instance().SlotAt(ControllerSettings::kPadPlayer1);
    return ReturnNumber(stack->State(), slot.kind);
}

int GameRegionIsNA(LuaStack* stack) {
    GameProgress::Instance();
    return ReturnBoolean(stack->State(), false);
}

int ReturnTrue(LuaStack* stack) { return ReturnBoolean(stack->State(), true); }

int ReturnFalse(LuaStack* stack) { return ReturnBoolean(stack->State(), false); }

int ReturnNothing(LuaStack*) { return 0; }

}  // namespace application::kzr_detail
