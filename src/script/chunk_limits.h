// The limits a Lua chunk read from a data file runs under: the game's data (subtitles, the
// translation table, the game parameters, the stage and scene configurations, the object banks,
// the fighters' tables, the AI configuration) is text that a damaged install or a downloaded mod
// can make endless or huge. While a `BoundedChunkRun` lives, its Lua universe counts the
// instructions run and the memory grown; past either limit the running chunk fails with an error
// the loader reports in one line, naming its file and the limit, and goes on as for a broken
// file. The same run also stops promptly once the game is ending, even inside a long native call
// that builds a huge table or string: every growth of memory is refused from then on.
#pragma once

#include <lua.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace application {

// A chunk's step and memory limits: the Lua instructions it may run (its native calls' own work
// counts in memory only) and the bytes its universe may grow by while it loads and runs.
struct ChunkLimits {
    int64_t steps;
    size_t bytes;
};

// Each data chunk's limits, sized for its job with wide room over what the demo's files use.
// A caption list: a few dozen captions.
inline constexpr ChunkLimits kSubtitleChunkLimits{200'000, 1u << 20};
// The translation table: every text of the game in every language.
inline constexpr ChunkLimits kTranslationChunkLimits{2'000'000, 16u << 20};
// The start-up configuration scripts: the game parameters, the game and sound configurations.
inline constexpr ChunkLimits kConfigChunkLimits{2'000'000, 16u << 20};
// A stage's configuration and its objects' placement.
inline constexpr ChunkLimits kStageChunkLimits{2'000'000, 16u << 20};
// The scene configuration: every scene's nodes and resources.
inline constexpr ChunkLimits kSceneConfigChunkLimits{2'000'000, 16u << 20};
// An object bank's script: a fighter's or an effect's objects, actions and their functions.
inline constexpr ChunkLimits kObjectBankChunkLimits{4'000'000, 32u << 20};
// The fighters' tables: commands, collisions, the named events.
inline constexpr ChunkLimits kFighterTableChunkLimits{2'000'000, 16u << 20};
// The AI's configuration and its script.
inline constexpr ChunkLimits kAiChunkLimits{2'000'000, 16u << 20};
// A UI data table (image positions, a movie's table).
inline constexpr ChunkLimits kUiTableChunkLimits{2'000'000, 16u << 20};
// A UI movie's screen script: its functions and the tables they keep.
inline constexpr ChunkLimits kScreenScriptChunkLimits{2'000'000, 16u << 20};

// The limits of one call the engine makes each frame into what a data file's script left behind
// (the functions it defined, the metamethods it set), each sized for one frame's work with wide
// room: the subtitles' caption walk, ...
inline constexpr ChunkLimits kSubtitleDrawLimits{100'000, 1u << 20};
// ... one look-up in the translation table, ...
inline constexpr ChunkLimits kTranslationCallLimits{200'000, 4u << 20};
// ... a computer opponent's turn (its avatar set-up and its coroutine's pass) ...
inline constexpr ChunkLimits kAiFrameLimits{1'000'000, 8u << 20};
// ... one call of an animation object's script function (an action's step, an event), ...
inline constexpr ChunkLimits kObjectCallLimits{1'000'000, 8u << 20};
// ... a UI movie's call into its screen script (a frame's update, a button's answer), ...
inline constexpr ChunkLimits kMovieCallLimits{1'000'000, 8u << 20};
// ... the stage build asking the scene configuration for its setting (its shadows, its capture), ...
inline constexpr ChunkLimits kStageSettingLimits{1'000'000, 8u << 20};
// ... and the engine reading a script table or calling a script function at a moment of its own:
// a table's metamethods, or the function, may be a data script's.
inline constexpr ChunkLimits kEngineReadLimits{1'000'000, 8u << 20};
// The engine registering a library or building its tables in a universe: native work that makes
// tables and closures, a few hundred each.
inline constexpr ChunkLimits kEngineSetupLimits{2'000'000, 32u << 20};
// One frame of the game's main coroutine: the menus', the modes' and the matches' scripts, which
// call into everything the data files left in the main state (a library function or a global
// function a data script replaced among them). A frame that runs past this is a runaway, not a
// slow frame: tens of times what the heaviest frame of the demo runs.
inline constexpr ChunkLimits kMainFrameLimits{50'000'000, 256u << 20};

// The instructions between two checks of a bounded run's hook: a few microseconds of script.
inline constexpr int kChunkCheckInstructions = 1000;

// Holds the Lua universe of L to the limits from construction to destruction: load and run the
// chunk (or make the call) in between. It puts its allocator in front of the universe's and has
// the universe's count hook (chunk_limits_local.h) count for it, and puts both back when it ends.
// Once a limit is spent every further instruction (or growth) fails again, so a chunk cannot go
// on by catching the error. Runs nest on one thread; the innermost run of a universe counts.
class BoundedChunkRun {
public:
    BoundedChunkRun(lua_State* L, ChunkLimits limits);
    ~BoundedChunkRun();
    BoundedChunkRun(const BoundedChunkRun&) = delete;
    BoundedChunkRun& operator=(const BoundedChunkRun&) = delete;

    // The limit that stopped the chunk ("step limit reached (N instructions)", "memory limit
    // reached (N bytes)"), the interruption's message when the game is ending, empty otherwise.
    std::string Stop() const;
    // What a failed chunk is reported with: the stop when there is one, else the error itself.
    std::string Why(std::string_view error) const;

    // Has the run's count hook count on `thread` too, at the run's interval from now on (a
    // coroutine the run resumes: it takes the run's interval only at its next check otherwise).
    void CountOn(lua_State* thread);
    // True, with the memory limit spent, when the universe grew past it during the run: a few
    // native calls between two checks of the hook can take that much, and end the run's call.
    bool GrewPastLimit();

    // True while the innermost run on this thread has been stopped by a limit or the ending game:
    // the error functions then skip the call-stack dump, the loader's one line says it all.
    static bool CurrentRunStopped();

    // While one lives, Lua text is being parsed on this thread: the parser's growth counts against
    // the innermost run as a running chunk's does, and stops once the game is ending. The parser
    // is a protected call of its own, so a refused block fails the load with a memory error.
    class Parsing {
    public:
        Parsing();
        ~Parsing();
        Parsing(const Parsing&) = delete;
        Parsing& operator=(const Parsing&) = delete;
    };

    // True when the innermost run of L's universe, if any, has room to grow by that many bytes;
    // false, with the run's memory limit spent, when it has not. A native call about to take that
    // much memory outside Lua (a file read whole) asks first.
    static bool HasRoomFor(lua_State* L, size_t bytes);

    // Counts the steps since the hook last fired on L against the innermost run of L's universe,
    // if any; raises the error of a spent limit or of the ending game (the universe's hook).
    static void CountSteps(lua_State* L);
    // Counts the work of a native call (a pattern's matching) as that many steps, as the hook
    // counts instructions: raises the same errors.
    static void SpendSteps(lua_State* L, int64_t steps);

private:
    bool Running() const;
    static BoundedChunkRun* InnermostRunOf(lua_State* L);
    static void* Allocate(void* self, void* block, size_t oldSize, size_t newSize);

    lua_State* state_;
    ChunkLimits limits_;
    BoundedChunkRun* outer_;
    lua_Hook hook_;
    int hookMask_;
    int hookCount_;
    lua_Alloc allocator_;
    void* allocatorData_;
    int64_t steps_ = 0;
    int64_t grown_ = 0;
    bool stepsSpent_ = false;
    bool memorySpent_ = false;
    bool interrupted_ = false;
};

}  // namespace application
