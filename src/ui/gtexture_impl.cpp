// The UI back-end's textures: the kit's image formats stored in engine formats, whole-image
// uploads with the per-format row copy, glyph rectangle updates, engine textures bound as they
// are (render-target surfaces), the watchers told of lost data and of the renderer's release, and
// the release of the engine texture and of the live-list link on the render thread.
#include "ui/grenderer_gravn_impl_local.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>

namespace application {
namespace {

using vorlin::platform::LockedLevel;
using vorlin::platform::TexturePtr;

// How the rows of a kit image go into the engine texture.
enum class RowCopy {
    kSwapRedBlue,  // 32-bit: first and third bytes exchanged
    kWidenRgb,     // 24-bit: widened to opaque 32-bit pixels
    kBytes,        // one byte a pixel, copied as it is
    kBlocks,       // compressed: rows of 4 x 4 blocks
};

// A kit image format, the engine format it is stored in, its row copy, the bytes of a source
// pixel (a block for compressed formats), and whether a dynamic texture may be made in it.
struct FormatRow {
    uikit::ImageFormat kit;
    uint32_t engine;
    RowCopy copy;
    int unitBytes;
    bool dynamic;
};

constexpr FormatRow kFormats[] = {
    {uikit::ImageFormat::rgba32, kEngineFormatA8R8G8B8, RowCopy::kSwapRedBlue, 4, true},
    {uikit::ImageFormat::rgb24, kEngineFormatA8R8G8B8, RowCopy::kWidenRgb, 3, true},
    {uikit::ImageFormat::l8, kEngineFormatL8, RowCopy::kBytes, 1, false},
    {uikit::ImageFormat::a8, kEngineFormatA8, RowCopy::kBytes, 1, true},
    {uikit::ImageFormat::dxt1, kEngineFormatDxt1, RowCopy::kBlocks, 8, false},
    {uikit::ImageFormat::dxt3, kEngineFormatDxt3, RowCopy::kBlocks, 16, false},
    {uikit::ImageFormat::dxt5, kEngineFormatDxt5, RowCopy::kBlocks, 16, false},
};

// Compressed formats store 4 x 4 pixel blocks; their destination rows advance by the lock pitch
// rounded down to this many bytes.
constexpr int kBlockSide = 4;
constexpr uint32_t kBlockPitchAlign = 8;
constexpr uint32_t kOpaqueAlpha = 0xFF000000u;

const FormatRow* FindFormat(uikit::ImageFormat format) {
    for (const FormatRow& row : kFormats)
        if (row.kit == format) return &row;
    return nullptr;
}

// A size the kit gives, or the fallback when it gives none.
int OrFallback(int size, int fallback) { return size > 0 ? size : fallback; }

// Copies the image's level 0 into the locked level, row by row as the format says.
void CopyImage(const FormatRow& format, const uikit::ImageView& image, const LockedLevel& level) {
    const auto* src = image.data;
    auto* dst = static_cast<uint8_t*>(level.data);
    const size_t srcPitch = static_cast<size_t>(image.pitch);
    size_t dstPitch = level.pitch;
    size_t rows = static_cast<size_t>(image.h);
    size_t rowBytes = static_cast<size_t>(image.w) * static_cast<size_t>(format.unitBytes);
    if (format.copy == RowCopy::kBlocks) {
        rows = static_cast<size_t>((image.h + kBlockSide - 1) / kBlockSide);
        rowBytes = static_cast<size_t>((image.w + kBlockSide - 1) / kBlockSide) * static_cast<size_t>(format.unitBytes);
        dstPitch = level.pitch & ~(kBlockPitchAlign - 1);
    }
    for (size_t row = 0; row < rows; ++row, src += srcPitch, dst += dstPitch) {
        switch (format.copy) {
            case RowCopy::kSwapRedBlue:
                for (int x = 0; x < image.w; ++x) {
                    const uint8_t* in = src + 4 * x;
                    uint8_t* out = dst + 4 * x;
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                    out[3] = in[3];
                }
                break;
            case RowCopy::kWidenRgb:
                for (int x = 0; x < image.w; ++x) {
                    const uint8_t* in = src + 3 * x;
                    const uint32_t pixel = kOpaqueAlpha | uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
                    std::memcpy(dst + 4 * x, &pixel, sizeof pixel);
                }
                break;
            case RowCopy::kBytes:
            case RowCopy::kBlocks:
                std::memcpy(dst, src, rowBytes);
                break;
        }
    }
}

// Calls each watcher in turn; a watcher that takes itself out during its call does not make the
// next one be skipped.
template <class Call>
void ForEachWatcher(std::vector<uikit::TextureWatcher*>& watchers, Call call) {
    for (size_t i = 0; i < watchers.size();) {
        uikit::TextureWatcher* watcher = watchers[i];
        call(*watcher);
        if (i < watchers.size() && watchers[i] == watcher) ++i;
    }
}

}  // namespace

// Holds what a texture released off the render thread leaves behind, until the render thread
// deletes it: the engine texture, and the texture's link, which it takes out of the live list
// under the list lock. Calling it does nothing; deleting it (also when a shut-down renderer drops
// it uncalled) does the release.
class GRendererGravnImpl::GTextureImpl::TexDeleter final : public RendererCallable {
public:
    TexDeleter(GRendererGravnImpl& renderer, TexturePtr texture, std::unique_ptr<LiveNode> node)
        : renderer_(uikit::Ref<GRendererGravnImpl>::retain(&renderer)),
          texture_(std::move(texture)),
          node_(std::move(node)) {}
    ~TexDeleter() override { renderer_->UnlinkTexture(*node_); }
    void Call(vorlin::VrDevice*) override {}

private:
    uikit::Ref<GRendererGravnImpl> renderer_;
    TexturePtr texture_;
    std::unique_ptr<LiveNode> node_;
};

GRendererGravnImpl::GTextureImpl::GTextureImpl(vorlin::VrDevice& device, GRendererGravnImpl& renderer)
    : node_(std::make_unique<LiveNode>()), device_(&device), renderer_(&renderer) {
    node_->owner = this;
    vorlin::MakeNullTexturePtr(texture_);
}

// On the render thread the texture leaves the live list and lets the engine texture go at once.
// Elsewhere its link is first disowned (walks skip it from then on) and the release, unlink
// included, is posted to the render thread, where the render thread's and the main thread's
// walks of the list cannot meet it half done. A texture the renderer released has neither.
GRendererGravnImpl::GTextureImpl::~GTextureImpl() {
    if (!renderer_) return;
    if (renderer_->OnRenderThread()) {
        renderer_->UnlinkTexture(*node_);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(renderer_->liveLock_);
        node_->owner = nullptr;
    }
    renderer_->HostRenderer().Post(std::make_unique<TexDeleter>(*renderer_, std::move(texture_), std::move(node_)));
}

GRendererGravnImpl::GTextureImpl* GRendererGravnImpl::GTextureImpl::FromNode(ResourceNode* node) {
    return node ? static_cast<LiveNode*>(node)->owner : nullptr;
}

void GRendererGravnImpl::GTextureImpl::Reset() {
    vorlin::MakeNullTexturePtr(texture_);
    width_ = 0;
    height_ = 0;
}

bool GRendererGravnImpl::GTextureImpl::MakeEngineTexture(int w, int h, uint32_t engineFormat, bool keepContents) {
    texture_ = device_->CreateDynamicTexture(static_cast<uint32_t>(w), static_cast<uint32_t>(h), engineFormat,
                                             kKitTextureSamplerWord, keepContents);
    if (!texture_ || texture_->IsNull()) {
        Reset();
        return false;
    }
    return true;
}

// A texture the kit fills in parts (the glyph cache): each lock keeps what is there.
bool GRendererGravnImpl::GTextureImpl::init_dynamic(int w, int h, uikit::ImageFormat format, int, int target_w,
                                                    int target_h) {
    if (!device_) return false;
    const FormatRow* row = FindFormat(format);
    if (!row || !row->dynamic || w <= 0 || h <= 0) {
        Reset();
        return false;
    }
    width_ = OrFallback(target_w, w);
    height_ = OrFallback(target_h, h);
    return MakeEngineTexture(w, h, row->engine, true);
}

// A whole image: the engine texture is kept when its size and format already fit, then the
// image's level 0 is copied in. An image without pixels empties the texture, which is no failure.
bool GRendererGravnImpl::GTextureImpl::init_image(const uikit::ImageView* image, int target_w, int target_h) {
    if (!image || !image->data) {
        Reset();
        Notify(uikit::TextureWatcher::kDataChanged);
        return true;
    }
    if (!device_) return false;
    const FormatRow* row = FindFormat(image->fmt);
    if (!row || image->w <= 0 || image->h <= 0) {
        Reset();
        return false;
    }
    width_ = OrFallback(target_w, image->w);
    height_ = OrFallback(target_h, image->h);
    const bool fits = !texture_->IsNull() && texture_->GetWidth() == static_cast<uint32_t>(image->w) &&
                      texture_->GetHeight() == static_cast<uint32_t>(image->h) && texture_->GetFormat() == row->engine;
    if (!fits && !MakeEngineTexture(image->w, image->h, row->engine, false)) return false;
    vorlin::TextureLock lock(texture_);
    const LockedLevel level = lock.GetLockedLevel(0);
    if (!level.data) {
        Reset();
        return false;
    }
    CopyImage(*row, *image, level);
    return true;
}

// Glyph rectangles from an 8-bit alpha image into level 0 of a one-byte-a-texel texture. The
// renderer draws the glyphs it has gathered first, as they may sample what changes. Each
// rectangle is clipped to the texture and to the image; one starting outside either is skipped.
void GRendererGravnImpl::GTextureImpl::update(int level, int count, const uikit::UpdateRect* rects,
                                              const uikit::ImageView* source) {
    if (level != 0 || count <= 0 || !rects || !source || !source->data || source->fmt != uikit::ImageFormat::a8 ||
        texture_->IsNull())
        return;
    const uint32_t format = texture_->GetFormat();
    if (format != kEngineFormatA8 && format != kEngineFormatL8) return;
    if (renderer_) renderer_->FlushPending();
    vorlin::TextureLock lock(texture_);
    const LockedLevel locked = lock.GetLockedLevel(0);
    if (!locked.data) return;
    const int textureW = static_cast<int>(texture_->GetWidth()), textureH = static_cast<int>(texture_->GetHeight());
    for (const uikit::UpdateRect& r : std::span(rects, static_cast<size_t>(count))) {
        if (r.dst_x < 0 || r.dst_y < 0 || r.src_l < 0 || r.src_t < 0) continue;
        const int w = std::min({r.src_r - r.src_l, textureW - r.dst_x, source->w - r.src_l});
        const int h = std::min({r.src_b - r.src_t, textureH - r.dst_y, source->h - r.src_t});
        if (w <= 0 || h <= 0) continue;
        for (int row = 0; row < h; ++row) {
            const uint8_t* from = source->data + static_cast<ptrdiff_t>(r.src_t + row) * source->pitch + r.src_l;
            uint8_t* to =
                static_cast<uint8_t*>(locked.data) + static_cast<ptrdiff_t>(r.dst_y + row) * locked.pitch + r.dst_x;
            std::memcpy(to, from, static_cast<size_t>(w));
        }
    }
}

uikit::Renderer* GRendererGravnImpl::GTextureImpl::renderer() { return renderer_; }

bool GRendererGravnImpl::GTextureImpl::is_valid() const { return !texture_->IsNull(); }

void GRendererGravnImpl::GTextureImpl::add_watcher(uikit::TextureWatcher* watcher) {
    if (watcher) watchers_.push_back(watcher);
}

void GRendererGravnImpl::GTextureImpl::remove_watcher(uikit::TextureWatcher* watcher) {
    auto found = std::find(watchers_.begin(), watchers_.end(), watcher);
    if (found != watchers_.end()) watchers_.erase(found);
}

// An engine texture made elsewhere (a render target's surface) becomes the contents as it is;
// a size of 0 takes the engine texture's own.
bool GRendererGravnImpl::GTextureImpl::BindEngineTexture(const TexturePtr& texture, int width, int height) {
    if (!device_) return false;
    if (!texture || texture->IsNull()) {
        Reset();
        return false;
    }
    texture_ = texture;
    width_ = OrFallback(width, static_cast<int>(texture_->GetWidth()));
    height_ = OrFallback(height, static_cast<int>(texture_->GetHeight()));
    return true;
}

void GRendererGravnImpl::GTextureImpl::UseSamplerWord(uint32_t samplerWord) {
    texture_ = vorlin::GetTextureWithSamplerState(texture_, samplerWord);
}

void GRendererGravnImpl::GTextureImpl::Notify(int event) { NotifyWatchers(renderer_, event); }

void GRendererGravnImpl::GTextureImpl::NotifyWatchers(uikit::Renderer* renderer, int event) {
    ForEachWatcher(watchers_, [&](uikit::TextureWatcher& watcher) { watcher.on_texture_event(renderer, event); });
}

void GRendererGravnImpl::GTextureImpl::RecreateWatchers() {
    uikit::Renderer* renderer = renderer_;
    ForEachWatcher(watchers_, [&](uikit::TextureWatcher& watcher) { watcher.recreate(renderer); });
}

// The texture leaves the live list and is emptied for good; the watchers hear of it last, so
// that one dropping the texture finds it already detached.
void GRendererGravnImpl::GTextureImpl::DetachFromRenderer() {
    GRendererGravnImpl* renderer = renderer_;
    if (!renderer) return;
    renderer->UnlinkTexture(*node_);
    Reset();
    device_ = nullptr;
    renderer_ = nullptr;
    NotifyWatchers(renderer, uikit::TextureWatcher::kRendererReleased);
}

}  // namespace application
