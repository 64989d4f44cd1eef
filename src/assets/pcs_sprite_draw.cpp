// Drawing .pcs sprite images as quads through the ring of small dynamic vertex buffers.
#include "assets/pcs_sprite_draw.h"
#include "assets/pcs_sprite_draw_local.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "assets/pcs_format.h"
#include "assets/pcs_texture_set.h"
#include "base/math_util.h"
#include "assets/pcs_texture_set_local.h"

namespace application {
namespace pcsdata_detail {
namespace {

// The clip square widened by 1/256 on each side: primitives beyond it are not drawn.
constexpr float kClipLimit = 1.00390625f;

// The quad's corners in clip space: the box of x and y as transformed (`raw`) and the box after
// the perspective divide (`divided`; all of clip space when a corner lies at or behind the eye).
struct QuadExtent {
    // The raw box decides visibility; the divided box is what DrawImage adds to its result.
    vorlin::ClipBox raw, divided;
};

QuadExtent ExtentOf(const PcsVertex* quad, const vorlin::Matrix4& transform) {
    QuadExtent extent;
    bool behind = false;
    for (int corner = 0; corner < 4; ++corner) {
        vorlin::Vec4 out;
        vorlin::Vec4Transform(out, {quad[corner].x, quad[corner].y, 0.0f, 1.0f}, transform);
        extent.raw.AddPoint(out.x, out.y);
        // Written as a negated comparison so that a NaN w also counts as behind. After the first
        // such corner no more divides are done, since the divided box is replaced as a whole
        // below.
        behind = behind || !(out.w > 0.0f);
        if (!behind) extent.divided.AddPoint(out.x / out.w, out.y / out.w);
    }
    if (behind) extent.divided = vorlin::ClipBox::Whole();
    return extent;
}

// False when the quad, transformed without a perspective divide, lies wholly outside the clip square.
bool IsVisible(const vorlin::ClipBox& raw) {
    return !(raw.maxX < -kClipLimit || raw.minX > kClipLimit || raw.maxY < -kClipLimit || raw.minY > kClipLimit);
}

// The page a tile lives on, or nothing when the texture or that page does not exist.
std::optional<size_t> PageOfTile(const TexTable& table, uint32_t texture, uint32_t tile) {
    if (texture >= table.records.size()) return std::nullopt;
    const TexRecord& record = table.records[texture];
    // Keeps the shift below at 30 or less, well inside 64 bits.
    if (record.tileShift >= 16) return std::nullopt;
    // Tiles are numbered straight through the pages of a texture. With tileShift 3 a page holds 8
    // x 8 = 64 tiles, so tile 130 lies on page 130 / 64 = 2, which needs a record of at least
    // three pages.
    const uint64_t tilesPerPage = uint64_t{1} << (2 * record.tileShift);
    const uint64_t page = tile / tilesPerPage;
    if (page >= record.pages.size()) return std::nullopt;
    return static_cast<size_t>(page);
}

bool HasSecondTexture(const PcsImage& image) {
    return image.kind == pcs_format::kImageDoublePalette || image.kind == pcs_format::kImageMapPalette;
}

}  // namespace

DynamicVArray& DynamicVArray::Instance() {
    static DynamicVArray instance;
    return instance;
}

// Only hooks are attached here; the buffers themselves wait for the render thread's start event,
// when a device can be asked for them.
DynamicVArray::DynamicVArray() {
    Renderer& renderer = Renderer::Instance();
    renderer.AttachHook(*this, kRenderThreadStarted);
    renderer.AttachHook(*this, kRendererShutdown);
}

void DynamicVArray::OnRendererEvent(uint32_t event) {
    // A repeated start event leaves an existing ring alone. Without a device the ring stays empty,
    // and NextBuffer then returns null.
    if (event == kRenderThreadStarted && IsEmpty()) {
        vorlin::VrDevice* device = Renderer::Instance().GetDevice();
        vorlin::platform::DeviceBase* platform = device ? device->Platform() : nullptr;
        if (!platform) return;
        for (auto& buffer : ring_) buffer = platform->CreateDynamicVertexBuffer(kQuadBytes);
    } else if (event == kRendererShutdown) {
        for (auto& buffer : ring_) buffer.Reset();
        // A ring built after a later start begins again at its first slot.
        position_ = 0;
    }
}

// Hands out the buffers in turn, so a buffer just drawn from comes round again only after the rest
// of the ring has been used. The pointer is borrowed; the ring keeps ownership.
vorlin::platform::VertexBufferBase* DynamicVArray::NextBuffer() {
    if (IsEmpty()) return nullptr;
    vorlin::platform::VertexBufferBase* buffer = ring_[position_].Get();
    position_ = (position_ + 1) % kRingSize;
    return buffer;
}

}  // namespace pcsdata_detail

using pcsdata_detail::DynamicVArray;

// Primitives whose tiles lie on pages the table does not have draw nothing.
vorlin::ClipBox PCSTextureSet::DrawImage(vorlin::VrDevice& device, uint32_t imageIndex,
                                         const vorlin::Matrix4& transform) const {
    vorlin::ClipBox drawn;
    vorlin::platform::DeviceBase* platform = device.Platform();
    const ImageTable& table = *images_;
    if (!platform || imageIndex >= table.images.size()) return drawn;
    const PcsImage& image = table.images[imageIndex];
    const bool twoTextures = pcsdata_detail::HasSecondTexture(image);
    // Read once, so every primitive of this image uses the same choice between real pages and the
    // null texture, even if the fill finishes midway.
    const bool ready = GetFillStatus() == pcsdata_detail::kFillDone;
    const pcsdata_detail::TexTable& textures = resource_->Table();
    vorlin::platform::TextureBase& nullTexture = *resource_->NullTexture();

    for (uint32_t i = 0; i < image.primitiveCount; ++i) {
        // Widened before adding so that large 32-bit values cannot wrap to a valid index. Indices
        // only grow, so the first one past the end stops the loop, while a bad vertex range below
        // skips just its own primitive.
        const size_t index = size_t{image.firstPrimitive} + i;
        if (index >= table.primitives.size()) break;
        const PcsPrimitive& primitive = table.primitives[index];
        if (size_t{primitive.firstVertex} + 4 > table.vertices.size()) continue;
        const PcsVertex* quad = &table.vertices[primitive.firstVertex];
        const pcsdata_detail::QuadExtent extent = pcsdata_detail::ExtentOf(quad, transform);
        if (!pcsdata_detail::IsVisible(extent.raw)) continue;

        // Both pages are resolved before anything is bound, so a primitive with a missing page
        // leaves the device state untouched. The textures come from the image, the tiles from the
        // primitive.
        const auto firstPage = pcsdata_detail::PageOfTile(textures, image.firstTexture, primitive.firstTile);
        if (!firstPage) continue;
        std::optional<size_t> secondPage;
        if (twoTextures) {
            secondPage = pcsdata_detail::PageOfTile(textures, image.secondTexture, primitive.secondTile);
            if (!secondPage) continue;
        }

        const vorlin::platform::TexturePtr first = resource_->GetPage(image.firstTexture, *firstPage);
        platform->BindTexture(0, ready ? *first : nullTexture);
        if (twoTextures) {
            const vorlin::platform::TexturePtr second = resource_->GetPage(image.secondTexture, *secondPage);
            // Slot 2 takes the page after the second texture's own, or the null texture when there
            // is none: with two pages, page 0 pairs with page 1, and page 1 with the null texture.
            const bool hasNext = *secondPage + 1 < textures.records[image.secondTexture].pages.size();
            const vorlin::platform::TexturePtr next =
                hasNext ? resource_->GetPage(image.secondTexture, *secondPage + 1) : resource_->NullTexture();
            platform->BindTexture(1, ready ? *second : nullTexture);
            platform->BindTexture(2, ready ? *next : nullTexture);
        }

        // Taken only after all the skips above, so culled primitives do not use up ring slots. An
        // empty ring draws nothing and adds nothing to the returned box.
        vorlin::platform::VertexBufferBase* buffer = DynamicVArray::Instance().NextBuffer();
        if (!buffer) continue;
        if (void* data = buffer->Lock()) std::memcpy(data, quad, DynamicVArray::kQuadBytes);
        buffer->Unlock();
        platform->BindVertexBuffer(*buffer, DynamicVArray::kVertexBytes);
        platform->DrawPrimitive(vorlin::kTriangleStrip, 0, 4);
        drawn.Add(extent.divided);
    }
    return drawn;
}

// For kinds with a second texture the answer is that texture's format, not the first one's. An
// image or texture index out of range gives 0, which is none of the engine format ids in the
// format table.
uint32_t PCSTextureSet::GetImageFormat(uint32_t imageIndex) const {
    if (imageIndex >= images_->images.size()) return 0;
    const PcsImage& image = images_->images[imageIndex];
    const uint32_t texture = pcsdata_detail::HasSecondTexture(image) ? image.secondTexture : image.firstTexture;
    const auto& records = resource_->Table().records;
    return texture < records.size() ? records[texture].format : 0;
}

// Constructing the instance attaches its hooks, which must be in place to receive the start event
// that fills the ring.
void DynamicVArrayStartup() { pcsdata_detail::DynamicVArray::Instance(); }

}  // namespace application
