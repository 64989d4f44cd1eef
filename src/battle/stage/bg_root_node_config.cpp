// The root node's stage configuration language. Each function takes one table and answers a node
// handle, a userdata of the node's type that owns the node until a parent takes it. Arguments are
// read in full before anything is built, so an argument error leaves nothing half made; a handle
// that no parent took deletes its node when the state closes.
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "battle/stage/bg_object_local.h"
#include "battle/stage/bg_panel_local.h"
#include "battle/stage/bg_root_node.h"
#include "battle/stage/bg_root_node_local.h"
#include "battle/stage/bg_scroll_local.h"
#include "battle/view/shader_blocks.h"
#include "scene/scene_manager.h"
#include "script/chunk_limits.h"
#include "script/in_use_guard.h"
#include "script/lua_library.h"
#include "script/script_gate.h"

namespace application::bg_node_detail {
namespace {

constexpr const char* kGroupType = "BgScrollGroupNode";
constexpr const char* kScrollType = "BgScrollNode";
constexpr const char* kPanelType = "BgPanelNode";
constexpr const char* kObjectsType = "BgObjectsNode";
constexpr const char* kScrollCapturePrefix = "scroll.";
constexpr const char* kObjectCapturePrefix = "object.";
constexpr float kDefaultRate = 1.0f;
constexpr float kDefaultZoom = 1.0f;
// The most entries each function's list may hold; a configuration with a longer list is refused.
// A list may have holes (a function that makes nothing leaves one), so its length says nothing.
// The demo stage has 2 groups of at most 4 layers, at most 3 children in a layer, 2 images in a
// panel and 5 objects in a set.
constexpr int kMaxLayers = 256;         // Scrolls{layer, ...}
constexpr int kMaxLayerChildren = 256;  // Scroll{panel or object set, ...}
constexpr int kMaxPanelImages = 1024;   // Panel{image, ...}
constexpr int kMaxObjects = 1024;       // Objects{object, ...}
// The registry field that keeps why the configuration was refused, so that a script catching the
// error cannot hide it.
constexpr const char* kRefusalKey = "gravnor.stage_refusal";
// The registry field set once "BattleField" has attached a group to the root.
constexpr const char* kAttachedKey = "gravnor.stage_attached";

// The userdata behind a handle: the node while the script owns it, null once taken.
struct Handle {
    SceneNode* node;
};

// Deletes the node of a handle nobody took.
int CollectHandle(lua_State* L) {
    auto* handle = static_cast<Handle*>(lua_touserdata(L, 1));
    if (handle && handle->node) {
        delete handle->node;
        handle->node = nullptr;
    }
    return 0;
}

// The metatable of each handle type, made once per state.
void MakeHandleTypes(lua_State* L) {
    for (const char* type : {kGroupType, kScrollType, kPanelType, kObjectsType}) {
        luaL_newmetatable(L, type);
        lua_pushcfunction(L, CollectHandle);
        lua_setfield(L, -2, "__gc");
        lua_pop(L, 1);
    }
}

// Pushes a new handle that owns the node.
void PushHandle(lua_State* L, SceneNode* node, const char* type) {
    auto* handle = static_cast<Handle*>(lua_newuserdata(L, sizeof(Handle)));
    handle->node = node;
    luaL_getmetatable(L, type);
    lua_setmetatable(L, -2);
}

// The handle at the index when it is of the type and still owns its node; null otherwise.
Handle* HandleOf(lua_State* L, int index, const char* type) {
    auto* handle = static_cast<Handle*>(lua_touserdata(L, index));
    if (!handle || !lua_getmetatable(L, index)) return nullptr;
    luaL_getmetatable(L, type);
    const bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same && handle->node ? handle : nullptr;
}

// Takes the node of the value on top when it has one of the types (the value stays).
SceneNode* TakeNode(lua_State* L, std::initializer_list<const char*> types) {
    for (const char* type : types)
        if (Handle* handle = HandleOf(L, -1, type)) {
            SceneNode* node = handle->node;
            handle->node = nullptr;
            return node;
        }
    return nullptr;
}

// The positions of the list entries of the argument table (index 1): its positive integer keys,
// found by walking its entries and answered in order. A list of more entries than the limit
// refuses the whole configuration: the reason is kept and raised as a Lua error.
std::vector<int> ListPositions(lua_State* L, const char* function, int limit) {
    constexpr lua_Number kPositionEnd = 2147483648.0f;  // 2^31
    std::vector<int> positions;
    bool overLimit = false;
    lua_pushnil(L);
    while (!overLimit && lua_next(L, 1) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) != LUA_TNUMBER) continue;
        const lua_Number key = lua_tonumber(L, -1);
        if (key < 1 || key >= kPositionEnd || key != static_cast<lua_Number>(static_cast<int>(key))) continue;
        overLimit = static_cast<int>(positions.size()) == limit;
        if (!overLimit) positions.push_back(static_cast<int>(key));
    }
    if (overLimit) {
        lua_pop(L, 1);
        lua_pushfstring(L, "%s{} has more than %d entries", function, limit);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kRefusalKey);
        lua_error(L);
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

// Makes every node of the list of the table at index 1 that has one of the types a child of the
// parent, in list order; answers how many.
int AdoptArrayPart(lua_State* L, SceneNode& parent, std::initializer_list<const char*> types, const char* function,
                   int limit) {
    int adopted = 0;
    for (const int i : ListPositions(L, function, limit)) {
        lua_rawgeti(L, 1, i);
        if (SceneNode* child = TakeNode(L, types)) {
            scene_detail::SceneNodeBase::AddChild(parent, child);
            ++adopted;
        }
        lua_pop(L, 1);
    }
    return adopted;
}

// Deletes the node of the handle on top and leaves no result: a group or layer without children.
int DropEmpty(lua_State* L) {
    CollectHandle(L);
    return 0;
}

BgRootNode& Root(lua_State* L) { return *static_cast<BgRootNode*>(lua_touserdata(L, lua_upvalueindex(1))); }

// The placement of a named screen capture, when the scene configuration has one.
bool CapturePlacement(const std::string& path, vorlin::Matrix4& placement) {
    ShaderMatrixValue value;
    if (!SceneManager::Instance().GetScreenCaptureMatrix(value, path)) return false;
    SceneShaderMatrix block(value);
    placement = battle_detail::ReadMatrix(block);
    return true;
}

// --- the language's functions ---

// BattleField{BG = group, FG = group}: the groups go under the root, background first.
int BattleField(LuaStack* stack) {
    lua_State* L = stack->State();
    if (!lua_istable(L, 1)) return 0;
    BgRootNode& root = Root(L);
    struct GroupKey {
        const char* key;
        int32_t side;
    };
    for (const GroupKey& group : {GroupKey{"BG", kSideBackground}, GroupKey{"FG", kSideForeground}}) {
        lua_getfield(L, 1, group.key);
        if (SceneNode* node = TakeNode(L, {kGroupType})) {
            static_cast<BgNodeBase*>(node)->SetSide(group.side);
            scene_detail::SceneNodeBase::AddChild(root, node);
            if (group.side == kSideForeground) root.SetHasForeground();
            lua_pushboolean(L, 1);
            lua_setfield(L, LUA_REGISTRYINDEX, kAttachedKey);
        }
        lua_pop(L, 1);
    }
    return 0;
}

// Scrolls{layer, ...}: a group of the layers, or nothing without one.
int Scrolls(LuaStack* stack) {
    lua_State* L = stack->State();
    if (!lua_istable(L, 1)) return 0;
    auto* group = new BgScrollGroupNode;
    PushHandle(L, group, kGroupType);
    return AdoptArrayPart(L, *group, {kScrollType}, "Scrolls", kMaxLayers) > 0 ? 1 : DropEmpty(L);
}

// Scroll{...; panel or object set, ...}: a layer, or nothing without a child.
int Scroll(LuaStack* stack) {
    lua_State* L = stack->State();
    if (!lua_istable(L, 1)) return 0;
    const float rateX = FieldNumber(L, 1, "ScrollRateX", kDefaultRate);
    const float rateY = FieldNumber(L, 1, "ScrollRateY", kDefaultRate);
    int32_t blend = FieldBlend(L, 1, "blend_mode", kBlendNormal);
    if (blend == kBlendUndefined) blend = kBlendNormal;
    const int32_t rounds = FieldRoundMask(L, 1);
    lua_getfield(L, 1, "XMOVE");
    const ScrollWave waveX = ScrollWave::Read(L, -1);
    lua_getfield(L, 1, "YMOVE");
    const ScrollWave waveY = ScrollWave::Read(L, -1);
    lua_getfield(L, 1, "TRANSLATE");
    const ScrollRotation rotation = ScrollRotation::Read(L, -1);
    lua_getfield(L, 1, "name");
    const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;

    auto* layer = new BgScrollNode(rateX, rateY, waveX, waveY, rotation);
    PushHandle(L, layer, kScrollType);
    layer->SetRoundMask(rounds);
    layer->SetBlend(blend);
    vorlin::Matrix4 placement;
    if (name && CapturePlacement(kScrollCapturePrefix + std::string(name), placement)) {
        auto capture = vorlin::VrMakeRef<BgBattleCaptureScreenDraw>(placement);
        capture->projection = layer->LayerMatrix();
        layer->SetCaptureDraw(std::move(capture));
        Root(L).SetHasCaptureScreen();
    }
    return AdoptArrayPart(L, *layer, {kPanelType, kObjectsType}, "Scroll", kMaxLayerChildren) > 0 ? 1 : DropEmpty(L);
}

// One image table of a panel, read in full.
struct ImageSpec {
    int32_t index, x, y, rounds, blend;
    float zoomX, zoomY;
};

ImageSpec ReadImage(lua_State* L, int table) {
    ImageSpec image;
    image.rounds = FieldRoundMask(L, table);
    image.index = FieldInteger(L, table, "Index", 0);
    image.x = FieldInteger(L, table, "X", 0);
    image.y = FieldInteger(L, table, "Y", 0);
    image.zoomX = FieldNumber(L, table, "XZoom", kDefaultZoom);
    image.zoomY = FieldNumber(L, table, "YZoom", kDefaultZoom);
    image.blend = FieldBlend(L, table, "blend_mode", kBlendUndefined);
    return image;
}

// Panel{APPEARANCE_ROUND = ...; image, ...}: a panel of the images, when the panel selection
// builds this one and the table has an array part.
int Panel(LuaStack* stack) {
    lua_State* L = stack->State();
    BgRootNode& root = Root(L);
    if (!root.TakePanelTurn(BgStageServices::Instance().BgRenderMethod())) return 0;
    if (!lua_istable(L, 1)) return 0;
    const std::vector<int> positions = ListPositions(L, "Panel", kMaxPanelImages);
    if (positions.empty()) return 0;
    auto* panel = new BgPanelNode(root.PanelContents());
    PushHandle(L, panel, kPanelType);
    panel->SetRoundMask(FieldRoundMask(L, 1));
    panel->SetBlend(kBlendUndefined);
    for (const int i : positions) {
        lua_rawgeti(L, 1, i);
        if (lua_istable(L, -1)) {
            const ImageSpec image = ReadImage(L, lua_gettop(L));
            const vorlin::Matrix4 matrix =
                vorlin::MatrixMultiply(vorlin::MatrixScaling(image.zoomX, image.zoomY, 1),
                                       vorlin::MatrixTranslation(static_cast<float>(image.x), static_cast<float>(image.y), 0));
            panel->Append(vorlin::VrMakeRef<BgPanelImageDraw>(matrix, image.index, image.rounds, image.blend));
        }
        lua_pop(L, 1);
    }
    return 1;
}

// One object table, read in full.
struct ObjectSpec {
    const char* id;
    int32_t flags, blend;
    float x, y;
    bool mirrored, flipped;
};

ObjectSpec ReadObject(lua_State* L, int table) {
    ObjectSpec object;
    object.flags = FieldRoundMask(L, table);
    lua_getfield(L, table, "BLOCK_RAPID");
    if (lua_toboolean(L, -1)) object.flags = static_cast<int32_t>(static_cast<uint32_t>(object.flags) | kBlockRapidBit);
    lua_pop(L, 1);
    lua_getfield(L, table, "blend_mode");
    object.blend = lua_type(L, -1) == LUA_TSTRING ? CheckBlendOption(L, kBlendUndefined) : kBlendUndefined;
    lua_pop(L, 1);
    object.x = FieldLenientNumber(L, table, "X", 0);
    object.y = FieldLenientNumber(L, table, "Y", 0);
    object.mirrored = FieldLenientNumber(L, table, "XZoom", 0) < 0;
    object.flipped = FieldLenientNumber(L, table, "YZoom", 0) < 0;
    lua_getfield(L, table, "ID");
    object.id = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;  // stays on the stack
    return object;
}

// Objects{object, ...}: a set of the stage's objects; nothing with the cheap background.
int Objects(LuaStack* stack) {
    lua_State* L = stack->State();
    BgStageServices& services = BgStageServices::Instance();
    if (services.BgRenderMethod() == 0 || !lua_istable(L, 1)) return 0;
    const std::vector<int> positions = ListPositions(L, "Objects", kMaxObjects);
    if (positions.empty()) return 0;
    BgRootNode& root = Root(L);
    auto* node = new BgObjectsNode(services.NewObjectSet(), root.BlendMethods());
    PushHandle(L, node, kObjectsType);
    for (const int i : positions) {
        const int top = lua_gettop(L);
        lua_rawgeti(L, 1, i);
        if (lua_istable(L, -1)) {
            const ObjectSpec spec = ReadObject(L, top + 1);
            auto blend = spec.blend < kBlendUndefined ? vorlin::VrMakeRef<BgObjectBlend>(kSideBackground, spec.blend)
                                                      : node->DefaultBlend();
            auto hook = vorlin::VrMakeRef<AudienceHook>(root.BlendMethods(), std::move(blend), spec.flags);
            BgObject* object = spec.id && root.ObjectBank()
                                   ? root.ObjectBank()->CreateObject(node->Objects(), spec.id, hook)
                                   : nullptr;
            if (object && !object->IsDead()) {
                object->Place({spec.x, spec.y, 0}, spec.mirrored, spec.flipped);
                vorlin::Matrix4 placement;
                if (CapturePlacement(kObjectCapturePrefix + std::string(spec.id), placement)) {
                    hook->SetCaptureDraw(vorlin::VrMakeRef<BgBattleCaptureScreenDraw>(placement));
                    root.SetHasCaptureScreen();
                }
            }
        }
        lua_settop(L, top);
    }
    return 1;
}

// Image{...} and Object{...} answer their table: markers for the reader.
int SameTable(LuaStack* stack) {
    lua_settop(stack->State(), 1);
    return 1;
}

int DoNothing(LuaStack*) { return 0; }

// Every undefined global reads as the function that does nothing.
int UndefinedGlobal(LuaStack* stack) {
    PushNativeClosure(*stack, DoNothing, 0);
    return 1;
}

struct LanguageEntry {
    const char* name;
    LuaNativeFunction function;
};
constexpr LanguageEntry kLanguage[] = {
    {"BattleField", BattleField}, {"Scrolls", Scrolls}, {"Scroll", Scroll},   {"Panel", Panel},
    {"Image", SameTable},         {"Objects", Objects}, {"Object", SameTable}, {"__index", UndefinedGlobal},
};

}  // namespace

std::string RunStageLanguage(BgRootNode& root, std::string_view text, const char* chunkName) {
    vorlin::VrRefCountablePtr<LuaState> state = LuaState::Create();
    if (!state) return {};
    lua_State* L = state->MainState();
    MakeHandleTypes(L);
    for (const LanguageEntry& entry : kLanguage) {
        lua_pushlightuserdata(L, &root);
        PushNativeClosure(state->Stack(), entry.function, 1);
        lua_setfield(L, LUA_GLOBALSINDEX, entry.name);
    }
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setmetatable(L, LUA_GLOBALSINDEX);
    lua_pushboolean(L, 1);
    lua_setfield(L, LUA_GLOBALSINDEX, "True");
    // A chunk that does not load leaves its message on the stack; one that ran leaves the stack.
    // A chunk that fails after attaching part of the stage is built with what it attached; one
    // that attached nothing (an error at its top, a runaway recursion) or that a limit stopped
    // would leave an empty stage, and is refused with its error.
    const int top = lua_gettop(L);
    std::string error;
    ScriptGate run(L, ScriptEntry::kStageConfig);
    InUseGuard inUse(InUse::kSceneRoots, "the stage's build");
    const int status = run.Run(*state, text, chunkName, &error);
    if (lua_gettop(L) > top) return run.Why(error);
    if (status != 0 && !run.Stop().empty()) return run.Stop();
    lua_getfield(L, LUA_REGISTRYINDEX, kRefusalKey);
    const std::string refusal = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_getfield(L, LUA_REGISTRYINDEX, kAttachedKey);
    const bool attached = lua_toboolean(L, -1) != 0;
    lua_settop(L, top);
    if (!refusal.empty()) return refusal;
    return status != 0 && !attached ? error : std::string();
}

}  // namespace application::bg_node_detail
