// The "SceneConfig" library: scene configuration scripts declare named render targets, draw
// methods, shader parameter blocks and scenes through it. The library table is guarded so that
// misspelt names fail loudly. Also here, on the library's state: the scene manager's Lua side
// (its boot from the configuration scripts, the library's registration, node constructors and
// the nodes scripts made but never linked, shader blocks by name, the screen capture matrix and
// the shadow settings).
#include "scene/scene_config.h"

#include <lauxlib.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <string>

#include "assets/file_contents.h"
#include "base/debug_log.h"
#include "scene/scene_manager.h"
#include "script/chunk_limits.h"
#include "script/data_environment.h"
#include "script/data_file_report.h"
#include "script/in_use_guard.h"
#include "script/interrupt_check.h"
#include "script/lua_library.h"
#include "script/protected_call.h"
#include "script/script_gate.h"
#include "script/script_number.h"

namespace application {

namespace sceneconfig_detail {

// Returns the userdata's block when its type matches, else null, and leaves the stack as it was.
// The registry table is pushed before the check, so a relative index is first made absolute: with
// three values on the stack, -1 becomes 3. Pseudo-indices such as upvalues pass unchanged.
void* ToUserdata(lua_State* L, int index, const char* typeName) {
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
    lua_getfield(L, LUA_REGISTRYINDEX, kRegistryKey);
    void* block = lua_istable(L, -1) ? LuaStack(L).ToTypedUserdata(index, -1, typeName) : nullptr;
    lua_pop(L, 1);
    return block;
}

// Like ToUserdata, but a mismatch raises a Lua argument error. luaL_argerror does not return, so
// callers may use the result without a null check.
void* CheckUserdata(lua_State* L, int index, const char* typeName) {
    if (void* block = ToUserdata(L, index, typeName)) return block;
    luaL_argerror(L, index, lua_pushfstring(L, "%s expected, got %s", typeName, luaL_typename(L, index)));
    return nullptr;
}

// The manager is kept as a light userdata in the library's registry table, put there by
// RegisterLuaLibrary. Null when the table or the entry is missing.
SceneManager* ManagerOf(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kRegistryKey);
    SceneManager* manager = nullptr;
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "manager");
        manager = static_cast<SceneManager*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return manager;
}

}  // namespace sceneconfig_detail

namespace {

using namespace sceneconfig_detail;

constexpr const char* kLibraryName = "SceneConfig";
constexpr const char* kColor = "Color";
constexpr const char* kRTFeature = "RTFeature";
constexpr const char* kShaderMatrix = "ShaderMatrix";
constexpr const char* kShaderFloat4 = "ShaderFloat4";
constexpr const char* kMetaSceneDecl = "MetaSceneDecl";

// Lives directly inside a Lua userdata whose metatable has no finaliser, so its fields must stay
// plain data that needs no destructor.
struct RTFeature {
    int32_t id;
    int32_t mrt;
    int32_t width;
    int32_t height;
    int32_t pixelFormat;
    int32_t depthFormat;
    uint32_t clearColour;
    float clearDepth;
    uint8_t clearStencil;
    uint8_t clearFlags;
    uint8_t keepContents;
};

// Every RTFeature call takes the next id, which becomes the render-target index.
int32_t rtFeatureCounter = 0;

// Pushes the library's registry table, made on first use.
void PushRegistryTable(lua_State* L) {
    // Leaves exactly one value, the table, on the stack in both cases; the caller pops it.
    lua_getfield(L, LUA_REGISTRYINDEX, kRegistryKey);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kRegistryKey);
}

SceneManager& Manager(lua_State* L) {
    SceneManager* manager = ManagerOf(L);
    // luaL_error leaves the function by a Lua error, so the dereference below is reached only with
    // a manager.
    if (!manager) luaL_error(L, "SceneConfig: no scene manager");
    return *manager;
}

// A new userdata of the library type, its metatable set.
template <class T>
T* NewUserdata(lua_State* L, const char* typeName) {
    // The block is raw memory with no constructor run: the caller must write a whole value into it
    // at once. The userdata itself stays on top of the stack as the result. Its metatable is
    // looked up by type name, so MakeMetatables has to run first.
    void* block = lua_newuserdata(L, sizeof(T));
    PushRegistryTable(L);
    lua_getfield(L, -1, typeName);
    lua_setmetatable(L, -3);
    lua_pop(L, 1);
    return static_cast<T*>(block);
}

// ---- field readers of parameter tables (the table at index) ----

bool FieldIsNil(lua_State* L, int table, const char* key) {
    lua_getfield(L, table, key);
    bool nil = lua_isnil(L, -1);
    lua_pop(L, 1);
    return nil;
}

// The numeric field, the fallback when absent or nil; other values raise an error.
lua_Number NumberField(lua_State* L, int table, const char* key, lua_Number fallback) {
    lua_getfield(L, table, key);
    lua_Number value = fallback;
    if (!lua_isnil(L, -1)) {
        // lua_isnumber also accepts a string that converts to a number, so "12" reads as 12.
        if (!lua_isnumber(L, -1)) luaL_error(L, "SceneConfig: field '%s' must be a number", key);
        value = lua_tonumber(L, -1);
    }
    lua_pop(L, 1);
    return value;
}

// The numeric field as a whole number, saturated to the int range (NaN gives 0).
lua_Integer IntField(lua_State* L, int table, const char* key, lua_Integer fallback) {
    return ToIntegerPart(NumberField(L, table, key, static_cast<lua_Number>(fallback)));
}

// The string field, or null when absent or nil; other values raise an error.
const char* StringField(lua_State* L, int table, const char* key, std::string& out) {
    // The returned pointer refers to the caller's string and holds only until that string changes.
    // An absent field leaves the string untouched, so callers that reuse it must test the pointer.
    // A number is refused here, since the check is on the exact type.
    lua_getfield(L, table, key);
    const char* text = nullptr;
    if (lua_type(L, -1) == LUA_TSTRING) {
        out = lua_tostring(L, -1);
        text = out.c_str();
    } else if (!lua_isnil(L, -1)) {
        luaL_error(L, "SceneConfig: field '%s' must be a string", key);
    }
    lua_pop(L, 1);
    return text;
}

// A colour component of 0 to 1 as a byte; values outside saturate and NaN gives 0.
uint8_t ColourByte(float component) {
    // 0.5 gives 127.5 and so 127; 1.5 gives 382 and is clamped to 255.
    return static_cast<uint8_t>(std::clamp(ToIntegerPart(component * 255.0f), 0, 255));
}

// ---- library entries ----

int NewColor(LuaStack* stack) {
    lua_State* L = stack->State();
    Color color;
    float* parts[] = {&color.r, &color.g, &color.b, &color.a};
    // Omitted components are 0, alpha included: Color(1, 0, 0) has alpha 0.
    for (int i = 0; i < 4; ++i) *parts[i] = static_cast<float>(luaL_optnumber(L, i + 1, 0));
    *NewUserdata<Color>(L, kColor) = color;
    return 1;
}

struct NamedFormat {
    const char* name;
    int32_t id;
};
constexpr NamedFormat kDepthFormats[] = {{"n", 0}, {"d16", 1}, {"d24s8", 2}};

// Turns a parameter table into an RTFeature userdata. Each clear value sets its own bit in
// clearFlags only when the table gives it, so a feature without "cc", "cd" and "cs" declares no
// clear at all.
int NewRTFeature(LuaStack* stack) {
    lua_State* L = stack->State();
    luaL_checktype(L, 1, LUA_TTABLE);
    RTFeature feature{};
    feature.mrt = static_cast<int32_t>(IntField(L, 1, "mrt", 1));
    feature.width = static_cast<int32_t>(IntField(L, 1, "w", 1280));
    feature.height = static_cast<int32_t>(IntField(L, 1, "h", 720));
    std::string text;
    const char* depth = StringField(L, 1, "d", text);
    // The search runs even without a "d" field; its result is used only when one was given.
    const auto* format = std::find_if(std::begin(kDepthFormats), std::end(kDepthFormats),
                                      [&](const NamedFormat& f) { return text == f.name; });
    if (depth && format == std::end(kDepthFormats)) luaL_error(L, "SceneManager: unknown depth format");
    feature.depthFormat = depth ? format->id : 0;
    const char* pixel = StringField(L, 1, "f", text);
    if (pixel && text != "A8R8G8B8") luaL_error(L, "SceneManager: unknown pixel format");
    feature.pixelFormat = 1;
    feature.clearColour = 0xff000000u;
    lua_getfield(L, 1, "cc");
    if (!lua_isnil(L, -1)) {
        const auto* color = static_cast<const Color*>(CheckUserdata(L, lua_gettop(L), kColor));
        // Red goes into the lowest byte and alpha into the highest: Color(1, 0.5, 0, 1) gives
        // 0xFF007FFF. Alpha is made unsigned before its shift because 255 << 24 does not fit a
        // signed int.
        feature.clearColour = ColourByte(color->r) | ColourByte(color->g) << 8 | ColourByte(color->b) << 16 |
                              static_cast<uint32_t>(ColourByte(color->a)) << 24;
        feature.clearFlags |= vorlin::kClearColour;
    }
    lua_pop(L, 1);
    // The fallback of -1 stands for no depth clear, as does any negative value. Zero is a valid
    // clear depth, and values above 1 are cut to 1.
    lua_Number clearDepth = NumberField(L, 1, "cd", -1);
    if (clearDepth >= 0) {
        feature.clearDepth = static_cast<float>(std::min<lua_Number>(clearDepth, 1));
        feature.clearFlags |= vorlin::kClearDepth;
    }
    if (!FieldIsNil(L, 1, "cs")) {
        lua_Integer stencil = IntField(L, 1, "cs", -1);
        // A negative stencil value means no stencil clear, just like an absent field; 300 is
        // stored as 255.
        if (stencil >= 0) {
            feature.clearStencil = static_cast<uint8_t>(std::min<lua_Integer>(stencil, 255));
            feature.clearFlags |= vorlin::kClearStencil;
        }
    }
    lua_getfield(L, 1, "keep_contents");
    // lua_toboolean would take any string or number as true, so other types are refused before it
    // is used.
    if (!lua_isnil(L, -1) && !lua_isboolean(L, -1)) luaL_error(L, "keep_contents filed must be bool ( or nil ).");
    feature.keepContents = lua_toboolean(L, -1) ? 1 : 0;
    lua_pop(L, 1);
    // The id is taken after all fields were checked, so a call that fails on a bad field uses up
    // no index. The first feature gets 1, which leaves index 0 to the device's screen.
    feature.id = ++rtFeatureCounter;
    *NewUserdata<RTFeature>(L, kRTFeature) = feature;
    return 1;
}

// Takes a table of name to RTFeature and hands each pair to the render target factory. It also
// builds a fresh "RtDecl" table that replaces the one of an earlier call, so draw methods can
// afterwards name only the targets of the latest call.
int DeclRenderTarget(LuaStack* stack) {
    lua_State* L = stack->State();
    luaL_checktype(L, 1, LUA_TTABLE);
    PushRegistryTable(L);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, "RtDecl");
    const int declared = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        // Entries without a string key are skipped. This also protects the traversal: lua_tostring
        // below would change a number key in place and confuse lua_next.
        if (lua_type(L, -2) != LUA_TSTRING) {
            lua_pop(L, 1);
            continue;
        }
        const auto* feature = static_cast<const RTFeature*>(ToUserdata(L, -1, kRTFeature));
        if (!feature) luaL_argerror(L, 1, lua_pushfstring(L, "%s expected, got %s", kRTFeature, luaL_typename(L, -1)));
        // The feature is stored twice, under its id and under its name. These references also keep
        // the userdata from being collected, so ResolveTarget can read it later.
        lua_pushvalue(L, -1);
        lua_rawseti(L, declared, feature->id);
        lua_pushvalue(L, -2);
        lua_pushvalue(L, -2);
        lua_rawset(L, declared);
        RenderTargetDecl decl;
        decl.name = lua_tostring(L, -2);
        // One feature listed under two names gives both the same index, and the factory then holds
        // the declaration of whichever name the traversal reached last.
        decl.index = feature->id;
        decl.width = static_cast<uint32_t>(feature->width);
        decl.height = static_cast<uint32_t>(feature->height);
        decl.surfaceCount = static_cast<uint32_t>(feature->mrt);
        decl.colourFormat = static_cast<uint32_t>(feature->pixelFormat);
        decl.depthFormat = static_cast<uint32_t>(feature->depthFormat);
        decl.clearColour = feature->clearColour;
        decl.clearDepth = feature->clearDepth;
        decl.clearStencil = feature->clearStencil;
        decl.clearFlags = feature->clearFlags;
        decl.keepContents = feature->keepContents != 0;
        NamedRTFactory::Instance().DeclareRenderTarget(decl);
        // Drops the value and keeps the key, which lua_next needs to find the next entry.
        lua_pop(L, 1);
    }
    return 0;
}

// A blend-word field: its key, default, bit position and width.
struct BlendField {
    const char* key;
    lua_Integer fallback;
    int shift;
    int bits;
};
// The colour fields fill the low 16 bits and the alpha fields the high 16, each as 5 + 5 + 6 bits.
// With nothing given, the two defaults of 1 land at bits 5 and 21 and the word is 0x00200020.
constexpr BlendField kBlendFields[] = {
    {"blend_cs", 0, 0, 5},  {"blend_cd", 1, 5, 5},  {"blendop_c", 0, 10, 6},
    {"blend_as", 0, 16, 5}, {"blend_ad", 1, 21, 5}, {"blendop_a", 0, 26, 6},
};

// The render-target index of the "rt" name in the latest DeclRenderTarget.
int32_t ResolveTarget(lua_State* L, const std::string& name) {
    // Looks the name up in the table DeclRenderTarget left, so that call has to come before any
    // draw method with an "rt". An unknown name, or no target table at all, raises an error.
    PushRegistryTable(L);
    lua_getfield(L, -1, "RtDecl");
    const RTFeature* feature = nullptr;
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, name.c_str());
        feature = static_cast<const RTFeature*>(ToUserdata(L, -1, kRTFeature));
        lua_pop(L, 1);
    }
    // The feature pointer stays valid after this pop because the "RtDecl" table still refers to
    // its userdata.
    lua_pop(L, 2);
    if (!feature) luaL_error(L, "SceneConfig.DeclDrawMethod: unknown render target '%s'", name.c_str());
    return feature->id;
}

// Reads one method description and declares it with the draw method factory. The description's
// index must be absolute, since values are pushed while further fields are read from it.
void DeclareOneMethod(lua_State* L, const std::string& name, int description) {
    std::string vdecl, vsh, psh, rt;
    if (!StringField(L, description, "vdecl", vdecl)) luaL_error(L, "SceneConfig.DeclDrawMethod: need vdecl");
    if (!StringField(L, description, "vsh", vsh)) luaL_error(L, "SceneConfig.DeclDrawMethod: need vsh");
    if (!StringField(L, description, "psh", psh)) luaL_error(L, "SceneConfig.DeclDrawMethod: need psh");
    uint32_t blend = 0;
    for (const BlendField& field : kBlendFields) {
        // The mask keeps a value inside its own field: 33 in a 5-bit field becomes 1, and -1
        // becomes 31, without touching the neighbouring fields.
        auto value = static_cast<uint32_t>(IntField(L, description, field.key, field.fallback));
        blend |= (value & ((1u << field.bits) - 1)) << field.shift;
    }
    lua_getfield(L, description, "color_write");
    // Colour writing is on unless the field is false, while depth writing is off unless it is
    // true. Both defaults give 0xf; with depth_write it is 0x1f, and with colour off and depth on
    // it is 0x10.
    uint32_t colourWrite = (lua_isnil(L, -1) || lua_toboolean(L, -1)) ? 0xfu : 0u;
    lua_getfield(L, description, "depth_write");
    if (lua_toboolean(L, -1)) colourWrite += 0x10;
    lua_pop(L, 2);
    vorlin::DepthState depth{static_cast<uint32_t>(IntField(L, description, "depth_test", 0)) & 7u, 0};
    // Without an "rt" the method draws to index 0, the device's screen target.
    int32_t target = StringField(L, description, "rt", rt) ? ResolveTarget(L, rt) : 0;
    std::string error = DrawMethodFactory::Instance().DeclareDrawMethod(
        "shader/" + vsh + ".vso", name, target, vdecl, "shader/" + psh + ".pso", blend, depth, colourWrite);
    // The factory reports a refusal as text. It is passed through "%s" so that a percent sign in
    // it is not read as a format.
    if (!error.empty()) luaL_error(L, "%s", error.c_str());
}

int DeclDrawMethod(LuaStack* stack) {
    lua_State* L = stack->State();
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        int keyType = lua_type(L, -2);
        // Number keys are allowed and become names: an entry with key 3 declares the method "3".
        if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER)
            luaL_argerror(L, 1, lua_pushfstring(L, "%s expected, got %s", "string", luaL_typename(L, -2)));
        lua_pushvalue(L, -2);  // a copy, so that converting a number key leaves the traversal alone
        std::string name = lua_tostring(L, -1);
        lua_pop(L, 1);
        // A value that is not a table is passed over without an error.
        if (lua_istable(L, -1)) DeclareOneMethod(L, name, lua_gettop(L));
        lua_pop(L, 1);
    }
    return 0;
}

// ---- scene declarations ----

// The declaration of the running method (upvalue 1): its name, list and construct table (left
// on the stack at the returned index).
struct SceneDeclView {
    std::string name;
    bool afterRender;
    int constructTable;
};

// Works only inside a closure made by DeclScene, whose first upvalue is the declaration. The name
// is missing until the declaration is assigned to a field of the library, where GuardNewIndex sets
// it; using the declaration earlier raises an error. The construct table is left on the stack
// because CreateScene reads it further.
SceneDeclView ReadSceneDecl(lua_State* L) {
    const int decl = lua_upvalueindex(1);
    lua_getfield(L, decl, "name");
    if (lua_type(L, -1) != LUA_TSTRING) luaL_error(L, "SceneConfig: a scene declaration is used before it has a name");
    SceneDeclView view{lua_tostring(L, -1), false, 0};
    lua_pop(L, 1);
    lua_getfield(L, decl, "construct_table");
    view.constructTable = lua_gettop(L);
    lua_getfield(L, view.constructTable, "after_render");
    view.afterRender = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return view;
}

// The manager keeps two lists of roots, chosen by after_render, and a name is looked up only in
// the list of its declaration.
SceneRoot* FindRoot(lua_State* L, const SceneDeclView& view) {
    return FindSceneRoot(Manager(L).Roots(view.afterRender), view.name);
}

void CreateScene(lua_State* L, const SceneDeclView& view);

int SceneCreate(LuaStack* stack) {
    lua_State* L = stack->State();
    SceneDeclView view = ReadSceneDecl(L);
    // A second Create of a living scene does nothing; the scene keeps its nodes and its state.
    if (!FindRoot(L, view)) CreateScene(L, view);
    return 0;
}

int SceneStart(LuaStack* stack) {
    lua_State* L = stack->State();
    SceneDeclView view = ReadSceneDecl(L);
    if (!FindRoot(L, view)) CreateScene(L, view);
    // The root is looked up again because CreateScene returns nothing. Starting a scene that
    // Create made earlier skips the construction and just sets it running.
    if (SceneRoot* root = FindRoot(L, view)) root->SetRunning();
    return 0;
}

int SceneDispose(LuaStack* stack) {
    lua_State* L = stack->State();
    SceneDeclView view = ReadSceneDecl(L);
    Manager(L).DisposeScene(view.name, view.afterRender);
    return 0;
}

template <bool (SceneRoot::*Read)() const>
int SceneQuery(LuaStack* stack) {
    lua_State* L = stack->State();
    // One body serves each yes-or-no query through the member function given as template argument.
    // A scene that does not exist answers false.
    SceneRoot* root = FindRoot(L, ReadSceneDecl(L));
    lua_pushboolean(L, root && (root->*Read)());
    return 1;
}

// Whether the scene is active; once a file of it failed, also why (a second result), so that a
// script waiting for the scene can stop at once.
int SceneIsReady(LuaStack* stack) {
    lua_State* L = stack->State();
    SceneRoot* root = FindRoot(L, ReadSceneDecl(L));
    lua_pushboolean(L, root && root->IsActive());
    // A scene that is missing or has no failed file gives one result, so a script sees nil as the
    // reason.
    if (!root || !root->HasLoadFailed()) return 1;
    const std::string failure = root->LoadFailure();
    lua_pushlstring(L, failure.data(), failure.size());
    return 2;
}

int SceneIsExist(LuaStack* stack) {
    lua_State* L = stack->State();
    lua_pushboolean(L, FindRoot(L, ReadSceneDecl(L)) != nullptr);
    return 1;
}

// DeclScene walks this array by its own length, so it needs no closing null entry as the library's
// table does.
constexpr LuaLibEntry kSceneMethods[] = {
    {"Create", &SceneCreate},
    {"Dispose", &SceneDispose},
    {"Start", &SceneStart},
    {"IsReady", &SceneIsReady},
    {"IsRunning", &SceneQuery<&SceneRoot::IsStarted>},
    {"IsExist", &SceneIsExist},
};

// Builds the table a script gets for a scene. Each method is a closure over that table, so scripts
// call it with a dot and no argument, as in SceneConfig.basic_scene.Start(). Nothing is created
// yet; the construct table is kept and read when a method runs.
int DeclScene(LuaStack* stack) {
    lua_State* L = stack->State();
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_newtable(L);
    const int decl = lua_gettop(L);
    // GuardNewIndex recognises a scene declaration by this field.
    lua_pushstring(L, "DeclScene");
    lua_setfield(L, decl, "typename");
    lua_pushvalue(L, 1);
    lua_setfield(L, decl, "construct_table");
    for (const LuaLibEntry& method : kSceneMethods) {
        lua_pushvalue(L, decl);
        PushNativeClosure(*stack, method.function, 1);
        lua_setfield(L, decl, method.name);
    }
    PushRegistryTable(L);
    // The metatable comes last, since its __newindex raises an error on each new field and would
    // refuse the ones set above.
    lua_getfield(L, -1, kMetaSceneDecl);
    lua_setmetatable(L, decl);
    lua_pop(L, 1);
    return 1;
}

int DisposeAllButResident(LuaStack* stack) {
    lua_State* L = stack->State();
    std::set<std::string> keep;
    for (int i = 1; i <= lua_gettop(L); ++i)
        if (lua_type(L, i) == LUA_TSTRING) keep.insert(lua_tostring(L, i));
    Manager(L).DisposeAllButResident(keep);
    return 0;
}

// ---- shader parameter blocks ----

template <class Block, const auto& Initial>
Block* NewBlock(lua_State* L, const char* typeName) {
    // The userdata holds a pointer to the block and not the block itself. The slot has the base
    // type for both kinds of block, so ReleaseBlock and FindBlock can read it without knowing
    // which kind it is.
    auto** slot = NewUserdata<SceneShaderParam*>(L, typeName);
    auto* block = new Block(Initial);
    *slot = block;
    return block;
}

int NewShaderMatrix(LuaStack* stack) {
    NewBlock<SceneShaderMatrix, kIdentityMatrix>(stack->State(), kShaderMatrix);
    return 1;
}

int NewShaderFloat4(LuaStack* stack) {
    lua_State* L = stack->State();
    // The last component defaults to 1, unlike in Color: NewShaderFloat4(2) gives {2, 0, 0, 1}.
    const lua_Number defaults[] = {0, 0, 0, 1};
    std::array<float, 4> value;
    for (int i = 0; i < 4; ++i) value[i] = static_cast<float>(luaL_optnumber(L, i + 1, defaults[i]));
    NewBlock<SceneShaderFloat4, kFloat4Default>(L, kShaderFloat4)->value = value;
    return 1;
}

int SetShaderColor(LuaStack* stack) {
    lua_State* L = stack->State();
    const auto* color = static_cast<const Color*>(CheckUserdata(L, 1, kColor));
    // The type name was checked by CheckUserdata, which is what makes the cast down from the base
    // type valid.
    auto* block = static_cast<SceneShaderFloat4*>(*static_cast<SceneShaderParam**>(CheckUserdata(L, 2, kShaderFloat4)));
    // The value is changed in place, so whoever holds this block sees the new colour without
    // another lookup. The block itself is returned to the script.
    block->value = {color->r, color->g, color->b, color->a};
    lua_settop(L, 2);
    return 1;
}

// The finaliser of both block types: drops the userdata's reference.
int ReleaseBlock(lua_State* L) {
    auto** slot = static_cast<SceneShaderParam**>(lua_touserdata(L, 1));
    // The slot is emptied after the release, so running the finaliser again on the same userdata
    // does nothing.
    if (slot && *slot) {
        (*slot)->Release();
        *slot = nullptr;
    }
    return 0;
}

// The functions scripts find in SceneConfig. The null pair closes the list for RegisterLibrary,
// which gets no count.
constexpr LuaLibEntry kLibraryEntries[] = {
    {"Color", &NewColor},
    {"RTFeature", &NewRTFeature},
    {"DeclRenderTarget", &DeclRenderTarget},
    {"DeclDrawMethod", &DeclDrawMethod},
    {"DeclScene", &DeclScene},
    {"DisposeAllButResident", &DisposeAllButResident},
    {"NewShaderMatrix", &NewShaderMatrix},
    {"NewShaderFloat4", &NewShaderFloat4},
    {"SetShaderColor", &SetShaderColor},
    {nullptr, nullptr},
};

// ---- the guard ----

int GuardIndex(lua_State* L) {
    // Lua calls this only for keys the table does not have, so reaching it means a misspelt or not
    // yet set name.
    if (lua_type(L, 2) != LUA_TSTRING) luaL_error(L, "SceneConfig Error: not string field.");
    std::string key = lua_tostring(L, 2);
    // These three are fields that Lua's module function sets on a module table; reading them
    // before they exist gives nil instead of an error.
    if (key == "_M" || key == "_NAME" || key == "_PACKAGE") {
        lua_rawget(L, 1);
        return 1;
    }
    return luaL_error(L, "SceneConfig Error: read nil value. key['%s']\n", key.c_str());
}

// Runs when a script adds a new key to the library; assigning to a key that exists does not come
// here. Keys must be strings. A scene declaration gets the key as its name, so after
// SceneConfig.intro = SceneConfig.DeclScene{...} its methods work on the scene "intro".
int GuardNewIndex(lua_State* L) {
    bool stringKey = lua_type(L, 2) == LUA_TSTRING;
    if (stringKey) {
        lua_pushvalue(L, 2);
        lua_rawget(L, 1);
    }
    if (!stringKey || !lua_isnil(L, -1)) luaL_error(L, "ScneeConfig Internal Error: bad config type.");
    lua_pop(L, 1);
    if (lua_istable(L, 3)) {
        lua_pushstring(L, "typename");
        // Raw reads and writes are used on the value, since a declaration's own metatable refuses
        // new fields, the name included.
        lua_rawget(L, 3);
        bool isDecl = lua_type(L, -1) == LUA_TSTRING && std::string(lua_tostring(L, -1)) == "DeclScene";
        lua_pop(L, 1);
        if (isDecl) {
            lua_pushstring(L, "name");
            lua_pushvalue(L, 2);
            lua_rawset(L, 3);
        }
    }
    // The stack is cut back to table, key and value, the layout lua_rawset expects.
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

// Refuses new fields on a scene declaration, which catches a script that tries to configure it
// after DeclScene.
int SceneDeclNewIndex(lua_State* L) { return luaL_error(L, "ScenDecl modify Error"); }

// Makes the metatables of the userdata types and of scene declarations.
void MakeMetatables(lua_State* L) {
    PushRegistryTable(L);
    for (const char* name : {kColor, kRTFeature, kShaderMatrix, kShaderFloat4}) {
        lua_newtable(L);
        // Comparing pointers is enough, because the loop runs over these same constants. Only the
        // two block types refer to memory outside Lua and need a finaliser.
        if (name == kShaderMatrix || name == kShaderFloat4) {
            lua_pushcfunction(L, &ReleaseBlock);
            lua_setfield(L, -2, "__gc");
        }
        lua_setfield(L, -2, name);
    }
    lua_newtable(L);
    lua_pushcfunction(L, &SceneDeclNewIndex);
    lua_setfield(L, -2, "__newindex");
    lua_setfield(L, -2, kMetaSceneDecl);
    lua_pop(L, 1);
}

// ---- node constructors ----

// The pointers of nodes that were made and not yet linked into a scene, per Lua state's manager.
std::set<SceneNode*>& UnlinkedNodes() {
    // Holds each node from BuildNode until CreateScene links it into a root; DeleteUnlinkedNodes
    // destroys those left over. Being in the set also proves that a pointer coming back from a
    // script is a node made here.
    static std::set<SceneNode*> nodes;
    return nodes;
}

// The factory is a function pointer carried through Lua as a light userdata, put there by
// RegisterNodeConstructorNow.
SceneNodeFactory FactoryOf(lua_State* L, int index) {
    return reinterpret_cast<SceneNodeFactory>(lua_touserdata(L, index));
}

// Builds a node with the factory; the parameter table (if any) is on top of the stack.
int BuildNode(lua_State* L, SceneNodeFactory factory) {
    LuaStack stack(L);
    SceneNode* node = factory(stack);
    if (!node) return luaL_error(L, "SceneConfig : node constructor made no node");
    UnlinkedNodes().insert(node);
    // A light userdata gives Lua no ownership and is never finalised, so the set above is what
    // keeps track of the node.
    lua_pushlightuserdata(L, node);
    return 1;
}

// The deferred constructor: upvalue 1 the factory, upvalue 2 the parameter table.
int DeferredConstruct(LuaStack* stack) {
    lua_State* L = stack->State();
    // The parameter table is shared by all calls, but each call builds a new node. This lets a
    // disposed scene be created again from the same construct table.
    lua_pushvalue(L, lua_upvalueindex(2));
    return BuildNode(L, FactoryOf(L, lua_upvalueindex(1)));
}

// SceneConfig[N]: no argument builds the node; one table gives a deferred constructor.
int NodeConstructor(LuaStack* stack) {
    lua_State* L = stack->State();
    int count = lua_gettop(L);
    // CreateScene calls every entry without arguments. A scene may therefore list the bare
    // constructor for a node without parameters, which lands here, or the deferred constructor
    // that a call with a table returned.
    if (count == 0) return BuildNode(L, FactoryOf(L, lua_upvalueindex(1)));
    if (count != 1 || !lua_istable(L, 1)) return luaL_error(L, "SceneConfig : node constructor bad argument...");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    PushNativeClosure(*stack, &DeferredConstruct, 2);
    return 1;
}

// Registers one node type into the library table (on top of the stack).
void RegisterNodeConstructorNow(lua_State* L, const std::string& name, SceneNodeFactory factory) {
    lua_getglobal(L, kLibraryName);
    const int library = lua_gettop(L);
    // Raw access goes around the guard, whose __index would raise an error for a name that is not
    // there yet. A name already taken, by a node or by a library function, is an error.
    lua_pushstring(L, name.c_str());
    lua_rawget(L, library);
    if (!lua_isnil(L, -1))
        luaL_error(L, "%s", ("ScneConfig Error: Node Constructor name conflict --" + name + "\n").c_str());
    lua_pop(L, 1);
    lua_pushstring(L, name.c_str());
    lua_pushlightuserdata(L, reinterpret_cast<void*>(factory));
    PushNativeClosure(LuaStack(L), &NodeConstructor, 1);
    lua_rawset(L, library);
    lua_pop(L, 1);
}

// Builds the root, adds its render targets and nodes, and puts it in the manager's list as the
// last step. Until then the unique pointer owns it, so the list contains only roots that are fully
// built. The caller must have checked that no root of this name exists.
void CreateScene(lua_State* L, const SceneDeclView& view) {
    SceneManager& manager = Manager(L);
    const int ct = view.constructTable;
    auto root = std::make_unique<SceneRoot>(view.name, manager.GetRenderer());
    lua_getfield(L, ct, "resident");
    root->SetResident(lua_toboolean(L, -1) != 0);
    lua_getfield(L, ct, "rtlist");
    if (lua_istable(L, -1)) {
        for (int j = 1, n = static_cast<int>(lua_objlen(L, -1)); j <= n; ++j) {
            lua_rawgeti(L, -1, j);
            // Entries of rtlist that are not strings are skipped.
            if (lua_type(L, -1) == LUA_TSTRING) root->AddRenderTarget(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 2);
    for (int j = 1, n = static_cast<int>(lua_objlen(L, ct)); j <= n; ++j) {
        lua_rawgeti(L, ct, j);
        // The entry is called in the order of the table, so children join the root in that order.
        // An error inside a constructor passes on to the script that asked for the scene.
        lua_call(L, 0, 1);
        auto* node = static_cast<SceneNode*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        // The erase both checks and hands over. A pointer not made by BuildNode is refused before
        // it is used, and so is a node returned a second time. Once erased, the node belongs to
        // the scene tree and DeleteUnlinkedNodes leaves it alone.
        if (!node || UnlinkedNodes().erase(node) == 0)
            luaL_error(L, "SceneConfig: entry %d of scene '%s' is not a scene node", j, view.name.c_str());
        scene_detail::SceneNodeBase::AddChild(*root, node);
    }
    root->Init();
    manager.Roots(view.afterRender).push_back(std::move(root));
}

// Calls SceneConfig.BGParams.CurrentSetting() and leaves its result on top.
void PushCurrentSetting(lua_State* L) {
    // Leaves the library and BGParams tables beneath the result, so callers address it from the
    // top of the stack. The function is script code and runs anew on each read. A library without
    // BGParams raises the guard's error.
    lua_getglobal(L, kLibraryName);
    lua_getfield(L, -1, "BGParams");
    lua_getfield(L, -1, "CurrentSetting");
    lua_call(L, 0, 1);
}

float NumberOr0(lua_State* L, int index) {
    // Takes numeric strings as numbers too; nil and other types count as 0.
    return lua_isnumber(L, index) ? static_cast<float>(lua_tonumber(L, index)) : 0;
}

}  // namespace

// ---- the manager's Lua side ----

namespace {

// The stage configuration's script, which sets SceneConfig.BGParams.
constexpr const char* kStageSettingScript = "script/bg_params.lua";

// Reads the current setting through `read`, under the limits of one such read: a setting that runs
// past them is the stage configuration's script failing, reported as a broken file.
template <class Read>
void ReadCurrentSetting(LuaState* lua, Read&& read) {
    ScriptGate gate(lua->MainState(), ScriptEntry::kStageSetting);
    // Only a read that was stopped by its limits is reported here; an ordinary script error leaves
    // Stop empty.
    if (gate.Call(read) || gate.Stop().empty() || FailuresUnsaid()) return;
    ReportDataFileFailed(kStageSettingScript, "SceneConfig.BGParams.CurrentSetting: " + gate.Stop());
}

}  // namespace

void SceneManager::DeleteUnlinkedNodes() {
    // The set is taken over and emptied before the first delete, so a destructor that reaches the
    // set cannot disturb the loop. The explicit clear is needed because a moved-from set has no
    // guaranteed contents.
    std::set<SceneNode*> nodes = std::move(UnlinkedNodes());
    UnlinkedNodes().clear();
    for (SceneNode* node : nodes) delete node;
}

// Registers at once when a manager owns a library with a Lua state, and otherwise parks the
// factory for RegisterLuaLibrary. Node types can thus register before Lua exists. Parking the same
// name twice keeps the later factory, while a second registration in the live library is an error.
void SceneManager::RegisterNodeConstructor(const std::string& name, SceneNodeFactory factory) {
    SceneManager* owner = LibraryOwner();
    if (owner && owner->lua_) {
        lua_State* L = owner->lua_->MainState();
        ScriptGate(L, ScriptEntry::kEngineSetup).Call([&](lua_State* state) {
            RegisterNodeConstructorNow(state, name, factory);
        });
        return;
    }
    ParkedFactories()[name] = factory;
}

// The configuration scripts, in the order they run, with the chunk name each runs as.
struct ConfigScript {
    const char* path;
    const char* chunkName;
};
// The order matters beyond running: the first entry's path is also the one named when no draw
// method was declared or the basic scene fails to start.
constexpr ConfigScript kConfigScripts[] = {
    {"script/scene_config.lua", "SceneConfig"},
    {kStageSettingScript, "SceneConfig.BGParams"},
};

// Reads the two configuration scripts once they loaded, waits for the draw methods' shaders and
// the render targets' device, then starts the basic scene. A script that fails to load or to run,
// or a failing start, ends the boot with the manager's boot failure set.
class SceneManager::BootLoader final : public RendererHook {
public:
    // The loader owns itself. It asks for both files, then does its work in steps from the
    // after-draw event, and deletes itself on success, failure or renderer shutdown.
    explicit BootLoader(SceneManager& manager) : manager_(manager) {
        for (size_t i = 0; i < std::size(kConfigScripts); ++i)
            loads_[i] = RequestFileLoad(std::make_unique<FileData::Loader>(), kConfigScripts[i].path);
        manager.renderer_.AttachHook(*this, kAfterDraw);
        manager.renderer_.AttachHook(*this, kRendererShutdown);
    }

    void OnRendererEvent(uint32_t event) override {
        if (event == kRendererShutdown) {
            delete this;
            return;
        }
        // False means the files are still loading, so the next event tries again. Once the scripts
        // ran they are not run again.
        if (!loaded_ && !RunScripts()) return;
        DrawMethodFactory& methods = DrawMethodFactory::Instance();
        // Each check first tests that no failure is recorded, so the first cause found is the one
        // that stays. Shader files are checked on every event because they may fail long after the
        // scripts ran.
        if (manager_.bootFailure_.file.empty() && !methods.HasDeclarations()) {
            manager_.bootFailure_ = {kConfigScripts[0].path, "it declares no draw method"};
        } else if (const std::string shader = methods.FailedShaderFile();
                   manager_.bootFailure_.file.empty() && !shader.empty()) {
            manager_.bootFailure_ = {shader, "the shader file could not be loaded"};
        }
        if (!manager_.bootFailure_.file.empty()) {
            delete this;
            return;
        }
        // Both are needed before the start: the render target factory makes no target without a
        // device, and scenes draw through the declared methods.
        if (!methods.IsReady() || !NamedRTFactory::Instance().HasDevice()) return;
        LuaState* lua = manager_.Lua();
        // The text stands when there is no Lua state; otherwise the call fills in its own error.
        std::string error = "the Lua state is missing";
        bool started = lua && ScriptGate(lua->MainState(), ScriptEntry::kSceneConfig).Call([](lua_State* L) {
                                      lua_getglobal(L, kLibraryName);
                                      lua_getfield(L, -1, "basic_scene");
                                      lua_getfield(L, -1, "Start");
                                      lua_call(L, 0, 0);
                                  },
                                  &error);
        if (started) {
            manager_.SetBooted();
        } else {
            vorlin::DebugLog(0) << "SceneConfig.basic_scene.Start failed; the scenes are not booted\n";
            manager_.bootFailure_ = {kConfigScripts[0].path, "SceneConfig.basic_scene.Start: " + error};
        }
        // Start is tried once. Whether it worked or not, the loader is finished and must not touch
        // its members after this.
        delete this;
    }

private:
    // Runs both scripts once both have loaded; true once they ran or one of them failed.
    bool RunScripts() {
        // Failures are looked for in all files before waiting for any, so a failed second file is
        // reported even while the first is still loading.
        for (size_t i = 0; i < std::size(kConfigScripts); ++i) {
            if (loads_[i].GetStatus() == kLoadFailed) {
                vorlin::DebugLog(0) << "scene configuration script failed to load\n";
                manager_.bootFailure_ = {kConfigScripts[i].path, "the file could not be loaded"};
                return true;
            }
        }
        for (const FileLoadState& load : loads_) {
            if (load.GetStatus() != kLoadReady) return false;
        }
        vorlin::VrRefCountablePtr<FileData> files[std::size(kConfigScripts)];
        for (size_t i = 0; i < std::size(kConfigScripts); ++i) {
            TakeLoadedFile(loads_[i], files[i]);
            if (!files[i]) return false;
        }
        // Set before the scripts run, so a script that fails is not run a second time.
        loaded_ = true;
        LuaState* lua = manager_.Lua();
        // Each runs in an environment of its own and fills the library through a door that adds
        // only what the library lets be added (data_environment.h).
        for (size_t i = 0; lua && i < std::size(kConfigScripts); ++i) {
            std::string error;
            const auto& bytes = files[i]->Bytes();
            // The view points into the file's bytes, which the local files array keeps alive while
            // the script runs.
            const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            const bool ran = ScriptGate(lua->MainState(), ScriptEntry::kSceneConfig).Call([&](lua_State* L) {
                RunStartupConfiguration(L, text, kConfigScripts[i].chunkName, kLibraryName);
            }, &error);
            if (!ran) {
                // The first failing script ends the loop, so the recorded path and error belong to
                // it.
                manager_.bootFailure_ = {kConfigScripts[i].path, error};
                break;
            }
        }
        return true;
    }

    SceneManager& manager_;
    bool loaded_ = false;
    // Matches kConfigScripts entry by entry; the same index gives the path for a failure.
    FileLoadState loads_[std::size(kConfigScripts)];
};

// Sets up the library in a Lua state. The registry table and metatables come first, since the
// library functions depend on them, then the functions, the guard and the parked node
// constructors. A null state is stored and nothing else happens.
void SceneManager::RegisterLuaLibrary(const vorlin::VrRefCountablePtr<LuaState>& lua) {
    lua_ = lua;
    if (!lua_) return;
    lua_State* L = lua_->MainState();
    ScriptGate(L, ScriptEntry::kEngineSetup).Call([this](lua_State* state) {
        PushRegistryTable(state);
        // ManagerOf reads this pointer back, which is how library functions find the manager they
        // act on.
        lua_pushlightuserdata(state, this);
        lua_setfield(state, -2, "manager");
        lua_pop(state, 1);
        MakeMetatables(state);
        lua_->RegisterLibrary(kLibraryName, kLibraryEntries);
        // RegisterLibrary leaves the library table on the stack, and this new table becomes its
        // metatable. The functions are already in place by then, so reading them does not reach
        // the guard.
        lua_newtable(state);
        lua_pushcfunction(state, &GuardIndex);
        lua_setfield(state, -2, "__index");
        lua_pushcfunction(state, &GuardNewIndex);
        lua_setfield(state, -2, "__newindex");
        lua_setmetatable(state, -2);
        lua_pop(state, 1);
        for (const auto& [name, factory] : ParkedFactories()) RegisterNodeConstructorNow(state, name, factory);
        lua_getglobal(state, kLibraryName);
        LuaStack(state).DumpTable(-1, kLibraryName);
        lua_pop(state, 1);
    });
    ParkedFactories().clear();
    libraryRegistered_ = true;
    // From here on RegisterNodeConstructor adds to the live library and parks nothing more.
    LibraryOwner() = this;
    // Without a device the configuration scripts are not requested and no scene boots. The loader
    // deletes itself, so no pointer to it is kept.
    if (renderer_.GetDevice()) new BootLoader(*this);
}

namespace {

// The block under SceneConfig[name] when it is of the type; the read-nil error of an absent
// name is logged by the protected call.
ShaderParamPtr FindBlock(LuaState* lua, const std::string& name, const char* typeName) {
    ShaderParamPtr found;
    if (!lua) return found;
    ScriptGate(lua->MainState(), ScriptEntry::kEngineRead).Call([&](lua_State* L) {
        lua_getglobal(L, kLibraryName);
        lua_getfield(L, -1, name.c_str());
        // A value of another type leaves the result null without an error.
        if (auto** slot = static_cast<SceneShaderParam**>(ToUserdata(L, -1, typeName))) found.Reset(*slot);
    });
    return found;
}

}  // namespace

ShaderParamPtr SceneManager::FindShaderMatrix(const std::string& name) { return FindBlock(Lua(), name, kShaderMatrix); }
ShaderParamPtr SceneManager::FindShaderFloat4(const std::string& name) { return FindBlock(Lua(), name, kShaderFloat4); }
ShaderParamPtr SceneManager::FindShaderParam(const std::string& name) {
    // A name holds one value, so at most one of the two lookups succeeds. An absent name goes
    // through the failing read twice.
    ShaderParamPtr block = FindShaderMatrix(name);
    return block ? block : FindShaderFloat4(name);
}

// Reads one capture rectangle from the stage's current setting and turns it into a matrix. The
// path picks a table below screen_capture: "a.b" means screen_capture.a.b, and an empty path means
// screen_capture itself. When anything on the way is missing, the matrix stays the identity and
// the result is false.
bool SceneManager::GetScreenCaptureMatrix(ShaderMatrixValue& matrix, const std::string& subPath) {
    matrix = kIdentityMatrix;
    if (!Lua()) return false;
    bool found = false;
    InUseGuard inUse(InUse::kSceneRoots, "a scene node asking the stage's setting");
    ReadCurrentSetting(Lua(), [&](lua_State* L) {
        PushCurrentSetting(L);
        if (!lua_istable(L, -1)) return;
        lua_getfield(L, -1, "screen_capture");
        size_t start = 0;
        // Each round steps one table deeper. A piece that is not a table ends the loop, and the
        // check after it then gives up.
        while (lua_istable(L, -1) && start <= subPath.size() && !subPath.empty()) {
            size_t dot = subPath.find('.', start);
            std::string piece = subPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            lua_getfield(L, -1, piece.c_str());
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        if (!lua_istable(L, -1)) return;
        const int v = lua_gettop(L);
        float values[5];
        const char* keys[] = {"width", "height", "x", "y", "rotate"};
        for (int i = 0; i < 5; ++i) {
            lua_getfield(L, v, keys[i]);
            // A missing number counts as 0, so a table without width or height still succeeds but
            // gives a matrix that flattens everything.
            values[i] = NumberOr0(L, -1);
            lua_pop(L, 1);
        }
        // With half sizes, a quad from -1 to 1 comes out at the given width and height. Width 2,
        // height 1 and rotate 90 give sx 1, sy 0.5, c 0 and s 1, so the first row starts 0, 1 and
        // the second -0.5, 0.
        float sx = values[0] / 2, sy = values[1] / 2;
        float angle = values[4] / 180.0f * 3.1415927f;
        float c = std::cos(angle), s = std::sin(angle);
        // Scaling, then rotation about Z, then translation, for row vectors.
        matrix = {sx * c, sx * s, 0, 0, -sy * s, sy * c, 0, 0, 0, 0, 0, 0, values[2], values[3], 0, 1};
        found = true;
    });
    return found;
}

// The output is reset first, so a stage without these settings gives a zero rate and no drops.
// Values are stored as they are read: if the third entry is bad, the rate and the first two drops
// remain.
void SceneManager::ReadShadowSettings(ShadowSettings& out) {
    out.drops.clear();
    out.thinRate = 0;
    if (!Lua()) return;
    InUseGuard inUse(InUse::kSceneRoots, "a scene node asking the stage's setting");
    ReadCurrentSetting(Lua(), [&](lua_State* L) {
        PushCurrentSetting(L);
        const int s = lua_gettop(L);
        if (!lua_istable(L, s)) return;
        lua_getfield(L, s, "shadow_thin_rate");
        out.thinRate = NumberOr0(L, -1);
        lua_getfield(L, s, "shadow_drop");
        if (!lua_istable(L, -1)) return;
        const int d = lua_gettop(L);
        for (int i = 1, n = static_cast<int>(lua_objlen(L, d)); i <= n; ++i) {
            lua_rawgeti(L, d, i);
            const int e = lua_gettop(L);
            // A missing shadow_drop list is accepted, but an entry in it that is not a table stops
            // the read with an error naming its position.
            if (!lua_istable(L, e)) luaL_error(L, "SceneConfig.BGParams: shadow_drop[%d] must be a table", i);
            // An entry is two numbers followed by a Color: {3, 4, SceneConfig.Color(0, 0, 0, 2)}
            // becomes {3, 4, 0, 0} and {0, 0, 0, 1}, with the colour limited to the range 0 to 1.
            lua_rawgeti(L, e, 1);
            lua_rawgeti(L, e, 2);
            lua_rawgeti(L, e, 3);
            const auto* color = static_cast<const Color*>(CheckUserdata(L, e + 3, kColor));
            auto unit = [](float c) { return std::clamp(c, 0.0f, 1.0f); };
            out.drops.push_back({{NumberOr0(L, e + 1), NumberOr0(L, e + 2), 0, 0},
                                 {unit(color->r), unit(color->g), unit(color->b), unit(color->a)}});
            // Drops the entry and its three values, so the stack does not grow with the length of
            // the list.
            lua_settop(L, d);
        }
    });
}

}  // namespace application
