// The video scene node: the player taken from the front, its update once per scene update, and
// the drawer's full-screen quad over the three planes.
#include "video/video_node.h"

#include <lua.h>

#include "engine/platform/vertex_buffer_lock.h"
#include "scene/scene_manager.h"

namespace application {
namespace {

// The quad's vertices (two floats each, as a triangle strip) and their stride.
constexpr float kQuad[8] = {-1, 1, 1, 1, -1, -1, 1, -1};
constexpr uint32_t kQuadStride = 8;
constexpr uint32_t kQuadVertices = 4;
// The texture stages of the planes: luma, blue chroma, red chroma.
constexpr uint32_t kPlaneStages[kPlaneCount] = {1, 2, 3};
// The vertex shader's registers from 0: scale and the half-pixel offsets of the 1280 x 720 target
// (-1/1280, 1/720), then a register of ones.
constexpr float kVertexConstants[8] = {1.0f, 1.0f, -1.0f / 1280.0f, 1.0f / 720.0f, 1.0f, 1.0f, 1.0f, 1.0f};
constexpr uint32_t kVertexConstantRegisters = 2;

}  // namespace

// ---- The drawer --------------------------------------------------------------------------------

VideoNode::Drawer::Drawer(vorlin::VrDevice& device)
    : SceneDraw(DrawMethodFactory::Instance().GetDrawMethod(kDrawMethodName)) {
    if (vorlin::platform::DeviceBase* platform = device.Platform()) {
        quad_ = vorlin::CreateQuadVertexBuffer(*platform);
        vorlin::FillVertexBuffer(quad_, kQuad, sizeof(kQuad));
    }
    for (vorlin::platform::TexturePtr& plane : planes_) vorlin::MakeNullTexturePtr(plane);
}

void VideoNode::Drawer::Draw(vorlin::VrDevice& device) {
    vorlin::platform::DeviceBase* platform = device.Platform();
    if (!platform || !quad_ || quad_->IsNull()) return;
    platform->BindVertexBuffer(*quad_, kQuadStride);
    for (size_t plane = 0; plane < kPlaneCount; ++plane) platform->BindTexture(kPlaneStages[plane], *planes_[plane]);
    platform->SetVertexShaderVectors(0, kVertexConstants, kVertexConstantRegisters);
    platform->DrawPrimitive(vorlin::kTriangleStrip, 0, kQuadVertices);
}

// ---- The node ----------------------------------------------------------------------------------

VideoNode::VideoNode() : player_(VideoPlayerFactory::Instance().CreatePlayer()) {}

VideoNode::~VideoNode() = default;

// "left" and "top" are accepted and change nothing: the video always fills the screen.
SceneNode* VideoNode::CreateFromLua(LuaStack& stack) {
    lua_State* L = stack.State();
    const int top = lua_gettop(L);
    if (top == 0 || !lua_istable(L, top)) return nullptr;
    return new VideoNode();
}

void VideoNode::RegisterNodeType() { SceneManager::RegisterNodeConstructor(kTypeName, &VideoNode::CreateFromLua); }

void VideoNode::BuildResource(vorlin::VrDevice& device) {
    drawer_ = vorlin::VrRefCountablePtr<Drawer>(new Drawer(device), vorlin::kAdoptRef);
}

void VideoNode::UpdateSceneContents(DrawOrderTable& table) {
    if (!player_ || !drawer_) return;
    player_->Update(drawer_->Planes());
    if (drawer_->Method()) table.Insert(drawer_, 0);
}

}  // namespace application
