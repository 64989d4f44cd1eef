// The working translator: the global Lua table "Translator" in the main Lua state, filled by the
// program's native functions and by the translation script "ui/translate.lua", which runs with
// that table as its environment and holds every text of every language. The program never picks
// a text by language itself: it tells the script the owner settings' language through
// "selectorLanguage" and asks the script's functions for texts. A few message ids are rewritten
// before the script sees them (a win message, the versus limit, the platform's suffix).
//
// Render thread only. The operations raise Lua errors when the script is broken; a native
// function calls them on its own Lua stack, other callers use the interface's protected forms.
#pragma once

#include <lua.h>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/ref_countable.h"
#include "script/lua_state.h"
#include "ui/translator.h"

namespace application {

class GameTranslator final : public Translator {
public:
    // The translation script, and the name its chunk runs as.
    static constexpr const char* kScriptPath = "ui/translate.lua";
    static constexpr const char* kChunkName = "TranslateTable";
    // The global table the script lives in.
    static constexpr const char* kTableName = "Translator";
    // The suffix the platform's own message ids end with.
    static constexpr std::string_view kPlatformSuffix = "_XBOX";
    // The message ids that have a platform version of their own, compared exactly.
    // clang-format off
    static constexpr std::array<std::string_view, 26> kSuffixedIds = {
        "MAINMENU_12", "ON_MESSAGE01", "ON_MESSAGE02", "ON_MESSAGE03", "ONLINEMENU_RANKING", "WARNING_MESSAGE123",
        "WARNING_MESSAGE112", "WARNING_MESSAGE57", "WARNING_MESSAGE07", "WARNING_MESSAGE27", "ONLINE_ID", "FRIEND",
        "CHAT", "RANKING", "NETWORK", "STORE", "CONTROLLER", "ACHIEVEMENTS", "GAMEDATA", "VIBRATION", "STORAGE",
        "ONLINE", "PRIVATE_SETTION", "RANKED_MATCH", "PLAYER_MATCH", "SELECT_BUTTON"};
    // clang-format on

    // The process's translator, made on first use.
    static GameTranslator& Instance();

    // The resource preparation's entry: installs the translator as the game's, takes the main Lua
    // state, registers the table's first functions and starts loading the script, which runs once
    // it has arrived. Nothing is done again for the same main state; a new main state (a new run
    // of the game) starts over. False, with nothing started, without a main state or a renderer
    // device.
    static bool Initialize();

    // True once the script has arrived and was run, whether it ran to its end or not: the
    // resource preparation waits for this, not for the translations.
    bool IsFinished() const { return finished_; }
    // True once the script has run to its end.
    bool IsReady() const override { return ready_; }

    // The operations on the main Lua state; see the interface.
    std::optional<std::string> ConvertMessageID(std::string_view id) override;
    std::optional<std::string> ConvertMessageIDfromPath(std::string_view path) override;
    std::optional<std::string> TranslatedTextFromPath(std::string_view path) override;
    int32_t GetCategoryLength() override;
    int32_t GetItemLength(int32_t category) override;
    std::optional<std::string> IndexToPath(int32_t category, int32_t item) override;
    int32_t MessageFontFlugFromPath(std::string_view path) override;

    // The same on the Lua stack L, which shares the main state's globals (the natives' own).
    std::optional<std::string> ConvertMessageIDOn(lua_State* L, std::string_view id);
    std::optional<std::string> ConvertMessageIDfromPathOn(lua_State* L, std::string_view path);
    std::optional<std::string> TranslatedTextFromPathOn(lua_State* L, std::string_view path);
    int32_t GetCategoryLengthOn(lua_State* L);
    int32_t GetItemLengthOn(lua_State* L, int32_t category);
    std::optional<std::string> IndexToPathOn(lua_State* L, int32_t category, int32_t item);
    int32_t MessageFontFlugFromPathOn(lua_State* L, std::string_view path);

    // The id the script is asked for: an id holding "WinMsg" becomes "WIN_MES", or
    // "PVP_BATTLE_LIMIT_MESSAGE" once a playing side has won the owner settings' versus limit;
    // an id of kSuffixedIds gains kPlatformSuffix.
    static std::string RewriteMessageID(std::string_view id);

protected:
    bool RunProtected(std::string_view key, const std::function<void()>& operation) override;

private:
    GameTranslator() = default;

    // Runs the arrived script for the main state it was requested for.
    void Complete(const vorlin::VrRefCountablePtr<LuaState>& state, std::string_view bytes);
    // Runs body(L), the script part of a look-up of the function, protected under the limits of
    // one look-up. True when it ran; false when a limit stopped it, or it replaced the game's
    // libraries (put back at once), which ends the translations (StopTranslating): the caller then
    // drops what the body found. Any other error is raised again on L, for the look-up's caller.
    template <class Body>
    bool LookUp(lua_State* L, const char* function, Body&& body);
    // The script failed in a look-up: said once, and from then on the texts stay untranslated.
    void StopTranslating(const char* function, std::string_view why);

    vorlin::VrRefCountablePtr<LuaState> state_;
    bool finished_ = false;
    bool ready_ = false;
    // The ids and paths whose protected lookup failed, each logged once.
    std::set<std::string, std::less<>> failedKeys_;
};

}  // namespace application
