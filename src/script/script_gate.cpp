// The gate every entry from native code into Lua passes: the table of entries and their limits, and
// the protected calls, chunk runs and resumes made under an entry's bounded run.
#include "script/script_gate.h"

#include <array>
#include <cassert>

#include "script/lua_state.h"
#include "script/text_chunk.h"

namespace application {
namespace {

// Every entry, in the enumeration's order, with the limits it runs under.
constexpr std::array kScriptEntryKinds = {
    ScriptEntryKind{ScriptEntry::kVersionScript, "the version script", kConfigChunkLimits},
    ScriptEntryKind{ScriptEntry::kStartupScript, "a start-up configuration", kConfigChunkLimits},
    ScriptEntryKind{ScriptEntry::kGameScript, "a game script", kMainFrameLimits},
    ScriptEntryKind{ScriptEntry::kMainFirstFrame, "the main script's first frame", kMainFrameLimits},
    ScriptEntryKind{ScriptEntry::kMainFrame, "a frame of the main script", kMainFrameLimits},
    ScriptEntryKind{ScriptEntry::kEngineSetup, "a library's registration", kEngineSetupLimits},
    ScriptEntryKind{ScriptEntry::kEngineRead, "a script table's read", kEngineReadLimits},
    ScriptEntryKind{ScriptEntry::kEngineCallback, "a script function the engine calls", kEngineReadLimits},
    ScriptEntryKind{ScriptEntry::kTranslationTable, "the translation table", kTranslationChunkLimits},
    ScriptEntryKind{ScriptEntry::kTranslationLookUp, "a translation look-up", kTranslationCallLimits},
    ScriptEntryKind{ScriptEntry::kAiScript, "the opponents' script", kAiChunkLimits},
    ScriptEntryKind{ScriptEntry::kAiTurn, "an opponent's turn", kAiFrameLimits},
    ScriptEntryKind{ScriptEntry::kSceneConfig, "the scene configuration", kSceneConfigChunkLimits},
    ScriptEntryKind{ScriptEntry::kStageConfig, "a stage's configuration", kStageChunkLimits},
    ScriptEntryKind{ScriptEntry::kStageSetting, "the stage's setting", kStageSettingLimits},
    ScriptEntryKind{ScriptEntry::kObjectBank, "an object bank's script", kObjectBankChunkLimits},
    ScriptEntryKind{ScriptEntry::kObjectCall, "an animation object's function", kObjectCallLimits},
    ScriptEntryKind{ScriptEntry::kFighterTable, "the fighters' tables", kFighterTableChunkLimits},
    ScriptEntryKind{ScriptEntry::kUiTable, "a UI table", kUiTableChunkLimits},
    ScriptEntryKind{ScriptEntry::kScreenScript, "a movie's screen script", kScreenScriptChunkLimits},
    ScriptEntryKind{ScriptEntry::kMovieCall, "a movie's call into its screen script", kMovieCallLimits},
    ScriptEntryKind{ScriptEntry::kSubtitles, "a video's subtitles", kSubtitleChunkLimits},
    ScriptEntryKind{ScriptEntry::kSubtitleDraw, "a frame's captions", kSubtitleDrawLimits},
    ScriptEntryKind{ScriptEntry::kToolScript, "a tool's script", kMainFrameLimits},
};

// The table holds every entry once, at its own index.
constexpr bool TableInOrder() {
    for (size_t i = 0; i < kScriptEntryKinds.size(); ++i)
        if (static_cast<size_t>(kScriptEntryKinds[i].entry) != i) return false;
    return kScriptEntryKinds.back().entry == ScriptEntry::kToolScript;
}
static_assert(TableInOrder(), "kScriptEntryKinds lists every entry once, in the enumeration's order");

}  // namespace

std::span<const ScriptEntryKind> ScriptEntryKinds() { return kScriptEntryKinds; }

const ScriptEntryKind& KindOf(ScriptEntry entry) { return kScriptEntryKinds[static_cast<size_t>(entry)]; }

ScriptGate::ScriptGate(lua_State* L, ScriptEntry entry) : state_(L), entry_(entry), run_(L, KindOf(entry).limits) {}

int ScriptGate::Run(LuaState& state, std::string_view text, const char* chunkName, std::string* error) {
    const int status = state.RunChunk(text.data(), text.size(), chunkName, error);
    if (status != 0 && error) *error = run_.Why(*error);
    return status;
}

int ScriptGate::PCall(lua_State* L, int arguments, int results, int handler) {
    return lua_pcall(L, arguments, results, handler);
}

int ScriptGate::Resume(lua_State* thread, int arguments) {
    run_.CountOn(thread);
    return lua_resume(thread, arguments);
}

int ScriptGate::StartMain(lua_State* thread) {
    lua_getglobal(thread, "main");
    lua_insert(thread, 1);
    const int status = Resume(thread, lua_gettop(thread) - 1);
    if (status != 0 && status != LUA_YIELD) LuaErrorTraceback(thread);
    return status;
}

}  // namespace application
