// The collision display: its queues, its vertex buffer of outline and cross strips, and its draw.
//
// Every shape is drawn from one buffer of 18 vertices (x, y, z, w) with the matrix in vertex
// constants 0 to 3, the colour in constant 4 and the shape in constant 5. For a rectangle
// (x, y, width, height) a vertex's x and y pick a corner and its z and w point one unit inward, so
// the ten vertices make a strip round the rectangle's edge; for a point (x, y, 1, 1) the cross's
// two bars are strips of four vertices about it. The fourth colour component is the outline's
// width, read by the vertex program.
#include "debug/disp_collision.h"

#include <cstring>
#include <iterator>

#include "core/game_pause.h"
#include "debug/cheat_flags.h"
#include "engine/device.h"
#include "engine/platform/vertex_buffer_lock.h"
#include "scene/scene_manager.h"

namespace application {
namespace {

using Float4 = std::array<float, 4>;

constexpr const char* kDrawMethodName = "disp_collision";
// The background projection that the battle camera writes every battle frame. Collision
// rectangles are in fighter units; the background's units are 1.5 of them.
constexpr const char* kProjectionName = "battle_projection_bg";
constexpr float kFighterToBackground = 1.5f;

// The safe-area switch.
constexpr int kSafeAreaByte = 1;
constexpr int kSafeAreaBit = 7;

// Vertex constants.
constexpr uint32_t kMatrixRegister = 0;
constexpr uint32_t kColourRegister = 4;
constexpr uint32_t kShapeRegister = 5;

// The vertex buffer: the rectangle outline, then the cross's vertical and horizontal bars.
constexpr uint32_t kVertexStride = sizeof(Float4);
// clang-format off
constexpr Float4 kVertices[] = {
    // The outline.
    {0, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 0, 0}, {0, 1, 1, -1}, {1, 1, 0, 0},
    {1, 1, -1, -1}, {1, 0, 0, 0}, {1, 0, -1, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    // The cross's vertical bar, then its horizontal one.
    {-1, -30, 0, 0}, {-1, 30, 0, 0}, {1, -30, 0, 0}, {1, 30, 0, 0},
    {-30, -1, 0, 0}, {-30, 1, 0, 0}, {30, -1, 0, 0}, {30, 1, 0, 0},
};
// clang-format on
struct Strip {
    uint32_t first;
    uint32_t count;
};
constexpr Strip kOutline = {0, 10};
constexpr Strip kCrossBars[] = {{10, 4}, {14, 4}};

// The colour of each rectangle kind (the collision engine's list number); a kind past the table
// takes its last colour. The fourth component is the outline's width in fighter units.
constexpr Float4 kKindColours[] = {
    {0, 0, 1, 4}, {1, 1, 0, 4}, {0, 1, 0, 2}, {1, 0, 0, 2}, {1, 0, 1, 2}, {1, 1, 1, 2},
};
constexpr Float4 kPointColour = {1, 1, 0, 0};

// The safe area: the centred 85 % of the 1280 x 720 screen, in a view of the screen centred on
// the origin, framed by a band 32 pixels wide outside it (a negative width grows outward).
constexpr float kScreenHalfWidth = 640;
constexpr float kScreenHalfHeight = 360;
constexpr float kDepthNear = -1;
constexpr float kDepthFar = 1;
constexpr Float4 kSafeAreaColour = {0.25f, 0, 1, -32};
constexpr Float4 kSafeAreaRect = {-544, -306, 1088, 612};

const Float4& KindColour(int32_t kind) {
    constexpr int32_t kLast = static_cast<int32_t>(std::size(kKindColours)) - 1;
    return kKindColours[kind < 0 || kind > kLast ? kLast : kind];
}

vorlin::Matrix4 MatrixOf(const SceneShaderMatrix& block) {
    vorlin::Matrix4 matrix;
    std::memcpy(matrix.m, block.value.data(), sizeof(matrix.m));
    return matrix;
}

bool IsFrozen() { return GamePause::Instance().IsFrozen(); }

}  // namespace

// ---- The display -----------------------------------------------------------------------------

// The renderer is made first, so that it outlives the hooks attached to it.
DispCollision::Entity::Entity() : scale_(vorlin::MatrixScaling(kFighterToBackground, kFighterToBackground, 1)) {
    Renderer& renderer = Renderer::Instance();
    renderer.AttachHook(*this, kFrameBegin);
    renderer.AttachHook(*this, kRendererShutdown);
}

DispCollision::Entity::~Entity() = default;

void DispCollision::Entity::OnRendererEvent(uint32_t event) {
    if (event == kFrameBegin) {
        if (IsFrozen()) return;
        rects_.clear();
        points_.clear();
    } else if (event == kRendererShutdown) {
        vertexBuffer_ = {};
        method_ = {};
        projection_ = {};
        projectionSought_ = false;
    }
}

void DispCollision::Entity::AddRect(float x, float y, float width, float height, int32_t colourKind) {
    if (!IsFrozen()) rects_.push_back({{x, y, width, height}, colourKind});
}

void DispCollision::Entity::AddPoint(float x, float y) {
    if (!IsFrozen()) points_.push_back({x, y, 1, 1});
}

// Nothing is drawn without the draw method. The queues need the camera's projection; the safe
// area sets its own view and so shows on every screen.
void DispCollision::Entity::Update(vorlin::VrDevice& device) {
    vorlin::platform::DeviceBase* platform = device.Platform();
    const bool safeArea = CheatFlags::Instance().Test(kSafeAreaByte, kSafeAreaBit);
    if (!platform || (!safeArea && rects_.empty() && points_.empty())) return;
    if (!method_) method_ = DrawMethodFactory::Instance().GetDrawMethod(kDrawMethodName);
    if (!method_) return;
    TakeProjection();
    const bool queues = projection_ && !(rects_.empty() && points_.empty());
    if (!queues && !safeArea) return;
    PrepareDevice(*platform);
    if (queues) DrawQueues(*platform);
    if (safeArea) DrawSafeArea(*platform);
}

// The projection is looked for once the scene configuration has run (it declares the block).
void DispCollision::Entity::TakeProjection() {
    if (projectionSought_) return;
    SceneManager& scenes = SceneManager::Instance();
    if (!scenes.IsBooted()) return;
    projectionSought_ = true;
    const ShaderParamPtr block = scenes.FindShaderMatrix(kProjectionName);
    projection_.Reset(static_cast<SceneShaderMatrix*>(block.Get()));
}

// The display's own state on the screen target, whatever the frame left: its buffer (made and
// filled on the first draw; the null buffer when it cannot be made), the draw method and no
// scissor.
void DispCollision::Entity::PrepareDevice(vorlin::platform::DeviceBase& device) {
    if (!vertexBuffer_) {
        vertexBuffer_ = device.CreateVertexBuffer(sizeof(kVertices));
        vorlin::FillVertexBuffer(vertexBuffer_, kVertices, sizeof(kVertices));
    }
    device.BindScreenTarget();
    device.SetScissor(nullptr);
    method_->Apply(device);
    device.BindVertexBuffer(*vertexBuffer_, kVertexStride);
}

// The rectangles, in their kinds' colours, then the points' crosses, in the camera's view.
void DispCollision::Entity::DrawQueues(vorlin::platform::DeviceBase& device) const {
    const vorlin::Matrix4 view = vorlin::MatrixMultiply(scale_, MatrixOf(*projection_));
    device.SetVertexShaderMatrices(kMatrixRegister, &view.m[0][0], 1);
    for (const QueuedRect& rect : rects_) {
        device.SetVertexShaderVectors(kColourRegister, KindColour(rect.colourKind).data(), 1);
        device.SetVertexShaderVectors(kShapeRegister, rect.values.data(), 1);
        device.DrawPrimitive(vorlin::kTriangleStrip, kOutline.first, kOutline.count);
    }
    if (points_.empty()) return;
    device.SetVertexShaderVectors(kColourRegister, kPointColour.data(), 1);
    for (const Float4& point : points_) {
        device.SetVertexShaderVectors(kShapeRegister, point.data(), 1);
        for (const Strip& bar : kCrossBars) device.DrawPrimitive(vorlin::kTriangleStrip, bar.first, bar.count);
    }
}

void DispCollision::Entity::DrawSafeArea(vorlin::platform::DeviceBase& device) const {
    const vorlin::Matrix4 view = vorlin::MatrixOrthoOffCenterRH(-kScreenHalfWidth, kScreenHalfWidth, -kScreenHalfHeight,
                                                                kScreenHalfHeight, kDepthNear, kDepthFar);
    device.SetVertexShaderMatrices(kMatrixRegister, &view.m[0][0], 1);
    device.SetVertexShaderVectors(kColourRegister, kSafeAreaColour.data(), 1);
    device.SetVertexShaderVectors(kShapeRegister, kSafeAreaRect.data(), 1);
    device.DrawPrimitive(vorlin::kTriangleStrip, kOutline.first, kOutline.count);
}

// ---- The holder ------------------------------------------------------------------------------

DispCollision::Entity& DispCollision::GetEntity() {
    static Entity entity;
    return entity;
}

FrameUpdaterPtr DispCollision::GetUpdater() { return FrameUpdaterPtr(&GetEntity()); }

}  // namespace application
