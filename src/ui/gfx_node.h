// The movie scene node: plays one UI movie (a menu screen or the heads-up display) inside a scene.
// The scene configuration declares it as "GfxNode" with a construct table; the node loads the
// screen script "ui/" + config and the movie beside it as one file load, starts the movie with a
// private Lua state of its own that holds the "game" table, advances it once a frame, puts one draw
// item into the frame's draw list and turns UI events into calls of the movie's functions. Every
// live node sits in one process-wide list, which answers whether any movie has played to its end.
// Render thread only.
#pragma once

#include <lauxlib.h>
#include <lua.h>

#include <cstdint>
#include <string>

#include "assets/file_contents.h"
#include "base/bi_linkable.h"
#include "base/ref_countable.h"
#include "scene/draw_order_table.h"
#include "scene/scene_graph.h"
#include "script/lua_state.h"
#include "ui/gfx_dispatcher.h"
#include "ui/gfx_movie_ref.h"
#include "uikit/movie.h"

namespace application {

// The node's link in the process-wide list of live movie nodes.
class GfxNodeLink : public vorlin::VrBiLinkable<GfxNodeLink> {
public:
    GfxNodeLink() = default;
    // Leaves the list (a link in none stays as it is).
    ~GfxNodeLink();
};

// The draw item of a movie node: it holds its movie weakly and displays it while it lives.
class GfxMovieDraw final : public SceneDraw {
public:
    explicit GfxMovieDraw(const uikit::Ref<uikit::Movie>& movie) : movie_(movie) {}
    void Draw(vorlin::VrDevice& device) override;

private:
    GfxMovieWeakRef movie_;
};

class GfxNode final : public GFX_dispatcherHook, public SceneNode, public GfxNodeLink {
public:
    using Draw = GfxMovieDraw;

    // The construct table's values, with their defaults.
    struct Params {
        std::string config;  // the screen script below "ui/"; never empty
        int32_t left = 1;
        int32_t top = 1;
        std::string dst;  // the render target drawn into; empty or undeclared: the screen (layer 0)
        int32_t priority = 0;
        float backgroundAlpha = 0.0f;
        bool pausesWithScene = true;
        bool firstForwarding = false;
    };

    // Texts and keys scripts and movies see.
    static constexpr const char* kTypeName = "GfxNode";
    static constexpr const char* kParameterError = "GfxNode: parameter error";
    static constexpr const char* kNodePointerKey = "GfxNode_Pointer";
    static constexpr const char* kScreenFolder = "ui/";
    static constexpr const char* kPauseEvent = "NodeEventScenePause";
    static constexpr const char* kFirstForwardEvent = "NodeEventSceneFirstForward";
    static constexpr const char* kDisposePath = "_root.Dispose";
    // Playback speeds: paused, normal, fast forward.
    static constexpr float kPausedSpeed = 0.0f;
    static constexpr float kNormalSpeed = 1.0f;
    static constexpr float kFastForwardSpeed = 3.0f;
    // One frame of the game, and the frames a late advance may catch up.
    static constexpr float kFrameSeconds = 1.0f / 60.0f;
    static constexpr int kMaxCatchUpFrames = 2;
    // The buffer the movie's viewport lies in: the game's screen.
    static constexpr int kBufferWidth = 1280;
    static constexpr int kBufferHeight = 720;

    // A node with these values, made by `creator` (the state its control reference lives in; may
    // be null for a node without one). It joins the live-node list.
    GfxNode(Params params, lua_State* creator);
    ~GfxNode() override;

    // The scene-node factory registered under "GfxNode": the construct table is the first value of
    // the stack. Raises "GfxNode: parameter error" for a stack without a table or a table without a
    // non-empty string "config", Lua's number argument error for a number field of another type.
    static SceneNode* CreateFromLua(LuaStack& stack);
    // Registers the factory with the scene manager.
    static void RegisterNodeType();

    // Requests "ui/" + config as movie data and adds the load to the pending set.
    void CollectPendingFiles(FilePollableSet& pending) override;
    // Starts the movie: instance, Lua state with "game", screen script, bridge, viewport, first
    // frame, UI events, draw item and its target.
    void BuildResource(vorlin::VrDevice& device) override;
    // Advances the movie one frame at the node's speed and files the draw item.
    void UpdateSceneContents(DrawOrderTable& table) override;
    // Pause and fast-forward events set the speed; any other event calls "_root." + name in the
    // movie when it has it, with the event's values.
    void Dispatch(const char* name, const GFX_Value* values, int count) override;

    // True when any live movie node has played its movie to its end.
    static bool IsAnyMovieTerminated();
    // The node whose private Lua state this is (its registry's "GfxNode_Pointer"); null otherwise.
    static GfxNode* FromLuaState(lua_State* state);

    const Params& GetParams() const { return params_; }
    float Speed() const { return speed_; }
    bool IsEnded() const { return ended_; }
    // The movie instance; null until started.
    uikit::Movie* Movie() const { return movie_.get(); }
    // The draw item; null until started.
    Draw* GetDraw() const { return draw_.Get(); }
    // The registry reference, in the creating state, to the construct table's "control" field:
    // LUA_NOREF until taken, LUA_REFNIL for a table without one.
    int ControlReference() const { return controlRef_; }
    lua_State* CreatingState() const { return creator_; }

private:
    // Takes the registry reference to the "control" field of the construct table at index.
    void TakeControlReference(lua_State* L, int table);
    // The render-target index of "dst": 0 (the screen) without one, and, with a warning, when it
    // names no declared target.
    int32_t ResolveTargetIndex() const;

    Params params_;
    FileLoadState movieLoad_;
    vorlin::VrRefCountablePtr<Draw> draw_;
    uikit::Ref<uikit::Movie> movie_;
    bool ended_ = false;
    lua_State* creator_;
    vorlin::VrRefCountablePtr<LuaState> creatorOwner_;
    int controlRef_ = LUA_NOREF;
    float speed_ = kNormalSpeed;
};

}  // namespace application
