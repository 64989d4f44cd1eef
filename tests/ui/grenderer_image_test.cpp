// The UI renderer back-end on OpenGL offscreen, run by the renderer's frame: the kit's display
// fixture shows each object where and as it should (fills, the rounded card's cut corners, the
// gradient's ends, the text with its outline, the `add` square under a half-transparent one),
// masks cut what they mask, nested masks their intersection, and nothing once disabled; a frame
// like the last sends no vertices, and one unlike it shows its own picture; after a
// device reset through the renderer's main-thread path the same pictures come back, the lost
// textures uploaded again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/renderer.h"
#include "device_fixtures.h"
#include "engine/platform/device_impl_local.h"
#include "gfx/image.h"
#include "ui/grenderer_gravn_impl.h"
#include "uikit/loader.h"
#include "uikit/movie.h"
#include "uikit/testing/capture_log.h"
#include "uikit/testing/draw_fixture.h"
#include "uikit/testing/memory_file_opener.h"

namespace {

using application::GRendererGravnImpl;

// The fixture's stage, and the screen.
constexpr int kStageWidth = 320;
constexpr int kStageHeight = 240;
// How far a channel may stray from the colour worked out by hand (filtering, blend rounding).
constexpr int kTolerance = 8;

// A red sheet masked by a hole, with a green sheet inside it masked by a cut that overlaps the
// hole's corner: red shows only in the hole, green only where the hole and the cut meet. A blue
// square after the masked clip shows whole.
constexpr const char* kMaskMovie = R"(gfx 1
stage 320 240 bg #000000
symbol Inner
  rect cut 0 0 30 30
  rect green 0 0 100 100 fill #00FF00
  mask cut
end
symbol Outer
  rect hole 0 0 40 40
  rect red 0 0 60 60 fill #FF0000
  use inner Inner 20 20
  mask hole
end
root
  use outer Outer 100 50
  rect after 250 200 20 20 fill #0000FF
end
)";

// A pixel the picture must show, within the tolerance.
struct Probe {
    const char* what;
    int x, y;
    uint32_t argb;
};

// Every probe of the display fixture. At (10, 10) the `add` red square lifts the background's red
// to full, then the `screen` green square at half alpha (drawn as normal) halves it all.
constexpr Probe kDrawProbes[] = {
    {"background", 300, 200, 0xFF203040},
    {"card fill", 60, 45, 0xFF3060C0},
    {"card's rounded corner left out", 10, 20, 0xFF203040},
    {"card's far rounded corner left out", 109, 69, 0xFF203040},
    {"gradient's left end", 0, 108, 0xFFFF0000},
    {"gradient's right end", 63, 108, 0xFF0000FF},
    {"panel's dot through both masks", 207, 107, 0xFFFFFF00},
    {"panel's masks draw no colour", 230, 130, 0xFF203040},
    {"inner mask's corner, outside the dot", 203, 103, 0xFF203040},
    {"add square under the half green one", 10, 10, 0xFF809820},
};

constexpr Probe kMaskProbes[] = {
    {"red in the hole", 105, 55, 0xFFFF0000},
    {"red sheet's corner masked out", 155, 105, 0xFF000000},
    {"green where hole and cut meet", 130, 80, 0xFF00FF00},
    {"green inside the cut, outside the hole", 145, 95, 0xFF000000},
    {"green sheet past the cut", 200, 150, 0xFF000000},
    {"square after the masks", 260, 210, 0xFF0000FF},
};

// Clears the screen target and displays the current movie into it, as a scene's draw does.
class MovieDraw final : public application::FrameUpdater {
public:
    void Update(vorlin::VrDevice& device) override {
        vorlin::platform::DeviceBase& platform = *device.Platform();
        platform.BindScreenTarget();
        platform.SetScissor(nullptr);
        platform.Clear({0xFF000000, 1.0f, 0, vorlin::kClearColour});
        if (movie) movie->display();
    }
    uikit::Ref<uikit::Movie> movie;
};

// One renderer, device and back-end for the whole suite, as the program has one of each.
class GRendererImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        renderer_ = std::make_unique<application::Renderer>([] { return uint64_t{0}; });
        auto front = gravnor_test::MakeOffscreenFront(kStageWidth, kStageHeight);
        if (!front->Platform()) return;
        device_ = front.get();
        renderer_->SetDevice(std::move(front));
        backEnd_ = uikit::make_ref<GRendererGravnImpl>(*renderer_);
        draw_ = vorlin::VrMakeRef<MovieDraw>();
        renderer_->SetDrawUpdater(draw_);
    }
    static void TearDownTestSuite() {
        draw_ = {};
        renderer_->Shutdown();
        backEnd_ = nullptr;
        renderer_.reset();
        device_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(device_, nullptr) << "no offscreen device"; }
    void TearDown() override {
        if (draw_.Get()) draw_->movie = nullptr;
    }

    // The movie on the back-end, its stage filling the screen, to be displayed each frame.
    uikit::Ref<uikit::Movie> Show(const char* text) {
        auto opener = uikit::make_ref<uikit::testing::MemoryFileOpener>();
        opener->put("ui/image.gfx", text);
        uikit::Loader loader(opener);
        loader.set_slot(uikit::Slot::log, log_);
        loader.set_slot(uikit::Slot::image_loader, uikit::make_ref<uikit::testing::DrawImageLoader>());
        loader.set_slot(uikit::Slot::render, uikit::make_ref<uikit::RenderSlot>(backEnd_));
        uikit::Ref<uikit::MovieDef> def = loader.create_movie("ui/image.gfx", 0);
        uikit::Ref<uikit::Movie> movie = def ? def->create_instance(true) : nullptr;
        if (!movie) return nullptr;
        uikit::Viewport viewport;
        viewport.buf_w = viewport.width = kStageWidth;
        viewport.buf_h = viewport.height = kStageHeight;
        movie->set_viewport(viewport);
        draw_->movie = movie;
        return movie;
    }

    static gfx::Image Picture() { return gravnor_test::ReadBackBuffer(*device_); }

    static void ExpectProbes(const gfx::Image& picture, const Probe* begin, const Probe* end) {
        ASSERT_EQ(picture.width, kStageWidth);
        ASSERT_EQ(picture.height, kStageHeight);
        for (const Probe* probe = begin; probe != end; ++probe) {
            const uint32_t seen = picture.At(probe->x, probe->y);
            bool near = true;
            for (int shift : {16, 8, 0})
                near = near && std::abs(static_cast<int>(seen >> shift & 255) -
                                        static_cast<int>(probe->argb >> shift & 255)) <= kTolerance;
            EXPECT_TRUE(near) << probe->what << " at " << probe->x << "," << probe->y << ": " << std::hex << seen
                              << " for " << probe->argb;
        }
    }

    // Pixels of the rectangle whose every channel is above 200, and those whose every one is
    // below 24.
    static int Count(const gfx::Image& picture, int l, int t, int r, int b, bool bright) {
        int count = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) {
                const uint32_t c = picture.At(x, y);
                const uint32_t lo = std::min({c >> 16 & 255, c >> 8 & 255, c & 255});
                const uint32_t hi = std::max({c >> 16 & 255, c >> 8 & 255, c & 255});
                count += bright ? lo > 200 : hi < 24;
            }
        return count;
    }

    // The fixture's text shows, white glyphs in a black outline, inside its field's top left
    // and nowhere else below the card.
    static void ExpectText(const gfx::Image& picture) {
        const int white = Count(picture, 10, 145, 80, 185, true);
        EXPECT_GT(white, 15) << "the glyphs";
        EXPECT_GT(Count(picture, 10, 145, 80, 185, false), 15) << "the outline";
        EXPECT_EQ(Count(picture, 0, 130, kStageWidth, kStageHeight, true), white) << "glyph pixels elsewhere";
    }

    // The frame on screen is the draw movie's picture; the mask movie shown after it draws its own.
    void ExpectDrawPictureThenMaskPicture() {
        const gfx::Image picture = Picture();
        ExpectProbes(picture, std::begin(kDrawProbes), std::end(kDrawProbes));
        ExpectText(picture);

        ASSERT_TRUE(Show(kMaskMovie));
        renderer_->RenderFrame();
        ExpectProbes(Picture(), std::begin(kMaskProbes), std::end(kMaskProbes));
    }

    // The main thread's reset path of the renderer, as after a lost device: the device lost on
    // one pass, needing a reset on the next, restored (hook list 6) on the third.
    static void LoseAndRestoreDevice() {
        auto& platform = static_cast<gravnor_test::DeviceImpl&>(*device_->Platform());
        platform.SimulateLoss(true);
        ASSERT_TRUE(renderer_->MainLoopPass());
        platform.SimulateLoss(false);
        ASSERT_TRUE(renderer_->MainLoopPass());
        ASSERT_TRUE(device_->IsHoldRequested());
        ASSERT_TRUE(renderer_->MainLoopPass());
        device_->SetHoldRequested(false);
    }

    static inline std::unique_ptr<application::Renderer> renderer_;
    static inline vorlin::VrDevice* device_ = nullptr;
    static inline uikit::Ref<GRendererGravnImpl> backEnd_;
    static inline vorlin::VrRefCountablePtr<MovieDraw> draw_;
    uikit::Ref<uikit::testing::CaptureLog> log_ = uikit::make_ref<uikit::testing::CaptureLog>();
};

TEST_F(GRendererImageTest, TheDisplayFixtureShowsEachObject) {
    ASSERT_TRUE(Show(uikit::testing::kDrawMovie)) << log_->text();
    renderer_->RenderFrame();
    const gfx::Image picture = Picture();
    ExpectProbes(picture, std::begin(kDrawProbes), std::end(kDrawProbes));
    ExpectText(picture);

    // The second frame draws from the textures the first made.
    renderer_->RenderFrame();
    ExpectProbes(Picture(), std::begin(kDrawProbes), std::end(kDrawProbes));
}

TEST_F(GRendererImageTest, MasksCutWhatTheyMaskNestedOnesTheirIntersection) {
    ASSERT_TRUE(Show(kMaskMovie)) << log_->text();
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        renderer_->RenderFrame();
        ExpectProbes(Picture(), std::begin(kMaskProbes), std::end(kMaskProbes));
    }
}

// Each frame fills the vertex buffers from the first again: a frame that draws what the last drew
// sends no vertices, and one that draws something else shows its own picture, not the last one's.
TEST_F(GRendererImageTest, AStillFrameSendsNoVerticesAndAChangedOneShowsItsOwn) {
    gfx::Device& native = static_cast<gravnor_test::DeviceImpl&>(*device_->Platform()).GetNativeDevice();
    const auto uploads = [&] { return native.counters().buffer_uploads; };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Show(uikit::testing::kDrawMovie)) << log_->text();
        renderer_->RenderFrame();
        renderer_->RenderFrame();
        const uint64_t before = uploads();
        renderer_->RenderFrame();
        EXPECT_EQ(uploads(), before) << "vertices sent for a frame like the last";
        ExpectDrawPictureThenMaskPicture();
    }
}

// The glyph texture is dynamic: its pixels go with the reset and must be uploaded again.
TEST_F(GRendererImageTest, AfterADeviceResetTheSamePicturesShow) {
    ASSERT_TRUE(Show(uikit::testing::kDrawMovie)) << log_->text();
    renderer_->RenderFrame();
    LoseAndRestoreDevice();
    renderer_->RenderFrame();
    ExpectDrawPictureThenMaskPicture();
}

}  // namespace
