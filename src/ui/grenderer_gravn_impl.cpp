// The UI kit's renderer back-end on the engine device: device resources and their life cycle,
// display set-up, the blend-mode stack, stencil masks, fill and line styles, and the draws, which
// expand the kit's indexed triangles, line strips and bitmap quads on the processor into a ring of
// dynamic vertex buffers. Glyph quads of one texture and state are gathered across draw_bitmaps
// calls, and consecutive solid fills of one blend word across draw_tri_list calls, and drawn
// together before anything else touches the device.
#include "ui/grenderer_gravn_impl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/debug_log.h"
#include "ui/grenderer_gravn_impl_local.h"
#include "ui/grenderer_programs.h"

namespace application {

namespace programs = ui_programs;
using vorlin::platform::NullResourceFactoryImpl;

namespace {

// Capabilities: the kit's bits, vertex formats 0, 1, 3 and 4, blend modes 0, 1, 3, 5, 6, 8 and 9.
constexpr uint32_t kCapBits = 0x53304;
constexpr uint32_t kVertexFormatMask = 0x1B;
constexpr uint32_t kBlendModeMask = 0x36B;
constexpr uint32_t kMaxTextureSize = 2048;

constexpr uint32_t kBackgroundBytes = 32;
constexpr uint32_t kBackgroundVertices = 4;
constexpr int kNoProgram = 0;
constexpr float kChannelScale = 1.0f / 255.0f;

// Sampler words of bitmap fills: clamp in all three directions (else wrap), linear both ways
// (else point).
constexpr uint32_t kSamplerClamp = 0x22200;
constexpr uint32_t kSamplerLinear = 0x11;

// The kit's vertices by format.
struct KitVertex1 {
    int16_t x, y;
};
struct KitVertex3 {
    int16_t x, y;
    uint32_t colour;
};
struct KitVertex4 {
    int16_t x, y;
    uint32_t colour, factor;
};

// Indices a ring buffer holds for each vertex size (whole triangles).
constexpr int IndicesPerBuffer(uint32_t stride) {
    const int vertices = static_cast<int>(GRendererGravnImpl::kRingBufferBytes / stride);
    return vertices - vertices % 3;
}

// The kit colour 0xAARRGGBB with its red and blue bytes exchanged, so that its bytes in memory
// read red, green, blue, alpha.
uint32_t SwapRedBlue(uint32_t argb) { return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16; }

float Coordinate(int16_t value) { return static_cast<float>(value); }

// The factor colour of gathered solid fills: opaque white, so the factor program keeps the
// vertex colour's alpha.
constexpr uint32_t kOpaqueFactor = 0xFFFFFFFF;

bool SameCxform(const uikit::ColorXform& a, const uikit::ColorXform& b) {
    return std::equal(std::begin(a.mul), std::end(a.mul), std::begin(b.mul)) &&
           std::equal(std::begin(a.add), std::end(a.add), std::begin(b.add));
}

}  // namespace

// ---- Life cycle ------------------------------------------------------------------------------

// Attaches at once when the renderer has a device, then listens for attach, reset, shutdown and
// frame begin.
GRendererGravnImpl::GRendererGravnImpl(application::Renderer& renderer)
    : host_(renderer), renderThread_(std::this_thread::get_id()) {
    nullTexture_ = NullResourceFactoryImpl::Instance().GetNullTexture();
    background_ = NullResourceFactoryImpl::Instance().GetNullVertexBuffer();
    for (auto& buffer : ring_) buffer = background_;
    blendStack_.reserve(kBlendStackReserve);
    AttachDevice();
    for (uint32_t list : {kDeviceAttached, kDeviceResetCompleted, kRendererShutdown, kFrameBegin})
        host_.AttachHook(*this, list);
}

// Every texture still alive forgets this renderer, and the list head leaves them.
GRendererGravnImpl::~GRendererGravnImpl() {
    release_resources();
    std::lock_guard<std::mutex> lock(liveLock_);
    while (liveTextures_.next != &liveTextures_) {
        ResourceNode* node = liveTextures_.next;
        liveTextures_.next = node->next;
        node->prev = node->next = node;
    }
    liveTextures_.prev = &liveTextures_;
}

void GRendererGravnImpl::OnRendererEvent(uint32_t event) {
    switch (event) {
        case kDeviceAttached:
            AttachDevice();
            break;
        case kFrameBegin:
            renderThread_.store(std::this_thread::get_id());
            ringIndex_ = 0;
            NotifySinks(uikit::RenderEventSink::kEndOfFrame);
            break;
        case kDeviceResetCompleted:
            DiscardPending();
            ForEachLiveTexture([](GTextureImpl& texture) {
                texture.Notify(uikit::TextureWatcher::kDataLost);
                texture.RecreateWatchers();
            });
            break;
        case kRendererShutdown:
            release_resources();
            break;
        default:
            break;
    }
}

// The background buffer and the programs, in that order; the first failure releases everything.
// The ring's buffers are made as the draws first reach them.
void GRendererGravnImpl::AttachDevice() {
    if (device_) release_resources();
    vorlin::VrDevice* device = host_.GetDevice();
    if (!device || !device->Platform()) return;
    device_ = device;
    vorlin::platform::DeviceBase& platform = *device->Platform();
    DiscardPending();
    background_ = platform.CreateDynamicVertexBuffer(kBackgroundBytes);
    if (background_->IsNull()) {
        vorlin::DebugLog(vorlin::kLogAlways) << "UI renderer: the background vertex buffer could not be made\n";
        release_resources();
        return;
    }
    if (!CreatePrograms()) {
        release_resources();
        return;
    }
    ringIndex_ = 0;
}

// Vertex programs 1 to 5, then pixel programs 1 to 14; a failure ends its group.
bool GRendererGravnImpl::CreatePrograms() {
    bool made = true;
    for (int n = 1; n <= kVertexPrograms; ++n) {
        const std::string_view text = programs::VertexProgramText(n);
        const programs::VertexLayout& layout = programs::LayoutOf(programs::VertexProgramLayout(n));
        vertexPrograms_[n] = device_->CreateVertexShader(text.data(), text.size(), layout.begin, layout.end);
        if (vertexPrograms_[n]->IsNull()) {
            vorlin::DebugLog(vorlin::kLogAlways)
                << "UI renderer: vertex program " << std::to_string(n) << " could not be made\n";
            made = false;
            break;
        }
    }
    for (int n = 1; n <= kPixelPrograms; ++n) {
        const std::string_view text = programs::PixelProgramText(n);
        pixelPrograms_[n] = device_->CreatePixelShader(text.data(), text.size());
        if (pixelPrograms_[n]->IsNull()) {
            vorlin::DebugLog(vorlin::kLogAlways)
                << "UI renderer: pixel program " << std::to_string(n) << " could not be made\n";
            made = false;
            break;
        }
    }
    return made;
}

// Sinks hear of it first; then every live texture is emptied and forgets this renderer, and
// every device resource becomes the null one.
void GRendererGravnImpl::release_resources() {
    DiscardPending();
    NotifySinks(uikit::RenderEventSink::kResourcesReleased);
    sinks_.clear();
    ForEachLiveTexture([this](GTextureImpl& texture) {
        texture.DetachFromRenderer();
        UnlinkTexture(texture.Node());
    });
    NullResourceFactoryImpl& nulls = NullResourceFactoryImpl::Instance();
    for (auto& buffer : ring_) buffer = nulls.GetNullVertexBuffer();
    for (auto& program : vertexPrograms_) program = nulls.GetNullShader();
    for (auto& program : pixelPrograms_) program = nulls.GetNullShader();
    background_ = nulls.GetNullVertexBuffer();
    vertexProgram_ = pixelProgram_ = kNoProgram;
    device_ = nullptr;
}

template <class F>
void GRendererGravnImpl::ForEachLiveTexture(F&& f) {
    std::vector<uikit::Ref<GTextureImpl>> live;
    {
        std::lock_guard<std::mutex> lock(liveLock_);
        for (ResourceNode* node = liveTextures_.next; node != &liveTextures_; node = node->next) {
            GTextureImpl* texture = GTextureImpl::FromNode(node);
            if (texture && texture->TryAddRef()) live.push_back(uikit::Ref<GTextureImpl>::adopt(texture));
        }
    }
    for (const auto& texture : live) f(*texture);
}

void GRendererGravnImpl::NotifySinks(int event) {
    for (size_t i = 0; i < sinks_.size();) {
        uikit::RenderEventSink* sink = sinks_[i];
        sink->on_render_event(event);
        if (i < sinks_.size() && sinks_[i] == sink) ++i;
    }
}

void GRendererGravnImpl::LinkTexture(ResourceNode& node) {
    std::lock_guard<std::mutex> lock(liveLock_);
    if (node.next != &node) return;
    node.prev = liveTextures_.prev;
    node.next = &liveTextures_;
    liveTextures_.prev->next = &node;
    liveTextures_.prev = &node;
}

void GRendererGravnImpl::UnlinkTexture(ResourceNode& node) {
    std::lock_guard<std::mutex> lock(liveLock_);
    if (node.next == &node) return;
    node.prev->next = node.next;
    node.next->prev = node.prev;
    node.prev = node.next = &node;
}

bool GRendererGravnImpl::add_event_sink(uikit::RenderEventSink* sink) {
    if (sink) sinks_.push_back(sink);
    return true;
}

void GRendererGravnImpl::remove_event_sink(uikit::RenderEventSink* sink) {
    auto it = std::find(sinks_.begin(), sinks_.end(), sink);
    if (it != sinks_.end()) sinks_.erase(it);
}

// Constants only: a loading thread may ask.
void GRendererGravnImpl::caps(uikit::RenderCaps& out) {
    out.cap_bits |= kCapBits;
    out.vertex_formats = kVertexFormatMask;
    out.blend_modes = kBlendModeMask;
    out.max_texture = kMaxTextureSize;
}

uikit::Ref<uikit::Texture> GRendererGravnImpl::create_texture() {
    if (!Platform()) return nullptr;
    uikit::Ref<GTextureImpl> texture = uikit::make_ref<GTextureImpl>(*device_, *this);
    if (!texture) return nullptr;
    LinkTexture(texture->Node());
    return texture;
}

// ---- Display ---------------------------------------------------------------------------------

// The viewport, the viewport matrix (with its half pixel) after the user matrix, states reset,
// then the background quad unless its alpha is 0.
void GRendererGravnImpl::begin_display(uint32_t background_argb, const uikit::Viewport& viewport, float x0, float x1,
                                       float y0, float y1) {
    vorlin::platform::DeviceBase* platform = Platform();
    if (!platform) return;
    FlushPending();
    vorlin::Viewport deviceViewport{0.0f, 1.0f, {viewport.width, viewport.height, viewport.left, viewport.top}};
    platform->SetViewport(deviceViewport);
    if (viewport.flags & uikit::Viewport::kScissorValid) {
        vorlin::DeviceRect scissor{viewport.sc_width, viewport.sc_height, viewport.sc_left, viewport.sc_top};
        platform->SetScissor(&scissor);
    }

    const float dx = x1 - x0, dy = y1 - y0;
    const float hx = viewport.width > 0 ? 1.0f / static_cast<float>(viewport.width) : 0.0f;
    const float hy = viewport.height > 0 ? 1.0f / static_cast<float>(viewport.height) : 0.0f;
    uikit::Matrix2x3 placed;
    placed.m[0][0] = 2.0f / dx;
    placed.m[1][1] = -2.0f / dy;
    placed.m[0][2] = -1.0f - (2.0f / dx) * x0 - hx;
    placed.m[1][2] = 1.0f + (2.0f / dy) * y0 + hy;
    viewportMatrix_ = placed * userMatrix_;
    const auto unitsPerPixel = [](float clipPerUnit, int pixels) {
        return clipPerUnit != 0.0f && pixels > 0 ? 2.0f / static_cast<float>(pixels) / std::fabs(clipPerUnit) : 0.0f;
    };
    marginX_ = kLineMarginPixels * unitsPerPixel(viewportMatrix_.m[0][0], viewport.width);
    marginY_ = kLineMarginPixels * unitsPerPixel(viewportMatrix_.m[1][1], viewport.height);

    blendStack_.clear();
    blendMode_ = 0;
    platform->SetColorWriteState(programs::kWriteColour);
    platform->SetDepthState(programs::kEverythingOff);
    for (uint32_t stage = 0; stage < kTextureStages; ++stage) platform->BindTexture(stage, *nullTexture_);
    vertexProgram_ = pixelProgram_ = kNoProgram;
    maskDepth_ = 0;

    const uint32_t alpha = background_argb >> 24;
    if (alpha == 0) return;
    LoadSolidColour(background_argb);
    matrix_ = uikit::Matrix2x3();
    LoadMatrix(matrix_);
    BindVertexProgram(programs::kVertexPosition);
    BindPixelProgram(programs::kPixelSolid);
    SetBlendWord(alpha == 255 ? programs::kOpaqueBlendWord : programs::BlendWordOf(blendMode_));
    auto* quad = static_cast<PositionVertex*>(background_->Lock());
    if (!quad) return;
    quad[0] = {x0, y0};
    quad[1] = {x1, y0};
    quad[2] = {x0, y1};
    quad[3] = {x1, y1};
    background_->Unlock();
    platform->BindVertexBuffer(*background_, sizeof(PositionVertex));
    platform->DrawPrimitive(vorlin::kTriangleStrip, 0, kBackgroundVertices);
}

// Draws what is gathered, unbinds every texture and opens the viewport to the largest target.
void GRendererGravnImpl::end_display() {
    vorlin::platform::DeviceBase* platform = Platform();
    if (!platform) return;
    FlushPending();
    for (uint32_t stage = 0; stage < kTextureStages; ++stage) platform->BindTexture(stage, *nullTexture_);
    constexpr int kWholeTarget = 8192;
    vorlin::Viewport whole{0.0f, 1.0f, {kWholeTarget, kWholeTarget, 0, 0}};
    platform->SetViewport(whole);
}

void GRendererGravnImpl::set_matrix(const uikit::Matrix2x3& matrix) { matrix_ = matrix; }

void GRendererGravnImpl::set_user_matrix(const uikit::Matrix2x3& matrix) { userMatrix_ = matrix; }

void GRendererGravnImpl::set_cxform(const uikit::ColorXform& cxform) { cxform_ = cxform; }

// ---- Blend-mode stack ------------------------------------------------------------------------

// The current mode is pushed; only modes above layer become current.
void GRendererGravnImpl::push_blend(uikit::BlendMode mode) {
    const int number = static_cast<int>(mode);
    blendStack_.push_back(blendMode_);
    if (number > static_cast<int>(uikit::BlendMode::layer) && number != blendMode_) SetCurrentBlendMode(number);
}

// The nearest entry above layer from the top (the popped one included) becomes current, else none.
void GRendererGravnImpl::pop_blend() {
    if (blendStack_.empty()) return;
    int mode = 0;
    for (auto it = blendStack_.rbegin(); it != blendStack_.rend(); ++it) {
        if (*it > static_cast<int>(uikit::BlendMode::layer)) {
            mode = *it;
            break;
        }
    }
    blendStack_.pop_back();
    if (mode != blendMode_) SetCurrentBlendMode(mode);
}

void GRendererGravnImpl::SetCurrentBlendMode(int mode) {
    FlushPending();
    blendMode_ = mode;
    SetBlendWord(programs::BlendWordOf(mode));
}

// ---- Masks -----------------------------------------------------------------------------------

// Mode 0 clears the stencil and replaces with 1; 1 increments a nested level; 2 decrements on
// leaving one; any other mode turns the stencil off. Nothing is written while submitting.
void GRendererGravnImpl::begin_mask(int mode) {
    vorlin::platform::DeviceBase* platform = Platform();
    if (!platform) return;
    FlushPending();
    platform->SetColorWriteState(programs::kWriteNothing);
    switch (mode) {
        case uikit::kMaskFirst:
            platform->Clear(vorlin::ClearRecord{0, 1.0f, 0, vorlin::kClearStencil});
            maskDepth_ = 1;
            SetMaskState(programs::kStencilSubmitFirst, maskDepth_);
            break;
        case uikit::kMaskNest:
            SetMaskState(programs::kStencilSubmitNest, maskDepth_);
            ++maskDepth_;
            break;
        case uikit::kMaskUnnest:
            SetMaskState(programs::kStencilSubmitUnnest, maskDepth_);
            --maskDepth_;
            break;
        default:
            platform->SetDepthState(programs::kEverythingOff);
            break;
    }
}

// Draws inside the mask of the current depth.
void GRendererGravnImpl::end_mask() {
    vorlin::platform::DeviceBase* platform = Platform();
    if (!platform) return;
    FlushPending();
    platform->SetColorWriteState(programs::kWriteColour);
    SetMaskState(programs::kStencilInside, maskDepth_);
}

void GRendererGravnImpl::disable_mask() {
    vorlin::platform::DeviceBase* platform = Platform();
    if (!platform) return;
    FlushPending();
    platform->SetColorWriteState(programs::kWriteColour);
    maskDepth_ = 0;
    platform->SetDepthState(programs::kEverythingOff);
}

void GRendererGravnImpl::SetMaskState(uint32_t word, uint32_t reference) {
    Platform()->SetDepthState(vorlin::DepthState{word, programs::StencilSecondWord(reference)});
}

// ---- Styles ----------------------------------------------------------------------------------

void GRendererGravnImpl::line_style_off() {
    line_.kind = kStyleNone;
    line_.textures[0].texture = nullptr;
}

void GRendererGravnImpl::line_style_color(uint32_t argb) {
    line_.colour = cxform_.apply(argb);
    line_.kind = kStyleSolid;
}

void GRendererGravnImpl::fill_style_off() {
    fill_.kind = kStyleNone;
    fill_.textures[0].texture = nullptr;
}

void GRendererGravnImpl::fill_style_color(uint32_t argb) {
    fill_.colour = cxform_.apply(argb);
    fill_.kind = kStyleSolid;
}

// White, the current colour transform, and the texture made to sample as the fill asks.
void GRendererGravnImpl::fill_style_bitmap(const uikit::FillTexture& fill) {
    constexpr uint32_t kWhite = 0xFFFFFFFF;
    fill_.kind = kStyleBitmap;
    fill_.textures[0] = fill;
    fill_.colour = kWhite;
    fill_.cxform = cxform_;
    if (GTextureImpl* texture = OwnTexture(fill.texture)) {
        const uint32_t word = (fill.wrap == uikit::FillTexture::kClamp ? kSamplerClamp : 0) |
                              (fill.sample != uikit::FillTexture::kPoint ? kSamplerLinear : 0);
        texture->UseSamplerWord(word);
    }
}

// The first texture from t0 (t1 without it), the second from t1; t2 is not used.
void GRendererGravnImpl::fill_style_gouraud(int type, const uikit::FillTexture* t0, const uikit::FillTexture* t1,
                                            const uikit::FillTexture*) {
    if (t0 || t1) {
        fill_style_bitmap(t0 ? *t0 : *t1);
        fill_.textures[1] = t1 ? *t1 : uikit::FillTexture{};
    } else {
        fill_.cxform = cxform_;
        fill_.textures[0].texture = nullptr;
    }
    fill_.gouraudType = type;
    fill_.kind = kStyleGouraud;
}

// The blend word, the pixel program and its constants and textures of a fill or line style.
void GRendererGravnImpl::ApplyStyle(const StyleRecord& style) {
    constexpr uint32_t kOpaqueAlpha = 255;
    const bool opaque = style.colour >> 24 == kOpaqueAlpha &&
                        blendMode_ <= static_cast<int>(uikit::BlendMode::normal) && style.kind == kStyleSolid;
    SetBlendWord(opaque ? programs::kOpaqueBlendWord : programs::BlendWordOf(blendMode_));
    const bool towardWhite = programs::PullsTowardWhite(blendMode_);
    const uikit::FillTexture& first = style.textures[0];
    switch (style.kind) {
        case kStyleSolid:
            BindPixelProgram(programs::kPixelSolid);
            LoadSolidColour(style.colour);
            break;
        case kStyleBitmap:
            LoadSolidColour(style.colour);
            if (!first.texture) {
                BindPixelProgram(programs::kPixelSolid);
                break;
            }
            BindPixelProgram(programs::kPixelBitmapFill + (towardWhite ? programs::kTowardWhiteStepBitmap : 0));
            LoadCxform(style.cxform);
            LoadTexGen(first, 0, programs::kVertexTexGen0Register);
            break;
        case kStyleGouraud: {
            int program;
            constexpr int kLastOneTextureType = 2;
            if (!first.texture) {
                program = vertexFormat_ == uikit::VertexFormat::xy16_argb ? programs::kPixelGouraudOneColour
                                                                          : programs::kPixelGouraudFactor;
            } else if (style.gouraudType >= 1 && style.gouraudType <= kLastOneTextureType) {
                LoadTexGen(first, 0, programs::kVertexTexGen0Register);
                program = programs::kPixelGouraudOneTexture;
            } else {
                LoadTexGen(first, 0, programs::kVertexTexGen0Register);
                LoadTexGen(style.textures[1], 1, programs::kVertexTexGen1Register);
                program = programs::kPixelGouraudTwoTextures;
            }
            BindPixelProgram(program + (towardWhite ? programs::kTowardWhiteStepGouraud : 0));
            LoadCxform(style.cxform);
            break;
        }
        default:
            break;
    }
}

// ---- Constants and bindings ------------------------------------------------------------------

void GRendererGravnImpl::BindVertexProgram(int number) {
    if (number == vertexProgram_) return;
    Platform()->BindVertexShader(*vertexPrograms_[number]);
    vertexProgram_ = number;
}

void GRendererGravnImpl::BindPixelProgram(int number) {
    if (number == pixelProgram_) return;
    Platform()->BindPixelShader(*pixelPrograms_[number]);
    pixelProgram_ = number;
}

void GRendererGravnImpl::SetBlendWord(uint32_t word) {
    if (vorlin::platform::DeviceBase* platform = Platform()) platform->SetBlendState(word);
}

// The viewport matrix after the given one, as rows (M00, M01, 1, M02) and (M10, M11, 1, M12).
void GRendererGravnImpl::LoadMatrix(const uikit::Matrix2x3& matrix) {
    const uikit::Matrix2x3 m = viewportMatrix_ * matrix;
    const float rows[8] = {m.m[0][0], m.m[0][1], 1.0f, m.m[0][2], m.m[1][0], m.m[1][1], 1.0f, m.m[1][2]};
    Platform()->SetVertexShaderVectors(programs::kVertexMatrixRegister, rows, 2);
}

// Red, green, blue and alpha in 0..1; pulled toward white under multiply and darken.
void GRendererGravnImpl::LoadSolidColour(uint32_t argb) {
    float c[4] = {static_cast<float>(argb >> 16 & 0xFF) * kChannelScale,
                  static_cast<float>(argb >> 8 & 0xFF) * kChannelScale, static_cast<float>(argb & 0xFF) * kChannelScale,
                  static_cast<float>(argb >> 24) * kChannelScale};
    if (programs::PullsTowardWhite(blendMode_))
        for (int i = 0; i < 3; ++i) c[i] = c[3] * (c[i] - 1.0f) + 1.0f;
    Platform()->SetPixelShaderVectors(programs::kPixelSolidRegister, c, 1);
}

void GRendererGravnImpl::LoadCxform(const uikit::ColorXform& cxform) {
    float c[8];
    for (int i = 0; i < 4; ++i) {
        c[i] = cxform.mul[i];
        c[4 + i] = cxform.add[i] * kChannelScale;
    }
    Platform()->SetPixelShaderVectors(programs::kPixelCxformRegister, c, 2);
}

// Binds the fill's texture to the stage and loads its texture matrix divided by the logical size.
void GRendererGravnImpl::LoadTexGen(const uikit::FillTexture& fill, uint32_t stage, uint32_t firstRegister) {
    vorlin::platform::DeviceBase& platform = *Platform();
    GTextureImpl* texture = OwnTexture(fill.texture);
    if (!texture) {
        platform.BindTexture(stage, *nullTexture_);
        return;
    }
    platform.BindTexture(stage, *texture->EngineTexture());
    const float w = static_cast<float>(texture->LogicalWidth());
    const float h = static_cast<float>(texture->LogicalHeight());
    const auto& t = fill.to_texels.m;
    const float rows[8] = {t[0][0] / w, t[0][1] / w, 0.0f, t[0][2] / w, t[1][0] / h, t[1][1] / h, 0.0f, t[1][2] / h};
    platform.SetVertexShaderVectors(firstRegister, rows, 2);
}

GRendererGravnImpl::GTextureImpl* GRendererGravnImpl::OwnTexture(uikit::Texture* texture) const {
    if (!texture || texture->renderer() != this) return nullptr;
    return static_cast<GTextureImpl*>(texture);
}

vorlin::platform::VertexBufferBase& GRendererGravnImpl::NextRingBuffer() {
    vorlin::platform::VertexBufferPtr& slot = ring_[ringIndex_];
    if (slot->IsNull() && device_) {
        slot = device_->Platform()->CreateDynamicVertexBuffer(kRingBufferBytes);
        if (slot->IsNull()) {
            vorlin::DebugLog(vorlin::kLogAlways)
                << "UI renderer: ring vertex buffer " << std::to_string(ringIndex_) << " could not be made\n";
        }
    }
    ringIndex_ = (ringIndex_ + 1) % kRingBuffers;
    return *slot;
}

// ---- Vertex and index data -------------------------------------------------------------------

void GRendererGravnImpl::set_vertices(const void* vertices, int count, uikit::VertexFormat format) {
    vertices_ = vertices;
    vertexCount_ = count;
    vertexFormat_ = format;
}

void GRendererGravnImpl::set_indices(const void* indices, int count, uikit::IndexFormat format) {
    indices_ = indices;
    indexCount_ = count;
    indexFormat_ = format;
}

void GRendererGravnImpl::release_cached() {}

// ---- Triangle lists --------------------------------------------------------------------------

// Each index of the draw, taken from the base vertex, names a stored vertex.
bool GRendererGravnImpl::IndicesInRange(int base, int start, int count) const {
    auto inRange = [&](const auto* indices) {
        const int64_t limit = static_cast<int64_t>(vertexCount_) - base;
        for (int i = start; i < start + count; ++i)
            if (static_cast<int64_t>(indices[i]) >= limit) return false;
        return true;
    };
    if (indexFormat_ == uikit::IndexFormat::u16) return inRange(static_cast<const uint16_t*>(indices_));
    return inRange(static_cast<const uint32_t*>(indices_));
}

template <class Index>
void GRendererGravnImpl::ExpandTriangles(int base, int start, int count) {
    vorlin::platform::DeviceBase& platform = *Platform();
    const Index* indices = static_cast<const Index*>(indices_) + start;
    auto expand = [&](const auto* kit, auto convert, auto vertexTag) {
        using Vertex = decltype(vertexTag);
        constexpr int kPerBuffer = IndicesPerBuffer(sizeof(Vertex));
        for (int done = 0; done < count;) {
            const int n = std::min(kPerBuffer, count - done);
            vorlin::platform::VertexBufferBase& buffer = NextRingBuffer();
            auto* out = static_cast<Vertex*>(buffer.LockFirst(static_cast<uint32_t>(n * sizeof(Vertex))));
            if (out) {
                for (int i = 0; i < n; ++i) out[i] = convert(kit[indices[done + i]]);
                buffer.Unlock();
                platform.BindVertexBuffer(buffer, sizeof(Vertex));
                platform.DrawPrimitive(vorlin::kTriangleList, 0, static_cast<uint32_t>(n));
            }
            done += n;
        }
    };
    switch (vertexFormat_) {
        case uikit::VertexFormat::xy16:
            expand(
                static_cast<const KitVertex1*>(vertices_) + base,
                [](const KitVertex1& v) {
                    return PositionVertex{Coordinate(v.x), Coordinate(v.y)};
                },
                PositionVertex{});
            break;
        case uikit::VertexFormat::xy16_argb:
            expand(
                static_cast<const KitVertex3*>(vertices_) + base,
                [](const KitVertex3& v) {
                    return ColourVertex{Coordinate(v.x), Coordinate(v.y), SwapRedBlue(v.colour)};
                },
                ColourVertex{});
            break;
        case uikit::VertexFormat::xy16_argb_factor:
            expand(
                static_cast<const KitVertex4*>(vertices_) + base,
                [](const KitVertex4& v) {
                    return FactorVertex{Coordinate(v.x), Coordinate(v.y), SwapRedBlue(v.colour), SwapRedBlue(v.factor)};
                },
                FactorVertex{});
            break;
    }
}

// The vertex program by fill and format, the fill style, the matrix; then, when the counts and
// every index fit the stored data, the triangles through the ring.
void GRendererGravnImpl::draw_tri_list(int base, int min, int count, int start, int tris) {
    if (!Platform() || !vertices_ || !indices_) return;
    const bool valid = ValidTriList(base, min, count, start, tris);
    if (valid && GatherSolidFill(base, start, 3 * tris)) return;
    FlushPending();
    if (fill_.kind == kStyleGouraud) {
        if (vertexFormat_ == uikit::VertexFormat::xy16_argb) {
            BindVertexProgram(programs::kVertexColour);
        } else if (vertexFormat_ == uikit::VertexFormat::xy16_argb_factor) {
            constexpr int kTwoTextureType = 3;
            BindVertexProgram(fill_.gouraudType == kTwoTextureType ? programs::kVertexTwoTextures
                                                                   : programs::kVertexFactor);
        }
    } else {
        BindVertexProgram(programs::kVertexPosition);
    }
    ApplyStyle(fill_);
    LoadMatrix(matrix_);

    if (!valid) return;
    const int indexCount = 3 * tris;
    if (indexFormat_ == uikit::IndexFormat::u16)
        ExpandTriangles<uint16_t>(base, start, indexCount);
    else
        ExpandTriangles<uint32_t>(base, start, indexCount);
}

// The counts fit the stored data, the formats are drawn and every index names a stored vertex
// (a list that names one outside is logged once).
bool GRendererGravnImpl::ValidTriList(int base, int min, int count, int start, int tris) {
    const int64_t indexCount = int64_t{3} * tris;
    if (base < 0 || min < 0 || count < 0 || start < 0 || tris <= 0) return false;
    if (vertexCount_ < int64_t{base} + min + count || indexCount_ < start + indexCount) return false;
    const bool knownFormat = vertexFormat_ == uikit::VertexFormat::xy16 ||
                             vertexFormat_ == uikit::VertexFormat::xy16_argb ||
                             vertexFormat_ == uikit::VertexFormat::xy16_argb_factor;
    const bool knownIndices = indexFormat_ == uikit::IndexFormat::u16 || indexFormat_ == uikit::IndexFormat::u32;
    if (!knownFormat || !knownIndices) return false;
    if (!IndicesInRange(base, start, static_cast<int>(indexCount))) {
        if (!badIndexLogged_)
            vorlin::DebugLog(vorlin::kLogAlways)
                << "UI renderer: a triangle list names a vertex outside its vertex data; the list is not drawn\n";
        badIndexLogged_ = true;
        return false;
    }
    return true;
}

// ---- Gathered solid fills --------------------------------------------------------------------

// A solid fill of 16-bit positions, outside multiply and darken (whose colour constant is pulled
// toward white), that fits one ring buffer.
bool GRendererGravnImpl::GatherSolidFill(int base, int start, int count) {
    if (fill_.kind != kStyleSolid || vertexFormat_ != uikit::VertexFormat::xy16 ||
        programs::PullsTowardWhite(blendMode_) || count > kShapeBatchVertices)
        return false;
    constexpr uint32_t kOpaqueAlpha = 255;
    const bool opaque = fill_.colour >> 24 == kOpaqueAlpha && blendMode_ <= static_cast<int>(uikit::BlendMode::normal);
    const uint32_t blendWord = programs::BlendWordOf(blendMode_);
    if (lines_.strips > 0 || batch_.quads > 0) {
        const Box box = indexFormat_ == uikit::IndexFormat::u16 ? FillBox<uint16_t>(base, start, count)
                                                                : FillBox<uint32_t>(base, start, count);
        if (TouchesGatheredLines(box) || TouchesGatheredBitmaps(box)) FlushPending();
    }
    if (shapes_.fills > 0 && (shapes_.blendWord != blendWord || shapes_.vertices + count > kShapeBatchVertices))
        FlushPending();
    if (shapes_.fills == 0) {
        shapes_.blendWord = blendWord;
        shapes_.opaque = true;
        shapes_.firstMatrix = matrix_;
        shapes_.firstColour = fill_.colour;
    } else if (shapes_.fills == 1) {
        PlaceFirstFill();
    }
    shapes_.opaque = shapes_.opaque && opaque;
    if (indexFormat_ == uikit::IndexFormat::u16)
        GatherIndexed<uint16_t>(base, start, count);
    else
        GatherIndexed<uint32_t>(base, start, count);
    ++shapes_.fills;
    return true;
}

template <class Index>
GRendererGravnImpl::Box GRendererGravnImpl::FillBox(int base, int start, int count) const {
    const KitVertex1* kit = static_cast<const KitVertex1*>(vertices_) + base;
    const Index* indices = static_cast<const Index*>(indices_) + start;
    Box box;
    for (int i = 0; i < count; ++i) {
        float x, y;
        matrix_.apply(Coordinate(kit[indices[i]].x), Coordinate(kit[indices[i]].y), x, y);
        box.Add(x, y);
    }
    return box;
}

bool GRendererGravnImpl::TouchesGatheredLines(const Box& box) const {
    return std::any_of(lines_.segmentBoxes.begin(), lines_.segmentBoxes.begin() + lines_.boxes,
                       [&](const Box& segment) { return segment.Overlaps(box); });
}

bool GRendererGravnImpl::TouchesGatheredBitmaps(const Box& box) const {
    return std::any_of(batch_.quadBoxes.begin(), batch_.quadBoxes.begin() + batch_.quads,
                       [&](const Box& quad) { return quad.Overlaps(box); });
}

GRendererGravnImpl::Box GRendererGravnImpl::StripBox(int base, int count) const {
    const KitVertex1* kit = static_cast<const KitVertex1*>(vertices_) + base;
    Box box;
    for (int i = 0; i < count; ++i) {
        float x, y;
        matrix_.apply(Coordinate(kit[i].x), Coordinate(kit[i].y), x, y);
        box.Add(x, y);
    }
    return box.Widened(marginX_, marginY_);
}

// The fill's vertices by its indices: as given while it is the run's first, else placed by the
// current matrix with the fill's colour.
template <class Index>
void GRendererGravnImpl::GatherIndexed(int base, int start, int count) {
    const KitVertex1* kit = static_cast<const KitVertex1*>(vertices_) + base;
    const Index* indices = static_cast<const Index*>(indices_) + start;
    const size_t at = static_cast<size_t>(shapes_.vertices);
    if (shapes_.fills == 0) {
        for (int i = 0; i < count; ++i) {
            const KitVertex1& v = kit[indices[i]];
            shapes_.first[at + static_cast<size_t>(i)] = {Coordinate(v.x), Coordinate(v.y)};
        }
    } else {
        const uint32_t colour = SwapRedBlue(fill_.colour);
        for (int i = 0; i < count; ++i) {
            const KitVertex1& v = kit[indices[i]];
            FactorVertex& out = shapes_.placed[at + static_cast<size_t>(i)];
            matrix_.apply(Coordinate(v.x), Coordinate(v.y), out.x, out.y);
            out.colour = colour;
            out.factor = kOpaqueFactor;
        }
    }
    shapes_.vertices += count;
}

// The run's first fill placed by its own matrix, with its colour, once a second joins it.
void GRendererGravnImpl::PlaceFirstFill() {
    const uint32_t colour = SwapRedBlue(shapes_.firstColour);
    for (size_t i = 0; i < static_cast<size_t>(shapes_.vertices); ++i) {
        FactorVertex& out = shapes_.placed[i];
        shapes_.firstMatrix.apply(shapes_.first[i].x, shapes_.first[i].y, out.x, out.y);
        out.colour = colour;
        out.factor = kOpaqueFactor;
    }
}

// A run of one fill as any solid fill; a longer one in one draw through the factor programs.
void GRendererGravnImpl::FlushPendingShapes() {
    if (shapes_.fills > 0 && Platform()) {
        const bool one = shapes_.fills == 1;
        DrawGathered(one, shapes_.opaque ? programs::kOpaqueBlendWord : shapes_.blendWord, shapes_.firstColour,
                     shapes_.firstMatrix, one ? static_cast<const void*>(shapes_.first.data()) : shapes_.placed.data(),
                     shapes_.vertices, vorlin::kTriangleList);
    }
    shapes_.fills = shapes_.vertices = 0;
}

// One gathered shape as any solid one: its positions with its matrix, its colour in the solid
// colour constant. More in one draw: positions placed, colours in the vertices, through the
// factor programs with the identity colour transform.
void GRendererGravnImpl::DrawGathered(bool one, uint32_t blendWord, uint32_t colour, const uikit::Matrix2x3& matrix,
                                      const void* data, int vertexCount, uint32_t primitive) {
    vorlin::platform::DeviceBase& platform = *Platform();
    BindVertexProgram(one ? programs::kVertexPosition : programs::kVertexFactor);
    SetBlendWord(blendWord);
    if (one) {
        BindPixelProgram(programs::kPixelSolid);
        LoadSolidColour(colour);
        LoadMatrix(matrix);
    } else {
        BindPixelProgram(programs::kPixelGouraudFactor);
        LoadCxform(uikit::ColorXform());
        LoadMatrix(uikit::Matrix2x3());
    }
    const uint32_t stride = one ? sizeof(PositionVertex) : sizeof(FactorVertex);
    const uint32_t vertices = static_cast<uint32_t>(vertexCount);
    vorlin::platform::VertexBufferBase& buffer = NextRingBuffer();
    if (void* out = buffer.LockFirst(vertices * stride)) {
        std::memcpy(out, data, vertices * stride);
        buffer.Unlock();
        platform.BindVertexBuffer(buffer, stride);
        platform.DrawPrimitive(primitive, 0, vertices);
    }
}

// ---- Line strips -----------------------------------------------------------------------------

// Format 1 only, in pieces of at most 2048 vertices, each piece starting at the last vertex of
// the one before.
void GRendererGravnImpl::draw_line_strip(int base, int lines) {
    vorlin::platform::DeviceBase* platform = Platform();
    if (!platform || !vertices_) return;
    if (base >= 0 && vertexCount_ >= int64_t{base} + 2) {
        const int n = static_cast<int>(std::min<int64_t>(int64_t{lines} + 1, vertexCount_ - base));
        if (n >= 2 && GatherLineStrip(base, n)) return;
    }
    FlushPending();
    BindVertexProgram(programs::kVertexPosition);
    ApplyStyle(line_);
    LoadMatrix(matrix_);
    if (base < 0 || vertexCount_ < int64_t{base} + 2) return;
    const int n = static_cast<int>(std::min<int64_t>(int64_t{lines} + 1, vertexCount_ - base));
    if (n < 2 || vertexFormat_ != uikit::VertexFormat::xy16) return;
    const KitVertex1* kit = static_cast<const KitVertex1*>(vertices_) + base;
    for (int first = 0; first < n - 1;) {
        const int piece = std::min(kLineStripPiece, n - first);
        vorlin::platform::VertexBufferBase& buffer = NextRingBuffer();
        if (auto* out =
                static_cast<PositionVertex*>(buffer.LockFirst(static_cast<uint32_t>(piece * sizeof(PositionVertex))))) {
            for (int i = 0; i < piece; ++i) out[i] = {Coordinate(kit[first + i].x), Coordinate(kit[first + i].y)};
            buffer.Unlock();
            platform->BindVertexBuffer(buffer, sizeof(PositionVertex));
            platform->DrawPrimitive(vorlin::kLineStrip, 0, static_cast<uint32_t>(piece));
        }
        first += piece - 1;
    }
}

// ---- Gathered line strips --------------------------------------------------------------------

// A solid strip of 16-bit positions, outside multiply and darken, whose segments fit one ring
// buffer.
bool GRendererGravnImpl::GatherLineStrip(int base, int count) {
    if (line_.kind != kStyleSolid || vertexFormat_ != uikit::VertexFormat::xy16 ||
        programs::PullsTowardWhite(blendMode_) || 2 * (count - 1) > kLineBatchVertices)
        return false;
    constexpr uint32_t kOpaqueAlpha = 255;
    const bool opaque = line_.colour >> 24 == kOpaqueAlpha && blendMode_ <= static_cast<int>(uikit::BlendMode::normal);
    const uint32_t blendWord = opaque ? programs::kOpaqueBlendWord : programs::BlendWordOf(blendMode_);
    if (batch_.quads > 0 && TouchesGatheredBitmaps(StripBox(base, count))) FlushPending();
    if (lines_.strips > 0 && (lines_.blendWord != blendWord || lines_.vertices + 2 * (count - 1) > kLineBatchVertices))
        FlushPending();
    const KitVertex1* kit = static_cast<const KitVertex1*>(vertices_) + base;
    if (lines_.strips == 0) {
        lines_.blendWord = blendWord;
        lines_.firstMatrix = matrix_;
        lines_.firstColour = line_.colour;
        lines_.firstCount = count;
        for (int i = 0; i < count; ++i) lines_.first[static_cast<size_t>(i)] = {Coordinate(kit[i].x), Coordinate(kit[i].y)};
        lines_.vertices = lines_.boxes = 0;
    }
    AddSegments(kit, count);
    ++lines_.strips;
    return true;
}

// The strip's segments as separate pairs of ends placed by the current matrix, with the line's
// colour, and their boxes.
void GRendererGravnImpl::AddSegments(const void* strip, int count) {
    const KitVertex1* kit = static_cast<const KitVertex1*>(strip);
    FactorVertex from{0.0f, 0.0f, SwapRedBlue(line_.colour), kOpaqueFactor};
    matrix_.apply(Coordinate(kit[0].x), Coordinate(kit[0].y), from.x, from.y);
    for (int i = 1; i < count; ++i) {
        FactorVertex to = from;
        matrix_.apply(Coordinate(kit[i].x), Coordinate(kit[i].y), to.x, to.y);
        lines_.placed[static_cast<size_t>(lines_.vertices++)] = from;
        lines_.placed[static_cast<size_t>(lines_.vertices++)] = to;
        Box segment;
        segment.Add(from.x, from.y);
        segment.Add(to.x, to.y);
        lines_.segmentBoxes[static_cast<size_t>(lines_.boxes++)] = segment.Widened(marginX_, marginY_);
        from = to;
    }
}

// A run of one strip as any line strip; a longer one in one draw of separate segments.
void GRendererGravnImpl::FlushPendingLines() {
    if (lines_.strips > 0 && Platform()) {
        const bool one = lines_.strips == 1;
        DrawGathered(one, lines_.blendWord, lines_.firstColour, lines_.firstMatrix,
                     one ? static_cast<const void*>(lines_.first.data()) : lines_.placed.data(),
                     one ? lines_.firstCount : lines_.vertices, one ? vorlin::kLineStrip : vorlin::kLineList);
    }
    lines_.strips = lines_.vertices = lines_.boxes = 0;
}

// ---- Bitmaps ---------------------------------------------------------------------------------

// Quads join the pending batch when its texture, programs, blend word and colour transform are
// theirs; otherwise everything gathered is drawn first. Positions are placed here by the call's matrix, so
// the batch draws with the viewport matrix alone.
void GRendererGravnImpl::draw_bitmaps(const uikit::BitmapQuad* quads, int size, int start, int count,
                                      uikit::Texture* texture, const uikit::Matrix2x3& matrix) {
    GTextureImpl* own = OwnTexture(texture);
    if (!Platform() || !quads || !own) return;
    if (start < 0 || count <= 0 || start >= size || int64_t{start} + count > size) return;
    const vorlin::platform::TexturePtr& engineTexture = own->EngineTexture();
    const int program =
        engineTexture->GetFormat() == kEngineFormatA8
            ? programs::kPixelGlyphs
            : programs::kPixelBitmaps + (programs::PullsTowardWhite(blendMode_) ? programs::kTowardWhiteStepBitmap : 0);
    const uint32_t blendWord = programs::BlendWordOf(blendMode_);
    if (batch_.quads > 0 && (batch_.texture.Get() != engineTexture.Get() || batch_.pixelProgram != program ||
                             batch_.blendWord != blendWord || !SameCxform(batch_.cxform, cxform_)))
        FlushPending();
    for (int q = start; q < start + count; ++q) {
        if (batch_.quads == kBitmapsPerBuffer) FlushPending();
        if (batch_.quads == 0) {
            batch_.texture = engineTexture;
            batch_.pixelProgram = program;
            batch_.blendWord = blendWord;
            batch_.cxform = cxform_;
        }
        const uikit::BitmapQuad& b = quads[q];
        const uint32_t colour = SwapRedBlue(b.argb);
        auto corner = [&](float x, float y, float u, float v) {
            BitmapVertex out{0.0f, 0.0f, u, v, colour};
            matrix.apply(x, y, out.x, out.y);
            return out;
        };
        const BitmapVertex lt = corner(b.l, b.t, b.tl, b.tt), rt = corner(b.r, b.t, b.tr, b.tt);
        const BitmapVertex rb = corner(b.r, b.b, b.tr, b.tb), lb = corner(b.l, b.b, b.tl, b.tb);
        BitmapVertex* out = &batch_.vertices[static_cast<size_t>(batch_.quads) * kVerticesPerBitmap];
        out[0] = lt;
        out[1] = rt;
        out[2] = rb;
        out[3] = rb;
        out[4] = lb;
        out[5] = lt;
        Box box;
        for (const BitmapVertex& corner : {lt, rt, rb, lb}) box.Add(corner.x, corner.y);
        batch_.quadBoxes[static_cast<size_t>(batch_.quads)] = box.Widened(marginX_, marginY_);
        ++batch_.quads;
    }
}

// Whatever is gathered, in the runs' order: solid fills, line strips, bitmap quads.
void GRendererGravnImpl::FlushPending() {
    FlushPendingShapes();
    FlushPendingLines();
    FlushPendingBitmaps();
}

// Draws the batch in the next ring buffer with its own state, then unbinds stage 0.
void GRendererGravnImpl::FlushPendingBitmaps() {
    vorlin::platform::DeviceBase* platform = Platform();
    if (batch_.quads == 0 || !platform) {
        batch_.quads = 0;
        return;
    }
    SetBlendWord(batch_.blendWord);
    BindVertexProgram(programs::kVertexBitmaps);
    BindPixelProgram(batch_.pixelProgram);
    LoadCxform(batch_.cxform);
    platform->BindTexture(0, *batch_.texture);
    LoadMatrix(uikit::Matrix2x3());
    const uint32_t vertices = static_cast<uint32_t>(batch_.quads) * kVerticesPerBitmap;
    vorlin::platform::VertexBufferBase& buffer = NextRingBuffer();
    if (void* out = buffer.LockFirst(vertices * static_cast<uint32_t>(sizeof(BitmapVertex)))) {
        std::memcpy(out, batch_.vertices.data(), vertices * sizeof(BitmapVertex));
        buffer.Unlock();
        platform->BindVertexBuffer(buffer, sizeof(BitmapVertex));
        platform->DrawPrimitive(vorlin::kTriangleList, 0, vertices);
    }
    platform->BindTexture(0, *nullTexture_);
    batch_.quads = 0;
    batch_.texture.Reset();
}

void GRendererGravnImpl::DiscardPending() {
    batch_.quads = 0;
    batch_.texture.Reset();
    shapes_.fills = shapes_.vertices = 0;
    lines_.strips = lines_.vertices = lines_.boxes = 0;
}

}  // namespace application
