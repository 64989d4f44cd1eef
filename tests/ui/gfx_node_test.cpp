// The movie scene node in scenes of its own on the fake device: the construct table and its
// errors, the start (the "game" table, the screen script, then the movie's first frame), the
// goodbye and the closing of the private Lua state, the render target and draw list its item goes
// to, UI events forwarded to the movie or turned into speeds, a movie held on its last frame, and
// loads that never finish. Screen scripts and movies live in memory; frames are stepped by count.
#include "ui/gfx_node.h"

#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/io_job_queue.h"
#include "engine_steps.h"
#include "core/renderer.h"
#include "fake_platform_device.h"
#include "memory_opener.h"
#include "scene/named_render_target.h"
#include "script/lua_library.h"
#include "script/script_host.h"
#include "ui/game_table.h"
#include "ui/gfx_library.h"
#include "ui/gfx_loader.h"
#include "uikit/testing/recording_renderer.h"

namespace {

using application::GFX_Value;
using application::GfxNode;
using application::SceneRoot;
using gravnor_test::RunQueuedJobs;
using Lines = std::vector<std::string>;

// What movies and screen scripts of one test wrote through game.Note, with the node and the
// state of each call.
struct NoteBook {
    Lines notes;
    std::vector<GfxNode*> nodes;
    std::vector<lua_State*> states;
};
NoteBook* noteBook = nullptr;

// game.Note(text)
int Note(application::LuaStack* stack) {
    lua_State* L = stack->State();
    noteBook->notes.emplace_back(luaL_checkstring(L, 1));
    noteBook->nodes.push_back(GfxNode::FromLuaState(L));
    noteBook->states.push_back(L);
    return 0;
}

// Notes its text when collected: the note a userdata's native finalizer writes as its state closes.
int NoteOnCollection(lua_State* L) {
    noteBook->notes.emplace_back(lua_tostring(L, lua_upvalueindex(1)));
    return 0;
}

// game.NoteWhenClosed(text) -> a userdata that notes the text when its state closes.
int NoteWhenClosed(application::LuaStack* stack) {
    lua_State* L = stack->State();
    luaL_checkstring(L, 1);
    lua_newuserdata(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, NoteOnCollection, 1);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    return 1;
}

const application::LuaLibEntry kNoteEntries[] = {
    {"Note", &Note}, {"NoteWhenClosed", &NoteWhenClosed}, {nullptr, nullptr}};

// The "game" table the tests' movies see: the notes.
class NotingRegistrar final : public application::GameTableRegistrar {
public:
    void Register(application::LuaState& state) override {
        state.RegisterLibrary("game", kNoteEntries);
        lua_pop(state.MainState(), 1);
    }
};

// A kit renderer that also notes "movie" in a shared list when a display begins.
class NotingRenderer final : public uikit::testing::RecordingRenderer {
public:
    explicit NotingRenderer(Lines& drawn) : drawn_(drawn) {}
    void begin_display(uint32_t background, const uikit::Viewport& viewport, float x0, float x1, float y0,
                       float y1) override {
        drawn_.push_back("movie");
        RecordingRenderer::begin_display(background, viewport, x0, x1, y0, y1);
    }

private:
    Lines& drawn_;
};

// A draw item that notes its label when drawn.
class LabelDraw final : public application::SceneDraw {
public:
    LabelDraw(Lines& drawn, std::string label)
        : SceneDraw(application::DrawMethod::MakeRTSelectOnly(0)), drawn_(drawn), label_(std::move(label)) {}
    void Draw(vorlin::VrDevice&) override { drawn_.push_back(label_); }

private:
    Lines& drawn_;
    std::string label_;
};

// The declared render target movies may draw into.
constexpr const char* kMovieTarget = "movie_rt";
constexpr int32_t kMovieTargetIndex = 2;

// A scene holding one movie node.
struct Scene {
    std::unique_ptr<SceneRoot> root;
    GfxNode* node = nullptr;
};

class GfxNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto [front, fake] = gravnor_test::MakeFakeDevice();
        ASSERT_NE(fake, nullptr);
        device_ = front.get();
        renderer_.SetDevice(std::move(front));
        application::FileContentsCache::Instance().SetFileOpener(scripts_);
        uikit::Loader& loader = application::GetGFxLoader().loader;
        kitOpener_ = loader.get_slot(uikit::Slot::file_opener);
        loader.set_slot(uikit::Slot::file_opener, movies_);
        application::NamedRTFactory& targets = application::NamedRTFactory::Instance();
        targets.AttachDevice(device_, 0);
        application::RenderTargetDecl decl;
        decl.name = kMovieTarget;
        decl.index = kMovieTargetIndex;
        decl.width = decl.height = 16;
        targets.DeclareRenderTarget(decl);
        application::GameTableRegistrar::Slot().Install(&registrar_);
        noteBook = &book_;
    }
    void TearDown() override {
        RunQueuedJobs();
        noteBook = nullptr;
        application::GameTableRegistrar::Slot().Install(nullptr);
        application::NamedRTFactory::Instance().AttachDevice(nullptr, 0);
        application::GetGFxLoader().loader.set_slot(uikit::Slot::file_opener, kitOpener_);
        application::FileContentsCache::Instance().SetFileOpener(nullptr);
    }

    // Puts the screen "ui/NAME.lua" and its movie "ui/NAME.gfx": a 320 x 240 stage at 60 frames a
    // second, a root of `frames` frames, and the movie's script.
    void Screen(const std::string& name, const std::string& screenScript, int frames, const std::string& movieScript) {
        scripts_->Put("ui/" + name + ".lua", screenScript);
        movies_->Put("ui/" + name + ".gfx", "gfx 1\nstage 320 240 fps 60\nroot frames " + std::to_string(frames) +
                                                "\nend\nscript\n" + movieScript);
    }

    static GfxNode::Params Config(const std::string& name) {
        GfxNode::Params params;
        params.config = name + ".lua";
        params.dst = kMovieTarget;
        return params;
    }

    // A node of these values in a scene of its own: its load runs, then the scene's first update
    // starts the movie and plays its first frame.
    Scene Start(GfxNode::Params params) {
        Scene scene{std::make_unique<SceneRoot>("movie scene", renderer_), new GfxNode(std::move(params), nullptr)};
        SceneRoot::AddChild(*scene.root, scene.node);
        scene.root->Init();
        scene.root->SetRunning();
        for (int i = 0; i < 2; ++i) {
            RunQueuedJobs();
            renderer_.RenderFrame();
        }
        Frame(scene);
        return scene;
    }
    // One scene update into a fresh draw list.
    void Frame(Scene& scene) {
        table_.Clear();
        scene.root->Update(table_, *device_);
    }

    application::Renderer renderer_{[] { return uint64_t{0}; }};
    vorlin::VrDevice* device_ = nullptr;
    uikit::Ref<gravnor_test::MemoryOpener> scripts_ = uikit::make_ref<gravnor_test::MemoryOpener>();
    uikit::Ref<gravnor_test::MemoryOpener> movies_ = uikit::make_ref<gravnor_test::MemoryOpener>();
    uikit::Ref<uikit::Object> kitOpener_;
    NotingRegistrar registrar_;
    NoteBook book_;
    application::DrawOrderTable table_;
};

// ---- the construct table ----

// The node the factory makes of a Lua expression's value, or the error it raises.
struct Made {
    std::unique_ptr<GfxNode> node;
    std::string error;
};

Made MakeFromLua(lua_State* L, const std::string& expression) {
    lua_settop(L, 0);
    lua_pushcfunction(L, [](lua_State* state) -> int {
        application::LuaStack stack(state);
        lua_pushlightuserdata(state, GfxNode::CreateFromLua(stack));
        return 1;
    });
    EXPECT_EQ(0, luaL_loadstring(L, ("return " + expression).c_str()));
    lua_call(L, 0, 1);
    Made made;
    if (lua_pcall(L, 1, 1, 0) != 0)
        made.error = lua_tostring(L, -1);
    else
        made.node.reset(static_cast<GfxNode*>(static_cast<application::SceneNode*>(lua_touserdata(L, -1))));
    lua_settop(L, 0);
    return made;
}

TEST_F(GfxNodeTest, TheConstructTableGivesTheValuesOrTheirDefaults) {
    auto lua = application::LuaState::Create();
    lua_State* L = lua->MainState();

    Made plain = MakeFromLua(L, "{config = 'hud.lua', dst = 'nowhere'}");
    ASSERT_TRUE(plain.node) << plain.error;
    const GfxNode::Params& p = plain.node->GetParams();
    EXPECT_EQ("hud.lua", p.config);
    EXPECT_EQ("nowhere", p.dst);
    EXPECT_EQ(1, p.left);
    EXPECT_EQ(1, p.top);
    EXPECT_EQ(0, p.priority);
    EXPECT_EQ(0.0f, p.backgroundAlpha);
    EXPECT_TRUE(p.pausesWithScene);
    EXPECT_FALSE(p.firstForwarding);
    EXPECT_EQ(1.0f, plain.node->Speed());
    EXPECT_EQ(LUA_REFNIL, plain.node->ControlReference());

    // Numbers given as strings convert, numbers truncate; a dst that is no string is no dst.
    Made full = MakeFromLua(L,
                            "{config = 'menu.lua', left = '12', top = 3.9, priority = -2.5, bgalpha = 0.5, dst = 7,"
                            " pause_invalid = true, first_forwarding = 1}");
    ASSERT_TRUE(full.node) << full.error;
    const GfxNode::Params& f = full.node->GetParams();
    EXPECT_EQ(12, f.left);
    EXPECT_EQ(3, f.top);
    EXPECT_EQ(-2, f.priority);
    EXPECT_EQ(0.5f, f.backgroundAlpha);
    EXPECT_EQ("", f.dst);
    EXPECT_FALSE(f.pausesWithScene);
    EXPECT_TRUE(f.firstForwarding);

    const struct {
        const char* table;
        const char* error;
    } refused[] = {
        {"42", "GfxNode: parameter error"},
        {"nil", "GfxNode: parameter error"},
        {"{}", "GfxNode: parameter error"},
        {"{config = ''}", "GfxNode: parameter error"},
        {"{config = 5}", "GfxNode: parameter error"},
        {"{config = 'a.lua', left = {}}", "number expected, got table"},
        {"{config = 'a.lua', priority = 'high'}", "number expected, got string"},
        {"{config = 'a.lua', bgalpha = true}", "number expected, got boolean"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.table);
        Made made = MakeFromLua(L, c.table);
        EXPECT_FALSE(made.node);
        EXPECT_NE(std::string::npos, made.error.find(c.error)) << made.error;
    }
}

TEST_F(GfxNodeTest, TheControlTableIsHeldInTheRegistryUntilTheNodeGoes) {
    auto lua = application::LuaState::Create();
    lua_State* L = lua->MainState();
    luaL_dostring(L, "control = {}");
    Made made = MakeFromLua(L, "{config = 'hud.lua', control = control}");
    ASSERT_TRUE(made.node) << made.error;
    const int ref = made.node->ControlReference();
    ASSERT_GE(ref, 0);
    EXPECT_EQ(L, made.node->CreatingState());
    auto heldIsControl = [&] {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_getglobal(L, "control");
        const bool same = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 2);
        return same;
    };
    EXPECT_TRUE(heldIsControl());
    made.node.reset();
    EXPECT_FALSE(heldIsControl());
}

// A scene script may run in a coroutine of the main script state that is gone before the node:
// the reference is kept, and let go of, in the state's main thread.
TEST_F(GfxNodeTest, AControlReferenceTakenInACoroutineOutlivesIt) {
    application::MainLuaState = application::LuaState::Create();
    lua_State* main = application::MainLuaState->MainState();
    lua_State* coroutine = lua_newthread(main);
    luaL_dostring(main, "control = {}");
    Made made = MakeFromLua(coroutine, "{config = 'hud.lua', control = control}");
    ASSERT_TRUE(made.node) << made.error;
    EXPECT_EQ(main, made.node->CreatingState());
    lua_settop(main, 0);
    lua_gc(main, LUA_GCCOLLECT, 0);  // the coroutine is collected
    made.node.reset();
    application::MainLuaState.Reset();
}

// ---- start and goodbye ----

// "game" is in the state before the screen script runs, the script before the movie's first
// frame; the movie's goodbye comes before its Lua state closes, and each node has a state of its
// own that knows its node.
TEST_F(GfxNodeTest, StartsScriptThenMovieAndSaysGoodbyeBeforeItsStateCloses) {
    Screen("start",
           "game.Note('script')\n"
           "keep = game.NoteWhenClosed('closed')\n",
           4,
           "ext.call('game.Note', 'movie')\n"
           "function _root.Dispose() ext.call('game.Note', 'dispose') end\n");
    Scene first = Start(Config("start"));
    ASSERT_TRUE(first.node->Movie());
    EXPECT_EQ(book_.notes, (Lines{"script", "movie"}));
    EXPECT_EQ(book_.nodes, (std::vector<GfxNode*>{first.node, first.node}));

    Scene second = Start(Config("start"));
    ASSERT_EQ(book_.states.size(), 4u);
    EXPECT_NE(book_.states[0], book_.states[2]);
    EXPECT_EQ(book_.nodes[2], second.node);

    book_ = {};
    first.root.reset();
    EXPECT_EQ(book_.notes, (Lines{"dispose", "closed"}));
}

TEST_F(GfxNodeTest, AScreenScriptErrorIsLoggedAndTheMovieStillStarts) {
    Screen("broken_script", "game.Note('before')\nerror('the screen broke')\n", 4, "ext.call('game.Note', 'movie')\n");
    ::testing::internal::CaptureStderr();
    Scene scene = Start(Config("broken_script"));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find("the screen broke")) << log;
    EXPECT_TRUE(scene.node->Movie());
    EXPECT_EQ(book_.notes, (Lines{"before", "movie"}));
}

// ---- target, viewport and draw list ----

// A declared target takes the item into its layer; a movie without a target draws to the screen,
// and one naming a target nobody declared does so too, with a warning naming screen and target.
TEST_F(GfxNodeTest, DrawsIntoItsDeclaredTargetOrTheScreen) {
    Screen("target", "", 4, "");
    const struct {
        const char* dst;
        int32_t index;
        bool warns;
    } cases[] = {
        {kMovieTarget, kMovieTargetIndex, false},
        {"", 0, false},
        {"nowhere", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dst);
        GfxNode::Params params = Config("target");
        params.dst = c.dst;
        ::testing::internal::CaptureStderr();
        Scene scene = Start(params);
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(scene.node->GetDraw());
        EXPECT_EQ(c.index, scene.node->GetDraw()->Method()->TargetIndex());
        EXPECT_EQ(table_.LayerCount(), static_cast<size_t>(c.index + 1));
        const bool warned = log.find("target.lua") != log.npos && log.find("\"nowhere\" is not declared") != log.npos;
        EXPECT_EQ(c.warns, warned) << log;
    }
}

// The item goes to list priority + 16 clamped to 0..31, behind what is already there; the movie's
// viewport is at left, top with the stage's size.
TEST_F(GfxNodeTest, TheItemGoesToItsClampedPriorityListWithItsViewport) {
    Screen("order", "", 4, "");
    const struct {
        int32_t priority;
        Lines drawn;
    } cases[] = {
        {20, {"list 0", "list 30", "list 31", "movie"}},
        {-30, {"list 0", "movie", "list 30", "list 31"}},
        {14, {"list 0", "list 30", "movie", "list 31"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.priority);
        GfxNode::Params params = Config("order");
        params.dst = "";
        params.priority = c.priority;
        params.left = 12;
        params.top = 3;
        Scene scene = Start(params);
        Lines drawn;
        auto kitRenderer = uikit::make_ref<NotingRenderer>(drawn);
        ASSERT_TRUE(
            scene.node->Movie()->set_slot(uikit::Slot::render, uikit::make_ref<uikit::RenderSlot>(kitRenderer)));

        table_.Clear();
        for (auto [priority, label] : {std::pair{-16, "list 0"}, {14, "list 30"}, {15, "list 31"}})
            table_.Insert(vorlin::VrMakeRef<LabelDraw>(drawn, label), priority);
        scene.root->Update(table_, *device_);
        table_.Update(*device_);
        EXPECT_EQ(drawn, c.drawn);
        const Lines& record = kitRenderer->record();
        EXPECT_TRUE(std::any_of(record.begin(), record.end(),
                                [](const std::string& line) { return line.find("vp=12,3,320x240") != line.npos; }));
    }
}

// ---- UI events ----

TEST_F(GfxNodeTest, AnEventCallsTheMovieFunctionOfItsNameWithItsValues) {
    Screen("events", "", 4,
           "function _root.E(a, b, c, d, e)\n"
           "  local said = {tostring(a), tostring(b), tostring(c), tostring(d), tostring(e)}\n"
           "  ext.call('game.Note', table.concat(said, ' '))\n"
           "end\n");
    Scene scene = Start(Config("events"));
    const GFX_Value values[] = {std::monostate{}, true, 2.5, std::string("hi")};
    application::BroadcastUIEvent("E", values, 4);
    application::BroadcastUIEvent("NotInTheMovie", values, 4);
    application::BroadcastUIEvent("E", nullptr, 0);
    EXPECT_EQ(book_.notes, (Lines{"nil true 2.5 hi nil", "nil nil nil nil nil"}));

    book_ = {};
    scene.root.reset();
    application::BroadcastUIEvent("E", values, 4);
    EXPECT_TRUE(book_.notes.empty()) << "a destroyed node hears nothing";
}

// Each row is one event broadcast to one node; the speed sets how many frames the next update
// steps. A node that pauses with the scene and fast-forwards keeps both events from its movie; one
// that does neither hands them on like any other event.
TEST_F(GfxNodeTest, PauseAndFastForwardEventsSetTheSpeedOrReachTheMovie) {
    Screen("speeds", "", 100,
           "function _root.NodeEventScenePause(on) ext.call('game.Note', 'pause ' .. tostring(on)) end\n"
           "function _root.NodeEventSceneFirstForward(on) ext.call('game.Note', 'forward ' .. tostring(on)) end\n");
    struct Row {
        const char* event;
        bool on;
        float speed;
        int steps;
        Lines heard;
    };
    auto play = [&](Scene& scene, std::initializer_list<Row> rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.event) + (row.on ? " true" : " false"));
            book_ = {};
            const GFX_Value value = row.on;
            application::BroadcastUIEvent(row.event, &value, 1);
            const int before = scene.node->Movie()->frame();
            Frame(scene);
            EXPECT_EQ(row.speed, scene.node->Speed());
            EXPECT_EQ(before + row.steps, scene.node->Movie()->frame());
            EXPECT_EQ(book_.notes, row.heard);
        }
    };

    GfxNode::Params both = Config("speeds");
    both.firstForwarding = true;
    Scene pausing = Start(both);
    play(pausing, {
                      {GfxNode::kFirstForwardEvent, true, 3.0f, 3, {}},
                      {GfxNode::kPauseEvent, true, 0.0f, 0, {}},
                      {GfxNode::kPauseEvent, false, 1.0f, 1, {}},  // also after fast forward
                      {GfxNode::kFirstForwardEvent, true, 3.0f, 3, {}},
                      {GfxNode::kFirstForwardEvent, false, 1.0f, 1, {}},
                  });
    pausing.root.reset();

    GfxNode::Params neither = Config("speeds");
    neither.pausesWithScene = false;
    Scene passing = Start(neither);
    play(passing, {
                      {GfxNode::kPauseEvent, true, 1.0f, 1, {"pause true"}},
                      {GfxNode::kFirstForwardEvent, true, 1.0f, 1, {"forward true"}},
                  });
}

// ---- the movie's end ----

TEST_F(GfxNodeTest, AFinishedMovieHoldsItsLastFrameAndCountsAsTerminated) {
    Screen("ending", "", 4, "");
    auto lua = application::LuaState::Create();
    lua->RegisterLibrary("GFX", application::kGFXLibraryEntries);
    auto scriptSaysTerminated = [&] {
        luaL_dostring(lua->MainState(), "return GFX.IsAnyMovieTerminated()");
        const bool terminated = lua_toboolean(lua->MainState(), -1) != 0;
        lua_settop(lua->MainState(), 0);
        return terminated;
    };

    Scene scene = Start(Config("ending"));  // frame 1
    Scene other = Start(Config("ending"));
    for (int frame = 2; frame <= 3; ++frame) {
        Frame(scene);
        EXPECT_EQ(frame, scene.node->Movie()->frame());
        EXPECT_FALSE(GfxNode::IsAnyMovieTerminated());
    }
    for (int i = 0; i < 3; ++i) {
        Frame(scene);  // would wrap to frame 0: held on frame 3
        EXPECT_EQ(3, scene.node->Movie()->frame());
        EXPECT_TRUE(scene.node->IsEnded());
        EXPECT_TRUE(GfxNode::IsAnyMovieTerminated());
        EXPECT_TRUE(scriptSaysTerminated());
    }
    EXPECT_FALSE(other.node->IsEnded());
    scene.root.reset();
    EXPECT_FALSE(GfxNode::IsAnyMovieTerminated());
}

// ---- loads that do not finish ----

TEST_F(GfxNodeTest, ANodeGoneBeforeItsLoadCancelsItAndAFailedLoadNeverStarts) {
    Screen("early", "game.Note('script')\n", 4, "function _root.Dispose() ext.call('game.Note', 'dispose') end\n");
    auto root = std::make_unique<SceneRoot>("early scene", renderer_);
    SceneRoot::AddChild(*root, new GfxNode(Config("early"), nullptr));
    root->Init();
    root.reset();
    RunQueuedJobs();
    EXPECT_EQ(0, scripts_->opens.load()) << "the load was cancelled before it ran";
    EXPECT_EQ(0, movies_->opens.load());
    EXPECT_TRUE(book_.notes.empty());

    scripts_->Put("ui/no_movie.lua", "game.Note('script')\n");
    ::testing::internal::CaptureStderr();
    Scene failed = Start(Config("no_movie"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failed.root->HasLoadFailed());
    EXPECT_FALSE(failed.node->Movie());
    EXPECT_FALSE(failed.node->GetDraw());
    EXPECT_TRUE(book_.notes.empty());
}

}  // namespace
