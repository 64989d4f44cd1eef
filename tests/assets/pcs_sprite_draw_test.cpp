// Sprite drawing on a device that records what is bound and drawn: culling, the textures each
// image kind binds, pages that do not exist, and the ring of one-quad vertex buffers.
#include "assets/pcs_sprite_draw_local.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "assets/pcs_file_data.h"
#include "memory_device_fixture.h"
#include "pcs/pcs_writer.h"
#include "pcs_test_bytes.h"
#include "assets/pcs_texture_set_local.h"

namespace {

using application::PCSFileData;
using application::PCSTextureSet;
using application::Renderer;
using application::pcsdata_detail::DynamicVArray;
using application::pcsdata_detail::kFillDone;
using gravnor_test::MemoryTexture;
using gravnor_test::FakePlatformDevice;
using vorlin::VrRefCountablePtr;
namespace fmt = application::pcs_format;
namespace tools = application::pcs_tools;

// Pixels to clip space for a 256 x 256 screen: x right, y up, the origin at the centre.
vorlin::Matrix4 PixelsToClip(float dx = 0, float dy = 0) {
    return {{{1 / 128.0f, 0, 0, 0}, {0, 1 / 128.0f, 0, 0}, {0, 0, 1, 0}, {dx, dy, 0, 1}}};
}

// Texture 0: L8, 16 x 16 pages of 2 x 2 tiles, three pages; texture 1: the same with two pages.
tools::ContainerSpec TwoTextures() {
    tools::ContainerSpec spec;
    spec.textures.push_back(
        {fmt::kFourCcL8, true, 4, 1, {std::string(256, 'a'), std::string(256, 'b'), std::string(256, 'c')}});
    spec.textures.push_back({fmt::kFourCcL8, true, 4, 1, {std::string(256, 'd'), std::string(256, 'e')}});
    return spec;
}

class SpriteDrawTest : public assets_test::MemoryDeviceTest {
protected:
    void SetUp() override {
        MemoryDeviceTest::SetUp();
        DynamicVArray::Instance().OnRendererEvent(application::kRenderThreadStarted);
    }
    void TearDown() override {
        set_.Reset();
        file_.Reset();
        DynamicVArray::Instance().OnRendererEvent(application::kRendererShutdown);
        MemoryDeviceTest::TearDown();
    }

    // Loads the container and acquires its set; `fill` waits until its textures are filled.
    // `damage` may change the image table first, as a container the reader let through could.
    void Open(const tools::ContainerSpec& spec, bool fill = true,
              const std::function<void(application::ImageTable&)>& damage = {}) {
        const application::PcsParseResult parsed = pcs_test::Parse(tools::WriteContainer(spec));
        ASSERT_TRUE(parsed) << parsed.error;
        auto images = vorlin::VrMakeRef<application::ImageTable>();
        images->images = parsed.images->images;
        images->primitives = parsed.images->primitives;
        images->vertices = parsed.images->vertices;
        if (damage) damage(*images);
        file_ = VrRefCountablePtr<PCSFileData>(new PCSFileData(parsed.textures, images), vorlin::kAdoptRef);
        set_ = file_->AcquireTextureSet();
        ASSERT_TRUE(!fill || FillByFrames(*set_));
    }
    void Draw(uint32_t image, const vorlin::Matrix4& transform = PixelsToClip()) {
        set_->DrawImage(*Renderer::Instance().GetDevice(), image, transform);
    }
    // The texture of one page, as the set made it.
    MemoryTexture* Page(size_t record, size_t page) {
        return static_cast<MemoryTexture*>(set_->Resource().GetPage(record, page).Get());
    }

    VrRefCountablePtr<PCSFileData> file_;
    VrRefCountablePtr<PCSTextureSet> set_;
};

TEST_F(SpriteDrawTest, QuadsGoThroughTheRingAndThe33rdReusesTheFirstBuffer) {
    tools::ContainerSpec spec = TwoTextures();
    tools::ImageSpec image;
    for (int i = 0; i < 33; ++i) image.primitives.push_back({i - 16, 0, 8, 8, 0, 0});
    spec.images.push_back(image);
    Open(spec);
    Draw(0);

    const auto draws = device_->Draws();
    ASSERT_EQ(draws.size(), 33u);
    for (size_t i = 0; i < draws.size(); ++i) {
        EXPECT_EQ(draws[i].buffer, i % 32) << i;
        EXPECT_EQ(draws[i].stride, 16u);
        EXPECT_EQ(draws[i].type, vorlin::kTriangleStrip);
        EXPECT_EQ(draws[i].vertexCount, 4u);
        const auto& vertices = file_->Images().vertices;
        const auto& primitive = file_->Images().primitives[i];
        EXPECT_EQ(std::memcmp(draws[i].bytes.data(), &vertices[primitive.firstVertex], 64), 0) << i;
        EXPECT_EQ(draws[i].stages[0], Page(0, 0));
    }
    EXPECT_EQ(DynamicVArray::Instance().Position(), 1u);
}

TEST_F(SpriteDrawTest, PrimitivesOutsideTheWidenedClipSquareAreSkipped) {
    tools::ContainerSpec spec = TwoTextures();
    spec.images.push_back({"NORMAL", {{0, -8, 8, 8, 0, 0}}});  // x 0..8, y 0..8 (y up in clip space)
    Open(spec);
    const struct {
        float dx, dy;
        bool drawn;
    } cases[] = {
        {1.0f + 1 / 512.0f, 0, true},                // left edge just beyond +1, within 1/256
        {1.0f + 1 / 128.0f, 0, false},               // wholly beyond the widened edge
        {-1.0f - 8 / 128.0f - 1 / 512.0f, 0, true},  // right edge just short of -1
        {-1.0f - 8 / 128.0f - 1 / 128.0f, 0, false},
        {0, 1.0f + 1 / 512.0f, true},
        {0, -1.0f - 8 / 128.0f - 1 / 64.0f, false},
    };
    for (const auto& c : cases) {
        device_->ClearDraws();
        Draw(0, PixelsToClip(c.dx, c.dy));
        EXPECT_EQ(device_->Draws().size(), c.drawn ? 1u : 0u) << c.dx << ", " << c.dy;
    }
}

// What an image drew is answered as a clip-space box after the perspective divide, which a layer
// may copy or clear alone: the culled primitives are not in it, and a corner at or behind the eye
// gives all of clip space.
TEST_F(SpriteDrawTest, TheBoxOfWhatWasDrawnSpansTheDrawnQuadsOnly) {
    tools::ContainerSpec spec = TwoTextures();
    spec.images.push_back({"NORMAL", {{0, -8, 8, 8, 0, 0}, {512, -8, 8, 8, 0, 0}}});  // the second is culled
    Open(spec);
    vorlin::Matrix4 halved = PixelsToClip();
    halved.m[3][3] = 2;  // w = 2 everywhere
    vorlin::Matrix4 behind = PixelsToClip();
    behind.m[0][3] = -1.0f / 4;  // w = 1 - x / 4: at or behind the eye from x = 4 on
    const struct {
        const char* name;
        vorlin::Matrix4 transform;
        vorlin::ClipBox box;
    } cases[] = {
        {"plain", PixelsToClip(), {0, 0, 8 / 128.0f, 8 / 128.0f}},
        {"divided", halved, {0, 0, 4 / 128.0f, 4 / 128.0f}},
        {"behind the eye", behind, vorlin::ClipBox::Whole()},
        {"off the screen", PixelsToClip(4, 0), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const vorlin::ClipBox box = set_->DrawImage(*Renderer::Instance().GetDevice(), 0, c.transform);
        ASSERT_EQ(box.IsEmpty(), c.box.IsEmpty());
        if (box.IsEmpty()) continue;
        EXPECT_FLOAT_EQ(box.minX, c.box.minX);
        EXPECT_FLOAT_EQ(box.minY, c.box.minY);
        EXPECT_FLOAT_EQ(box.maxX, c.box.maxX);
        EXPECT_FLOAT_EQ(box.maxY, c.box.maxY);
    }
}

TEST_F(SpriteDrawTest, PaletteKindsBindTheirSecondTextureAndTheNextPageOrNull) {
    tools::ContainerSpec spec = TwoTextures();
    // Second tile 1 is on page 0 of texture 1 (page 1 follows); tile 4 on page 1, the last.
    spec.images.push_back({"MAPPLT", {{0, 0, 8, 8, 0, 5, 1, 1}}});
    spec.images.push_back({"DBLPLT", {{0, 0, 8, 8, 0, 0, 1, 4}}});
    Open(spec);
    Draw(0);
    Draw(1);
    const auto draws = device_->Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].stages[0], Page(0, 1));
    EXPECT_EQ(draws[0].stages[1], Page(1, 0));
    EXPECT_EQ(draws[0].stages[2], Page(1, 1));
    EXPECT_EQ(draws[1].stages[1], Page(1, 1));
    EXPECT_EQ(draws[1].stages[2], nullptr);
    EXPECT_EQ(set_->GetImageFormat(0), fmt::kEngineFormatL8);
    EXPECT_EQ(set_->GetImageFormat(7), 0u);
}

TEST_F(SpriteDrawTest, ASetNotYetFilledDrawsWithTheNullTexture) {
    tools::ContainerSpec spec = TwoTextures();
    spec.images.push_back({"MAPPLT", {{0, 0, 8, 8, 0, 0, 1, 0}}});
    Open(spec, false);
    ASSERT_NE(set_->GetFillStatus(), kFillDone);  // no frame has run the worker's lock yet
    Draw(0);
    const auto draws = device_->Draws();
    ASSERT_EQ(draws.size(), 1u);
    for (MemoryTexture* stage : draws[0].stages) EXPECT_EQ(stage, nullptr);
}

TEST_F(SpriteDrawTest, TilesOnPagesThatDoNotExistAndUnknownImagesDrawNothing) {
    tools::ContainerSpec spec = TwoTextures();
    spec.images.push_back({"NORMAL", {{0, 0, 8, 8, 0, 0}}});
    spec.images.push_back({"DBLPLT", {{0, 0, 8, 8, 0, 0, 1, 0}}});
    Open(spec, true, [](application::ImageTable& table) {
        table.primitives[0].firstTile = 12;  // page 3 of a three-page texture
        table.primitives[1].secondTile = 8;  // page 2 of a two-page texture
    });
    Draw(0);
    Draw(1);
    Draw(99);
    EXPECT_TRUE(device_->Draws().empty());
}

TEST_F(SpriteDrawTest, NothingIsDrawnBeforeTheRingExists) {
    tools::ContainerSpec spec = TwoTextures();
    spec.images.push_back({"NORMAL", {{0, 0, 8, 8, 0, 0}}});
    Open(spec);
    DynamicVArray::Instance().OnRendererEvent(application::kRendererShutdown);
    Draw(0);
    EXPECT_TRUE(device_->Draws().empty());
    DynamicVArray::Instance().OnRendererEvent(application::kRenderThreadStarted);
    Draw(0);
    EXPECT_EQ(device_->Draws().size(), 1u);
}

}  // namespace
