// Nothing is destroyed under a running script. The engine calls data scripts in the middle of its
// own work, and those scripts reach every script library, whose functions may destroy, reset or
// rebuild engine objects at once. While the engine calls into script it holds an InUseGuard that
// names what it holds; a library function that destroys such an object hands the freeing to
// DestroyWhenFree (the object leaves its list at once, so scripts see what they saw before, and is
// freed when the last guard is released), or, where putting the work off would change what the
// game's own scripts see, refuses with RefuseWhileInUse (a Lua error naming the function and why).
//
// Where the engine calls into script while it holds objects (each door holds a guard of its kind):
//
// | door                                                    | holds                          | kind        |
// | ------------------------------------------------------- | ------------------------------ | ----------- |
// | the scene manager's update of the scene roots           | the roots, their nodes         | kSceneRoots |
// | a movie's first frame (its script runs, its texts ask   | the movie, its node and root   | kSceneRoots |
// |   the translator)                                       |                                |             |
// | a movie's frame, its event, its goodbye as it goes      | the movie, its node and root   | kSceneRoots |
// | a UI event's broadcast to the movies                    | every movie that hears it      | kSceneRoots |
// | a screen script's function called by its movie          | the movie, its node and root   | kSceneRoots |
// | the stage's build running the stage script              | the stage node and its root    | kSceneRoots |
// | a scene node asking the stage's setting (the capture    | the node and its root          | kSceneRoots |
// |   placements, the fighters' shadows)                    |                                |             |
// | a translation look-up (asked from anywhere: a movie's   | whatever its asker holds       | kAnything   |
// |   text, a screen's label, the rules' messages)          |                                |             |
// | the opponents' pass: "SetAvatar" and the coroutine      | the opponents, their sides     | kOpponents  |
// | an opponent's first turn as it is made                  | the opponent, its side         | kOpponents  |
//
// What library functions destroy, and what they do while a door holds its kind:
//
// | function                                         | destroys                            | while held  |
// | ------------------------------------------------ | ----------------------------------- | ----------- |
// | SceneConfig.DisposeAllButResident                | every root neither resident nor kept| freed later |
// | (a scene declaration):Dispose                    | the root, its nodes and movies      | freed later |
// | Battle.InitializeStage, Battle.InitializeArcade- | the sides' opponents (let go), the  | refused     |
// |   Game, Battle.InitializeRound                   |   sides' fighters (made afresh)     |             |
// | (any path that lets a side's opponent go)        | the opponent                        | freed later |
//
// A function freed later takes the object out of the engine's lists at once; only its memory waits.
// Looked at and left as they are: GFX.FontDispose and GFX.FontDisposeAll under a movie's first
// frame (the movie keeps what it draws with), GFX.RemoveLuaTable (a table's loader deletes itself
// before its chunk runs), the sound banks, save buffers and online state (no door runs a script
// while it holds them).
//
// A coroutine the engine runs (the main flow, an opponent's thread) is resumed by the engine alone:
// see engine_threads.h.
#pragma once

#include <lua.h>

#include <cstdint>
#include <functional>

namespace application {

// What the engine holds while it calls into script: each kind is a family of engine objects that
// a library function may destroy.
enum class InUse : uint32_t {
    kNothing = 0,
    kSceneRoots = 1u << 0,  // the scene roots, their nodes and the nodes' movies
    kOpponents = 1u << 1,   // the computer opponents and the controllers of their sides
    // Every kind: held where the engine cannot tell what its caller holds.
    kAnything = kSceneRoots | kOpponents,
};
constexpr bool Overlaps(InUse a, InUse b) { return (static_cast<uint32_t>(a) & static_cast<uint32_t>(b)) != 0; }

// Held by the engine around a call into script while it holds objects of that kind: what is
// destroyed meanwhile is freed when the last guard of the thread is released. `holder` says what
// holds them ("a movie's frame"), for a refusal's message; it must outlive the guard.
class InUseGuard {
public:
    InUseGuard(InUse what, const char* holder);
    ~InUseGuard();
    InUseGuard(const InUseGuard&) = delete;
    InUseGuard& operator=(const InUseGuard&) = delete;

private:
    friend const char* InUseHolder(InUse what);
    InUseGuard* outer_;
    InUse what_;
    const char* holder_;
};

// What the innermost guard that holds part of `what` holds it for, or null when none does.
const char* InUseHolder(InUse what);

// Runs `destroy` now when no guard of the thread holds part of `what`; else when the thread's last
// guard is released, in the order asked.
void DestroyWhenFree(InUse what, std::function<void()> destroy);

// While a guard holds part of `what`, raises the Lua error "<function>: not while <holder> uses
// what it <destroys>"; else returns.
void RefuseWhileInUse(lua_State* L, InUse what, const char* function, const char* destroys);

}  // namespace application
