// KZR presentation entries: fades, slow motion, UI events, camera, fighter events, colour
// customisation and system text.
#include <algorithm>
#include <string>
#include <vector>

#include "battle/view/battle_camera.h"
#include "fighter/objects/player_clut.h"
#include "fighter/objects/slow_motion.h"
#include "fighter/player_port.h"
#include "game/kzr_local.h"
#include "scene/fade_controller.h"
#include "script/named_event.h"
#include "ui/gfx_dispatcher.h"
#include "ui/gfx_text_drawer.h"

namespace application::kzr_detail {
namespace {

// Set by the fades to covered, cleared by FadeIn.
bool fadedOut = false;

float Clamped(lua_Number component) { return std::clamp(static_cast<float>(component), 0.0f, 1.0f); }

// (frames = 0, r, g, b): a fade to the value with the pane colour; the faded-out flag is set.
int StartCoverFade(LuaStack* stack, const FadeController::Value& target, lua_Number defaultComponent) {
    lua_State* L = stack->State();
    int frames = OptInteger(L, 1, 0);
    FadeController::Value colour = {Clamped(LenientNumber(L, 2, defaultComponent)),
                                    Clamped(LenientNumber(L, 3, defaultComponent)),
                                    Clamped(LenientNumber(L, 4, defaultComponent))};
    FadeController::Instance().Start(target, colour, frames);
    fadedOut = true;
    return 0;
}

// The actions a script may post to a fighter, and the fixed events they stand for.
constexpr const char* kFighterActions[] = {"", "JUMP", "START_HD_MODE", "FORWARD", nullptr};
constexpr EngineEvent kFighterActionEvents[] = {EngineEvent::kVerticalJump, EngineEvent::kModeActivate,
                                                EngineEvent::kWalkForward};

}  // namespace

int FadeOut(LuaStack* stack) { return StartCoverFade(stack, {0, 1, 0}, 0); }

int FadeWhite(LuaStack* stack) { return StartCoverFade(stack, {1, 1, 0}, 1); }

int FadeIn(LuaStack* stack) {
    int frames = OptInteger(stack->State(), 1, 0);
    FadeController& fade = FadeController::Instance();
    FadeController::Value target = fade.CurrentValue();
    target[1] = 0;
    fade.Start(target, fade.Colour(), frames);
    fadedOut = false;
    return 0;
}

// FadeIsEnd([toClear]): with an argument, whether the fade ended clear (true) or covered (false);
// without one, whether no fade runs.
int FadeIsEnd(LuaStack* stack) {
    lua_State* L = stack->State();
    const FadeController& fade = FadeController::Instance();
    return ReturnBoolean(L, HasArgument(L, 1) ? fade.IsFinished(Truth(L, 1)) : !fade.IsRunning());
}

int IsFadeOut(LuaStack* stack) { return ReturnBoolean(stack->State(), fadedOut); }

// SlowMotion(frames = 1): starts half speed for the frames unless a longer slow motion runs; 0
// ends it.
int SlowMotion(LuaStack* stack) {
    lua_State* L = stack->State();
    int frames = ToIntegerPart(std::max<lua_Number>(luaL_optnumber(L, 1, 1), 0));
    application::SlowMotion& slow = application::SlowMotion::Instance();
    if (frames == 0 || frames > slow.FramesLeft()) slow.Start(frames, application::SlowMotion::kHalfSpeed);
    return 0;
}

int SlowMotionReset(LuaStack*) {
    application::SlowMotion::Instance().Reset();
    return 0;
}

// UIEvent(name, values...): every UI listener hears the event with the values (booleans, numbers
// and strings as they are, anything else as null).
int UIEvent(LuaStack* stack) {
    lua_State* L = stack->State();
    const char* name = luaL_checkstring(L, 1);
    int count = lua_gettop(L) - 1;
    std::vector<GFX_Value> values(static_cast<size_t>(std::max(count, 1)));
    for (int k = 0; k < count; ++k) {
        int index = k + 2;
        GFX_Value& value = values[static_cast<size_t>(k)];
        switch (lua_type(L, index)) {
            case LUA_TBOOLEAN:
                value = lua_toboolean(L, index) != 0;
                break;
            case LUA_TNUMBER:
                value = static_cast<double>(lua_tonumber(L, index));
                break;
            case LUA_TSTRING: {
                size_t length = 0;
                const char* text = lua_tolstring(L, index, &length);
                value = std::string(text, length);
                break;
            }
            default:
                break;
        }
    }
    BroadcastUIEvent(name, values.data(), count);
    return 0;
}

// PostFighterEvent(side = 0, action = ""): posts the action's event to the side's fighter. A
// side other than 0 or 1 is an argument error; without a fighter, or before the event names are
// bound, nothing is posted. A guarding fighter ignores crouch in/out and a fighter in drive mode
// ignores dizziness.
int PostFighterEvent(LuaStack* stack) {
    lua_State* L = stack->State();
    int side = OptInteger(L, 1, 0);
    luaL_argcheck(L, side == 0 || side == 1, 1, "side must be 0 or 1");
    int action = luaL_checkoption(L, 2, "", kFighterActions);
    if (action == 0) return 0;
    int32_t id = EngineEventId(kFighterActionEvents[action - 1]);
    PlayerController& controller = PlayerPort::Instance().Controller(side);
    AnimDelegateBase* fighter = controller.Delegate();
    if (id < 0 || !fighter) return 0;
    if (fighter->ActionCategory() == AnimDelegateBase::kActionCategoryGuard &&
        id == EngineEventId(EngineEvent::kCrouchInOut))
        return 0;
    if (id == EngineEventId(EngineEvent::kDizzy) && controller.hdGauge.active) return 0;
    fighter->PostEvent(id);
    return 0;
}

int CameraZeroReset(LuaStack*) {
    BattleCamera::Instance().Reset(0, 0, 0);
    return 0;
}

int CameraReset(LuaStack* stack) {
    BattleCamera::Instance().Reset(static_cast<float>(OptInteger(stack->State(), 1, 0)), 0, 0);
    return 0;
}

int ClearCustomizeMaskPalette(LuaStack*) {
    PlayerClut::Instance().ClearCustomizeMaskPalette();
    return 0;
}

// (fighter 0..37, part 0..23, palette entry 0..255): anything else is a script error.
int SetCustomizeMaskPalette(LuaStack* stack) {
    lua_State* L = stack->State();
    if (!PlayerClut::Instance().SetCustomizeMaskPalette(OptInteger(L, 1, 0), OptInteger(L, 2, 0), OptInteger(L, 3, 0)))
        return luaL_error(L, "SetCustomizeMaskPalette: fighter, part or palette entry out of range");
    return 0;
}

// SystemMenuDisplay(text, x, y, size, red, align): one text for this frame, opaque red or white;
// align 1 centres, 2 right-aligns, anything else left-aligns.
int SystemMenuDisplay(LuaStack* stack) {
    lua_State* L = stack->State();
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    auto x = static_cast<float>(LenientNumber(L, 2));
    auto y = static_cast<float>(LenientNumber(L, 3));
    auto size = static_cast<float>(LenientNumber(L, 4));
    uint32_t colour = Truth(L, 5) ? 0xFFFF0000u : 0xFFFFFFFFu;
    lua_Number align = LenientNumber(L, 6);
    GFX_TextDrawer::Alignment alignment = align == 1   ? GFX_TextDrawer::kAlignCenter
                                          : align == 2 ? GFX_TextDrawer::kAlignRight
                                                       : GFX_TextDrawer::kAlignLeft;
    GFX_TextDrawer::Entity::Instance().DrawColoredText({text, length}, x, y, size, colour, alignment);
    return 0;
}

}  // namespace application::kzr_detail
