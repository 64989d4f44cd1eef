// Scroll layers: waves, rotation, the layer matrix of each frame and the battle-capture screen.
#include <cmath>
#include <numbers>

#include "battle/stage/bg_scroll_local.h"
#include "battle/view/battle_camera.h"
#include "battle/view/shader_blocks.h"
#include "core/game_pause.h"
#include "engine/platform/vertex_buffer_lock.h"
#include "scene/named_render_target.h"

namespace application::bg_node_detail {
namespace {

// The position of a name is the Method value stored for it, so the order must match the enum; the
// null entry ends the search in ScrollWave::Read.
constexpr std::array<const char*, 5> kWaveOptions = {"none", "sin", "sowtooth", "triangle", nullptr};
constexpr const char* kRotateMethod = "rotate";
constexpr float kDegreesPerTurn = 360;
constexpr float kMaxPhase = 180;
// Linear filtering, clamped addressing.
constexpr uint32_t kCaptureSampler = 0x22211;
// The capture quad: x, y, u, v of four corners as a two-triangle strip.
constexpr float kCaptureQuad[16] = {-1, 1, 0, 0, 1, 1, 1, 0, -1, -1, 0, 1, 1, -1, 1, 1};
// Sixteen bytes for each corner, so the sixteen floats of the quad make four corners.
constexpr uint32_t kCaptureStride = 4 * sizeof(float);

// x mod n into 0..n-1.
int64_t Wrap(int64_t x, int64_t n) { return ((x % n) + n) % n; }

// The integer part of fmod(x, 1) as a fraction of a full turn.
int32_t TurnFraction(float x) { return static_cast<int32_t>(std::fmod(x, 1.0f) * static_cast<float>(kFullTurn)); }

// Pushes t[key] for the table at the absolute index.
void PushField(lua_State* L, int table, const char* key) { lua_getfield(L, table, key); }

// A relative index would point elsewhere once a field is pushed, so it is turned into a position
// from the bottom: -1 with five values on the stack becomes 5. Pseudo-indices pass unchanged.
int AbsoluteIndex(lua_State* L, int index) { return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1; }

}  // namespace

// --- waves and rotation ---

ScrollWave ScrollWave::Read(lua_State* L, int index) {
    ScrollWave wave;
    if (!lua_istable(L, index)) return wave;
    const int table = AbsoluteIndex(L, index);
    PushField(L, table, "METHOD");
    // Without METHOD the wave stays kNone, and Value answers 0 whatever the other fields say.
    if (!lua_isnil(L, -1)) {
        const char* name = luaL_checkstring(L, -1);
        int32_t method = -1;
        for (int32_t i = 0; kWaveOptions[i]; ++i)
            if (std::string_view(name) == kWaveOptions[i]) method = i;
        // Raises a Lua error and does not return, so wave.method only ever receives an index of
        // the list. Scroll reads its waves before it creates the layer, so no node exists yet at
        // this point.
        if (method < 0) luaL_error(L, "invalid option '%s'", name);
        wave.method = method;
    }
    lua_pop(L, 1);
    wave.amplitude = FieldLenientNumber(L, table, "AMPLITUDE", 0);
    // The lower bound of 1 keeps the division in Value away from zero.
    wave.waveLength = std::max(1.0f, FieldLenientNumber(L, table, "WAVE_LENGTH", 1));
    wave.phase = std::clamp(FieldLenientNumber(L, table, "PHASE", 0), -kMaxPhase, kMaxPhase);
    return wave;
}

// The frame plus the phase, in 24-bit units, is wrapped into one turn and divided by the wave
// length; the fraction d gives the place in the cycle. With phase 0, wave length 60 and frame 15,
// d is 0.25: a sawtooth gives 0.75 of the amplitude, the cosine about 0.
float ScrollWave::Value() const {
    const int64_t phaseUnits = static_cast<int64_t>(phase / kDegreesPerTurn * static_cast<float>(kFullTurn));
    const int64_t b = Wrap(int64_t{frame} + phaseUnits, kFullTurn);
    const float cycles = static_cast<float>(b) / waveLength;
    const float d = cycles - std::floor(cycles);
    switch (method) {
        case kSin:
        case kTriangle:
            return amplitude * std::cos(2 * std::numbers::pi_v<float> * d);
        case kSawtooth:
            return amplitude * (1 - d);
        default:
            return 0;
    }
}

ScrollRotation ScrollRotation::Read(lua_State* L, int index) {
    ScrollRotation rotation;
    if (!lua_istable(L, index)) return rotation;
    const int table = AbsoluteIndex(L, index);
    PushField(L, table, "METHOD");
    const char* method = lua_tostring(L, -1);
    // Compared before the pop, while the stack still keeps the string alive.
    const bool rotates = method && std::string_view(method) == kRotateMethod;
    lua_pop(L, 1);
    if (!rotates) return rotation;
    // Whole turns drop out and the sign stays: 90 and 450 degrees both give 4194304, -90 gives
    // -4194304. Step wraps the sum into 0..kFullTurn-1.
    rotation.angle = TurnFraction(FieldLenientNumber(L, table, "PHASE", 0) / kDegreesPerTurn);
    rotation.rate = TurnFraction(FieldLenientNumber(L, table, "ANGULAR_RATE", 0) / kDegreesPerTurn);
    rotation.centre = {FieldLenientNumber(L, table, "CENTER_X", 0), FieldLenientNumber(L, table, "CENTER_Y", 0), 0};
    return rotation;
}

void ScrollRotation::Step() {
    const int32_t next = static_cast<int32_t>(Wrap(int64_t{angle} + rate, kFullTurn));
    if (next == angle) return;
    angle = next;
    const float turn = static_cast<float>(angle) / static_cast<float>(kFullTurn);
    // The leftmost matrix applies first: the centre moves to the origin, the turn happens there,
    // and the last translation moves it back, so the centre itself stays in place.
    matrix = vorlin::MatrixMultiply(
        vorlin::MatrixMultiply(vorlin::MatrixTranslation(-centre.x, -centre.y, 0),
                               vorlin::MatrixRotationZ(turn * 2 * std::numbers::pi_v<float>)),
        vorlin::MatrixTranslation(centre.x, centre.y, 0));
}

// --- the layer's draw items ---

void BgScrollDraw::Draw(vorlin::VrDevice&) {
    // The camera is read at draw time; without a projection block the identity stands in.
    const SceneShaderMatrix* projection = battle_detail::MatrixBlock(BattleCamera::Instance().BackgroundProjection());
    ComputeLayerMatrix(projection ? projection->value : kIdentityMatrix);
}

void BgScrollDraw::ComputeLayerMatrix(const ShaderMatrixValue& projection) {
    SceneShaderMatrix scaled(projection);
    // Elements 12 and 13 hold the x and y translation. A rate of 0.5 turns a camera shift of -40
    // into -20, and 0 holds the layer still. The scaling works on a copy, so the camera's own
    // block keeps its values.
    scaled.value[12] *= rateX_;
    scaled.value[13] *= rateY_;
    battle_detail::WriteMatrix(*layer_, vorlin::MatrixMultiply(local, battle_detail::ReadMatrix(scaled)));
}

BgBattleCaptureScreenDraw::BgBattleCaptureScreenDraw(const vorlin::Matrix4& placement)
    : SceneDraw(DrawMethodFactory::Instance().GetDrawMethod(kMethodName)), drawn(placement), placement_(placement) {}

void BgBattleCaptureScreenDraw::Queue(DrawOrderTable& table) {
    // The constructor may have got no method; until one is available the screen is left out of the
    // table and each call asks again.
    if (!Method()) SetMethod(DrawMethodFactory::Instance().GetDrawMethod(kMethodName));
    if (Method()) table.Insert(SceneDrawPtr(this), 0);
}

void BgBattleCaptureScreenDraw::Draw(vorlin::VrDevice& device) {
    vorlin::platform::DeviceBase* platform = device.Platform();
    if (!platform || !projection) return;
    if (!buffer_) {
        buffer_ = vorlin::CreateTexturedQuadVertexBuffer(*platform);
        if (!buffer_ || !vorlin::FillVertexBuffer(buffer_, kCaptureQuad, sizeof(kCaptureQuad))) {
            // Dropping a buffer that could not be filled makes the next draw start over instead of
            // drawing from it.
            buffer_ = {};
            return;
        }
    }
    if (!texture_) texture_ = NamedRTFactory::Instance().GetTexture(kCaptureTarget, kCaptureSampler);
    platform->BindVertexBuffer(*buffer_, kCaptureStride);
    platform->SetVertexShaderMatrices(0, &drawn.m[0][0], 1);
    // This is the matrix shared with the layer, so the layer's own draw item has to run earlier in
    // the frame.
    platform->SetVertexShaderMatrices(4, projection->value.data(), 1);
    if (texture_) platform->BindTexture(0, *texture_);
    platform->DrawPrimitive(vorlin::kTriangleStrip, 0, 4);
}

// --- the layer node ---

BgScrollNode::BgScrollNode(float rateX, float rateY, ScrollWave x, ScrollWave y, ScrollRotation rotation)
    : scrollDraw_(vorlin::VrMakeRef<BgScrollDraw>(layerMatrix_, rateX, rateY)),
      waveX_(x),
      waveY_(y),
      rotation_(rotation) {
    LinkAudience();
}

void BgScrollNode::BuildResource(vorlin::VrDevice&) {
    // The side comes from the parent group, which BattleField marks before attaching it to the
    // root, so the layer must already be in its group here.
    if (BgNodeBase* group = ParentNode()) side_ = group->Side();
    const char* target = side_ == kSideBackground ? kBackgroundTarget : side_ == kSideForeground ? kForegroundTarget : nullptr;
    const int32_t index = target ? NamedRTFactory::Instance().FindIndex(target) : -1;
    // With no target the method is null, and UpdateSceneContents then leaves the layer's draw item
    // out.
    scrollDraw_->SetMethod(index >= 0 ? DrawMethod::MakeRTSelectOnly(index) : DrawMethodPtr{});
}

void BgScrollNode::UpdateSceneContents(DrawOrderTable& table) {
    // A freeze stops the waves and the rotation, but the items below are still queued, so the
    // layer stays visible in its last position.
    if (!GamePause::Instance().IsFrozen()) {
        ++waveX_.frame;
        ++waveY_.frame;
        rotation_.Step();
        // Rounds to whole units with halves going up: 2.5 becomes 3 and -2.5 becomes -2.
        const float x = std::floor(waveX_.Value() + 0.5f);
        const float y = std::floor(waveY_.Value() + 0.5f);
        // Rotation comes before the wave offset, so the offset moves along the unrotated axes.
        scrollDraw_->local = vorlin::MatrixMultiply(rotation_.matrix, vorlin::MatrixTranslation(x, y, 0));
    }
    if (scrollDraw_->Method()) table.Insert(scrollDraw_, kScrollDrawPriority);
    if (capture_) capture_->Queue(table);
}

void BgScrollNode::Notify(int32_t code) {
    if (code != BattleAudienceDispatcher::kRoundStart) return;
    // The next unfrozen update counts up before it reads, so the first offset of a round is that
    // of frame 1. The rotation keeps its angle.
    waveX_.frame = 0;
    waveY_.frame = 0;
}

}  // namespace application::bg_node_detail
