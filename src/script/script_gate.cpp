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
struct EntryLimits {
    ScriptEntry entry;
    ChunkLimits limits;
};
// The gate's constructor indexes this table with the entry's numeric value and no range check, so
// a row's position is what selects its limits. A new kind of entry needs its row at the same
// position as its enumerator. Kinds may share limits: kGameScript, kMainFrame and kToolScript run
// under the same ones.
constexpr std::array kEntryLimits = {
    EntryLimits{ScriptEntry::kVersionScript, kConfigChunkLimits},
    EntryLimits{ScriptEntry::kStartupScript, kConfigChunkLimits},
    EntryLimits{ScriptEntry::kGameScript, kMainFrameLimits},
    EntryLimits{ScriptEntry::kMainFirstFrame, kMainFrameLimits},
    EntryLimits{ScriptEntry::kMainFrame, kMainFrameLimits},
    EntryLimits{ScriptEntry::kEngineSetup, kEngineSetupLimits},
    EntryLimits{ScriptEntry::kEngineRead, kEngineReadLimits},
    EntryLimits{ScriptEntry::kEngineCallback, kEngineReadLimits},
    EntryLimits{ScriptEntry::kTranslationTable, kTranslationChunkLimits},
    EntryLimits{ScriptEntry::kTranslationLookUp, kTranslationCallLimits},
    EntryLimits{ScriptEntry::kAiScript, kAiChunkLimits},
    EntryLimits{ScriptEntry::kAiTurn, kAiFrameLimits},
    EntryLimits{ScriptEntry::kSceneConfig, kSceneConfigChunkLimits},
    EntryLimits{ScriptEntry::kStageConfig, kStageChunkLimits},
    EntryLimits{ScriptEntry::kStageSetting, kStageSettingLimits},
    EntryLimits{ScriptEntry::kObjectBank, kObjectBankChunkLimits},
    EntryLimits{ScriptEntry::kObjectCall, kObjectCallLimits},
    EntryLimits{ScriptEntry::kFighterTable, kFighterTableChunkLimits},
    EntryLimits{ScriptEntry::kUiTable, kUiTableChunkLimits},
    EntryLimits{ScriptEntry::kScreenScript, kScreenScriptChunkLimits},
    EntryLimits{ScriptEntry::kMovieCall, kMovieCallLimits},
    EntryLimits{ScriptEntry::kSubtitles, kSubtitleChunkLimits},
    EntryLimits{ScriptEntry::kSubtitleDraw, kSubtitleDrawLimits},
    EntryLimits{ScriptEntry::kToolScript, kMainFrameLimits},
};

// The table holds every entry once, at its own index.
constexpr bool TableInOrder() {
    for (size_t i = 0; i < kEntryLimits.size(); ++i)
        if (static_cast<size_t>(kEntryLimits[i].entry) != i) return false;
    // The loop alone would pass a table that is too short, since the rows present still match
    // their indices. Without the last row, back() would be kSubtitleDraw and this test fails. An
    // enumerator added after kToolScript must be named here instead.
    return kEntryLimits.back().entry == ScriptEntry::kToolScript;
}
static_assert(TableInOrder(), "kEntryLimits lists every entry once, in the enumeration's order");

}  // namespace

ScriptGate::ScriptGate(lua_State* L, ScriptEntry entry)
    : state_(L), run_(L, kEntryLimits[static_cast<size_t>(entry)].limits) {}

int ScriptGate::Run(LuaState& state, std::string_view text, const char* chunkName, std::string* error) {
    const int status = state.RunChunk(text.data(), text.size(), chunkName, error);
    // RunChunk has already written its own message to `error`. Why reads that text and returns a
    // new string, which then replaces it.
    if (status != 0 && error) *error = run_.Why(*error);
    return status;
}

// Unlike Call, this does not restore the stack: on failure one error value replaces the function
// and its arguments, and the caller has to remove it.
int ScriptGate::PCall(lua_State* L, int arguments, int results, int handler) {
    return lua_pcall(L, arguments, results, handler);
}

int ScriptGate::Resume(lua_State* thread, int arguments) {
    // The thread may differ from the state the gate was opened on, so the run is told of it before
    // any of its code executes.
    run_.CountOn(thread);
    return lua_resume(thread, arguments);
}

int ScriptGate::StartMain(lua_State* thread) {
    lua_getglobal(thread, "main");
    // Moves the function below the values already on the stack, as lua_resume expects. With two
    // arguments the stack becomes main, a, b, so the top is 3 and the argument count 2.
    lua_insert(thread, 1);
    const int status = Resume(thread, lua_gettop(thread) - 1);
    // lua_resume takes no message handler, but it leaves a failed thread's stack unwound by
    // nothing, so the call stack can still be dumped here. A yield is a normal outcome and is not
    // logged.
    if (status != 0 && status != LUA_YIELD) LuaErrorTraceback(thread);
    return status;
}

}  // namespace application
