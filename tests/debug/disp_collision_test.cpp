// The collision display on the tests' recording device, stepped through the renderer's frames with
// the scene side booted from a small configuration: the shapes fed during a frame are drawn in
// that frame, each with its colour and shape constants and the camera's view; a paused game keeps
// showing the last running frame's shapes; the safe-area frame alone shows with its switch alone,
// with the camera's projection and without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "assets/file_contents.h"
#include "base/math_util.h"
#include "core/game_pause.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "engine_steps.h"
#include "debug/cheat_flags.h"
#include "debug/debug_viewer.h"
#include "debug/disp_collision.h"
#include "fake_platform_device.h"
#include "memory_opener.h"
#include "scene/generic_nodes.h"
#include "scene/scene_manager.h"

namespace {

using application::CheatFlags;
using application::DispCollision;
using Float4 = std::array<float, 4>;

// The scene configuration: the display's draw method and the basic scene, without the camera's
// block; the test adds the block when it wants the camera.
constexpr const char* kConfig = R"(
SceneConfig.DeclDrawMethod{disp_collision = {vdecl = "p4", vsh = "disp_collision", psh = "disp_collision"}}
SceneConfig.basic_scene = SceneConfig.DeclScene{resident = true}
)";
constexpr const char* kAddCamera = "SceneConfig.battle_projection_bg = SceneConfig.NewShaderMatrix()";

// A draw as the display makes it: the strip's vertices and the constants in force.
struct ShapeDraw {
    uint32_t first = 0;
    uint32_t count = 0;
    vorlin::Matrix4 view;
    Float4 colour{};
    Float4 shape{};
};

// The recording device, also keeping the vertex constants 0 to 5 each draw runs with.
class DisplayDevice final : public gravnor_test::FakePlatformDevice {
public:
    void SetVertexShaderMatrices(uint32_t first, const float* data, uint32_t count) override {
        if (first == 0 && count == 1) std::memcpy(view_.m, data, sizeof(view_.m));
        FakePlatformDevice::SetVertexShaderMatrices(first, data, count);
    }
    void SetVertexShaderVectors(uint32_t first, const float* data, uint32_t count) override {
        if (first == 4) std::memcpy(colour_.data(), data, sizeof(colour_));
        if (first == 5) std::memcpy(shape_.data(), data, sizeof(shape_));
        FakePlatformDevice::SetVertexShaderVectors(first, data, count);
    }
    void DrawPrimitive(uint32_t type, uint32_t first, uint32_t count) override {
        EXPECT_EQ(type, vorlin::kTriangleStrip);
        shapes.push_back({first, count, view_, colour_, shape_});
        FakePlatformDevice::DrawPrimitive(type, first, count);
    }

    std::vector<ShapeDraw> shapes;

private:
    vorlin::Matrix4 view_;
    Float4 colour_{};
    Float4 shape_{};
};

// What the collision engine feeds during the frame's game update.
class Feeder final : public application::FrameUpdater {
public:
    void Update(vorlin::VrDevice&) override {
        if (feed) feed(DispCollision::GetEntity());
    }
    std::function<void(DispCollision::Entity&)> feed;
};

// Where the point lands on the screen (clip space) through the view.
std::array<float, 2> OnScreen(const vorlin::Matrix4& view, float x, float y) {
    const vorlin::Vec4 p = vorlin::Vec4Transformed({x, y, 0, 1}, view);
    return {p.x / p.w, p.y / p.w};
}

// One process-wide world: the renderer, the scene manager and the display are the process's own.
class DispCollisionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto [front, device] = gravnor_test::MakeFakeDevice<DisplayDevice>();
        ASSERT_NE(device, nullptr);
        device_ = device;
        application::Renderer& renderer = application::Renderer::Instance();
        renderer.SetDevice(std::move(front));
        opener_ = new uikit::Ref<gravnor_test::MemoryOpener>(uikit::make_ref<gravnor_test::MemoryOpener>());
        (*opener_)->Put("script/scene_config.lua", kConfig);
        (*opener_)->Put("script/bg_params.lua", "SceneConfig.BGParams = {}");
        (*opener_)->Put("shader/disp_collision.vso", "vs disp_collision");
        (*opener_)->Put("shader/disp_collision.pso", "ps disp_collision");
        application::FileContentsCache::Instance().SetFileOpener(*opener_);
        application::RegisterGenericSceneNodes();
        application::SceneManager& scenes = application::SceneManager::Instance();
        scenes.AttachDevice(renderer.GetDevice());
        renderer.SetDrawUpdater(scenes.CreateDrawOrderTable());
        lua_ = new vorlin::VrRefCountablePtr<application::LuaState>(application::LuaState::Create());
        scenes.RegisterLuaLibrary(*lua_);
        feeder_ = new Feeder;
        renderer.SetFrameUpdater(application::FrameUpdaterPtr(feeder_));
        vorlin::VrRefCountablePtr<application::DebugViewer> viewer = application::DebugViewer::Create();
        viewer->Add(DispCollision::GetUpdater());
        renderer.SetThirdUpdater(application::FrameUpdaterPtr(viewer.Get()));
        for (int i = 0; i < 20 && !scenes.IsBooted(); ++i) Frame();
        ASSERT_TRUE(scenes.IsBooted());
    }
    static void TearDownTestSuite() {
        application::Renderer::Instance().Shutdown();
        application::FileContentsCache::Instance().SetFileOpener(nullptr);
        delete opener_;
        lua_->Reset();
        feeder_->Release();
    }
    void SetUp() override {
        CheatFlags::Instance().ResetOptions();
        CheatFlags::Instance().Set(1, 7, false);
        feeder_->feed = {};
        Frame();
    }
    void TearDown() override { application::GamePause::Instance().Cancel(); }

    static void Frame() {
        gravnor_test::RunQueuedJobs();
        if (device_) device_->shapes.clear();
        application::Renderer::Instance().RenderFrame();
    }
    static void Run(const char* chunk) { ASSERT_EQ((*lua_)->RunChunk(chunk, std::strlen(chunk), "test"), 0) << chunk; }
    // The camera's block as the scene configuration holds it.
    static std::array<float, 16>& Projection() {
        application::ShaderParamPtr block =
            application::SceneManager::Instance().FindShaderMatrix("battle_projection_bg");
        EXPECT_TRUE(block);
        return static_cast<application::SceneShaderMatrix&>(*block).value;
    }
    // Adds the camera's block and lets the display look for it again, as after a new device.
    static void AddCamera() {
        Run(kAddCamera);
        DispCollision::GetEntity().OnRendererEvent(application::kRendererShutdown);
    }

    static DisplayDevice* device_;
    static uikit::Ref<gravnor_test::MemoryOpener>* opener_;
    static vorlin::VrRefCountablePtr<application::LuaState>* lua_;
    static Feeder* feeder_;
};

DisplayDevice* DispCollisionTest::device_ = nullptr;
uikit::Ref<gravnor_test::MemoryOpener>* DispCollisionTest::opener_ = nullptr;
vorlin::VrRefCountablePtr<application::LuaState>* DispCollisionTest::lua_ = nullptr;
Feeder* DispCollisionTest::feeder_ = nullptr;

// The expected safe-area draw: the centred 85 % of the screen in a band of the frame's colour.
void ExpectSafeArea(const ShapeDraw& draw) {
    EXPECT_EQ(draw.first, 0u);
    EXPECT_EQ(draw.count, 10u);
    EXPECT_EQ(draw.colour, (Float4{0.25f, 0, 1, -32}));
    EXPECT_EQ(draw.shape, (Float4{-544, -306, 1088, 612}));
    const auto low = OnScreen(draw.view, -544, -306);
    const auto high = OnScreen(draw.view, 544, 306);
    EXPECT_NEAR(low[0], -0.85f, 1e-5f);
    EXPECT_NEAR(low[1], -0.85f, 1e-5f);
    EXPECT_NEAR(high[0], 0.85f, 1e-5f);
    EXPECT_NEAR(high[1], 0.85f, 1e-5f);
}

// Without the camera's block the queues are not drawn; the safe-area frame is, in the display's
// own state: the frame's earlier draws may have left another program bound.
TEST_F(DispCollisionTest, TheSafeAreaFrameAloneShowsWithItsSwitchWithAndWithoutTheCamera) {
    feeder_->feed = [](DispCollision::Entity& display) {
        display.AddRect(0, 0, 50, 80, 0);
        display.AddPoint(10, 20);
    };
    for (const bool camera : {false, true}) {
        SCOPED_TRACE(camera ? "with the camera" : "without the camera");
        if (camera) AddCamera();
        if (!camera) {
            Frame();
            EXPECT_TRUE(device_->shapes.empty()) << "no camera, no safe-area switch: nothing";
        }
        feeder_->feed = {};
        CheatFlags::Instance().Set(1, 7, true);
        device_->ClearLog();
        Frame();
        ASSERT_EQ(device_->shapes.size(), 1u);
        ExpectSafeArea(device_->shapes[0]);
        const std::vector<std::string> log = device_->Log();
        for (const char* line : {"screen target", "shader vs disp_collision", "shader ps disp_collision"})
            EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
        EXPECT_EQ(device_->Draws().back().stride, 16u);
        EXPECT_EQ(device_->Draws().back().bytes.size(), 18u * 16u);

        CheatFlags::Instance().Set(1, 7, false);
        Frame();
        EXPECT_TRUE(device_->shapes.empty()) << "the switch off: nothing";
    }
}

TEST_F(DispCollisionTest, EveryRectangleIsOneOutlineInItsKindsColourAndEveryPointACross) {
    AddCamera();
    // The camera's projection: 960 x 540 background units to the screen's half.
    std::array<float, 16>& projection = Projection();
    projection = {1.0f / 960, 0, 0, 0, 0, 1.0f / 540, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    struct Case {
        int32_t kind;
        Float4 colour;
    };
    const Case cases[] = {
        {0, {0, 0, 1, 4}}, {1, {1, 1, 0, 4}}, {2, {0, 1, 0, 2}}, {3, {1, 0, 0, 2}},
        {4, {1, 0, 1, 2}}, {5, {1, 1, 1, 2}}, {7, {1, 1, 1, 2}}, {-1, {1, 1, 1, 2}},
    };
    feeder_->feed = [&](DispCollision::Entity& display) {
        for (const Case& c : cases) display.AddRect(static_cast<float>(c.kind), 10, 30, 40, c.kind);
        display.AddPoint(-5, 7);
        display.AddPoint(8, 9);
    };
    Frame();

    const std::vector<ShapeDraw>& shapes = device_->shapes;
    ASSERT_EQ(shapes.size(), std::size(cases) + 4);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("kind " + std::to_string(cases[i].kind));
        EXPECT_EQ(shapes[i].first, 0u);
        EXPECT_EQ(shapes[i].count, 10u);
        EXPECT_EQ(shapes[i].colour, cases[i].colour);
        EXPECT_EQ(shapes[i].shape, (Float4{static_cast<float>(cases[i].kind), 10, 30, 40}));
    }
    const Float4 points[] = {{-5, 7, 1, 1}, {8, 9, 1, 1}};
    for (size_t i = 0; i < 4; ++i) {
        const ShapeDraw& bar = shapes[std::size(cases) + i];
        EXPECT_EQ(bar.first, i % 2 == 0 ? 10u : 14u) << "the vertical bar, then the horizontal one";
        EXPECT_EQ(bar.count, 4u);
        EXPECT_EQ(bar.colour, (Float4{1, 1, 0, 0}));
        EXPECT_EQ(bar.shape, points[i / 2]);
    }
    // Fighter units are 1.5 background units: (640, 360) reaches the screen's corner.
    const auto corner = OnScreen(shapes[0].view, 640, 360);
    EXPECT_NEAR(corner[0], 1, 1e-5f);
    EXPECT_NEAR(corner[1], 1, 1e-5f);

    feeder_->feed = {};
    Frame();
    EXPECT_TRUE(device_->shapes.empty()) << "the queues live one frame";
}

TEST_F(DispCollisionTest, APausedGameKeepsShowingTheLastRunningFramesShapes) {
    AddCamera();
    int frame = 0;
    feeder_->feed = [&](DispCollision::Entity& display) {
        display.AddRect(static_cast<float>(frame), 0, 10, 10, 2);
        display.AddPoint(static_cast<float>(frame), 0);
    };
    const auto shownX = [] {
        std::vector<float> x;
        for (const ShapeDraw& draw : device_->shapes) x.push_back(draw.shape[0]);
        return x;
    };
    frame = 1;
    Frame();
    EXPECT_EQ(shownX(), (std::vector<float>{1, 1, 1}));

    application::GamePause::Instance().SetCheatPause(true);
    frame = 2;
    Frame();  // runs; the pause takes hold after its draw
    EXPECT_EQ(shownX(), (std::vector<float>{2, 2, 2}));
    for (frame = 3; frame < 6; ++frame) {
        Frame();
        EXPECT_TRUE(application::GamePause::Instance().IsFrozen());
        EXPECT_EQ(shownX(), (std::vector<float>{2, 2, 2})) << "frame " << frame << ": nothing new is added";
    }

    application::GamePause::Instance().Cancel();
    Frame();  // still frozen: the decision comes after the draw
    frame = 7;
    Frame();
    EXPECT_EQ(shownX(), (std::vector<float>{7, 7, 7}));
}

}  // namespace
