// The platform device's textures, render targets, vertex buffers and shaders, and their rebuild
// after a reset.
#include "engine/platform/device_resources_local.h"

#include <map>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>

#include "engine/platform/null_resources.h"

namespace vorlin {
namespace platform {
namespace {

// Holds native device objects inside counted wrappers that can drop them before a device reset and
// make them again afterwards. Default-pool textures and vertex buffers, and depth surfaces, join
// one global list; ReleaseAllForReset walks it before the reset and RebuildAllAfterReset after it.
// The interface objects at the end keep a wrapper rather than the native object, so a bind fetches
// whatever native object the wrapper holds at that moment. One mutex guards both the list and the
// depth-surface cache, while lock counts on textures and buffers are atomics of their own.
constexpr gfx::Format kNativeFormats[] = {
    gfx::Format::kUnknown, gfx::Format::kA8R8G8B8, gfx::Format::kA8B8G8R8, gfx::Format::kQ8W8V8U8, gfx::Format::kL8,
    gfx::Format::kA8,      gfx::Format::kDxt1,     gfx::Format::kDxt3,     gfx::Format::kDxt5,
};
// Indexed by the engine's depth-format id, so the order is part of the contract: 1 gives kD16 and
// 2 gives kD24S8. Id 0 means no depth surface.
constexpr gfx::Format kNativeDepthFormats[] = {gfx::Format::kUnknown, gfx::Format::kD16, gfx::Format::kD24S8};

// The list of tracked objects and the depth-surface cache, with the lock that guards both.
struct TrackingState {
    // Not recursive: code that holds it must not call Track, Untrack or AuxDepthSurface::Acquire,
    // which lock it themselves.
    std::mutex mutex;
    AuxDeviceLostTrackable* newest = nullptr;
    int count = 0;
    // Keyed by packed size and format. The pointers hold no reference, so a cached surface can
    // still die; its destructor takes its entry out.
    std::map<std::pair<uint32_t, gfx::Format>, AuxDepthSurface*> depthCache;
};

TrackingState& Tracking() {
    static TrackingState* const state = new TrackingState;  // resources may outlive static destruction
    return *state;
}

// Source of the null texture that GetTexture returns when a colour surface has nothing behind it.
NullResourceFactoryBase& Nulls() { return NullResourceFactoryImpl::Instance(); }

bool IsCompressed(gfx::Format format) {
    return format == gfx::Format::kDxt1 || format == gfx::Format::kDxt3 || format == gfx::Format::kDxt5;
}

// An unchecked downcast: a device passed to the Bind methods must really be a
// ResourceBindingDevice.
ResourceBindingDevice& Impl(DeviceBase& device) { return static_cast<ResourceBindingDevice&>(device); }

}  // namespace

gfx::Format ToNativeFormat(uint32_t formatId) {
    // The id is the index into the table, and ids past its end become kUnknown: 6 gives kDxt1, 8
    // gives kDxt5 and 9 gives kUnknown.
    return formatId < std::size(kNativeFormats) ? kNativeFormats[formatId] : gfx::Format::kUnknown;
}

uint32_t ToFormatId(gfx::Format format) {
    // The search starts at 1 because entry 0 is kUnknown; that format and those not in the table
    // both come back as 0.
    for (uint32_t id = 1; id < std::size(kNativeFormats); ++id)
        if (kNativeFormats[id] == format) return id;
    return 0;
}

gfx::Format ToNativeDepthFormat(uint32_t depthFormatId) {
    return depthFormatId < std::size(kNativeDepthFormats) ? kNativeDepthFormats[depthFormatId] : gfx::Format::kUnknown;
}

// ---- Tracking ----------------------------------------------------------------------------------

// Appended at the tail: `newest` is the tail, and the walks follow `previous_` links.
void AuxDeviceLostTrackable::Track() {
    TrackingState& t = Tracking();
    std::lock_guard<std::mutex> lock(t.mutex);
    previous_ = t.newest;
    next_ = nullptr;
    if (t.newest) t.newest->next_ = this;
    t.newest = this;
    ++t.count;
}

void AuxDeviceLostTrackable::Untrack() {
    TrackingState& t = Tracking();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Objects that were never tracked reach this from their destructors. Two null links alone do
    // not prove that, since the sole object on the list has them too; being `newest` tells the two
    // apart.
    if (!previous_ && !next_ && t.newest != this) return;
    // With A, B, C on the list and C newest, removing B points A's next at C and C's previous at
    // A. Removing C makes B the newest.
    if (previous_) previous_->next_ = next_;
    if (next_) next_->previous_ = previous_;
    if (t.newest == this) t.newest = previous_;
    previous_ = next_ = nullptr;
    --t.count;
}

void AuxDeviceLostTrackable::ReleaseAllForReset() {
    TrackingState& t = Tracking();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Runs from the newest object to the oldest with the mutex held, so a ReleaseForReset override
    // must not track, untrack or destroy a tracked object. An object being destroyed on another
    // thread waits in Untrack until the walk is over.
    for (AuxDeviceLostTrackable* object = t.newest; object; object = object->previous_) object->ReleaseForReset();
}

void AuxDeviceLostTrackable::RebuildAllAfterReset(gfx::Device& device) {
    TrackingState& t = Tracking();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The mutex is held here too, so RebuildAfterReset may make native objects but not new tracked
    // ones.
    for (AuxDeviceLostTrackable* object = t.newest; object; object = object->previous_)
        object->RebuildAfterReset(device);
}

int AuxDeviceLostTrackable::TrackedCount() {
    TrackingState& t = Tracking();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.count;
}

// ---- Textures ----------------------------------------------------------------------------------

AuxTexture::AuxTexture(gfx::DevicePtr device, const TextureDescriptor& descriptor)
    : device_(std::move(device)), descriptor_(descriptor) {}

// Leaves the list before the members are destroyed, so a reset walk cannot reach a half-destroyed
// texture.
AuxTexture::~AuxTexture() { Untrack(); }

AuxTexture* AuxTexture::Create(const gfx::DevicePtr& device, const TextureDescriptor& descriptor) {
    auto* texture = new AuxTexture(device, descriptor);
    // Tracked before the native texture is made and whether or not that succeeds, so a failed one
    // is tried again at the next rebuild. The caller learns of a failure from a null Native().
    if (descriptor.pool == gfx::Pool::kDefault) texture->Track();
    texture->Make(*device);
    return texture;
}

AuxTexture* AuxTexture::Adopt(const gfx::DevicePtr& device, const TextureDescriptor& descriptor,
                              gfx::TexturePtr native) {
    // Takes over a native texture that already exists. It is not put on the list, so the reset
    // walks do not touch it.
    auto* texture = new AuxTexture(device, descriptor);
    texture->texture_ = std::move(native);
    return texture;
}

AuxTexture* AuxTexture::Empty() {
    // A shared placeholder with no device and no native texture. It is never deleted, so
    // render-target sets can still point to it during static destruction.
    static AuxTexture* const empty = [] {
        TextureDescriptor descriptor;
        descriptor.pool = gfx::Pool::kSystemMemory;
        descriptor.keepContents = true;
        return new AuxTexture(nullptr, descriptor);
    }();
    return empty;
}

// A level count of 0 asks for the whole chain; the descriptor then records the levels made.
void AuxTexture::Make(gfx::Device& device) {
    TextureDescriptor& d = descriptor_;
    // Recording the real level count makes a rebuild ask for the same chain: a 256x256 texture
    // requested with 0 levels gets 9, and 9 is what the next Make passes.
    if (device.CreateTexture(d.width, d.height, d.levels, d.usage, d.format, d.pool, &texture_) != gfx::Result::kOk)
        texture_ = nullptr;
    else
        d.levels = texture_->levels();
}

// Only the first of nested locks does work. A compressed default-pool texture is written through
// a system-memory copy that the last unlock sends to the device.
void AuxTexture::Lock() {
    // The count goes up even when there is no native texture, so the caller's matching Unlock
    // still balances.
    if (lockCount_.fetch_add(1, std::memory_order_acq_rel) != 0 || !texture_) return;
    const TextureDescriptor& d = descriptor_;
    gfx::Texture* target = texture_.get();
    if (d.pool == gfx::Pool::kDefault && IsCompressed(d.format)) {
        // The copy has the same size, format and level count as the real texture, so UpdateTexture
        // can pair the levels. If it cannot be made, the lock stays counted but no level is
        // recorded, and GetLockedLevel returns {null, 0}.
        if (device_->CreateTexture(d.width, d.height, texture_->levels(), 0, d.format, gfx::Pool::kSystemMemory,
                                   &staging_) != gfx::Result::kOk)
            return;
        target = staging_.get();
    }
    lockedLevels_.assign(static_cast<size_t>(target->levels()), LockedLevel{nullptr, 0});
    for (int level = 0; level < target->levels(); ++level) {
        uint32_t flags = 0;
        // Discard gives up the old contents so that the device need not wait for draws still using
        // them. It is therefore left out for textures that keep their contents, and a fresh
        // staging copy has no need of it.
        if (!staging_ && level == 0 && (d.usage & gfx::kUsageDynamic) && !d.keepContents) flags = gfx::kLockDiscard;
        gfx::LockedRect locked;
        // A level that fails to lock keeps its null entry, which Unlock uses to skip it.
        if (target->Lock(level, &locked, flags) == gfx::Result::kOk)
            lockedLevels_[static_cast<size_t>(level)] = {locked.bits, static_cast<uint32_t>(locked.pitch)};
    }
}

void AuxTexture::Unlock() {
    int32_t previous = lockCount_.load(std::memory_order_acquire);
    // A failed exchange reloads `previous`, so the zero test is repeated against the current count
    // and the count cannot fall below zero. From a count of 2, the first unlock stores 1 and stops
    // below; the second sees 1 and does the work.
    do {
        if (previous == 0) return;  // not locked: an unbalanced unlock changes nothing
    } while (!lockCount_.compare_exchange_weak(previous, previous - 1, std::memory_order_acq_rel));
    if (previous != 1) return;
    // The choice must match the one made in Lock: the locked levels belong to the staging copy
    // whenever there is one. They are unlocked before the copy is sent to the device.
    gfx::Texture* target = staging_ ? staging_.get() : texture_.get();
    for (int level = static_cast<int>(lockedLevels_.size()) - 1; level >= 0; --level)
        if (lockedLevels_[static_cast<size_t>(level)].data) target->Unlock(level);
    lockedLevels_.clear();
    if (staging_) {
        texture_->AddDirtyRect();
        device_->UpdateTexture(staging_, texture_);
        staging_ = nullptr;
    }
}

LockedLevel AuxTexture::GetLockedLevel(uint32_t level) const {
    if (!IsLocked() || level >= lockedLevels_.size()) return {nullptr, 0};
    return lockedLevels_[level];
}

// An open lock ends with the device texture: its levels are unlocked and forgotten (contents are
// not kept across a reset), so no level pointer outlives the memory it points into, and the
// holders' later unlocks are the unbalanced ones that change nothing.
void AuxTexture::ReleaseForReset() {
    if (lockCount_.exchange(0, std::memory_order_acq_rel) != 0) {
        gfx::Texture* target = staging_ ? staging_.get() : texture_.get();
        // The target can be null here, because Lock also counts when there was no native texture.
        for (int level = static_cast<int>(lockedLevels_.size()) - 1; level >= 0 && target; --level)
            if (lockedLevels_[static_cast<size_t>(level)].data) target->Unlock(level);
    }
    lockedLevels_.clear();
    staging_ = nullptr;
    // The cached surface refers to level 0 of the texture and would keep that default-pool memory
    // alive into the reset if it were not dropped as well.
    targetSurface_ = nullptr;
    texture_ = nullptr;
}

const gfx::SurfacePtr& AuxTexture::TargetSurface() {
    // Fetched on first use and then kept. ReleaseForReset clears it, so the next call after a
    // rebuild takes the surface of the new texture.
    if (!targetSurface_ && texture_) targetSurface_ = texture_->GetSurfaceLevel(0);
    return targetSurface_;
}

// Only what the reset released is made again: a texture made after the release (or with the
// device, which rebuilds once when it opens) is kept.
void AuxTexture::RebuildAfterReset(gfx::Device& device) {
    if (!texture_) Make(device);
}

// ---- Depth surfaces ----------------------------------------------------------------------------

AuxDepthSurface* AuxDepthSurface::Acquire(const gfx::DevicePtr& device, int width, int height, gfx::Format format) {
    // Width goes in the low 16 bits and height in the high 16, so each must fit in 16 bits.
    // 1280x720 becomes 0x02D00500, which RebuildAfterReset splits again into 0x500 and 0x2D0.
    uint32_t key = (static_cast<uint32_t>(width) & 0xFFFF) | static_cast<uint32_t>(height) << 16;
    TrackingState& t = Tracking();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        // The entry may belong to a surface whose last reference is gone, in which case TryAddRef
        // fails and a new surface is made. Reading it is still valid under the mutex, because its
        // destructor needs the same mutex to erase the entry before the memory is freed.
        auto found = t.depthCache.find({key, format});
        if (found != t.depthCache.end() && found->second->TryAddRef()) return found->second;
    }
    auto* surface = new AuxDepthSurface(key, format);
    // Done with the mutex released, since Track locks it again. A surface whose native object
    // cannot be made is still returned, so callers test Native().
    surface->Track();
    surface->RebuildAfterReset(*device);
    std::lock_guard<std::mutex> lock(t.mutex);
    t.depthCache[{key, format}] = surface;  // replaces an entry whose surface is on its way out
    return surface;
}

AuxDepthSurface* AuxDepthSurface::Empty() {
    static AuxDepthSurface* const empty = new AuxDepthSurface(0, gfx::Format::kUnknown);
    return empty;
}

size_t AuxDepthSurface::CacheSize() {
    TrackingState& t = Tracking();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.depthCache.size();
}

AuxDepthSurface::~AuxDepthSurface() {
    // Untrack locks and unlocks the mutex itself, so it has to come before the lock taken here for
    // the cache.
    Untrack();
    TrackingState& t = Tracking();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto found = t.depthCache.find({sizeKey_, format_});
    // Acquire may already have put a newer surface under the same key; comparing the pointer keeps
    // this destructor from erasing that one.
    if (found != t.depthCache.end() && found->second == this) t.depthCache.erase(found);
}

void AuxDepthSurface::ReleaseForReset() { surface_ = nullptr; }

void AuxDepthSurface::RebuildAfterReset(gfx::Device& device) {
    // Keeps a surface that already exists, so the rebuild walk makes only those that the reset
    // released or that failed earlier.
    if (surface_) return;
    if (device.CreateDepthStencilSurface(static_cast<int>(sizeKey_ & 0xFFFF), static_cast<int>(sizeKey_ >> 16), format_,
                                         &surface_) != gfx::Result::kOk)
        surface_ = nullptr;
}

// ---- Vertex buffers ----------------------------------------------------------------------------

AuxVertexBuffer* AuxVertexBuffer::Create(const gfx::DevicePtr& device, uint32_t size, uint32_t usage, gfx::Pool pool) {
    auto* buffer = new AuxVertexBuffer(size, usage, pool);
    // As with textures, only default-pool buffers are lost in a reset, so managed ones stay off
    // the list.
    if (pool == gfx::Pool::kDefault) buffer->Track();
    buffer->Make(*device);
    return buffer;
}

AuxVertexBuffer::~AuxVertexBuffer() { Untrack(); }

void AuxVertexBuffer::Make(gfx::Device& device) {
    if (device.CreateVertexBuffer(size_, usage_, pool_, &buffer_) != gfx::Result::kOk) buffer_ = nullptr;
}

void* AuxVertexBuffer::Lock(uint32_t bytes) {
    // Returns before counting, so an Unlock after this null result finds a count of zero and
    // changes nothing.
    if (size_ == 0 || !buffer_) return nullptr;
    if (lockCount_.fetch_add(1, std::memory_order_acq_rel) == 0) {
        uint32_t flags = (usage_ & gfx::kUsageDynamic) ? uint32_t{gfx::kLockDiscard} : 0u;
        // A range of 0 locks the whole buffer. For a 64-byte buffer, 16 locks 16 bytes, while 64,
        // 100 and 0 all become 0.
        const uint32_t range = bytes < size_ ? bytes : 0;
        if (buffer_->Lock(0, range, &data_, flags) != gfx::Result::kOk) data_ = nullptr;
    }
    // A nested lock gets the pointer obtained by the first one, or null if that one failed.
    return data_;
}

void AuxVertexBuffer::Unlock() {
    int32_t previous = lockCount_.load(std::memory_order_acquire);
    do {
        if (previous == 0) return;
    } while (!lockCount_.compare_exchange_weak(previous, previous - 1, std::memory_order_acq_rel));
    if (previous != 1) return;
    if (data_ && buffer_) buffer_->Unlock();
    data_ = nullptr;
}

void AuxVertexBuffer::ReleaseForReset() {
    buffer_ = nullptr;
    data_ = nullptr;
    // Open locks end here, so unlocks that arrive later stop at the zero test in Unlock.
    lockCount_.store(0, std::memory_order_release);
}

void AuxVertexBuffer::RebuildAfterReset(gfx::Device& device) {
    if (!buffer_) Make(device);
}

// ---- Render-target sets ------------------------------------------------------------------------

RenderTargetSet RenderTargetSet::MakeEmpty() {
    RenderTargetSet set;
    // Unused slots point to the empty texture rather than null, so code can call Native() on any
    // of the four slots without testing the pointer first.
    for (auto& colour : set.colour) colour.Reset(AuxTexture::Empty());
    set.depth.Reset(AuxDepthSurface::Empty());
    return set;
}

RenderTargetSet RenderTargetSet::Make(const gfx::DevicePtr& device, int width, int height, uint32_t colourCount,
                                      gfx::Format colourFormat, gfx::Format depthFormat) {
    if (colourCount < 1 || colourCount > 4) return MakeEmpty();
    RenderTargetSet set = MakeEmpty();
    TextureDescriptor descriptor{width, height, 1, gfx::kUsageRenderTarget, colourFormat, gfx::Pool::kDefault, false};
    for (uint32_t i = 0; i < colourCount; ++i) {
        AuxPtr<AuxTexture> texture(AuxTexture::Create(device, descriptor), kAdoptRef);
        // Returning an empty set drops the textures made so far: if the second of three fails, the
        // first is released with `set`. Callers never see a partly filled set.
        if (!texture->Native()) return MakeEmpty();
        set.colour[i] = std::move(texture);
    }
    set.count = colourCount;
    if (depthFormat != gfx::Format::kUnknown) {
        // Both paths through Acquire hand over a reference, either the one TryAddRef took or the
        // new object's own, so it is adopted and not counted again.
        AuxPtr<AuxDepthSurface> depth(AuxDepthSurface::Acquire(device, width, height, depthFormat), kAdoptRef);
        if (!depth->Native()) return MakeEmpty();
        set.depth = std::move(depth);
    }
    return set;
}

// ---- Interface objects ---------------------------------------------------------------------------

void TextureImpl::Bind(DeviceBase& device, uint32_t stage) {
    Impl(device).BindSampledTexture(stage, samplerWord_, texture_->Native());
}

TexturePtr TextureImpl::WithSamplerState(DeviceBase&, uint32_t samplerWord) {
    // The new object shares the same wrapper, so both see the same native texture, including after
    // a reset.
    return TexturePtr(new TextureImpl(formatId_, samplerWord, texture_), kAdoptRef);
}

TexturePtr RenderTargetImpl::GetTexture(uint32_t surface, uint32_t samplerWord) {
    // The index test must come first, as it guards the array access after it.
    if (surface >= 4 || !set_.colour[surface]->Native()) return Nulls().GetNullTexture();
    const AuxPtr<AuxTexture>& texture = set_.colour[surface];
    return TexturePtr(new TextureImpl(ToFormatId(texture->Descriptor().format), samplerWord, texture), kAdoptRef);
}

void RenderTargetImpl::Bind(DeviceBase& device) { Impl(device).BindTargetSet(set_); }

void VertexBufferImpl::Bind(DeviceBase& device, uint32_t stride) {
    if (buffer_->Native()) Impl(device).GetNativeDevice().SetStreamSource(0, buffer_->Native(), 0, stride);
}

void VShaderImpl::Bind(DeviceBase& device) {
    gfx::Device& native = Impl(device).GetNativeDevice();
    // The declaration maps buffer elements to the shader's inputs, so the two are always set
    // together.
    native.SetVertexDeclaration(declaration_);
    native.SetVertexShader(shader_);
}

void PShaderImpl::Bind(DeviceBase& device) { Impl(device).GetNativeDevice().SetPixelShader(shader_); }

bool ToNativeElements(const VertexElement* begin, const VertexElement* end, std::vector<gfx::VertexElement>* out) {
    static constexpr gfx::DeclType kTypes[] = {gfx::DeclType::kFloat4, gfx::DeclType::kFloat3,  gfx::DeclType::kFloat2,
                                               gfx::DeclType::kFloat1, gfx::DeclType::kUByte4N, gfx::DeclType::kUByte4};
    struct Usage {
        gfx::DeclUsage usage;
        uint8_t index;
    };
    // Indexed by the engine's usage id; the second value separates repeated usages. Ids 7 to 14
    // are the texture coordinates, so 9 becomes kTexCoord with index 2.
    static constexpr Usage kUsages[] = {
        {gfx::DeclUsage::kPosition, 0},     {gfx::DeclUsage::kNormal, 0},   {gfx::DeclUsage::kColor, 0},
        {gfx::DeclUsage::kColor, 1},        {gfx::DeclUsage::kPSize, 0},    {gfx::DeclUsage::kBlendWeight, 0},
        {gfx::DeclUsage::kBlendIndices, 0}, {gfx::DeclUsage::kTexCoord, 0}, {gfx::DeclUsage::kTexCoord, 1},
        {gfx::DeclUsage::kTexCoord, 2},     {gfx::DeclUsage::kTexCoord, 3}, {gfx::DeclUsage::kTexCoord, 4},
        {gfx::DeclUsage::kTexCoord, 5},     {gfx::DeclUsage::kTexCoord, 6}, {gfx::DeclUsage::kTexCoord, 7},
    };
    out->clear();
    for (const VertexElement* e = begin; e != end; ++e) {
        // An unknown type or usage stops the conversion and leaves the earlier elements in `out`,
        // so the list is usable only when the result is true.
        if (e->type >= std::size(kTypes) || e->usage >= std::size(kUsages)) return false;
        // The leading 0 is the stream number and matches the stream that VertexBufferImpl::Bind
        // sets.
        out->push_back({0, e->offset, kTypes[e->type], kUsages[e->usage].usage, kUsages[e->usage].index});
    }
    return true;
}

}  // namespace platform
}  // namespace vorlin
