// The movie scene node: its factory, the movie's load and start, the per-frame advance and draw,
// the UI events it hears and the list of live movie nodes.
#include "ui/gfx_node.h"

#include <cstring>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "base/debug_log.h"
#include "scene/draw_method.h"
#include "scene/named_render_target.h"
#include "scene/scene_manager.h"
#include "script/in_use_guard.h"
#include "script/interrupt_check.h"
#include "script/script_gate.h"
#include "script/script_host.h"
#include "script/script_number.h"
#include "ui/external_interface_handler.h"
#include "ui/game_table.h"
#include "ui/gfx_movie_data.h"
#include "ui/gfx_url_builder.h"

namespace application {
namespace {

// What an event's function path starts with.
constexpr const char* kRootPrefix = "_root.";

// The head of the live-node list; nodes still linked at exit are let go of.
struct LiveNodeList {
    GfxNodeLink head;
    ~LiveNodeList() {
        while (!head.IsSelfLinked()) {
            vorlin::VrBiLinkable<GfxNodeLink>* link = head.Next();
            link->Unlink();
            link->SelfLink();
        }
    }
};

GfxNodeLink& LiveNodes() {
    static LiveNodeList list;
    return list.head;
}

// The numeric field of the table at index; the fallback when nil. A number given as a string is
// converted; another type raises Lua's number argument error.
lua_Number NumberField(lua_State* L, int table, const char* key, lua_Number fallback) {
    lua_getfield(L, table, key);
    const lua_Number value = lua_isnil(L, -1) ? fallback : luaL_checknumber(L, lua_gettop(L));
    lua_pop(L, 1);
    return value;
}

int32_t IntegerField(lua_State* L, int table, const char* key, int32_t fallback) {
    return ToIntegerPart(NumberField(L, table, key, static_cast<lua_Number>(fallback)));
}

// The string field of the table at index; empty when it is no string.
std::string StringField(lua_State* L, int table, const char* key) {
    lua_getfield(L, table, key);
    std::string text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return text;
}

bool TruthField(lua_State* L, int table, const char* key) {
    lua_getfield(L, table, key);
    const bool truth = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return truth;
}

// The event value as the kit takes it; a string points into the event's own text.
uikit::Value ToKitValue(const GFX_Value& value) {
    struct Convert {
        uikit::Value operator()(std::monostate) const { return uikit::Value::make_null(); }
        uikit::Value operator()(bool b) const { return uikit::Value::make_boolean(b); }
        uikit::Value operator()(double n) const { return uikit::Value::make_number(n); }
        uikit::Value operator()(const std::string& s) const { return uikit::Value::make_string(s.c_str()); }
    };
    return std::visit(Convert{}, value);
}

// The main script state when `state` is a thread of its universe (registry references taken in
// one thread of a universe are valid in all of them); null otherwise.
vorlin::VrRefCountablePtr<LuaState> MainStateOfUniverse(lua_State* state) {
    if (!state || !MainLuaState) return {};
    const void* registry = lua_topointer(state, LUA_REGISTRYINDEX);
    if (lua_topointer(MainLuaState->MainState(), LUA_REGISTRYINDEX) != registry) return {};
    return MainLuaState;
}

}  // namespace

GfxNodeLink::~GfxNodeLink() {
    Unlink();
    SelfLink();
}

// ---- draw item ----

void GfxMovieDraw::Draw(vorlin::VrDevice& /*device*/) { movie_.Display(); }

// ---- construction ----

GfxNode::GfxNode(Params params, lua_State* creator) : params_(std::move(params)), creator_(creator) {
    // The control reference outlives any coroutine that made the node: it is kept in the main
    // thread of the creating universe.
    creatorOwner_ = MainStateOfUniverse(creator);
    if (creatorOwner_) creator_ = creatorOwner_->MainState();
    InsertBefore(&LiveNodes());
}

SceneNode* GfxNode::CreateFromLua(LuaStack& stack) {
    lua_State* L = stack.State();
    lua_settop(L, 1);
    constexpr int kTable = 1;
    if (!lua_istable(L, kTable)) luaL_error(L, kParameterError);

    Params params;
    params.config = StringField(L, kTable, "config");
    params.left = IntegerField(L, kTable, "left", params.left);
    params.top = IntegerField(L, kTable, "top", params.top);
    params.dst = StringField(L, kTable, "dst");
    params.backgroundAlpha = static_cast<float>(NumberField(L, kTable, "bgalpha", params.backgroundAlpha));
    params.priority = IntegerField(L, kTable, "priority", params.priority);
    if (params.config.empty()) luaL_error(L, kParameterError);
    params.pausesWithScene = !TruthField(L, kTable, "pause_invalid");
    params.firstForwarding = TruthField(L, kTable, "first_forwarding");

    auto* node = new GfxNode(std::move(params), L);
    node->TakeControlReference(L, kTable);
    return node;
}

void GfxNode::RegisterNodeType() { SceneManager::RegisterNodeConstructor(kTypeName, &GfxNode::CreateFromLua); }

void GfxNode::TakeControlReference(lua_State* L, int table) {
    lua_getfield(L, table, "control");
    controlRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

// ---- destruction ----

// The movie says goodbye first; releasing the movie closes its bridge and Lua state; dropping the
// load cancels it when it has not finished.
GfxNode::~GfxNode() {
    if (movie_ && movie_->is_available(kDisposePath)) {
        InUseGuard inUse(InUse::kSceneRoots, "a movie's goodbye");
        movie_->invoke(kDisposePath, nullptr, nullptr, 0);
    }
    if (creator_) luaL_unref(creator_, LUA_REGISTRYINDEX, controlRef_);
    movie_ = nullptr;
    draw_.Reset();
    movieLoad_.Reset();
    LeaveUIEvents();
}

// ---- loading and start ----

// The URL builder reads the game as it is now while the movie loads.
void GfxNode::CollectPendingFiles(FilePollableSet& pending) {
    GFX_URLBuilder::PublishFacts();
    movieLoad_ = RequestFileLoad(std::make_unique<GFx_MovieData::Loader>(), kScreenFolder + params_.config);
    pending.Add(movieLoad_);
}

void GfxNode::BuildResource(vorlin::VrDevice& /*device*/) {
    InUseGuard inUse(InUse::kSceneRoots, "a movie's first frame");
    vorlin::VrRefCountablePtr<GFx_MovieData> data;
    TakeLoadedFile(movieLoad_, data);
    if (!data) return;
    movie_ = data->Movie().create_instance(false);
    if (!movie_) return;
    movie_->set_background_alpha(params_.backgroundAlpha);

    vorlin::VrRefCountablePtr<LuaState> state = LuaState::Create();
    if (!state) {
        movie_ = nullptr;
        return;
    }
    GameTableRegistrar::Slot().Get().Register(*state);
    lua_State* L = state->MainState();
    lua_pushlightuserdata(L, this);
    lua_setfield(L, LUA_REGISTRYINDEX, kNodePointerKey);
    const std::vector<uint8_t>& script = data->Script();
    std::string error;
    if (ScriptGate(L, ScriptEntry::kScreenScript)
            .Run(*state, std::string_view(reinterpret_cast<const char*>(script.data()), script.size()), "",
                      &error) != 0 &&
        !FailuresUnsaid()) {
        vorlin::DebugLog(vorlin::kLogAlways) << "GfxNode " << params_.config << ": its screen script stopped: " << error
                                             << "; the movie plays without it\n";
    }
    // The bridge holds the state from now on: it closes with the movie.
    movie_->set_slot(uikit::Slot::ext_call, ExternalInterfaceHandler::Create(std::move(state)));

    uikit::Viewport viewport;
    viewport.buf_w = kBufferWidth;
    viewport.buf_h = kBufferHeight;
    viewport.left = params_.left;
    viewport.top = params_.top;
    viewport.width = static_cast<int>(data->Movie().width());
    viewport.height = static_cast<int>(data->Movie().height());
    movie_->set_viewport(viewport);
    movie_->advance(0.0f, 0);

    JoinUIEvents();
    draw_ = vorlin::VrRefCountablePtr<Draw>(new Draw(movie_), vorlin::kAdoptRef);
    draw_->SetMethod(DrawMethod::MakeRTSelectOnly(ResolveTargetIndex()));
}

int32_t GfxNode::ResolveTargetIndex() const {
    if (params_.dst.empty()) return 0;
    const int32_t index = NamedRTFactory::Instance().FindIndex(params_.dst);
    if (index >= 0) return index;
    vorlin::DebugLog(vorlin::kLogAlways) << "GfxNode " << params_.config << ": render target \"" << params_.dst
                                         << "\" is not declared; the movie draws to the screen\n";
    return 0;
}

// ---- every frame ----

void GfxNode::UpdateSceneContents(DrawOrderTable& table) {
    if (movie_) {
        InUseGuard inUse(InUse::kSceneRoots, "a movie's frame");
        movie_->advance(speed_ * kFrameSeconds, kMaxCatchUpFrames);
        // A finished movie stays on its last frame.
        if (movie_->has_looped()) {
            movie_->goto_frame(movie_->definition().frame_count() - 1);
            ended_ = true;
        }
    }
    if (draw_ && draw_->Method()) table.Insert(draw_, params_.priority);
}

void GfxNode::Dispatch(const char* name, const GFX_Value* values, int count) {
    if (params_.pausesWithScene && std::strcmp(name, kPauseEvent) == 0) {
        speed_ = UIValueBoolean(values, count, 0) ? kPausedSpeed : kNormalSpeed;
        return;
    }
    if (params_.firstForwarding && std::strcmp(name, kFirstForwardEvent) == 0) {
        speed_ = UIValueBoolean(values, count, 0) ? kFastForwardSpeed : kNormalSpeed;
        return;
    }
    if (!movie_) return;
    const std::string path = std::string(kRootPrefix) + name;
    if (!movie_->is_available(path.c_str())) return;
    std::vector<uikit::Value> arguments;
    arguments.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    for (int i = 0; i < count; ++i) arguments.push_back(ToKitValue(values[i]));
    InUseGuard inUse(InUse::kSceneRoots, "a movie's event");
    movie_->invoke(path.c_str(), nullptr, arguments.data(), static_cast<unsigned>(arguments.size()));
}

// ---- the live nodes ----

bool GfxNode::IsAnyMovieTerminated() {
    GfxNodeLink& head = LiveNodes();
    for (vorlin::VrBiLinkable<GfxNodeLink>* link = head.Next(); link != &head; link = link->Next())
        if (static_cast<GfxNode*>(link->GetOwner())->ended_) return true;
    return false;
}

GfxNode* GfxNode::FromLuaState(lua_State* state) {
    lua_getfield(state, LUA_REGISTRYINDEX, kNodePointerKey);
    auto* node = static_cast<GfxNode*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    return node;
}

}  // namespace application
