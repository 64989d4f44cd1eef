// The working translator: the script's arrival and run, the id rewrites, the calls into the
// script's functions, and the native functions of the table "Translator".
#include "game/game_translator.h"

#include <lauxlib.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/debug_log.h"
#include "battle/match/battle_profile.h"
#include "core/renderer.h"
#include "save/owner_setting.h"
#include "script/chunk_limits.h"
#include "script/code_container.h"
#include "script/data_environment.h"
#include "script/in_use_guard.h"
#include "script/interrupt_check.h"
#include "script/lua_library.h"
#include "script/protected_call.h"
#include "script/script_arguments.h"
#include "script/script_gate.h"
#include "script/script_host.h"
#include "script/script_number.h"
#include "script/text_chunk.h"

namespace application {
namespace {

using namespace script_arguments;

// The rewrites of win messages.
constexpr std::string_view kWinMessageMark = "WinMsg";
constexpr const char* kWinMessageId = "WIN_MES";
constexpr const char* kVersusLimitId = "PVP_BATTLE_LIMIT_MESSAGE";

// The script's functions.
constexpr const char* kConvertFunction = "convertMessageId";
constexpr const char* kConvertFromPathFunction = "convertMessageIdFromPath";
constexpr const char* kTextFromPathFunction = "TranslatedStringFromPath";
constexpr const char* kCategoryLengthFunction = "GetCategoryLength";
constexpr const char* kItemLengthFunction = "GetItemLength";
constexpr const char* kIndexToPathFunction = "IndexToPath";
constexpr const char* kFontFlugFunction = "MessageFontFlugFromPath";

// Language codes by the owner settings' language; any other language is English.
constexpr std::pair<int32_t, const char*> kLanguageCodes[] = {
    {0, "ja"}, {2, "zhCN"}, {3, "zhTW"}, {4, "fr"}, {5, "it"}, {6, "de"}, {7, "es"}, {8, "ko"},
};
constexpr const char* kDefaultLanguageCode = "en";

// The errors of a missing table, a missing function and an answer that is no text.
struct OperationErrors {
    const char* noTable;
    const char* noFunction;
    const char* noText;
};
constexpr OperationErrors kConvertErrors = {
    "Translator::ConvertMessageID [Translator] table is not found.",
    "Translator::ConvertMessageID [convertMessageId] function is not deciared.",
    "Translator::ConvertMessageID [translator.lua] description error.",
};
constexpr OperationErrors kTextFromPathErrors = {
    "Translator::TranslatedTextFromPath [Translator] table is not found.",
    "Translator::TranslatedTextFromPath [TranslatedTextFromPath] function is not deciared.",
    "Translator::TranslatedTextFromPath [translator.lua] description error.",
};
constexpr const char* kConvertFromPathNoText =
    "Translator::ConvertMessageIDfromPath [translator.lua] description error.";

// The win count of the first playing side, side 0 before side 1, that still has members to
// fight; 0 when there is none.
int32_t VersusWins() {
    const BattleProfile& profile = BattleProfile::Instance();
    for (int side = 0; side < 2; ++side) {
        const BattleProfile::SideRecord& record = profile.Side(side);
        if (record.gameState == BattleProfile::kPlaying && profile.TeamMembersLeft(side) > 0) return record.winCount;
    }
    return 0;
}

// The text of the value on top: a string, or a number in its string form.
std::optional<std::string> TextOnTop(lua_State* L) {
    if (!lua_isstring(L, -1)) return std::nullopt;
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    return std::string(text, length);
}

// The number (or numeric string) on top as an integer, 0 for anything else.
int32_t IntegerOnTop(lua_State* L) { return lua_isnumber(L, -1) ? ToIntegerPart(lua_tonumber(L, -1)) : 0; }

// Pushes Translator[function], checked: a missing table or function raises its error with the
// stack as it was.
void PushCheckedFunction(lua_State* L, const char* function, const OperationErrors& errors) {
    const int top = lua_gettop(L);
    lua_getglobal(L, GameTranslator::kTableName);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        LuaStack(L).RaiseError(errors.noTable);
    }
    lua_getfield(L, -1, function);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        LuaStack(L).RaiseError(errors.noFunction);
    }
    lua_remove(L, -2);
}

// Pushes Translator[function] as found: a missing table surfaces as Lua's own error when it is
// indexed, a missing function when it is called.
void PushFunctionAsFound(lua_State* L, const char* function) {
    lua_getglobal(L, GameTranslator::kTableName);
    lua_getfield(L, -1, function);
    lua_remove(L, -2);
}

// An empty view may have no bytes at all; Lua copies from its pointer even then.
void PushText(lua_State* L, std::string_view text) { lua_pushlstring(L, text.empty() ? "" : text.data(), text.size()); }

// Calls the function on top, below its `arguments`, for one result, and reads it: the stack is
// as it was below the function afterwards.
template <class Read>
auto CallForOneResult(lua_State* L, int arguments, Read read) {
    const int top = lua_gettop(L) - arguments - 1;
    lua_call(L, arguments, 1);
    auto answer = read(L);
    lua_settop(L, top);
    return answer;
}

// ---- Native functions ------------------------------------------------------------------------

GameTranslator& Owner() { return GameTranslator::Instance(); }

// The text argument, or nothing when it is neither a string nor a number.
std::optional<std::string_view> TextArgument(lua_State* L, int index) {
    if (!LuaIsString(LuaStack(L), index)) return std::nullopt;
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return std::string_view(text, length);
}

// A numeric argument: a number or numeric string, truncated; anything else counts as 0.
int32_t IntegerArgument(lua_State* L, int index) { return ToIntegerPart(LenientNumber(L, index)); }

int ReturnText(lua_State* L, const std::optional<std::string>& text) {
    if (text) {
        PushText(L, *text);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

// IsReady() -> whether the script has run.
int IsReady(LuaStack* stack) { return ReturnBoolean(stack->State(), Owner().IsReady()); }

// IDConvert(id) -> the text of the message id; nil while not ready or for an id that is no text.
int IDConvert(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::optional<std::string_view> id = TextArgument(L, 1);
    return ReturnText(L, id ? Owner().ConvertMessageIDOn(L, *id) : std::nullopt);
}

// IDConvertFromPath(path) -> the text of the message at the path; nil as IDConvert.
int IDConvertFromPath(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::optional<std::string_view> path = TextArgument(L, 1);
    return ReturnText(L, path ? Owner().ConvertMessageIDfromPathOn(L, *path) : std::nullopt);
}

// DebugCategoryLength() -> the number of categories.
int DebugCategoryLength(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnNumber(L, static_cast<lua_Number>(Owner().GetCategoryLengthOn(L)));
}

// DebugItemLength(category) -> the number of items of the category.
int DebugItemLength(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnNumber(L, static_cast<lua_Number>(Owner().GetItemLengthOn(L, IntegerArgument(L, 1))));
}

// DebugIndexToPath(category, item) -> the item's path, nil when there is none.
int DebugIndexToPath(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnText(L, Owner().IndexToPathOn(L, IntegerArgument(L, 1), IntegerArgument(L, 2)));
}

// DebugMessageFontFlugFromPath(path) -> the font flags of the text at the path.
int DebugMessageFontFlugFromPath(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::string_view path = TextArgument(L, 1).value_or(std::string_view());
    return ReturnNumber(L, static_cast<lua_Number>(Owner().MessageFontFlugFromPathOn(L, path)));
}

// selectorLanguage() -> the language code of the owner settings' language.
int SelectorLanguage(LuaStack* stack) {
    const int32_t language = OwnerSetting::Instance().GetLanguage();
    const auto* found = std::ranges::find(kLanguageCodes, language, &std::pair<int32_t, const char*>::first);
    lua_pushstring(stack->State(), found != std::end(kLanguageCodes) ? found->second : kDefaultLanguageCode);
    return 1;
}

// The fighter of a team member, -1 when the index is no member.
int32_t MemberFighter(const TeamRecord& team, int64_t index) {
    const bool member = index >= 0 && index < static_cast<int64_t>(team.count) && index < TeamRecord::kMaxMembers;
    return member ? team.members[static_cast<size_t>(index)].fighterId : -1;
}

// "C" and the fighter id as a 32-bit value in two or more hexadecimal digits.
int ReturnAvatar(lua_State* L, int32_t fighter) {
    char name[16];
    std::snprintf(name, sizeof name, "C%02X", static_cast<uint32_t>(fighter));
    lua_pushstring(L, name);
    return 1;
}

// selectorBattleWinAvater() -> the winning side's front member, or its last member when every
// member has retired.
int SelectorBattleWinAvater(LuaStack* stack) {
    const BattleProfile& profile = BattleProfile::Instance();
    const TeamRecord& team = profile.Side(profile.WinnerSide()).team;
    const int64_t index = team.frontIndex < team.count ? team.frontIndex : static_cast<int64_t>(team.count) - 1;
    return ReturnAvatar(stack->State(), MemberFighter(team, index));
}

// selectorBattleLoseAvater() -> the losing side's last member.
int SelectorBattleLoseAvater(LuaStack* stack) {
    const BattleProfile& profile = BattleProfile::Instance();
    const TeamRecord& team = profile.Side(profile.WinnerSide() ^ 1).team;
    return ReturnAvatar(stack->State(), MemberFighter(team, static_cast<int64_t>(team.count) - 1));
}

// selectorMovie(), selectorMovieTitle() -> "".
int SelectorEmpty(LuaStack* stack) {
    lua_pushliteral(stack->State(), "");
    return 1;
}

// selectorKeyword(keyword) -> the keyword as a string ("" for anything that is no text).
int SelectorKeyword(LuaStack* stack) {
    lua_State* L = stack->State();
    PushText(L, TextArgument(L, 1).value_or(std::string_view()));
    return 1;
}

// IsVersusLimit() -> false.
int IsVersusLimit(LuaStack* stack) { return ReturnBoolean(stack->State(), false); }

// GetSuffix() -> the platform's suffix.
int GetSuffix(LuaStack* stack) {
    PushText(stack->State(), GameTranslator::kPlatformSuffix);
    return 1;
}

// Registered when the translator starts.
constexpr LuaLibEntry kStartEntries[] = {
    {"IsReady", IsReady},
    {"IDConvert", IDConvert},
    {"IDConvertFromPath", IDConvertFromPath},
    {"DebugCategoryLength", DebugCategoryLength},
    {"DebugItemLength", DebugItemLength},
    {"DebugIndexToPath", DebugIndexToPath},
    {"DebugMessageFontFlugFromPath", DebugMessageFontFlugFromPath},
    {nullptr, nullptr},
};

// Registered when the script has arrived, before it runs.
constexpr LuaLibEntry kSelectorEntries[] = {
    {"selectorLanguage", SelectorLanguage},
    {"selectorBattleWinAvater", SelectorBattleWinAvater},
    {"selectorBattleLoseAvater", SelectorBattleLoseAvater},
    {"selectorMovie", SelectorEmpty},
    {"selectorMovieTitle", SelectorEmpty},
    {"selectorKeyword", SelectorKeyword},
    {"IsVersusLimit", IsVersusLimit},
    {"GetSuffix", GetSuffix},
    {nullptr, nullptr},
};

// Registers the entries into the table "Translator" (made when missing), protected.
bool RegisterEntries(LuaState& state, const LuaLibEntry* entries) {
    return ScriptGate(state.MainState(), ScriptEntry::kEngineSetup).Call([&](lua_State*) { state.RegisterLibrary(GameTranslator::kTableName, entries); });
}

}  // namespace

GameTranslator& GameTranslator::Instance() {
    static GameTranslator instance;
    return instance;
}

bool GameTranslator::Initialize() {
    GameTranslator& translator = Instance();
    Translator::Install(&translator);
    if (!MainLuaState) return false;
    if (translator.state_ == MainLuaState) return true;
    translator.state_ = MainLuaState;
    translator.finished_ = translator.ready_ = false;
    translator.failedKeys_.clear();
    RegisterEntries(*translator.state_, kStartEntries);
    const vorlin::VrRefCountablePtr<LuaState> state = translator.state_;
    const bool started = LuaCodeContainer::Start(
        {kScriptPath}, kAfterDraw,
        [state](const std::vector<std::string_view>& contents) { Instance().Complete(state, contents[0]); });
    // Without a device nothing loads: a later preparation tries again.
    if (!started) translator.state_.Reset();
    return started;
}

// The script's arrival: the selectors are registered, then the script runs protected with the
// table as its environment and the read-only view of the globals as the table's "_G"
// (data_environment.h). A script that does not load or does not run to its end leaves the
// translator not ready, and the game goes on with its texts untranslated.
void GameTranslator::Complete(const vorlin::VrRefCountablePtr<LuaState>& state, std::string_view bytes) {
    if (state != state_) return;
    finished_ = true;
    RegisterEntries(*state_, kSelectorEntries);
    std::string error;
    ScriptGate run(state_->MainState(), ScriptEntry::kTranslationTable);
    bool ran = run.Call([&](lua_State* L) {
            lua_getglobal(L, kTableName);
            PushGlobalsView(L);
            lua_setfield(L, -2, "_G");
            RunTextChunkInTable(L, bytes, kChunkName);
        },
        &error);
    if (!ran) {
        if (!FailuresUnsaid())
            vorlin::DebugLog(vorlin::kLogAlways)
                << "\"" << kScriptPath << "\" did not run: " << error << "; the texts stay untranslated\n";
        return;
    }
    ready_ = true;
}

std::string GameTranslator::RewriteMessageID(std::string_view id) {
    std::string key(id);
    if (key.find(kWinMessageMark) != std::string::npos) {
        key = kWinMessageId;
        const int32_t limit = OwnerSetting::Instance().GetVersusLimit();
        if (limit != 0 && VersusWins() >= limit) key = kVersusLimitId;
    }
    if (std::ranges::find(kSuffixedIds, key) != kSuffixedIds.end()) key += kPlatformSuffix;
    return key;
}

// ---- The operations --------------------------------------------------------------------------

template <class Body>
bool GameTranslator::LookUp(lua_State* L, const char* function, Body&& body) {
    int status = 0;
    bool stopped = false;
    {
        ScriptGate run(L, ScriptEntry::kTranslationLookUp);
        InUseGuard inUse(InUse::kAnything, "a translation look-up");
        status = run.Catch(L, body);
        if (status != 0 && !run.Stop().empty()) {
            stopped = true;
            StopTranslating(function, run.Stop());
        }
    }
    if (status == 0) return true;
    if (!stopped) lua_error(L);
    lua_pop(L, 1);
    return false;
}

void GameTranslator::StopTranslating(const char* function, std::string_view why) {
    ready_ = false;
    if (FailuresUnsaid()) return;
    vorlin::DebugLog(vorlin::kLogAlways) << "\"" << kScriptPath << "\" stopped in " << function << ": " << why
                                         << "; the texts stay untranslated\n";
}

std::optional<std::string> GameTranslator::ConvertMessageIDOn(lua_State* L, std::string_view id) {
    if (!ready_) return std::nullopt;
    const std::string key = RewriteMessageID(id);
    std::optional<std::string> text;
    const bool answered = LookUp(L, kConvertFunction, [&](lua_State* S) {
        PushCheckedFunction(S, kConvertFunction, kConvertErrors);
        PushText(S, key);
        lua_call(S, 1, LUA_MULTRET);
        if (lua_gettop(S) > 0) text = TextOnTop(S);
    });
    if (answered && !text) LuaStack(L).RaiseError(kConvertErrors.noText);
    return answered ? text : std::nullopt;
}

std::optional<std::string> GameTranslator::ConvertMessageIDfromPathOn(lua_State* L, std::string_view path) {
    if (!ready_) return std::nullopt;
    std::optional<std::string> text;
    const bool answered = LookUp(L, kConvertFromPathFunction, [&](lua_State* S) {
        PushFunctionAsFound(S, kConvertFromPathFunction);
        PushText(S, path);
        lua_call(S, 1, LUA_MULTRET);
        if (lua_gettop(S) > 0) text = TextOnTop(S);
    });
    if (answered && !text) LuaStack(L).RaiseError(kConvertFromPathNoText);
    return answered ? text : std::nullopt;
}

std::optional<std::string> GameTranslator::TranslatedTextFromPathOn(lua_State* L, std::string_view path) {
    if (!ready_) return std::nullopt;
    std::optional<std::string> text;
    const bool answered = LookUp(L, kTextFromPathFunction, [&](lua_State* S) {
        PushCheckedFunction(S, kTextFromPathFunction, kTextFromPathErrors);
        PushText(S, path);
        text = CallForOneResult(S, 1, TextOnTop);
    });
    if (answered && !text) LuaStack(L).RaiseError(kTextFromPathErrors.noText);
    return answered ? text : std::nullopt;
}

int32_t GameTranslator::GetCategoryLengthOn(lua_State* L) {
    if (!ready_) return 0;
    int32_t length = 0;
    const bool answered = LookUp(L, kCategoryLengthFunction, [&](lua_State* S) {
        PushFunctionAsFound(S, kCategoryLengthFunction);
        length = CallForOneResult(S, 0, IntegerOnTop);
    });
    return answered ? length : 0;
}

int32_t GameTranslator::GetItemLengthOn(lua_State* L, int32_t category) {
    if (!ready_) return 0;
    int32_t length = 0;
    const bool answered = LookUp(L, kItemLengthFunction, [&](lua_State* S) {
        PushFunctionAsFound(S, kItemLengthFunction);
        lua_pushnumber(S, static_cast<lua_Number>(category));
        length = CallForOneResult(S, 1, IntegerOnTop);
    });
    return answered ? length : 0;
}

std::optional<std::string> GameTranslator::IndexToPathOn(lua_State* L, int32_t category, int32_t item) {
    if (!ready_) return std::nullopt;
    std::optional<std::string> path;
    const bool answered = LookUp(L, kIndexToPathFunction, [&](lua_State* S) {
        PushFunctionAsFound(S, kIndexToPathFunction);
        lua_pushnumber(S, static_cast<lua_Number>(category));
        lua_pushnumber(S, static_cast<lua_Number>(item));
        path = CallForOneResult(S, 2, TextOnTop);
    });
    return answered ? path : std::nullopt;
}

int32_t GameTranslator::MessageFontFlugFromPathOn(lua_State* L, std::string_view path) {
    if (!ready_) return 0;
    int32_t flags = 0;
    const bool answered = LookUp(L, kFontFlugFunction, [&](lua_State* S) {
        PushFunctionAsFound(S, kFontFlugFunction);
        PushText(S, path);
        flags = CallForOneResult(S, 1, IntegerOnTop);
    });
    return answered ? flags : 0;
}

// On the main state: nothing while no script has run there.
std::optional<std::string> GameTranslator::ConvertMessageID(std::string_view id) {
    return ready_ ? ConvertMessageIDOn(state_->MainState(), id) : std::nullopt;
}

std::optional<std::string> GameTranslator::ConvertMessageIDfromPath(std::string_view path) {
    return ready_ ? ConvertMessageIDfromPathOn(state_->MainState(), path) : std::nullopt;
}

std::optional<std::string> GameTranslator::TranslatedTextFromPath(std::string_view path) {
    return ready_ ? TranslatedTextFromPathOn(state_->MainState(), path) : std::nullopt;
}

int32_t GameTranslator::GetCategoryLength() { return ready_ ? GetCategoryLengthOn(state_->MainState()) : 0; }

int32_t GameTranslator::GetItemLength(int32_t category) {
    return ready_ ? GetItemLengthOn(state_->MainState(), category) : 0;
}

std::optional<std::string> GameTranslator::IndexToPath(int32_t category, int32_t item) {
    return ready_ ? IndexToPathOn(state_->MainState(), category, item) : std::nullopt;
}

int32_t GameTranslator::MessageFontFlugFromPath(std::string_view path) {
    return ready_ ? MessageFontFlugFromPathOn(state_->MainState(), path) : 0;
}

// One protected call on the main state; the first failure of each key is logged with its error.
bool GameTranslator::RunProtected(std::string_view key, const std::function<void()>& operation) {
    if (!ready_) {
        operation();
        return true;
    }
    lua_State* L = state_->MainState();
    const int top = lua_gettop(L);
    const int status = ScriptGate(L, ScriptEntry::kTranslationLookUp).Catch(L, [&](lua_State*) { operation(); });
    std::string error;
    if (status != 0) error = LuaErrorText(L, -1);
    lua_settop(L, top);
    if (status == 0) return true;
    if (failedKeys_.emplace(key).second) {
        vorlin::DebugLog(vorlin::kLogAlways) << "translator: \"" << key << "\" has no text: " << error << "\n";
    }
    return false;
}

}  // namespace application
