// The scene node that shows a video: made by the scene configuration under the type name
// "VideoNode", it takes a player for the video the scripts named from the video front, lets it
// copy its newest frame into three plane textures every scene update, and draws them as one
// full-screen quad with the draw method "video_demo_composite", whose shaders turn the planes
// into the picture. Render thread only.
#pragma once

#include "scene/scene_graph.h"
#include "video/video_player.h"

namespace application {

class VideoNode final : public SceneNode {
public:
    static constexpr const char* kTypeName = "VideoNode";
    static constexpr const char* kDrawMethodName = "video_demo_composite";

    // The draw item: the quad and the planes, bound to stages 1 (luma), 2 (blue chroma) and 3
    // (red chroma).
    class Drawer final : public SceneDraw {
    public:
        explicit Drawer(vorlin::VrDevice& device);
        void Draw(vorlin::VrDevice& device) override;
        VideoPlanes& Planes() { return planes_; }

    private:
        vorlin::platform::VertexBufferPtr quad_;
        VideoPlanes planes_;
    };

    // Takes a player from the front; none while another player is alive and good.
    VideoNode();
    ~VideoNode() override;

    // The scene manager's constructor: the construct table must be on top ("left" and "top" are
    // accepted and change nothing: the video fills the screen); no node without a table.
    static SceneNode* CreateFromLua(LuaStack& stack);
    // Registers the type name with the scene manager.
    static void RegisterNodeType();

    // The player waits for its subtitle file itself: nothing to collect.
    void CollectPendingFiles(FilePollableSet&) override {}
    void BuildResource(vorlin::VrDevice& device) override;
    // One player update and one draw item per frame; a node without a player draws nothing.
    void UpdateSceneContents(DrawOrderTable& table) override;

    VideoPlayer* Player() const { return player_.Get(); }
    Drawer* GetDrawer() const { return drawer_.Get(); }

private:
    vorlin::VrRefCountablePtr<Drawer> drawer_;
    VideoPlayerPtr player_;
};

}  // namespace application
