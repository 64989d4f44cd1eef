// The one way from native code into Lua. Every entry the engine makes into a script (a chunk run,
// a resume of a coroutine, a call of a script function or a metamethod, a read of a script table
// that may run one) passes through a `ScriptGate` opened for its kind of entry, and every kind is
// listed once below with the limits it runs under. While the gate stands its universe counts the
// steps run and the memory grown (chunk_limits.h) and stops once the game is ending; the gate's
// calls are protected, so a script's error, a spent limit or the ending game comes back as a
// status, never through the panic path.
//
// Nothing else in the engine calls lua_pcall, lua_cpcall, lua_resume, LuaState::RunChunk or the
// protected-call templates: tools/check_script_entries.py, run by the test command, fails on one
// outside this gate. Native functions that a script calls (and so run inside an entry already)
// call back into Lua with lua_call, under the limits of the entry they run in.
#pragma once

#include <lua.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/chunk_limits.h"
#include "script/protected_call.h"

namespace application {

class LuaState;

// Every kind of entry into script, each run under its own limits (kScriptEntries).
enum class ScriptEntry : uint8_t {
    kVersionScript,       // "version.lua", run as its own table
    kStartupScript,       // a start-up configuration: the game parameters, game and sound configurations
    kGameScript,          // one of the game's own scripts loading (main, menu, match, ...)
    kMainFirstFrame,      // the main coroutine's first resume
    kMainFrame,           // one frame of the main coroutine
    kEngineSetup,         // the engine registering a library or building a table in a universe
    kEngineRead,          // the engine reading or writing a script table (its metamethods may run)
    kEngineCallback,      // a script function the engine calls at a moment of its own (menu icons)
    kTranslationTable,    // the translation table loading
    kTranslationLookUp,   // one look-up in the translation table
    kAiScript,            // the AI's configuration and script loading
    kAiTurn,              // a computer opponent's turn: its avatar set-up, or its coroutine's pass
    kSceneConfig,         // the scene configuration loading
    kStageConfig,         // a stage's configuration loading
    kStageSetting,        // the stage build asking the scene configuration for its current setting
    kObjectBank,          // an object bank's script loading
    kObjectCall,          // one call of an animation object's script function
    kFighterTable,        // the fighters' tables loading (commands, collisions, named events)
    kUiTable,             // a UI data table loading (image positions, a movie's table)
    kScreenScript,        // a UI movie's screen script loading (ui/title.lua, ui/hud.lua, ...)
    kMovieCall,           // a UI movie calling into its screen script (ext.call)
    kSubtitles,           // a video's subtitles loading
    kSubtitleDraw,        // the subtitles' caption walk of one frame
    kToolScript,          // a tool's own chunk run in the game's universe (battle_run, gfxshot)
};

// An entry into script on one Lua universe, open from construction to destruction. Opened on the
// universe's main state or any of its threads; its calls run on the thread given to them.
class ScriptGate {
public:
    ScriptGate(lua_State* L, ScriptEntry entry);
    ScriptGate(const ScriptGate&) = delete;
    ScriptGate& operator=(const ScriptGate&) = delete;

    // Calls body(L) protected on L with the call-stack dump as message handler (see
    // CallProtected): true when the body ran to its end; the error is logged and, when `error` is
    // given, copied to it (as the stop, when a limit or the ending game stopped it).
    template <class Body>
    bool Call(lua_State* L, Body&& body, std::string* error = nullptr) {
        const bool ran = CallProtected(L, body, error);
        if (!ran && error) *error = run_.Why(*error);
        return ran;
    }
    template <class Body>
    bool Call(Body&& body, std::string* error = nullptr) {
        return Call(state_, body, error);
    }

    // Calls body(L) protected on L without a handler (see CallCatching): Lua's status, with the
    // error value on top of the stack when it is not 0.
    template <class Body>
    int Catch(lua_State* L, Body&& body) {
        return CallCatching(L, body);
    }

    // Loads and runs Lua text as one chunk on the state's main thread (LuaState::RunChunk): Lua's
    // status; the error, or the stop, is copied to `error` when given.
    int Run(LuaState& state, std::string_view text, const char* chunkName, std::string* error = nullptr);

    // Calls the function below the `arguments` values on top of L's stack, protected, with the
    // call-stack dump as message handler at `handler` (0: none): Lua's status and lua_pcall's stack.
    int PCall(lua_State* L, int arguments, int results, int handler);

    // Resumes the thread with the `arguments` values on top of its stack: Lua's resume status.
    int Resume(lua_State* thread, int arguments);

    // First resume of the thread's global function "main" with the values on its stack as its
    // arguments: the resume status (0 finished, 1 yielded); other statuses are logged.
    int StartMain(lua_State* thread);

    // True, with the memory limit spent, when the universe grew past the entry's memory limit
    // during it (see BoundedChunkRun::GrewPastLimit).
    bool GrewPastLimit() { return run_.GrewPastLimit(); }

    // The limit that stopped the entry, the interruption's message when the game is ending, empty
    // otherwise; what a failed entry is reported with (see BoundedChunkRun).
    std::string Stop() const { return run_.Stop(); }
    std::string Why(std::string_view error) const { return run_.Why(error); }

private:
    lua_State* state_;
    BoundedChunkRun run_;
};

}  // namespace application
