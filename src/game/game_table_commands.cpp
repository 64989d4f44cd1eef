// The "game" table's screen commands and small services: UI events sent to every listener, values
// handed back to the control table of the script that made the movie node, message translation,
// image positions, the mission text, script sounds and music, sound banks held by the screen
// script, and a few settings and platform answers.
//
// A sound-bank handle is a full userdata holding one counted bank reference. Handles are known by
// their metatable, one per Lua state, kept in the registry and holding only the handle collector;
// the bank functions leave any other value alone.
#include <lauxlib.h>

#include <algorithm>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <variant>

#include "battle/match/scene_mode.h"
#include "core/game_buttons.h"
#include "game/game_table_local.h"
#include "save/owner_setting.h"
#include "script/protected_call.h"
#include "script/script_gate.h"
#include "script/script_tables.h"
#include "sound/wwise_integrator.h"
#include "ui/gfx_dispatcher.h"
#include "ui/gfx_image_position.h"
#include "ui/gfx_node.h"
#include "ui/translator.h"

namespace application::game_table_detail {
namespace {

using script_arguments::ReturnBoolean;
using script_arguments::ReturnNumber;

constexpr const char* kBgColorEvent = "ChangeBgColor";
constexpr int kBgColorArguments = 4;
constexpr const char* kCongratulationsFadeOutEvent = "eventCongratulationsFadeOut";
constexpr const char* kUnsupportedControlType = "SetControlData() not supported type";
constexpr const char* kPlatformName = "win32";
// The registry key of the bank handles' metatable.
constexpr const char* kBankHandleType = "game.SoundBankHandle";
constexpr const char* kCollectorKey = "__gc";

// In the main mode these languages (Simplified and Traditional Chinese, Korean) read as English.
constexpr const char* kMainSceneMode = "main";
constexpr int32_t kLanguagesShownInEnglish[] = {2, 3, 8};
constexpr int32_t kEnglish = 1;

// A name or text argument; nothing when the value is neither a string nor a number.
std::optional<std::string> OptionalText(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return text ? std::optional<std::string>(std::in_place, text, length) : std::nullopt;
}

// ---- UI events ----

// NotifyEvent(name): every UI-event listener hears the event without values; nothing without a
// name.
int NotifyEvent(LuaStack* stack) {
    if (const std::optional<std::string> name = OptionalText(stack->State(), 1))
        BroadcastUIEvent(name->c_str(), nullptr, 0);
    return 0;
}

// ChangeBgColor(a, b, c, d): the event "ChangeBgColor" with the four arguments truncated to
// integers.
int ChangeBgColor(LuaStack* stack) {
    lua_State* L = stack->State();
    GFX_Value values[kBgColorArguments];
    for (int i = 0; i < kBgColorArguments; ++i) values[i] = static_cast<double>(Integer(L, i + 1));
    BroadcastUIEvent(kBgColorEvent, values, kBgColorArguments);
    return 0;
}

// CongratulationsCallFadeOut(): the victory scene's fade-out event.
int CongratulationsCallFadeOut(LuaStack*) {
    BroadcastUIEvent(kCongratulationsFadeOutEvent, nullptr, 0);
    return 0;
}

// ---- the movie's control table ----

using ControlValue = std::variant<bool, lua_Number, std::string>;

// The value at index when it is a boolean, a number or a string.
std::optional<ControlValue> ControlValueAt(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN:
            return ControlValue(lua_toboolean(L, index) != 0);
        case LUA_TNUMBER:
            return ControlValue(lua_tonumber(L, index));
        case LUA_TSTRING:
            return ControlValue(*OptionalText(L, index));
        default:
            return std::nullopt;
    }
}

// Pushes the value as the Lua value it was.
void PushControlValue(lua_State* L, const ControlValue& value) {
    struct Push {
        lua_State* L;
        void operator()(bool truth) const { lua_pushboolean(L, truth); }
        void operator()(lua_Number number) const { lua_pushnumber(L, number); }
        void operator()(const std::string& text) const { lua_pushlstring(L, text.data(), text.size()); }
    };
    std::visit(Push{L}, value);
}

// control[key] = value in the state that made the node, by ordinary assignment (metamethods
// apply), as one protected call there: a raising metamethod is logged and stores nothing, and the
// state's stack ends as it began. Nothing when the node has no control table.
void StoreControlValue(const GfxNode& node, const std::string& key, const ControlValue& value) {
    lua_State* creator = node.CreatingState();
    if (!creator) return;
    ScriptGate(creator, ScriptEntry::kEngineRead).Call([&](lua_State* L) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, node.ControlReference());
        if (!lua_istable(L, -1)) return;
        lua_pushlstring(L, key.data(), key.size());
        PushControlValue(L, value);
        lua_settable(L, -3);
    });
}

// SetControlData(key, value): the movie node's control table takes the value under the key. The
// key is read strictly; a value that is no boolean, number or string raises "SetControlData() not
// supported type".
int SetControlData(LuaStack* stack) {
    lua_State* L = stack->State();
    const GfxNode* node = GfxNode::FromLuaState(L);
    size_t length = 0;
    const char* key = luaL_checklstring(L, 1, &length);
    const std::optional<ControlValue> value = ControlValueAt(L, 2);
    if (!value) stack->RaiseError(kUnsupportedControlType);
    if (node) StoreControlValue(*node, std::string(key, length), *value);
    return 0;
}

// ---- texts and positions ----

// TranslateMessage(id) -> the message's text in the current language; the empty text when the
// translator has none (or no id is given). The translation script runs in the main state, so the
// lookup is the protected one: a broken script is logged there and never unwinds this state.
int TranslateMessage(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::optional<std::string> id = OptionalText(L, 1);
    const std::optional<std::string> text = id ? Translator::Instance().ProtectedConvertMessageID(*id) : std::nullopt;
    return ReturnText(L, text.value_or(std::string()));
}

// GetImageParameter(entry, key) -> ImagePosition[entry][key] as a number; 0 when absent and
// before the positions have loaded.
int GetImageParameter(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::string entry = OptionalText(L, 1).value_or(std::string());
    const std::string key = OptionalText(L, 2).value_or(std::string());
    float value = 0;
    GFX_ImagePosition::Lookup(entry, key, value);
    return ReturnNumber(L, value);
}

// GetMissionText() -> KZR.AIGameMissionUIText of the main state.
int GetMissionText(LuaStack* stack) { return ReturnText(stack->State(), ScriptTables::GetAIGameMissionUIText()); }

// ---- script sounds and music ----

// The name of a sound call: its last argument.
std::optional<std::string> LastArgumentName(lua_State* L) {
    return lua_gettop(L) > 0 ? OptionalText(L, -1) : std::nullopt;
}

// SoundPostEvent(..., name): posts the event on the script sound object.
int SoundPostEvent(LuaStack* stack) {
    if (const std::optional<std::string> name = LastArgumentName(stack->State())) PostScriptSoundEvent(name->c_str());
    return 0;
}

// PlayBGM(..., music): the script sound object's music switch takes the name, then the music
// stops and starts.
int PlayBGM(LuaStack* stack) {
    if (const std::optional<std::string> music = LastArgumentName(stack->State())) ChangeBGM(music->c_str());
    return 0;
}

// ---- sound-bank handles ----

// The block of a handle: its bank reference, or null once disposed.
struct BankHandle {
    WwiseBankPtr bank;
};

// The handle at index; null for any other value (foreign userdata, light userdata, tables...). A
// block of another size is no handle even when the debug library gave it the handles' metatable.
BankHandle* ToBankHandle(LuaStack* stack, int index) {
    lua_State* L = stack->State();
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(BankHandle)) return nullptr;
    return static_cast<BankHandle*>(stack->ToTypedUserdata(index, LUA_REGISTRYINDEX, kBankHandleType));
}

// Drops the handle's bank reference and empties its slot; nothing for any other value.
void ReleaseHandleAt(LuaStack* stack, int index) {
    if (BankHandle* handle = ToBankHandle(stack, index)) handle->bank.Reset();
}

// The handle collector (__gc): the collected handle lets its bank go.
int CollectBankHandle(LuaStack* stack) {
    ReleaseHandleAt(stack, 1);
    return 0;
}

// Pushes a new handle with an empty slot and the state's handle metatable.
BankHandle& PushBankHandle(LuaStack* stack) {
    lua_State* L = stack->State();
    auto* handle = new (lua_newuserdata(L, sizeof(BankHandle))) BankHandle{};
    if (luaL_newmetatable(L, kBankHandleType)) {
        PushNativeClosure(*stack, CollectBankHandle, 0);
        lua_setfield(L, -2, kCollectorKey);
    }
    lua_setmetatable(L, -2);
    return *handle;
}

// CreateSoundBank(name, previous) -> a new handle on the bank of that name (shared while it
// lives, else loading). The previous handle lets its bank go first. A nil name is the empty name;
// any other name is read strictly.
int CreateSoundBank(LuaStack* stack) {
    lua_State* L = stack->State();
    lua_settop(L, 2);
    ReleaseHandleAt(stack, 2);
    BankHandle& handle = PushBankHandle(stack);
    const char* name = lua_isnil(L, 1) ? "" : luaL_checkstring(L, 1);
    handle.bank = WwiseIntegrator::Instance().LoadBank(name);
    return 1;
}

// CompleteSoundBank(handle) -> true once the handle's bank has loaded; false for nil, any other
// value, a disposed handle, while loading and after a failed load.
int CompleteSoundBank(LuaStack* stack) {
    lua_settop(stack->State(), 1);
    const BankHandle* handle = ToBankHandle(stack, 1);
    return ReturnBoolean(stack->State(), handle && handle->bank && handle->bank->GetState() == WwiseBank::kLoaded);
}

// DisposeSoundBank(handle): the handle lets its bank go; its later collection finds nothing.
int DisposeSoundBank(LuaStack* stack) {
    lua_settop(stack->State(), 1);
    ReleaseHandleAt(stack, 1);
    return 0;
}

// ---- settings and platform ----

// OwnerSettingLanguage() -> the "language" setting, read as English in the main mode for the
// languages it shows in English.
int OwnerSettingLanguage(LuaStack* stack) {
    const int32_t language = OwnerSetting::Instance().GetLanguage();
    const bool shownInEnglish =
        IsSceneModeByName(kMainSceneMode) &&
        std::ranges::find(kLanguagesShownInEnglish, language) != std::end(kLanguagesShownInEnglish);
    return ReturnNumber(stack->State(), shownInEnglish ? kEnglish : language);
}

// OwnerIconId() -> the "OnlineIcon" setting.
int OwnerIconId(LuaStack* stack) { return ReturnNumber(stack->State(), OwnerSetting::Instance().GetOnlineIcon()); }

// OwnerMessageId() -> the "OnlineMessage" setting.
int OwnerMessageId(LuaStack* stack) {
    return ReturnNumber(stack->State(), OwnerSetting::Instance().GetOnlineMessage());
}

// IsOKButtonFlip() -> true while the OK button is not flipped: the opposite of KZR's answer.
int IsOKButtonFlip(LuaStack* stack) { return ReturnBoolean(stack->State(), !application::IsOKButtonFlip()); }

// GetPlatformName() -> "win32".
int GetPlatformName(LuaStack* stack) {
    lua_pushstring(stack->State(), kPlatformName);
    return 1;
}

}  // namespace

const std::array<LuaLibEntry, kCommandFunctionCount> kCommandFunctions = {{
    {"GetImageParameter", GetImageParameter},
    {"TranslateMessage", TranslateMessage},
    {"NotifyEvent", NotifyEvent},
    {"ChangeBgColor", ChangeBgColor},
    {"GetMissionText", GetMissionText},
    {"SoundPostEvent", SoundPostEvent},
    {"PlayBGM", PlayBGM},
    {"OwnerSettingLanguage", OwnerSettingLanguage},
    {"CongratulationsCallFadeOut", CongratulationsCallFadeOut},
    {"CreateSoundBank", CreateSoundBank},
    {"CompleteSoundBank", CompleteSoundBank},
    {"SetControlData", SetControlData},
    {"DisposeSoundBank", DisposeSoundBank},
    {"OwnerIconId", OwnerIconId},
    {"OwnerMessageId", OwnerMessageId},
    {"IsOKButtonFlip", IsOKButtonFlip},
    {"GetPlatformName", GetPlatformName},
}};

}  // namespace application::game_table_detail
