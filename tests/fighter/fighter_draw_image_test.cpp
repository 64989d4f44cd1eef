// A small palettised fighter sprite drawn offscreen with the demo's fighter shaders: the same
// sprite in two of the fighter's palettes, and dimmed by the battle light, probed pixel by pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/png_codec.h"
#include "device_fixtures.h"
#include "engine/platform/device_impl_local.h"
#include "fighter/fighter_draw.h"
#include "fighter/player_clut.h"
#include "fighter_fixture.h"
#include "gfx/image.h"

namespace fighter_test {
namespace {

// The back buffer's size in pixels, used again in the view matrix so that one unit of position is
// one pixel.
constexpr int kWidth = 32;
constexpr int kHeight = 16;
// The palette entry that every texel of the sprite refers to. Palette() gives its colour to this
// entry alone, so a wrong lookup shows up as dark grey.
constexpr uint8_t kIndex = 3;
constexpr int32_t kFighter = 4;

// A file that cannot be opened gives an empty string, so callers find out through their checks on
// the text or on the shader made from it.
std::string ShaderText(const std::string& name) {
    std::ifstream file(std::string(GRAVNOR_SHADERS) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A palette whose entry 3 is the colour and every other entry dark grey.
application::ClutImagePtr Palette(uint32_t colour) {
    // The three rows are alike, so the row a shader samples makes no difference to the result.
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            const uint32_t word = x == kIndex ? colour : 0xFF202020u;
            // The word is ARGB and the PNG wants its bytes in RGBA order: 0xFFE04000 is written as
            // E0, 40, 00, FF.
            rgba.insert(rgba.end(), {uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word), uint8_t(word >> 24)});
        }
    std::vector<uint8_t> png;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(vorlin::EncodePng({256, 3, vorlin::PngPixelFormat::kRgba, rgba.data(), {}}, png));
    return application::PlayerClut::DecodePalette(png);
}

// Binds the fighter shaders and the battle lights before each draw.
class FighterShaderHook final : public RecordingHook {
public:
    // Both shaders must be set before the first draw, since they are dereferenced here. The light
    // is read anew at each call, so a test can change diffuse between two draws of the same
    // object.
    void PrepareDraw(AnimObj&, vorlin::VrDevice& device, application::DrawMethod*, int32_t) override {
        vorlin::platform::DeviceBase& platform = *device.Platform();
        platform.BindVertexShader(*vertex);
        platform.BindPixelShader(*pixel);
        // Four vectors go up together; just the first carries light, and the zeros keep the others
        // from adding any colour.
        const float lights[4][4] = {{diffuse, diffuse, diffuse, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
        platform.SetPixelShaderVectors(application::fighter_draw::kLightRegister, &lights[0][0], 4);
    }
    vorlin::platform::ShaderPtr vertex, pixel;
    float diffuse = 1;
};

class FighterDrawImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
        ASSERT_NE(front->Platform(), nullptr);
        // The renderer takes ownership of the device on the next line. This plain pointer is taken
        // before the move and is good until TearDown sets the renderer's device to null.
        device_ = front.get();
        application::Renderer::Instance().SetDevice(std::move(front));
        application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRenderThreadStarted);
        opener_ = uikit::make_ref<gravnor_test::MemoryOpener>();
        application::FileContentsCache::Instance().SetFileOpener(opener_);
    }
    // The order matters: the vertex arrays are told to shut down and two frames are run while the
    // renderer still has its device, which goes last.
    void TearDown() override {
        application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRendererShutdown);
        for (int i = 0; i < 2; ++i) application::Renderer::Instance().RenderFrame();
        application::FileContentsCache::Instance().SetFileOpener(nullptr);
        application::Renderer::Instance().SetDevice(nullptr);
    }

    // Draws the object's layer into the cleared back buffer and reads it back.
    gfx::Image Draw(AnimObjListPtr& list) {
        auto& platform = static_cast<vorlin::platform::DeviceImpl&>(*device_->Platform());
        // The list only enters its draws in the table; pixels are written by DrawLayer, which has
        // to run between BeginScene and EndScene.
        application::DrawOrderTable table;
        list->Draw(table);
        platform.BeginScene();
        // Clearing to black gives the pixels outside the sprite a known value, 0 in each colour
        // channel.
        platform.Clear({0xFF000000, 1.0f, 0, vorlin::kClearColour});
        table.DrawLayer(*device_, 0);
        platform.EndScene();
        gfx::Image picture;
        EXPECT_EQ(platform.GetNativeDevice().ReadSurface(platform.GetNativeDevice().GetBackBuffer(), &picture),
                  gfx::Result::kOk);
        return picture;
    }

    vorlin::VrDevice* device_ = nullptr;
    uikit::Ref<gravnor_test::MemoryOpener> opener_;
};

// Whether two colours agree within one step per channel.
::testing::AssertionResult Near(uint32_t expected, uint32_t actual) {
    // The shifts cover blue, green and red. Alpha is left out, which is why the expected colours
    // are written without it.
    for (int shift : {0, 8, 16}) {
        const int a = (expected >> shift) & 0xFF, b = (actual >> shift) & 0xFF;
        if (std::abs(a - b) > 1)
            return ::testing::AssertionFailure() << std::hex << "expected " << expected << ", got " << actual;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(FighterDrawImageTest, TheSpriteTakesTheColoursOfThePaletteItIsGiven) {
    namespace fmt = application::pcs_format;
    application::pcs_tools::ContainerSpec spec;
    // All 256 bytes of the texture hold kIndex, so the whole sprite shows a single palette entry.
    spec.textures.push_back({fmt::kFourCcL8, true, 4, 1, {std::string(256, static_cast<char>(kIndex))}});
    spec.images.push_back({"DBLPLT", {{0, 0, 8, 8, 0, 0, 0, 0}}});
    opener_->Put("test/fighter.lua", "actions = { { { 1, nil, function(self) self:SetImage(0, 0, 0, 1, 1) end } } }");
    opener_->Put("test/fighter.pcs", application::pcs_tools::WriteContainer(spec));
    AnimObjBankPtr bank = AnimObjBank::GetDeferred("test/fighter");
    // The test thread does the loading itself: it runs the queued file jobs and then a frame,
    // until the bank is no longer queued. The count keeps a stuck load from hanging the test.
    for (int frame = 0; frame < 100000 && bank->GetStatus() == application::kLoadQueued; ++frame) {
        application::IOJobQueue& queue = application::IOJobQueue::Instance();
        while (queue.GetOutstandingCount() > 0) queue.FetchAndRun();
        application::Renderer::Instance().RenderFrame();
    }
    ASSERT_EQ(bank->GetStatus(), application::kLoadReady);

    // The shaders as the scene configuration declares them: "fighter" over "p2u4u4".
    auto& platform = static_cast<vorlin::platform::DeviceImpl&>(*device_->Platform());
    std::vector<vorlin::VertexElement> elements;
    // An empty string means the declaration was parsed; otherwise the text appears in the failure
    // message.
    ASSERT_EQ("", application::ParseVertexDecl("p2u4u4", elements));
    auto hook = vorlin::VrMakeRef<FighterShaderHook>();
    const std::string vertexText = ShaderText("fighter.vso"), pixelText = ShaderText("fighter_in_battle.pso");
    hook->vertex = platform.CreateVertexShader(vertexText.data(), vertexText.size(), elements.data(),
                                               elements.data() + elements.size());
    hook->pixel = platform.CreatePixelShader(pixelText.data(), pixelText.size());
    ASSERT_FALSE(hook->vertex->IsNull());
    ASSERT_FALSE(hook->pixel->IsNull());

    // The fighter's colours 0 and 1.
    application::PlayerClut clut(application::Renderer::Instance());
    std::vector<application::ClutImagePtr> primary(application::PlayerClut::kFighterCount * 10);
    // Ten colours per fighter lie side by side, so fighter 4 has slots 40 to 49 and the two
    // palettes go into 40 and 41.
    primary[kFighter * 10 + 0] = Palette(0xFFE04000u);
    primary[kFighter * 10 + 1] = Palette(0xFF20C0A0u);
    clut.HandOver(std::move(primary), {}, {});

    AnimObjListPtr list = bank->CreateObject(hook, "", false);
    AnimObj* object = list->Front();
    object->ChangeAction(1, false);
    // With the view matrix below, x = 4 becomes 4 / 16 - 1 = -0.75, which is pixel column 4, and y
    // = -2 becomes -2 / 8 + 1 = 0.75, which is row 2. The 8 x 8 sprite thus covers columns 4 to 11
    // and rows 2 to 9.
    object->SetPosition({4, -2, 0});
    object->SetView(vorlin::VrMakeRef<application::SceneShaderMatrix>(
        application::ShaderMatrixValue{2.0f / kWidth, 0, 0, 0, 0, 2.0f / kHeight, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1}));
    list->Update();
    // A bank that is ready may still be filling its textures, so frames are run until the fill is
    // done.
    for (int frame = 0; frame < 100000; ++frame) {
        if (bank->GetTexTable()->GetFillStatus() == application::pcsdata_detail::kFillDone) break;
        application::Renderer::Instance().RenderFrame();
    }

    struct Case {
        int32_t colour;
        float diffuse;
        uint32_t inside;
    };
    // The first two cases differ in palette alone. The third halves the light on the second
    // palette: 20, C0, A0 become 10, 60, 50.
    for (const Case& c : {Case{0, 1.0f, 0xE04000u}, Case{1, 1.0f, 0x20C0A0u}, Case{1, 0.5f, 0x106050u}}) {
        object->SetClutTexture(clut.CreatePaletteTexture(c.colour, kFighter));
        hook->diffuse = c.diffuse;
        const gfx::Image picture = Draw(list);
        // Two opposite corner pixels and one inside. The next loop probes one pixel left of, right
        // of and below the edges, so a sprite shifted by a pixel fails.
        for (auto [x, y] : {std::pair{4, 2}, std::pair{11, 9}, std::pair{7, 5}})
            EXPECT_TRUE(Near(c.inside, picture.At(x, y))) << c.colour << " at " << x << ", " << y;
        for (auto [x, y] : {std::pair{3, 2}, std::pair{12, 9}, std::pair{7, 10}, std::pair{20, 5}})
            EXPECT_TRUE(Near(0, picture.At(x, y))) << c.colour << " outside at " << x << ", " << y;
    }
}

// Every pixel program of the fighter draw methods compiles on the device.
TEST_F(FighterDrawImageTest, EveryFighterPixelProgramCompiles) {
    auto& platform = static_cast<vorlin::platform::DeviceImpl&>(*device_->Platform());
    for (const char* name : {"fighter_in_battle", "fighter_full_color", "fighter_ccmode_base", "fighter_ccmode_alter",
                             "fighter_redskin", "fighter_fire_damage", "fighter_darksmoke_clut", "fx_na",
                             "fx_na_modify_hsv", "fx_dark"}) {
        const std::string text = ShaderText(std::string(name) + ".pso");
        // Checked apart from the compile, so that a missing file is not reported as a shader that
        // does not compile.
        ASSERT_FALSE(text.empty()) << name;
        EXPECT_FALSE(platform.CreatePixelShader(text.data(), text.size())->IsNull()) << name;
    }
}

}  // namespace
}  // namespace fighter_test
