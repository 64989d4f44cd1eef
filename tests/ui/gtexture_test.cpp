// The UI back-end's textures on a fake device whose textures keep their bytes with a row pitch
// wider than a row: kit images stored in engine formats by the right row copy, engine textures
// kept or made afresh, glyph rectangles clipped to the texture and the image, bound engine
// textures, watchers, render-target images, and textures released on the render thread in
// numbers, or dropped on another thread while the renderer releases or resets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "base/thread.h"
#include "fake_platform_device.h"
#include "scene/named_render_target.h"
#include "ui/gimage_info_named_rt.h"
#include "ui/grenderer_gravn_impl.h"
#include "ui/grenderer_gravn_impl_local.h"

namespace gtexture_test {

using application::GRendererGravnImpl;
using Texture = GRendererGravnImpl::GTextureImpl;
using uikit::ImageFormat;
using vorlin::platform::TexturePtr;

constexpr uint8_t kUntouched = 0xEE;

// A texture of any engine format whose level 0 is a byte array: rows (block rows for the
// compressed formats) are the row's bytes plus 12 apart, so that a copy ignoring the pitch, or
// the rounding of the compressed formats' pitch, shows. New memory holds kUntouched.
class PitchedTexture final : public vorlin::platform::TextureBase {
public:
    static constexpr uint32_t kRowPadding = 12;

    PitchedTexture(uint32_t width, uint32_t height, uint32_t format, uint32_t sampler, bool keep)
        : width_(width), height_(height), format_(format), sampler_(sampler), keep_(keep) {
        uint32_t rowBytes = width;
        rows_ = height;
        if (format == application::kEngineFormatA8R8G8B8) rowBytes = 4 * width;
        if (format >= application::kEngineFormatDxt1 && format <= application::kEngineFormatDxt5) {
            rows_ = (height + 3) / 4;
            rowBytes = (width + 3) / 4 * (format == application::kEngineFormatDxt1 ? 8 : 16);
        }
        pitch_ = rowBytes + kRowPadding;
        bytes_.assign(size_t{pitch_} * rows_, kUntouched);
    }

    bool IsNull() const override { return false; }
    uint32_t GetWidth() const override { return width_; }
    uint32_t GetHeight() const override { return height_; }
    uint32_t GetLevelCount() const override { return 1; }
    uint32_t GetFormat() const override { return format_; }
    uint32_t GetSamplerState() const override { return sampler_; }
    bool IsLocked() const override { return locks_ > 0; }
    void Lock() override { ++locks_; }
    void Unlock() override { --locks_; }
    vorlin::platform::LockedLevel GetLockedLevel(uint32_t level) const override {
        if (level != 0 || locks_ == 0) return {nullptr, 0};
        return {const_cast<uint8_t*>(bytes_.data()), pitch_};
    }
    void Bind(vorlin::platform::DeviceBase&, uint32_t) override {}
    TexturePtr WithSamplerState(vorlin::platform::DeviceBase&, uint32_t samplerWord) override {
        return vorlin::VrMakeRef<PitchedTexture>(width_, height_, format_, samplerWord, keep_);
    }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    uint32_t Pitch() const { return pitch_; }
    bool KeepsContents() const { return keep_; }
    int Locks() const { return locks_; }

private:
    uint32_t width_, height_, format_, sampler_;
    bool keep_;
    uint32_t rows_ = 0, pitch_ = 0;
    std::vector<uint8_t> bytes_;
    int locks_ = 0;
};

// A render target whose surfaces are pitched textures with the asked sampler word.
class SurfaceTarget final : public vorlin::platform::RenderTargetBase {
public:
    SurfaceTarget(uint32_t width, uint32_t height) : width_(width), height_(height) {}
    bool IsNull() const override { return false; }
    uint32_t GetWidth() const override { return width_; }
    uint32_t GetHeight() const override { return height_; }
    uint32_t GetSurfaceCount() const override { return 1; }
    bool HasDepth() const override { return false; }
    void SetKeepContents(bool) override {}
    TexturePtr GetTexture(uint32_t, uint32_t samplerWord) override {
        return vorlin::VrMakeRef<PitchedTexture>(width_, height_, application::kEngineFormatA8R8G8B8, samplerWord,
                                                 true);
    }
    void Bind(vorlin::platform::DeviceBase&) override {}

private:
    uint32_t width_, height_;
};

// The fake device with pitched dynamic textures (kept in the order made) and surface targets.
class TextureDevice final : public gravnor_test::FakePlatformDevice {
public:
    TexturePtr CreateDynamicTexture(uint32_t width, uint32_t height, uint32_t format, uint32_t sampler,
                                    bool keepContents) override {
        auto texture = vorlin::VrMakeRef<PitchedTexture>(width, height, format, sampler, keepContents);
        made.push_back(texture);
        return TexturePtr(texture.Get());
    }
    vorlin::platform::RenderTargetPtr CreateRenderTarget(uint32_t width, uint32_t height, uint32_t, uint32_t,
                                                         uint32_t) override {
        return vorlin::VrMakeRef<SurfaceTarget>(width, height);
    }

    // Main thread only.
    std::vector<vorlin::VrRefCountablePtr<PitchedTexture>> made;
};

// Counts what a texture's watcher hears; one may take itself out when told.
class CountingWatcher final : public uikit::TextureWatcher {
public:
    void on_texture_event(uikit::Renderer*, int event) override {
        ++events[static_cast<size_t>(event)];
        if (leaveOnEvent) leaveOnEvent->remove_watcher(this);
    }
    bool recreate(uikit::Renderer*) override {
        ++recreates;
        return true;
    }

    std::atomic<int> events[3] = {0, 0, 0};
    std::atomic<int> recreates{0};
    uikit::Texture* leaveOnEvent = nullptr;
};

// A renderer with the fake device, and the back-end on it.
class GTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer_ = std::make_unique<application::Renderer>([] { return uint64_t{0}; });
        auto [front, fake] = gravnor_test::MakeFakeDevice<TextureDevice>();
        ASSERT_NE(fake, nullptr);
        device_ = fake;
        front_ = front.get();
        renderer_->SetDevice(std::move(front));
        backend_ = uikit::make_ref<GRendererGravnImpl>(*renderer_);
        ASSERT_NE(backend_->GetDevice(), nullptr);
    }
    void TearDown() override {
        renderer_->Shutdown();
        backend_ = nullptr;
        renderer_.reset();
    }

    uikit::Ref<uikit::Texture> Make() {
        uikit::Ref<uikit::Texture> texture = backend_->create_texture();
        EXPECT_TRUE(texture);
        return texture;
    }
    static Texture& Impl(const uikit::Ref<uikit::Texture>& texture) { return static_cast<Texture&>(*texture); }
    static PitchedTexture& Engine(const uikit::Ref<uikit::Texture>& texture) {
        return static_cast<PitchedTexture&>(*Impl(texture).EngineTexture());
    }

    std::unique_ptr<application::Renderer> renderer_;
    TextureDevice* device_ = nullptr;
    vorlin::VrDevice* front_ = nullptr;
    uikit::Ref<GRendererGravnImpl> backend_;
};

// Every kit format into its engine format: 32-bit pixels with red and blue exchanged, 24-bit
// ones widened to opaque 32-bit pixels, one-byte pixels as they are, compressed block rows at the
// texture pitch rounded down to 8 bytes; source rows at the image's pitch.
TEST_F(GTextureTest, EachKitFormatIsStoredInItsEngineFormatByItsRowCopy) {
    struct Case {
        const char* name;
        ImageFormat format;
        int w, h, pitch;
        std::vector<uint8_t> source;
        uint32_t engineFormat;
        uint32_t rowStep;  // bytes between destination rows
        std::vector<std::vector<uint8_t>> rows;
    };
    std::vector<uint8_t> blocks(64);
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(i + 1);
    auto slice = [&](size_t from, size_t n) {
        return std::vector<uint8_t>(blocks.begin() + static_cast<ptrdiff_t>(from),
                                    blocks.begin() + static_cast<ptrdiff_t>(from + n));
    };
    const Case cases[] = {
        {"rgba32",
         ImageFormat::rgba32,
         2,
         2,
         8,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         1,
         20,
         {{3, 2, 1, 4, 7, 6, 5, 8}, {11, 10, 9, 12, 15, 14, 13, 16}}},
        {"rgb24",
         ImageFormat::rgb24,
         2,
         2,
         8,
         {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x99, 0x99, 0x11, 0x21, 0x31, 0x41, 0x51, 0x61, 0x99, 0x99},
         1,
         20,
         {{0x30, 0x20, 0x10, 0xFF, 0x60, 0x50, 0x40, 0xFF}, {0x31, 0x21, 0x11, 0xFF, 0x61, 0x51, 0x41, 0xFF}}},
        {"l8", ImageFormat::l8, 3, 2, 4, {1, 2, 3, 0x99, 4, 5, 6, 0x99}, 4, 15, {{1, 2, 3}, {4, 5, 6}}},
        {"a8", ImageFormat::a8, 3, 2, 4, {1, 2, 3, 0x99, 4, 5, 6, 0x99}, 5, 15, {{1, 2, 3}, {4, 5, 6}}},
        // Two block rows of two 8-byte blocks; the pitch 16 + 12 rounds down to 24.
        {"dxt1", ImageFormat::dxt1, 8, 8, 16, slice(0, 32), 6, 24, {slice(0, 16), slice(16, 16)}},
        // 5 x 5 pixels: two block rows of two 16-byte blocks; 32 + 12 rounds down to 40.
        {"dxt3", ImageFormat::dxt3, 5, 5, 32, slice(0, 64), 7, 40, {slice(0, 32), slice(32, 32)}},
        {"dxt5", ImageFormat::dxt5, 4, 4, 16, slice(0, 16), 8, 28, {slice(0, 16)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uikit::Ref<uikit::Texture> texture = Make();
        const uikit::ImageView image{c.format, c.w, c.h, c.pitch, c.source.data()};
        ASSERT_TRUE(texture->init_image(&image, 0, 0));
        PitchedTexture& engine = Engine(texture);
        EXPECT_EQ(engine.GetFormat(), c.engineFormat);
        EXPECT_EQ(engine.GetSamplerState(), application::kKitTextureSamplerWord);
        EXPECT_FALSE(engine.KeepsContents());
        EXPECT_EQ(engine.Locks(), 0);
        EXPECT_EQ(Impl(texture).LogicalWidth(), c.w);
        EXPECT_EQ(Impl(texture).LogicalHeight(), c.h);
        std::vector<uint8_t> expected(engine.Bytes().size(), kUntouched);
        for (size_t row = 0; row < c.rows.size(); ++row)
            std::copy(c.rows[row].begin(), c.rows[row].end(),
                      expected.begin() + static_cast<ptrdiff_t>(row * c.rowStep));
        EXPECT_EQ(engine.Bytes(), expected);
    }
}

TEST_F(GTextureTest, ATargetSizeIsTheLogicalSizeAndUnknownFormatsLeaveTheTextureEmpty) {
    const uint8_t pixels[4] = {1, 2, 3, 4};
    uikit::Ref<uikit::Texture> texture = Make();
    const uikit::ImageView image{ImageFormat::a8, 2, 2, 2, pixels};
    ASSERT_TRUE(texture->init_image(&image, 100, 50));
    EXPECT_EQ(Impl(texture).LogicalWidth(), 100);
    EXPECT_EQ(Impl(texture).LogicalHeight(), 50);
    EXPECT_EQ(Engine(texture).GetWidth(), 2u);

    for (ImageFormat format : {ImageFormat::none, static_cast<ImageFormat>(3), static_cast<ImageFormat>(13)}) {
        const uikit::ImageView bad{format, 2, 2, 2, pixels};
        EXPECT_FALSE(texture->init_image(&bad, 0, 0));
        EXPECT_FALSE(texture->is_valid());
        EXPECT_EQ(Impl(texture).LogicalWidth(), 0);
    }
}

// Dynamic textures keep their contents across locks; only 32-bit, 24-bit and 8-bit alpha.
TEST_F(GTextureTest, DynamicTexturesAreMadeOnlyInTheFormatsThatAllowThem) {
    const struct {
        ImageFormat format;
        bool made;
        uint32_t engineFormat;
    } cases[] = {
        {ImageFormat::rgba32, true, 1}, {ImageFormat::rgb24, true, 1}, {ImageFormat::a8, true, 5},
        {ImageFormat::l8, false, 0},    {ImageFormat::dxt1, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        uikit::Ref<uikit::Texture> texture = Make();
        EXPECT_EQ(texture->init_dynamic(16, 8, c.format, 1, 0, 0), c.made);
        EXPECT_EQ(texture->is_valid(), c.made);
        if (!c.made) {
            EXPECT_EQ(Impl(texture).LogicalWidth(), 0);
            continue;
        }
        EXPECT_EQ(Engine(texture).GetFormat(), c.engineFormat);
        EXPECT_TRUE(Engine(texture).KeepsContents());
        EXPECT_EQ(Engine(texture).GetSamplerState(), application::kKitTextureSamplerWord);
        EXPECT_EQ(Impl(texture).LogicalWidth(), 16);
    }
    uikit::Ref<uikit::Texture> texture = Make();
    ASSERT_TRUE(texture->init_dynamic(16, 8, ImageFormat::a8, 1, 32, 4));
    EXPECT_EQ(Impl(texture).LogicalWidth(), 32);
    EXPECT_EQ(Impl(texture).LogicalHeight(), 4);
}

// An image of the engine texture's size and engine format reuses it; another size or format makes
// a new one. An image without pixels empties the texture and tells the watchers, without failing.
TEST_F(GTextureTest, ImagesReuseAFittingEngineTextureAndAnImageWithoutPixelsEmptiesIt) {
    const uint8_t pixels[32] = {};
    uikit::Ref<uikit::Texture> texture = Make();
    const struct {
        ImageFormat format;
        int w;
        size_t texturesMade;
    } steps[] = {
        {ImageFormat::rgba32, 2, 1}, {ImageFormat::rgba32, 2, 1},
        {ImageFormat::rgba32, 4, 2}, {ImageFormat::rgb24, 4, 2},  // also stored as 32-bit pixels
        {ImageFormat::a8, 4, 3},
    };
    const vorlin::platform::TextureBase* previous = nullptr;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const uikit::ImageView image{steps[i].format, steps[i].w, 2, 16, pixels};
        ASSERT_TRUE(texture->init_image(&image, 0, 0));
        EXPECT_EQ(device_->made.size(), steps[i].texturesMade);
        const vorlin::platform::TextureBase* now = Impl(texture).EngineTexture().Get();
        if (i > 0) {
            EXPECT_EQ(now == previous, steps[i].texturesMade == steps[i - 1].texturesMade);
        }
        previous = now;
    }

    CountingWatcher watcher;
    texture->add_watcher(&watcher);
    const uikit::ImageView empty{ImageFormat::rgba32, 2, 2, 8, nullptr};
    for (const uikit::ImageView* image : {&empty, static_cast<const uikit::ImageView*>(nullptr)}) {
        EXPECT_TRUE(texture->init_image(image, 0, 0));
        EXPECT_FALSE(texture->is_valid());
        EXPECT_EQ(Impl(texture).LogicalWidth(), 0);
    }
    EXPECT_EQ(watcher.events[uikit::TextureWatcher::kDataChanged], 2);
}

// Glyph rectangles land at their places, clipped to the texture and to the image; rectangles
// starting outside either are skipped. Other levels, other image formats and textures of wider
// texels are left alone.
TEST_F(GTextureTest, UpdatesCopyClippedRectanglesOfAlphaImagesIntoLevelZeroOnly) {
    uikit::Ref<uikit::Texture> texture = Make();
    ASSERT_TRUE(texture->init_dynamic(8, 4, ImageFormat::a8, 1, 0, 0));
    uint8_t glyphs[18];
    for (int i = 0; i < 18; ++i) glyphs[i] = static_cast<uint8_t>(i + 1);  // 6 x 3, pitch 6
    const uikit::ImageView source{ImageFormat::a8, 6, 3, 6, glyphs};
    const uikit::UpdateRect rects[] = {
        {0, 0, 0, 0, 2, 2},   // 2 x 2 at the corner
        {6, 2, 0, 0, 4, 3},   // clipped by the texture to 2 x 2
        {3, 0, 5, 1, 9, 2},   // clipped by the image to 1 x 1
        {-1, 0, 0, 0, 1, 1},  // outside the texture
        {0, 0, 0, -1, 1, 1},  // outside the image
        {0, 3, 2, 2, 2, 3},   // empty
    };
    texture->update(0, static_cast<int>(std::size(rects)), rects, &source);

    PitchedTexture& engine = Engine(texture);
    std::vector<uint8_t> expected(engine.Bytes().size(), kUntouched);
    auto at = [&](int x, int y) -> uint8_t& { return expected[static_cast<size_t>(y) * engine.Pitch() + x]; };
    for (const auto& [x, y, value] : {std::array{0, 0, 1},
                                      {1, 0, 2},
                                      {0, 1, 7},
                                      {1, 1, 8},  // first
                                      {6, 2, 1},
                                      {7, 2, 2},
                                      {6, 3, 7},
                                      {7, 3, 8},    // clipped 2 x 2
                                      {3, 0, 12}})  // clipped 1 x 1
        at(x, y) = static_cast<uint8_t>(value);
    EXPECT_EQ(engine.Bytes(), expected);
    EXPECT_EQ(engine.Locks(), 0);

    const uint8_t wide[4 * 18] = {};
    const uikit::ImageView wideSource{ImageFormat::rgba32, 6, 3, 24, wide};
    texture->update(1, 1, rects, &source);
    texture->update(0, 1, rects, &wideSource);
    EXPECT_EQ(engine.Bytes(), expected);

    uikit::Ref<uikit::Texture> colour = Make();
    ASSERT_TRUE(colour->init_dynamic(8, 4, ImageFormat::rgba32, 1, 0, 0));
    const std::vector<uint8_t> before = Engine(colour).Bytes();
    colour->update(0, 1, rects, &source);
    EXPECT_EQ(Engine(colour).Bytes(), before);
}

TEST_F(GTextureTest, ABoundEngineTextureGivesItsOwnSizeWhereNoneIsGiven) {
    uikit::Ref<uikit::Texture> texture = Make();
    TexturePtr surface = vorlin::VrMakeRef<PitchedTexture>(20, 10, 1u, 0u, true);
    auto& bindable = static_cast<application::GTextureGravn&>(*texture);
    ASSERT_TRUE(bindable.BindEngineTexture(surface, 0, 0));
    EXPECT_EQ(Impl(texture).EngineTexture().Get(), surface.Get());
    EXPECT_EQ(Impl(texture).LogicalWidth(), 20);
    EXPECT_EQ(Impl(texture).LogicalHeight(), 10);
    ASSERT_TRUE(bindable.BindEngineTexture(surface, 5, 0));
    EXPECT_EQ(Impl(texture).LogicalWidth(), 5);
    EXPECT_EQ(Impl(texture).LogicalHeight(), 10);

    TexturePtr null;
    vorlin::MakeNullTexturePtr(null);
    EXPECT_FALSE(bindable.BindEngineTexture(null, 0, 0));
    EXPECT_FALSE(texture->is_valid());
    EXPECT_EQ(Impl(texture).LogicalWidth(), 0);
}

TEST_F(GTextureTest, AWatcherLeavingDuringANotificationDoesNotMakeTheNextBeSkipped) {
    uikit::Ref<uikit::Texture> texture = Make();
    CountingWatcher first, leaving, last;
    leaving.leaveOnEvent = texture.get();
    for (CountingWatcher* watcher : {&first, &leaving, &last}) texture->add_watcher(watcher);
    Impl(texture).Notify(uikit::TextureWatcher::kDataLost);
    Impl(texture).Notify(uikit::TextureWatcher::kDataLost);
    EXPECT_EQ(first.events[uikit::TextureWatcher::kDataLost], 2);
    EXPECT_EQ(leaving.events[uikit::TextureWatcher::kDataLost], 1);
    EXPECT_EQ(last.events[uikit::TextureWatcher::kDataLost], 2);
    for (CountingWatcher* watcher : {&first, &leaving, &last}) texture->remove_watcher(watcher);
}

// A render-target image shows the target's first surface at its size, sampled with the image
// word; an undeclared name has no target and shows nothing. A released renderer lets the target go.
TEST_F(GTextureTest, RenderTargetImagesBindTheTargetsSurfaceOrShowNothing) {
    application::NamedRTFactory& factory = application::NamedRTFactory::Instance();
    factory.AttachDevice(front_, 0);
    application::RenderTargetDecl decl;
    decl.name = "gtexture_test_surface";
    decl.index = 37;
    decl.width = 64;
    decl.height = 32;
    decl.surfaceCount = 1;
    decl.colourFormat = 1;
    factory.DeclareRenderTarget(decl);

    auto unknown = uikit::make_ref<application::GImageInfoNamedRt>("gtexture_test_undeclared");
    EXPECT_FALSE(unknown->HasRenderTarget());
    EXPECT_EQ(unknown->width(), 0);
    EXPECT_EQ(unknown->texture(*backend_), nullptr);
    EXPECT_FALSE(unknown->recreate(backend_.get()));

    auto image = uikit::make_ref<application::GImageInfoNamedRt>(decl.name);
    ASSERT_TRUE(image->HasRenderTarget());
    EXPECT_EQ(image->width(), 64);
    EXPECT_EQ(image->height(), 32);
    uikit::Texture* texture = image->texture(*backend_);
    ASSERT_NE(texture, nullptr);
    auto& impl = static_cast<Texture&>(*texture);
    EXPECT_EQ(impl.EngineTexture()->GetSamplerState(), application::kRenderTargetImageSamplerWord);
    EXPECT_EQ(impl.LogicalWidth(), 64);
    EXPECT_EQ(impl.LogicalHeight(), 32);

    backend_->release_resources();
    EXPECT_FALSE(image->HasRenderTarget());
    EXPECT_EQ(image->width(), 0);
    factory.AttachDevice(nullptr, 0);
}

// Releases on the render thread never wait for the call queue: 300 textures, more than it holds,
// dropped in one frame of the render-thread loop have all let their engine textures go when it ends.
TEST_F(GTextureTest, ThreeHundredTexturesReleasedInOneRenderThreadFrameAllFinish) {
    struct DroppingUpdater final : application::FrameUpdater {
        std::vector<uikit::Ref<uikit::Texture>> textures;
        application::Renderer* renderer = nullptr;
        void Update(vorlin::VrDevice&) override {
            textures.clear();
            renderer->RequestStop();
        }
    };
    auto updater = vorlin::VrMakeRef<DroppingUpdater>();
    updater->renderer = renderer_.get();
    for (int i = 0; i < 300; ++i) {
        uikit::Ref<uikit::Texture> texture = Make();
        ASSERT_TRUE(texture->init_dynamic(4, 4, ImageFormat::a8, 1, 0, 0));
        updater->textures.push_back(std::move(texture));
    }
    renderer_->SetDrawUpdater(updater);
    vorlin::VrThread thread;
    thread.Start(renderer_.get());
    thread.Join();

    EXPECT_TRUE(updater->textures.empty());
    ASSERT_EQ(device_->made.size(), 300u);
    for (const auto& engine : device_->made) EXPECT_EQ(engine->RefCount(), 1);
    renderer_->SetDrawUpdater({});
}

// The last references go on a worker while the renderer's walks run on this thread: the reset's
// (data lost, then filled again) and the release's. Every texture is either walked whole or
// skipped, and what the worker leaves is released by the next frame.
TEST_F(GTextureTest, TexturesDroppedOnAWorkerDuringAResetOrAReleaseAreAllReleased) {
    constexpr int kTextures = 200;
    CountingWatcher watcher;
    for (bool release : {false, true}) {
        SCOPED_TRACE(release ? "release" : "reset");
        std::vector<uikit::Ref<uikit::Texture>> textures;
        for (int i = 0; i < kTextures; ++i) {
            textures.push_back(Make());
            ASSERT_TRUE(textures.back()->init_dynamic(4, 4, ImageFormat::a8, 1, 0, 0));
            textures.back()->add_watcher(&watcher);
        }
        std::atomic<bool> go{false};
        std::thread worker([&] {
            while (!go.load()) std::this_thread::yield();
            for (auto& texture : textures) texture = nullptr;
        });
        go = true;
        if (release) {
            backend_->release_resources();
        } else {
            backend_->OnRendererEvent(application::kDeviceResetCompleted);
        }
        worker.join();
        renderer_->RenderFrame();
        for (const auto& engine : device_->made) EXPECT_EQ(engine->RefCount(), 1);
    }
    EXPECT_LE(watcher.events[uikit::TextureWatcher::kDataLost], kTextures);
    EXPECT_EQ(watcher.recreates, watcher.events[uikit::TextureWatcher::kDataLost].load());
}

}  // namespace gtexture_test
