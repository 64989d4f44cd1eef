// KZR user entries: the players' buttons outside the battle, the primary user and sign-in.
#include <string_view>

#include "battle/status/coin_indicator.h"
#include "core/game_buttons.h"
#include "fighter/player_port.h"
#include "game/kzr_local.h"
#include "online/online_services.h"

namespace application::kzr_detail {
namespace {

// The binding of a user of the credit line's list, or null outside it.
const application::UserOperation* BindingOf(int user) {
    const CoinIndicator& line = CoinIndicator::Instance();
    return user >= 0 && user < line.UserCount() ? &line.Binding(user) : nullptr;
}

// Whether the named buttons are held (held) or newly pressed in the binding.
bool TestBinding(const application::UserOperation& binding, std::string_view name, bool held) {
    return TestButtonByName(name, held ? binding.Current() : binding.NewlyPressed());
}

std::string_view NameArgument(lua_State* L, int index) {
    size_t length = 0;
    const char* name = luaL_checklstring(L, index, &length);
    return {name, length};
}

// The panel names of CheckInput and their bits in a user's panel word.
struct PanelName {
    std::string_view name;
    uint32_t bit;
};
constexpr PanelName kPanelNames[] = {
    {"right", 0x100}, {"left", 0x400}, {"up", 0x200},   {"down", 0x800}, {"shot1", 0x1},    {"shot2", 0x2},
    {"shot3", 0x4},   {"shot4", 0x8},  {"shot5", 0x10}, {"shot6", 0x20}, {"start", 0x1000}, {"service", 0x2000},
};

constexpr int kKeyboardKind = 1;
constexpr uint8_t kKeyDown = 0x80;
constexpr int kKeyCount = 256;

}  // namespace

// IsTestModeInput(name, port = 0, held): the name against the player port's binding of the port.
int IsTestModeInput(LuaStack* stack) {
    lua_State* L = stack->State();
    std::string_view name = NameArgument(L, 1);
    int port = OptInteger(L, 2, 0) & 1;
    return ReturnBoolean(L, TestBinding(PlayerPort::Instance().UserOperations(port), name, Truth(L, 3)));
}

int PrimaryUserOperation(LuaStack* stack) {
    lua_State* L = stack->State();
    std::string_view name = NameArgument(L, 1);
    return ReturnBoolean(L, TestBinding(CoinIndicator::Instance().PrimaryBinding(), name, Truth(L, 2)));
}

int AnyUserOperation(LuaStack* stack) {
    lua_State* L = stack->State();
    std::string_view name = NameArgument(L, 1);
    bool held = Truth(L, 2);
    const CoinIndicator& line = CoinIndicator::Instance();
    for (int user = 0; user < line.UserCount(); ++user) {
        if (TestBinding(line.Binding(user), name, held)) return ReturnBoolean(L, true);
    }
    return ReturnBoolean(L, false);
}

int UserOperation(LuaStack* stack) {
    lua_State* L = stack->State();
    std::string_view name = NameArgument(L, 1);
    const application::UserOperation* binding = BindingOf(OptInteger(L, 2, 0));
    return ReturnBoolean(L, binding && TestBinding(*binding, name, Truth(L, 3)));
}

int PrimaryUserOperationRepeatUD(LuaStack* stack) {
    return ReturnBoolean(stack->State(), CoinIndicator::Instance().PrimaryBinding().VerticalRepeatFired());
}

int PrimaryUserOperationRepeatLR(LuaStack* stack) {
    return ReturnBoolean(stack->State(), CoinIndicator::Instance().PrimaryBinding().HorizontalRepeatFired());
}

int UserOperationRepeatUD(LuaStack* stack) {
    lua_State* L = stack->State();
    const application::UserOperation* binding = BindingOf(OptInteger(L, 1, 0));
    return ReturnBoolean(L, binding && binding->VerticalRepeatFired());
}

int UserOperationRepeatLR(LuaStack* stack) {
    lua_State* L = stack->State();
    const application::UserOperation* binding = BindingOf(OptInteger(L, 1, 0));
    return ReturnBoolean(L, binding && binding->HorizontalRepeatFired());
}

// UserHasInput(user = 0): the user is connected and has a device index (resolved through its node
// when negative) other than -1.
int UserHasInput(LuaStack* stack) {
    lua_State* L = stack->State();
    const application::UserOperation* binding = BindingOf(OptInteger(L, 1, 0));
    const InputUser* user = binding ? binding->User() : nullptr;
    if (!user || !user->connected) return ReturnBoolean(L, false);
    int index = user->deviceIndex;
    if (index < 0 && user->node) index = user->node->ResolveDeviceIndex(user->localIndex, index);
    return ReturnBoolean(L, index != kNoDeviceIndex);
}

// GetUserOperationFromDevice(user = 1, kind = 1): the lowest key code held on the user's keyboard
// (kind 1), or the device's last pressed code for the kind; -1 when none or outside the list.
int GetUserOperationFromDevice(LuaStack* stack) {
    lua_State* L = stack->State();
    const application::UserOperation* binding = BindingOf(OptInteger(L, 1, 1));
    int kind = OptInteger(L, 2, kKeyboardKind);
    const InputUser* user = binding ? binding->User() : nullptr;
    if (!user || !user->node) return ReturnNumber(L, -1);
    if (kind != kKeyboardKind) return ReturnNumber(L, user->node->LastInputCode(user->localIndex, kind));
    const uint8_t* keys = user->node->KeyStates(user->localIndex, kind);
    for (int code = 0; keys && code < kKeyCount; ++code) {
        if (keys[code] & kKeyDown) return ReturnNumber(L, code);
    }
    return ReturnNumber(L, -1);
}

// CheckInput(name, user = 0): the panel bit of name in the panel word of user 0 or 1 (the index's
// lowest bit); false for other names and for a user the list lacks.
int CheckInput(LuaStack* stack) {
    lua_State* L = stack->State();
    std::string_view name = NameArgument(L, 1);
    const application::UserOperation* binding = BindingOf(OptInteger(L, 2, 0) & 1);
    const InputUser* user = binding ? binding->User() : nullptr;
    for (const PanelName& panel : kPanelNames) {
        if (panel.name == name) return ReturnBoolean(L, user && (user->currentBits & panel.bit));
    }
    return ReturnBoolean(L, false);
}

int GetNodeCount(LuaStack* stack) { return ReturnNumber(stack->State(), CoinIndicator::Instance().UserCount() - 1); }

int GetPrimaryUserID(LuaStack* stack) {
    return ReturnNumber(stack->State(), CoinIndicator::Instance().PrimaryUserIndex());
}

int UserIsStarted(LuaStack* stack) {
    return ReturnBoolean(stack->State(), CoinIndicator::Instance().PrimaryUserIndex() >= 0);
}

int SetPrimaryUserID(LuaStack* stack) {
    lua_State* L = stack->State();
    CoinIndicator& line = CoinIndicator::Instance();
    line.SetPrimaryUserID(OptInteger(L, 1, 0));
    return ReturnNumber(L, line.PrimaryUserIndex());
}

int PrimaryUserRelease(LuaStack*) {
    CoinIndicator::Instance().PrimaryUserRelease();
    return 0;
}

int PrimaryUserIsLogin(LuaStack* stack) {
    int primary = CoinIndicator::Instance().PrimaryUserIndex();
    return ReturnBoolean(stack->State(), PlatformNotify::Instance().IsUserLoggedIn(primary));
}

int PrimaryGuestUserIsLogin(LuaStack* stack) {
    int primary = CoinIndicator::Instance().PrimaryUserIndex();
    return ReturnBoolean(stack->State(), PlatformNotify::Instance().IsGuestUserLoggedIn(primary));
}

int PrimaryUserIsLoginStateChanged(LuaStack* stack) {
    int primary = CoinIndicator::Instance().PrimaryUserIndex();
    return ReturnBoolean(stack->State(), PlatformNotify::Instance().IsLoginStateChanged(primary));
}

int LoginUIStart(LuaStack* stack) {
    PlatformNotify::Instance().StartLoginUI(OptInteger(stack->State(), 1, -1));
    return 0;
}

int LoginUIIsBusy(LuaStack* stack) { return ReturnBoolean(stack->State(), PlatformNotify::Instance().IsLoginUIBusy()); }

int IsSystemUIShown(LuaStack* stack) {
    return ReturnBoolean(stack->State(), PlatformNotify::Instance().IsSystemUIShown());
}

}  // namespace application::kzr_detail
