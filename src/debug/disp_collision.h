// The collision display of the developer tools. Fed once per frame by the collision engine, it
// draws every collision rectangle of both fighters as an outline in one colour per rectangle kind
// and a cross at the centre of every battle object, in the battle's view; with the safe-area
// switch on it also frames the safe area of the screen, on every screen. It draws with the draw
// method "disp_collision" and the battle camera's background projection "battle_projection_bg",
// both found by name through the scene side. Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/math_util.h"
#include "core/renderer.h"
#include "debug/collision_debug_display.h"
#include "engine/platform/device_base.h"
#include "scene/draw_method.h"
#include "scene/shader_param.h"

namespace application {

class DispCollision {
public:
    // The display: a frame-begin hook that starts each running frame with empty queues, and the
    // frame updater that draws them.
    class Entity final : public RendererHook, public FrameUpdater, public CollisionDebugDisplay {
    public:
        Entity();
        ~Entity() override;

        // Frame begin: empties both queues unless the game is frozen, so a paused game keeps
        // showing the last running frame's boxes. Renderer shutdown: lets the device resources,
        // the draw method and the projection go (found again on the next device).
        void OnRendererEvent(uint32_t event) override;
        // Draws the queues in the camera's view and, with its switch on, the safe-area frame.
        void Update(vorlin::VrDevice& device) override;

        // Queue for this frame; nothing while the game is frozen.
        void AddRect(float x, float y, float width, float height, int32_t colourKind) override;
        void AddPoint(float x, float y) override;

    private:
        struct QueuedRect {
            std::array<float, 4> values;  // x, y, width, height
            int32_t colourKind;
        };

        void TakeProjection();
        void PrepareDevice(vorlin::platform::DeviceBase& device);
        void DrawQueues(vorlin::platform::DeviceBase& device) const;
        void DrawSafeArea(vorlin::platform::DeviceBase& device) const;

        vorlin::platform::VertexBufferPtr vertexBuffer_;
        DrawMethodPtr method_;
        vorlin::VrRefCountablePtr<SceneShaderMatrix> projection_;
        bool projectionSought_ = false;
        vorlin::Matrix4 scale_;
        std::vector<QueuedRect> rects_;
        std::vector<std::array<float, 4>> points_;
    };

    // The display, made on first use and kept until exit.
    static Entity& GetEntity();
    // A counted reference to the display's updater.
    static FrameUpdaterPtr GetUpdater();
};

}  // namespace application
