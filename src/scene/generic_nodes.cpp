// The generic full-screen scene nodes: the render-target copy pass, the fade pane and the test
// pattern.
#include "scene/generic_nodes.h"
#include "scene/generic_nodes_local.h"

#include <lauxlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/game_pause.h"
#include "core/lockstep_state.h"
#include "engine/platform/vertex_buffer_lock.h"
#include "scene/fade_controller.h"
#include "scene/scene_config.h"
#include "scene/scene_manager.h"
#include "scene/scene_text.h"
#include "script/script_number.h"

namespace application {

using vorlin::platform::DeviceBase;

namespace {

constexpr uint32_t kClampLinear = 0x22211;
constexpr uint32_t kClampPoint = 0x22200;

// Lua option lists, in index order.
constexpr const char* kConditionNames[] = {"always",     "need_battle_fg", "need_battle_capture",
                                           "boss_stage", "unknown",        nullptr};
constexpr const char* kFilterNames[] = {"point", "linear", nullptr};
constexpr const char* kAddressNames[] = {"repeat", "mirror", "clamp", "border", nullptr};

// The option named by field key of the table at index (the default when absent or nil); an
// unknown name raises Lua's invalid-option error.
int OptionField(lua_State* L, int table, const char* key, const char* fallback, const char* const names[]) {
    lua_getfield(L, table, key);
    int option = luaL_checkoption(L, lua_gettop(L), fallback, names);
    lua_pop(L, 1);
    return option;
}

lua_Number NumberField(lua_State* L, int table, const char* key, lua_Number fallback) {
    lua_getfield(L, table, key);
    lua_Number value = lua_isnil(L, -1) ? fallback : luaL_checknumber(L, lua_gettop(L));
    lua_pop(L, 1);
    return value;
}

// The numeric field as a whole number, saturated to the int range (NaN gives 0).
int32_t IntField(lua_State* L, int table, const char* key, int32_t fallback) {
    return ToIntegerPart(NumberField(L, table, key, fallback));
}

std::string StringField(lua_State* L, int table, const char* key) {
    lua_getfield(L, table, key);
    std::string text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return text;
}

// The sampler word of a filter and an address mode.
uint32_t SamplerWord(int filter, int address) {
    return static_cast<uint32_t>(filter) * 0x11u + static_cast<uint32_t>(address) * 0x11100u;
}

// The sampler word with point filtering in place of its filter, its address modes kept.
constexpr uint32_t kFilterBits = 0xFFu;
uint32_t PointFiltered(uint32_t samplerWord) { return samplerWord & ~kFilterBits; }

// The size of the target a copy draws into: the named destination's, or the device's screen
// target's; false when the device does not say.
bool DestinationSize(DeviceBase& device, const NamedRenderTargetPtr& destination, uint32_t& width, uint32_t& height) {
    if (!destination) return device.GetScreenTargetSize(width, height);
    width = destination->Target().GetWidth();
    height = destination->Target().GetHeight();
    return true;
}

// The source of a table entry {src, mrt, wrap, filter} at index.
RTCopyNode::Source ReadSource(lua_State* L, int table) {
    RTCopyNode::Source source;
    source.surface = IntField(L, table, "mrt", 0);
    source.samplerWord = SamplerWord(OptionField(L, table, "filter", "linear", kFilterNames),
                                     OptionField(L, table, "wrap", "clamp", kAddressNames));
    source.target = NamedRTFactory::Instance().GetRenderTarget(StringField(L, table, "src"));
    return source;
}

// Parameter blocks named by the array at field key.
void ReadParams(lua_State* L, int table, const char* key, ShaderParamList& list) {
    SceneManager* manager = sceneconfig_detail::ManagerOf(L);
    lua_getfield(L, table, key);
    if (manager && lua_istable(L, -1)) {
        for (int j = 1, n = static_cast<int>(lua_objlen(L, -1)); j <= n; ++j) {
            lua_rawgeti(L, -1, j);
            if (lua_type(L, -1) == LUA_TSTRING)
                if (ShaderParamPtr block = manager->FindShaderParam(lua_tostring(L, -1)))
                    list.blocks.push_back(std::move(block));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

// Whether the method's blend leaves the shown pixels of its target as they are where it copies a
// transparent black source. The screen target's alpha is never shown; elsewhere the alpha must
// stay too (it follows the colour's factors on a device without separate alpha blending).
bool CopyKeepsDestinationUnderTransparentBlack(vorlin::platform::DeviceBase& device, const DrawMethod& method,
                                               bool toScreen) {
    const bool alphaFollowsColour = !(device.GetCapsFlags() & DeviceBase::kCapsSeparateAlphaBlend);
    return vorlin::KeepsDestinationUnderTransparentBlack(method.BlendWord(), !toScreen && !alphaFollowsColour);
}

// Whether the method's draws give each pixel they cover the colour its pixel shader gives, and
// that colour is the texel sampled from stage 0: no blending, every channel written, no depth,
// stencil or alpha test.
constexpr uint32_t kAllColourChannels = 0xf;
bool WritesTexture0Unchanged(const DrawMethod& method) {
    return vorlin::IsNoBlendWord(method.BlendWord()) && method.ColourWriteWord() == kAllColourChannels &&
           method.GetDepthState() == vorlin::DepthState{0, 0} && method.IsTexture0PassThrough();
}

// Whether the target's declared clear leaves its colour transparent black.
bool ClearsToTransparentBlack(const NamedRenderTarget& target) {
    return (target.Clear().flags & vorlin::kClearColour) && target.Clear().colour == 0;
}

// Inserts the item at the back of the priority's list when it has a draw method.
void InsertDraw(DrawOrderTable& table, const SceneDrawPtr& draw, int32_t priority) {
    if (draw && draw->Method()) table.Insert(draw, priority, false);
}

}  // namespace

int32_t& StageConditionCounter(StageCondition condition) {
    static std::array<int32_t, 5> counters{};
    return counters[static_cast<size_t>(condition)];
}

void RegisterGenericSceneNodes() {
    SceneManager::RegisterNodeConstructor("RTCopyNode", &RTCopyNode::Create);
    SceneManager::RegisterNodeConstructor("FadePaneNode", &FadePaneNode::Create);
    SceneManager::RegisterNodeConstructor("TestModeNode", &TestModeNode::Create);
}

// ---- RTCopyNode ----

SceneNode* RTCopyNode::Create(LuaStack& stack) {
    lua_State* L = stack.State();
    const int t = lua_gettop(L);
    if (t == 0 || !lua_istable(L, t)) luaL_error(L, "RTCopyNode: parameter error");
    std::string method = StringField(L, t, "method");
    std::string src = StringField(L, t, "src");
    if (method.empty() || src.empty()) luaL_error(L, "RTCopyNode: parameter error");
    auto node = std::make_unique<RTCopyNode>();
    node->condition_ = static_cast<StageCondition>(OptionField(L, t, "condition", "always", kConditionNames));
    node->scaleX_ = node->scaleY_ = static_cast<float>(NumberField(L, t, "scale", 1.0));
    node->priority_ = IntField(L, t, "priority", 0);
    node->sources_[0] = ReadSource(L, t);
    ReadParams(L, t, "psparam", node->pixelParams_);
    ReadParams(L, t, "vsparam", node->vertexParams_);
    node->method_ = DrawMethodFactory::Instance().GetDrawMethod(method);
    if (node->method_) node->destination_ = NamedRTFactory::Instance().GetRenderTarget(node->method_->TargetIndex());
    for (int j = 1; j <= 3; ++j) {
        lua_rawgeti(L, t, j);
        const int entry = lua_gettop(L);
        bool more = true;
        if (lua_type(L, entry) == LUA_TSTRING)
            node->sources_[j].target = NamedRTFactory::Instance().GetRenderTarget(lua_tostring(L, entry));
        else if (lua_istable(L, entry))
            node->sources_[j] = ReadSource(L, entry);
        else
            more = false;
        lua_pop(L, 1);
        if (!more) break;
    }
    return node.release();
}

void RTCopyNode::BuildResource(vorlin::VrDevice& device) {
    DeviceBase* platform = device.Platform();
    if (!platform) return;
    draw_ = vorlin::VrMakeRef<CopyDraw>();
    float w = destination_ ? static_cast<float>(destination_->Target().GetWidth()) : 1280.0f;
    float h = destination_ ? static_cast<float>(destination_->Target().GetHeight()) : 720.0f;
    // The covered half-size rounded down to whole pixels.
    float sx = std::floor(scaleX_ * w * 0.5f) / (w * 0.5f);
    float sy = std::floor(scaleY_ * h * 0.5f) / (h * 0.5f);
    bool halfTexel = (platform->GetCapsFlags() & NamedRTFactory::kHalfTexelCapability) != 0;
    draw_->constant = {sx, sy, halfTexel ? -1.0f / w : 0.0f, halfTexel ? 1.0f / h : 0.0f};
    draw_->buffer = vorlin::CreateQuadVertexBuffer(*platform);
    const float quad[8] = {-1, 1, 1, 1, -1, -1, 1, -1};
    vorlin::FillVertexBuffer(draw_->buffer, quad, sizeof(quad));
    draw_->SetMethod(method_);
    // A copy over its whole destination that texels centred on pixels map one to one: each pixel
    // reads its own texel at the texel's centre, where point and linear filtering give the same
    // value, and point sampling costs the rasteriser less.
    uint32_t targetWidth = 0, targetHeight = 0;
    const bool oneToOne = halfTexel && scaleX_ == 1.0f && scaleY_ == 1.0f &&
                          DestinationSize(*platform, destination_, targetWidth, targetHeight) &&
                          targetWidth == static_cast<uint32_t>(w) && targetHeight == static_cast<uint32_t>(h);
    bool sourceOneToOne = false;
    for (size_t i = 0; i < sources_.size() && sources_[i].target; ++i) {
        const vorlin::platform::RenderTargetBase& from = sources_[i].target->Target();
        const bool sameSize = from.GetWidth() == targetWidth && from.GetHeight() == targetHeight;
        const uint32_t word = oneToOne && sameSize ? PointFiltered(sources_[i].samplerWord) : sources_[i].samplerWord;
        draw_->textures[i] = sources_[i].target->GetTextureForTable(static_cast<uint32_t>(sources_[i].surface), word);
        draw_->sources[i] = sources_[i].target;
        draw_->sourceCount = i + 1;
        if (i == 0) sourceOneToOne = oneToOne && sameSize;
    }
    draw_->pixelParams = pixelParams_;
    draw_->vertexParams = vertexParams_;
    const NamedRenderTargetPtr& source = sources_[0].target;
    const bool oneSource = source && !sources_[1].target;
    // Exact: one source at the destination's size, its first surface, over the whole destination
    // (no parameter blocks that could move the quad) and written unchanged.
    if (oneSource && sourceOneToOne && sources_[0].surface == 0 && vertexParams_.blocks.empty() && method_ &&
        WritesTexture0Unchanged(*method_))
        draw_->exactSource = source;
    if (oneSource && scaleX_ == 1.0f && scaleY_ == 1.0f && method_ && ClearsToTransparentBlack(*source) &&
        CopyKeepsDestinationUnderTransparentBlack(*platform, *method_, !destination_))
        draw_->boundingSource = source;
}

void RTCopyNode::UpdateSceneContents(DrawOrderTable& table) {
    if (condition_ == kNever) return;
    if (condition_ != kAlways && StageConditionCounter(condition_) == 0) return;
    InsertDraw(table, draw_, priority_);
}

void RTCopyNode::CopyDraw::Draw(vorlin::VrDevice& device) {
    DeviceBase* platform = device.Platform();
    if (!platform || !buffer || buffer->IsNull()) return;
    const vorlin::ClipBox drawn = boundingSource ? boundingSource->DrawnArea() : vorlin::ClipBox::Whole();
    if (drawn.IsEmpty()) return;
    bool scissored = false;
    if (boundingSource && !CoversClipSquare(drawn))
        scissored = ScissorToClipBox(*platform, drawn, boundingSource->Target().GetWidth());
    for (uint32_t i = 0; i < textures.size() && textures[i]; ++i) platform->BindTexture(i, *textures[i]);
    platform->BindVertexBuffer(*buffer, 8);
    platform->SetVertexShaderVectors(0, constant.data(), 1);
    vertexParams.BindVertex(*platform);
    pixelParams.BindPixel(*platform);
    platform->DrawPrimitive(vorlin::kTriangleStrip, 0, 4);
    if (scissored) platform->SetScissor(nullptr);
}

// ---- FadePaneNode ----

FadePaneNode::Controller::Controller(Renderer& renderer) { renderer.AttachHook(*this, kFrameBegin); }

FadePaneNode::Controller& FadePaneNode::Controller::Instance() {
    static Controller* instance = new Controller(Renderer::Instance());
    return *instance;
}

// A frozen frame, and a frame the online lockstep does not play (it waits for the peer's input),
// leave the fade where it is: the scripts that wait for it see it end on the same played frame on
// both sides of an online match. The input root polls (and the lockstep steps) before this hook.
void FadePaneNode::Controller::OnRendererEvent(uint32_t) {
    if (!GamePause::Instance().IsFrozen() && !LockstepState::Slot().Get().IsWaitingForPeer())
        FadeController::Instance().Step();
}

SceneNode* FadePaneNode::Create(LuaStack&) {
    Controller::Instance();
    return new FadePaneNode;
}

void FadePaneNode::BuildResource(vorlin::VrDevice& device) {
    DeviceBase* platform = device.Platform();
    if (!platform) return;
    draw_ = vorlin::VrMakeRef<PaneDraw>();
    draw_->SetMethod(DrawMethodFactory::Instance().GetDrawMethod("fade_pane"));
    draw_->texture = NamedRTFactory::Instance().GetTexture("fade_pane", kClampPoint);
    draw_->buffer = vorlin::CreateQuadVertexBuffer(*platform);
    const float quad[8] = {-1, -1, -1, 1, 1, -1, 1, 1};
    vorlin::FillVertexBuffer(draw_->buffer, quad, sizeof(quad));
}

void FadePaneNode::UpdateSceneContents(DrawOrderTable& table) { InsertDraw(table, draw_, 0); }

// A clear pane (cover level 0) blends nothing into the picture, so it is not drawn: what it would
// change is the screen target's alpha alone, which is never shown.
void FadePaneNode::PaneDraw::Draw(vorlin::VrDevice& device) {
    DeviceBase* platform = device.Platform();
    if (!platform || !buffer) return;
    const FadeController& fade = FadeController::Instance();
    const auto& value = fade.CurrentValue();
    if (value[1] <= 0.0f) return;
    const auto& colour = fade.Colour();
    bool halfTexel = (platform->GetCapsFlags() & NamedRTFactory::kHalfTexelCapability) != 0;
    const float constants[12] = {value[0],
                                 value[1],
                                 value[2],
                                 0,
                                 colour[0],
                                 colour[1],
                                 colour[2],
                                 0,
                                 halfTexel ? kHalfTexel[0] : 0,
                                 halfTexel ? kHalfTexel[1] : 0,
                                 0,
                                 0};
    platform->BindVertexBuffer(*buffer, 8);
    if (texture) platform->BindTexture(0, *texture);
    platform->SetVertexShaderVectors(0, constants, 3);
    platform->DrawPrimitive(vorlin::kTriangleStrip, 0, 4);
}

// ---- TestModeNode ----

namespace {

constexpr uint32_t kBarColours[] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffffffu};
constexpr const char* kBarLabels[] = {"RED", "GREEN", "BLUE", "WHITE"};
constexpr uint32_t kWhite = 0xffffffffu;
constexpr vorlin::ClearRecord kPatternClear{0xff000000u, 1.0f, 0, vorlin::kClearColour | vorlin::kClearDepth};

}  // namespace

SceneNode* TestModeNode::Create(LuaStack& stack) {
    lua_State* L = stack.State();
    const int t = lua_gettop(L);
    if (t == 0 || !lua_istable(L, t)) luaL_error(L, "TestModeNode: parameter error");
    return new TestModeNode(IntField(L, t, "test_kind", 0));
}

void TestModeNode::BuildResource(vorlin::VrDevice& device) {
    DeviceBase* platform = device.Platform();
    if (!platform) return;
    draw_ = vorlin::VrMakeRef<PatternDraw>();
    draw_->testKind = testKind_;
    draw_->buffer = platform->CreateDynamicVertexBuffer(4 * sizeof(Vertex));
    draw_->SetMethod(DrawMethodFactory::Instance().GetDrawMethod("disp_test_mode"));
}

void TestModeNode::UpdateSceneContents(DrawOrderTable& table) { InsertDraw(table, draw_, 0); }

uint32_t TestModeNode::RampColour(uint32_t barColour, uint32_t step) {
    uint32_t colour = 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t c = (barColour >> shift) & 0xff;
        colour |= std::min((c + 1 + step) % 256, c) << shift;
    }
    return colour;
}

void TestModeNode::PatternDraw::Primitive(DeviceBase& device, const Vertex* vertices, uint32_t count, uint32_t type) {
    if (!vorlin::FillVertexBuffer(buffer, vertices, count * sizeof(Vertex))) return;
    device.BindVertexBuffer(*buffer, sizeof(Vertex));
    device.DrawPrimitive(type, 0, count);
}

void TestModeNode::PatternDraw::Quad(DeviceBase& device, float left, float top, float right, float bottom,
                                     uint32_t colour) {
    const Vertex quad[4] = {{left, top, colour}, {right, top, colour}, {left, bottom, colour}, {right, bottom, colour}};
    Primitive(device, quad, 4, vorlin::kTriangleStrip);
}

void TestModeNode::PatternDraw::Line(DeviceBase& device, float x0, float y0, float x1, float y1) {
    const Vertex line[2] = {{x0, y0, kWhite}, {x1, y1, kWhite}};
    Primitive(device, line, 2, vorlin::kLineList);
}

void TestModeNode::PatternDraw::Draw(vorlin::VrDevice& device) {
    DeviceBase* platform = device.Platform();
    if (!platform || !buffer || buffer->IsNull()) return;
    platform->Clear(kPatternClear);
    if (Method()) {
        vorlin::platform::TexturePtr texture = NamedRTFactory::Instance().GetTexture(Method()->Name(), kClampLinear);
        platform->BindTexture(0, *texture);
    }
    if (testKind == 0) {
        SceneText& text = SceneText::Instance();
        const bool labels = !GamePause::Instance().IsFrozen() && text.HasFont();
        for (int i = 0; i < 4; ++i) {
            if (labels) text.DrawLabel(kBarLabels[i], 100, static_cast<float>(180 + 90 * i), 30);
            const float m = static_cast<float>(196 - 90 * i);
            Quad(*platform, -0.6f, (m + 1) / 360, 0.6f, (m - 65) / 360, kBarColours[i]);
            for (uint32_t j = 0; j < 256; ++j) {
                const float x = static_cast<float>(3 * static_cast<int>(j) - 382);
                Quad(*platform, x / 640, m / 360, (x + 3) / 640, (m - 64) / 360, RampColour(kBarColours[i], j));
            }
        }
        return;
    }
    for (int x = 0; x < 1280; x += 40) {
        const float cx = static_cast<float>(x) / 640 - 1;
        Line(*platform, cx, -1, cx, 1);
    }
    for (int y = 0; y < 720; y += 40) {
        const float cy = static_cast<float>(y) / 360 - 1;
        Line(*platform, -1, cy, 1, cy);
    }
    Quad(*platform, -0.25f, 0.44444445f, 0.25f, -0.44444445f, kWhite);
}

}  // namespace application
