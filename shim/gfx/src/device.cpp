// The device: validation, lifetimes, the lost/reset cycle, and the translation of render and sampler
// states into what the back end draws with.
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "core.h"
#include "dxt.h"

namespace gfx {

using RS = RenderState;

namespace detail {
namespace {

// The back end whose context is current on this thread (a thread may draw with several devices).
thread_local const GpuBackend* t_current_backend = nullptr;

// Value tables: index = the stand-in's enumeration value, entry = OpenGL's.
constexpr uint32_t kCompareGl[] = {GL_ALWAYS,  GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// Entry 0 is what Lookup gives for a value outside the table, so an unknown factor blends as one,
// whether it was set for the source or the destination.
constexpr uint32_t kBlendFactorGl[] = {GL_ONE,
                                       GL_ZERO,
                                       GL_ONE,
                                       GL_SRC_COLOR,
                                       GL_ONE_MINUS_SRC_COLOR,
                                       GL_SRC_ALPHA,
                                       GL_ONE_MINUS_SRC_ALPHA,
                                       GL_DST_ALPHA,
                                       GL_ONE_MINUS_DST_ALPHA,
                                       GL_DST_COLOR,
                                       GL_ONE_MINUS_DST_COLOR};
constexpr uint32_t kBlendOpGl[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT,
                                   GL_MIN,      GL_MAX};
constexpr uint32_t kStencilOpGl[] = {GL_KEEP, GL_KEEP,   GL_ZERO,      GL_REPLACE,  GL_INCR,
                                     GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
constexpr uint32_t kWrapGl[] = {GL_REPEAT, GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER};
// This table is not read through Lookup: DrawPrimitive checks the primitive against its size first
// and refuses what lies outside. A new primitive needs its entry here, in enumeration order.
constexpr uint32_t kPrimitiveGl[] = {GL_POINTS,    GL_LINES,          GL_LINE_STRIP,
                                     GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};

// Looks a value up; values outside the table read as entry 0 (the default).
template <size_t N>
uint32_t Lookup(const uint32_t (&table)[N], uint32_t value) {
    // With the nine entries of kCompareGl, 4 reads as GL_LEQUAL, while 9 or 1000 reads as entry 0,
    // GL_ALWAYS. The states are stored as the caller gave them, so this is where a strange value
    // is made harmless.
    return table[value < N ? value : 0];
}

// Pairs a state with its value, so the table below may be in any order: ResetStates stores by the
// state's index, not by the position of the row.
struct StateDefault {
    RenderState state;
    uint32_t value;
};

constexpr StateDefault kRenderStateDefaults[] = {
    {RS::kDepthEnable, 0},
    {RS::kDepthWriteEnable, 1},
    {RS::kDepthFunc, static_cast<uint32_t>(Compare::kLessEqual)},
    {RS::kAlphaTestEnable, 0},
    {RS::kAlphaFunc, static_cast<uint32_t>(Compare::kAlways)},
    {RS::kAlphaRef, 0},
    {RS::kAlphaBlendEnable, 0},
    {RS::kSrcBlend, static_cast<uint32_t>(BlendFactor::kOne)},
    {RS::kDestBlend, static_cast<uint32_t>(BlendFactor::kZero)},
    {RS::kBlendOp, static_cast<uint32_t>(BlendOp::kAdd)},
    {RS::kSeparateAlphaBlendEnable, 0},
    {RS::kSrcBlendAlpha, static_cast<uint32_t>(BlendFactor::kOne)},
    {RS::kDestBlendAlpha, static_cast<uint32_t>(BlendFactor::kZero)},
    {RS::kBlendOpAlpha, static_cast<uint32_t>(BlendOp::kAdd)},
    {RS::kStencilEnable, 0},
    {RS::kStencilFunc, static_cast<uint32_t>(Compare::kAlways)},
    {RS::kStencilFail, static_cast<uint32_t>(StencilOp::kKeep)},
    {RS::kStencilDepthFail, static_cast<uint32_t>(StencilOp::kKeep)},
    {RS::kStencilPass, static_cast<uint32_t>(StencilOp::kKeep)},
    {RS::kStencilRef, 0},
    {RS::kStencilMask, 0xFFFFFFFFu},
    {RS::kStencilWriteMask, 0xFFFFFFFFu},
    {RS::kTwoSidedStencil, 0},
    {RS::kCcwStencilFunc, static_cast<uint32_t>(Compare::kAlways)},
    {RS::kCcwStencilFail, static_cast<uint32_t>(StencilOp::kKeep)},
    {RS::kCcwStencilDepthFail, static_cast<uint32_t>(StencilOp::kKeep)},
    {RS::kCcwStencilPass, static_cast<uint32_t>(StencilOp::kKeep)},
    {RS::kColorWriteEnable, 0xF},
    {RS::kCullMode, static_cast<uint32_t>(CullMode::kCcw)},
    {RS::kFillMode, static_cast<uint32_t>(FillMode::kSolid)},
    {RS::kScissorTestEnable, 0},
    {RS::kLighting, 1},
};
// The check compares counts. A state added to the enumeration without a default stops the build,
// but a row written twice in place of another would still pass.
static_assert(std::size(kRenderStateDefaults) == static_cast<size_t>(RS::kCount));

// Unlike the render states, these are positional: ResetStates copies them straight into a stage,
// so their order must be that of SamplerState. The last one, the border colour, is transparent
// black.
constexpr uint32_t kSamplerDefaults[] = {
    static_cast<uint32_t>(TextureAddress::kWrap),
    static_cast<uint32_t>(TextureAddress::kWrap),
    static_cast<uint32_t>(TextureAddress::kWrap),
    static_cast<uint32_t>(TextureFilter::kPoint),
    static_cast<uint32_t>(TextureFilter::kPoint),
    static_cast<uint32_t>(TextureFilter::kNone),
    0,
};
static_assert(std::size(kSamplerDefaults) == static_cast<size_t>(SamplerState::kCount));

uint32_t Get(const DeviceCore& core, RenderState state) { return core.render_states[static_cast<size_t>(state)]; }

// Builds one face's stencil state. The reference and the read mask are shared by both faces; the
// function and the three operations come from the states named by the caller. Reference and mask
// are cut to 8 bits, so the default mask 0xFFFFFFFF becomes 0xFF.
GlStencilFace StencilFace(const DeviceCore& core, RS func, RS fail, RS depth_fail, RS pass) {
    GlStencilFace face;
    face.func = Lookup(kCompareGl, Get(core, func));
    face.ref = static_cast<int>(Get(core, RS::kStencilRef) & 0xFF);
    face.read_mask = Get(core, RS::kStencilMask) & 0xFF;
    face.fail = Lookup(kStencilOpGl, Get(core, fail));
    face.depth_fail = Lookup(kStencilOpGl, Get(core, depth_fail));
    face.pass = Lookup(kStencilOpGl, Get(core, pass));
    return face;
}

// Whether blending by these factors and equation leaves a source of alpha 1 exactly as it is: its
// own factor is one and the destination's zero under such a source, and they are added.
bool OpaqueSourceComesThrough(uint32_t source, uint32_t destination, uint32_t equation) {
    // The factors are the translated OpenGL values. With a source of 0.6 at alpha 1 over a
    // destination of 0.2, GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA give 0.6 * 1 + 0.2 * 0 = 0.6,
    // the source itself. A subtracting equation or a min or max is turned down even where it would
    // come to the same.
    return (source == GL_ONE || source == GL_SRC_ALPHA) &&
           (destination == GL_ZERO || destination == GL_ONE_MINUS_SRC_ALPHA) && equation == GL_FUNC_ADD;
}

// The OpenGL state of the device's render states, viewport and scissor rectangle.
GlState Translate(const DeviceCore& core) {
    // Reads the stored states and core.source_opaque, and changes nothing in the device. Flush
    // must therefore bring source_opaque up to date before it calls this.
    GlState gl;
    gl.blend = Get(core, RS::kAlphaBlendEnable) != 0;
    gl.blend_src_rgb = Lookup(kBlendFactorGl, Get(core, RS::kSrcBlend));
    gl.blend_dst_rgb = Lookup(kBlendFactorGl, Get(core, RS::kDestBlend));
    gl.blend_eq_rgb = Lookup(kBlendOpGl, Get(core, RS::kBlendOp));
    bool separate = Get(core, RS::kSeparateAlphaBlendEnable) != 0;
    // Without separate alpha blending the alpha channel follows the colour factors and equation,
    // and the alpha states keep their stored values unused until the switch is turned on.
    gl.blend_src_alpha = separate ? Lookup(kBlendFactorGl, Get(core, RS::kSrcBlendAlpha)) : gl.blend_src_rgb;
    gl.blend_dst_alpha = separate ? Lookup(kBlendFactorGl, Get(core, RS::kDestBlendAlpha)) : gl.blend_dst_rgb;
    gl.blend_eq_alpha = separate ? Lookup(kBlendOpGl, Get(core, RS::kBlendOpAlpha)) : gl.blend_eq_rgb;
    // Blending that would leave an opaque source as it is gets switched off, which draws the same
    // picture without reading the destination. Colour and alpha must both pass the test, as
    // separate alpha blending may still mix the alpha channel when the colour comes through whole.
    if (gl.blend && core.source_opaque &&
        OpaqueSourceComesThrough(gl.blend_src_rgb, gl.blend_dst_rgb, gl.blend_eq_rgb) &&
        OpaqueSourceComesThrough(gl.blend_src_alpha, gl.blend_dst_alpha, gl.blend_eq_alpha))
        gl.blend = false;
    gl.depth_test = Get(core, RS::kDepthEnable) != 0;
    gl.depth_func = Lookup(kCompareGl, Get(core, RS::kDepthFunc));
    gl.depth_write = Get(core, RS::kDepthWriteEnable) != 0;
    gl.stencil_test = Get(core, RS::kStencilEnable) != 0;
    // Clockwise faces on screen are OpenGL's front faces (see the back end's winding).
    gl.front = StencilFace(core, RS::kStencilFunc, RS::kStencilFail, RS::kStencilDepthFail, RS::kStencilPass);
    // The counterclockwise states count only in two-sided mode. Otherwise both faces get the same
    // stencil setup, so a face's winding makes no difference to the stencil.
    gl.back = Get(core, RS::kTwoSidedStencil) != 0 ? StencilFace(core, RS::kCcwStencilFunc, RS::kCcwStencilFail,
                                                                 RS::kCcwStencilDepthFail, RS::kCcwStencilPass)
                                                   : gl.front;
    gl.stencil_write_mask = Get(core, RS::kStencilWriteMask) & 0xFF;
    uint32_t write = Get(core, RS::kColorWriteEnable);
    // Bit i of the state enables channel i: 0xF writes all four, and 0x7 writes the first three
    // and leaves the fourth alone.
    for (int i = 0; i < 4; ++i) gl.color_mask[i] = (write >> i) & 1;
    uint32_t cull = Get(core, RS::kCullMode);
    // Culling is on for the two known windings, and a value other than these reads as no culling.
    // Since clockwise faces are the front ones here, culling clockwise means GL_FRONT and culling
    // counterclockwise GL_BACK.
    gl.cull = cull == static_cast<uint32_t>(CullMode::kCw) || cull == static_cast<uint32_t>(CullMode::kCcw);
    gl.cull_face = cull == static_cast<uint32_t>(CullMode::kCw) ? GL_FRONT : GL_BACK;
    uint32_t fill = Get(core, RS::kFillMode);
    gl.polygon_mode = fill == static_cast<uint32_t>(FillMode::kPoint)       ? GL_POINT
                      : fill == static_cast<uint32_t>(FillMode::kWireframe) ? GL_LINE
                                                                            : GL_FILL;
    gl.scissor_test = Get(core, RS::kScissorTestEnable) != 0;
    const Rect& s = core.scissor;
    gl.scissor[0] = s.left;
    gl.scissor[1] = s.top;
    // OpenGL takes a width and a height where the rectangle holds edges: left 10 and right 50 give
    // 40. A negative size would be an OpenGL error, hence the floor of zero.
    gl.scissor[2] = std::max(0, s.right - s.left);
    gl.scissor[3] = std::max(0, s.bottom - s.top);
    const Viewport& v = core.viewport;
    gl.viewport[0] = v.x;
    gl.viewport[1] = v.y;
    gl.viewport[2] = v.width;
    gl.viewport[3] = v.height;
    gl.depth_range[0] = v.min_z;
    gl.depth_range[1] = v.max_z;
    // Zero stands for no alpha test. The reference is scaled from a byte to the range 0 to 1, so
    // 128 becomes about 0.502; the fixups in Flush pass the same byte unscaled.
    gl.alpha_func = Get(core, RS::kAlphaTestEnable) ? Lookup(kCompareGl, Get(core, RS::kAlphaFunc)) : 0;
    gl.alpha_ref = static_cast<float>(Get(core, RS::kAlphaRef) & 0xFF) / 255.0f;
    return gl;
}

SamplerSpec Sampling(const std::array<uint32_t, static_cast<size_t>(SamplerState::kCount)>& s) {
    auto at = [&](SamplerState state) { return s[static_cast<size_t>(state)]; };
    bool mag_linear = at(SamplerState::kMagFilter) == static_cast<uint32_t>(TextureFilter::kLinear);
    bool min_linear = at(SamplerState::kMinFilter) == static_cast<uint32_t>(TextureFilter::kLinear);
    uint32_t mip = at(SamplerState::kMipFilter);
    SamplerSpec spec;
    spec.mag = mag_linear ? GL_LINEAR : GL_NEAREST;
    // OpenGL folds the minification and mipmap filters into one value. Linear minification with
    // point mipmaps gives GL_LINEAR_MIPMAP_NEAREST; with no mipmap filter the plain form is used,
    // which samples the base level alone. A filter that is neither point nor linear falls to the
    // nearest or non-mipmapped choice.
    if (mip == static_cast<uint32_t>(TextureFilter::kPoint))
        spec.min = min_linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (mip == static_cast<uint32_t>(TextureFilter::kLinear))
        spec.min = min_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    else
        spec.min = min_linear ? GL_LINEAR : GL_NEAREST;
    spec.wrap_s = Lookup(kWrapGl, at(SamplerState::kAddressU));
    spec.wrap_t = Lookup(kWrapGl, at(SamplerState::kAddressV));
    spec.wrap_r = Lookup(kWrapGl, at(SamplerState::kAddressW));
    spec.border_argb = at(SamplerState::kBorderColor);
    return spec;
}

// CreateTexture turns down other formats for render targets with kNotAvailable, so a caller can
// tell an unsupported format from a wrong argument.
bool IsRenderableColor(Format format) {
    return format == Format::kA8R8G8B8 || format == Format::kX8R8G8B8 || format == Format::kA8B8G8R8;
}

// The range is tested before the format is described, so a value outside the enumeration does not
// reach DescribeFormat.
bool IsColor(Format format) {
    return format != Format::kUnknown && format < Format::kCount && !DescribeFormat(format).depth;
}

// The location of a vertex input: its usage slot (see the names in the back end).
int InputLocation(DeclUsage usage, int index) {
    // The slots are 0 position, 1 normal, 2 and 3 colours, 4 point size, 5 blend weights, 6 blend
    // indices and 7 to 14 texture coordinates; texture coordinate 3 lands in 10. A result of -1
    // means there is no slot, and CreateVertexDeclaration then refuses the element.
    switch (usage) {
        case DeclUsage::kPosition:
            return index == 0 ? 0 : -1;
        case DeclUsage::kNormal:
            return index == 0 ? 1 : -1;
        case DeclUsage::kColor:
            return index < 2 ? 2 + index : -1;
        case DeclUsage::kPSize:
            return index == 0 ? 4 : -1;
        case DeclUsage::kBlendWeight:
            return index == 0 ? 5 : -1;
        case DeclUsage::kBlendIndices:
            return index == 0 ? 6 : -1;
        case DeclUsage::kTexCoord:
            return index < 8 ? 7 + index : -1;
    }
    return -1;
}

VertexAttrib AttribOf(DeclType type) {
    switch (type) {
        case DeclType::kFloat1:
            return {0, 1, GL_FLOAT, false, 0};
        case DeclType::kFloat2:
            return {0, 2, GL_FLOAT, false, 0};
        case DeclType::kFloat3:
            return {0, 3, GL_FLOAT, false, 0};
        case DeclType::kFloat4:
            return {0, 4, GL_FLOAT, false, 0};
        case DeclType::kUByte4N:
            return {0, 4, GL_UNSIGNED_BYTE, true, 0};
        case DeclType::kUByte4:
            return {0, 4, GL_UNSIGNED_BYTE, false, 0};
    }
    return {};
}

// A null surface counts as no render target, so callers can test and reject both cases at once. A
// level of an ordinary texture fails because its texture lacks the render target usage.
bool IsRenderTargetSurface(const SurfacePtr& surface) {
    if (!surface) return false;
    return surface->kind() == SurfaceKind::kBackBuffer ||
           (surface->kind() == SurfaceKind::kTextureLevel && (surface->texture()->usage() & kUsageRenderTarget));
}

}  // namespace

// The back end arrives with its context current on this thread.
DeviceCore::DeviceCore(std::unique_ptr<GpuBackend> gpu, WindowPtr owner, DeviceCaps device_caps)
    : backend(std::move(gpu)), window(std::move(owner)), caps(device_caps) {
    // Delete compares against this to learn whether it may touch OpenGL directly or has to queue
    // the object.
    contextThread_ = std::this_thread::get_id();
    t_current_backend = backend.get();
}

// Textures, surfaces, buffers and shaders hold a shared pointer to the core, so this runs after
// the last of them is gone. The context is made current first because the programs still have to
// be destroyed in it, and that step also works off deletions queued by other threads.
DeviceCore::~DeviceCore() {
    EnsureCurrent();
    for (const auto& [key, program] : programs) backend->DestroyProgram(program);
    backend.reset();  // the context goes before its window, and no context is current afterwards
    t_current_backend = nullptr;
    window->core_->has_device = false;
}

// The quick path for a call that needs the context: this thread already has this device's back end
// current and no deletions wait. Otherwise TakeContext does the work. The pointer is per thread,
// so on another thread the comparison fails until that thread has taken the context itself.
void DeviceCore::EnsureCurrent() {
    if (t_current_backend == backend.get() && !hasPending_.load(std::memory_order_acquire)) return;
    TakeContext();
}

void DeviceCore::TakeContext() {
    if (t_current_backend != backend.get()) {
        // A lost window has nothing to draw to, and the driver would size its buffers from what
        // the server no longer answers: the context is not taken, and what is drawn or deleted
        // meanwhile goes nowhere.
        const bool lost = window->core_->Loss() != DisplayLoss::kNone;
        if (!lost && !backend->MakeCurrent())
            std::fprintf(stderr, "gfx: the device's context is held by another thread\n");
        // Recorded for a lost window too, though its context was not taken. Later calls on this
        // thread then pass the quick test in EnsureCurrent, and Delete treats this as the device's
        // thread.
        t_current_backend = backend.get();
        contextThread_ = std::this_thread::get_id();
    }
    if (!hasPending_.load(std::memory_order_acquire)) return;
    std::vector<std::pair<ObjectKind, uint64_t>> pending;
    {
        // The list is swapped out under the lock and worked off after it is released, so other
        // threads wait for the swap and not for the deletions. The flag is cleared under the same
        // lock: an object queued right afterwards sets it again and is picked up next time.
        std::lock_guard<std::mutex> lock(pendingMutex_);
        pending.swap(pending_);
        hasPending_.store(false, std::memory_order_release);
    }
    for (const auto& [kind, id] : pending) DeleteNow(kind, id);
}

// Does nothing on a thread that does not have this back end current. Afterwards the stored id is
// that of no thread, so deletions from anywhere are queued until some thread calls EnsureCurrent.
void DeviceCore::ReleaseThread() {
    if (t_current_backend != backend.get()) return;
    backend->ReleaseCurrent();
    t_current_backend = nullptr;
    contextThread_ = std::thread::id();
}

// Called by the destructors, which may run on whichever thread drops the last reference. On the
// device's thread the object goes at once, after switching contexts if another device is current
// there. On other threads it is queued, since the context is not current there. For shaders the id
// is a serial number and not an OpenGL name.
void DeviceCore::Delete(ObjectKind kind, uint64_t id) {
    if (contextThread_.load() == std::this_thread::get_id()) {
        EnsureCurrent();
        DeleteNow(kind, id);
        return;
    }
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.emplace_back(kind, id);
    hasPending_.store(true, std::memory_order_release);
}

void DeviceCore::DeleteNow(ObjectKind kind, uint64_t id) {
    uint32_t object = static_cast<uint32_t>(id);
    switch (kind) {
        case ObjectKind::kTexture:
            backend->DestroyTexture(object);
            break;
        case ObjectKind::kRenderbuffer:
            backend->DestroyRenderbuffer(object);
            break;
        case ObjectKind::kBuffer:
            backend->DestroyBuffer(object);
            break;
        case ObjectKind::kVertexShader:
        case ObjectKind::kPixelShader:
            for (auto it = programs.begin(); it != programs.end();) {
                // A shader has no OpenGL object of its own here; what remains of it are the
                // programs linked from it. With vertex shader 5 linked to pixel shaders 7 and 9,
                // deleting 5 removes both programs, while deleting 7 removes one.
                uint64_t serial = kind == ObjectKind::kVertexShader ? it->first.vertex : it->first.pixel;
                if (serial != id) {
                    ++it;
                    continue;
                }
                backend->DestroyProgram(it->second);
                // OpenGL may hand out the name of a deleted program again. If the old name stayed
                // here, Flush could take a new program of the same name for the one in use and
                // skip UseProgram.
                if (current_program == it->second) current_program = 0;
                it = programs.erase(it);
            }
            dirty |= kDirtyProgram;
            break;
    }
}

// Expects the back buffer to exist already, because target 0, the viewport and the scissor
// rectangle are taken from it. Everything the application had bound is let go, which may destroy
// objects held by nothing else. No depth surface is bound afterwards.
void DeviceCore::ResetStates() {
    for (const StateDefault& d : kRenderStateDefaults) render_states[static_cast<size_t>(d.state)] = d.value;
    for (auto& stage : sampler_states)
        std::copy(std::begin(kSamplerDefaults), std::end(kSamplerDefaults), stage.begin());
    targets = {back_buffer, nullptr, nullptr, nullptr};
    depth = nullptr;
    textures = {};
    stream = nullptr;
    stream_offset = stream_stride = 0;
    declaration = nullptr;
    vertex_shader = nullptr;
    pixel_shader = nullptr;
    // A back buffer of 800 by 600 gives a viewport of 0, 0, 800, 600 with depth 0 to 1, and a
    // scissor rectangle with the same edges.
    int w = back_buffer ? back_buffer->width() : 0, h = back_buffer ? back_buffer->height() : 0;
    viewport = Viewport{0, 0, w, h, 0.0f, 1.0f};
    scissor = Rect{0, 0, w, h};
    vertex_constants.fill(0.0f);
    pixel_constants.fill(0.0f);
    dirty |= kDirtyAll;
    in_scene = false;
}

Result DeviceCore::MakeBackBuffer() {
    int w = params.back_buffer_width, h = params.back_buffer_height;
    // In a window, one missing extent is enough to take both from the client area: 640 by 0
    // becomes the client's width and height, not 640 by its height. A client area without extent,
    // or a full-screen request without one, fails below.
    if (params.windowed && (w == 0 || h == 0)) {
        w = window->client_width();
        h = window->client_height();
    }
    if (w <= 0 || h <= 0) return Result::kInvalidCall;
    // The final size and format are written back into params, so these hold what was made and not
    // what was asked for.
    params.back_buffer_width = w;
    params.back_buffer_height = h;
    if (params.back_buffer_format == Format::kUnknown) params.back_buffer_format = Format::kX8R8G8B8;
    auto state = std::make_unique<Surface::State>();
    // The back buffer holds the core and the core holds the back buffer. Neither would be freed by
    // itself; the Device destructor breaks the ring by clearing back_buffer.
    state->core = shared_from_this();
    state->kind = SurfaceKind::kBackBuffer;
    state->format = params.back_buffer_format;
    state->width = w;
    state->height = h;
    EnsureCurrent();
    // The storage has an alpha channel whatever format the surface reports. For kX8R8G8B8 that
    // channel means nothing to the application, and ReadSurface fills it with 0xFF.
    state->renderbuffer = backend->CreateRenderbuffer(Format::kA8R8G8B8, w, h);
    back_buffer = SurfacePtr(new Surface(std::move(state)));
    return Result::kOk;
}

// True while something outside the device keeps it from drawing. Minimizing counts in full-screen
// mode alone; a minimized windowed device carries on. This does not change the stored loss, which
// the callers do.
bool DeviceCore::LostByCircumstance() const {
    return simulated_loss || window->core_->Loss() != DisplayLoss::kNone || (!params.windowed && window->IsMinimized());
}

// The postponed copy refers to its texture weakly, so it does not keep it alive. If the texture
// has gone meanwhile, the result is an empty attachment of kind kNone, the same as when no copy
// waits.
Attachment DeviceCore::DeferredSource() const {
    if (!deferred_back_copy) return {};
    TexturePtr texture = deferred_back_copy->texture.lock();
    if (!texture || !texture->state_->id) return {};
    return {Attachment::kTexture, texture->state_->id, deferred_back_copy->level};
}

// Carries out the copy that CopySurface postponed. The source is looked up before the record is
// cleared, because the lookup reads that record. If the source texture no longer exists the copy
// is dropped and the back buffer keeps its earlier contents.
void DeviceCore::ResolveDeferredCopy() {
    if (!deferred_back_copy) return;
    const Attachment source = DeferredSource();
    deferred_back_copy.reset();
    if (source.kind == Attachment::kNone || !back_buffer) return;
    EnsureCurrent();
    backend->CopyColor(source, AttachmentOf(*back_buffer), back_buffer->width(), back_buffer->height());
    ++counters.copies;
    ++counters.back_buffer_copies;
}

// Must be called whenever a level gets new contents, with that level's complete data. Bit n of
// opaque stands for level n, so an opaque level 2 sets the value 4. Texture 0 is marked dirty
// because IsSourceOpaque looks at that stage, and the blending decision may change with the new
// picture.
void DeviceCore::NoteLevelFilled(Texture& texture, int level, const uint8_t* data) {
    Texture::State& t = *texture.state_;
    const uint32_t bit = 1u << level;
    // What is drawn into a render target later is not seen here: it never counts as opaque.
    const bool opaque = !(t.usage & kUsageRenderTarget) &&
                        IsLevelOpaque(t.spec.format, data, texture.width(level), texture.height(level));
    t.opaque = opaque ? t.opaque | bit : t.opaque & ~bit;
    if (textures[0].get() == &texture) dirty |= DirtyTexture(0);
}

// To be called before a surface's contents change while a copy to the back buffer is postponed.
// Writing to the back buffer needs the copied picture underneath, so the copy is made first.
// Writing to the copy's source would lose that picture: it is copied first if it has not been
// shown, and given up if Present has already shown it. Other surfaces leave the copy waiting.
void DeviceCore::BeforeWriting(const Surface& surface) {
    if (!deferred_back_copy) return;
    if (surface.kind() == SurfaceKind::kBackBuffer) {
        ResolveDeferredCopy();
    } else if (surface.kind() == SurfaceKind::kTextureLevel && AttachmentOf(surface) == DeferredSource()) {
        if (deferred_back_copy->presented)
            deferred_back_copy.reset();
        else
            ResolveDeferredCopy();
    }
}

// Tells whether what the pixel shader puts out is certain to have alpha 1. That needs a shader
// that passes texture 0 through and a texture whose levels are all noted as opaque; in doubt the
// answer is no, which merely leaves blending on.
bool DeviceCore::IsSourceOpaque() const {
    const TexturePtr& texture = textures[0];
    if (!pixel_shader || !pixel_shader->state_->passes_texture0 || !texture) return false;
    const Texture::State& t = *texture->state_;
    // One bit for each level the texture has: three levels give 0b111. If opaque is then 0b101,
    // level 1 is not opaque and the test fails. Shifting a 32-bit value by 32 is undefined, so
    // that case is handled apart.
    const uint32_t levels = t.spec.levels >= 32 ? ~0u : (1u << t.spec.levels) - 1;
    if ((t.opaque & levels) != levels) return false;
    // A border it may sample must be opaque too.
    const auto& sampling = sampler_states[0];
    const auto border = static_cast<uint32_t>(TextureAddress::kBorder);
    const bool reachesBorder = sampling[static_cast<size_t>(SamplerState::kAddressU)] == border ||
                               sampling[static_cast<size_t>(SamplerState::kAddressV)] == border;
    return !reachesBorder || (sampling[static_cast<size_t>(SamplerState::kBorderColor)] >> 24) == 0xFF;
}

uint32_t DeviceCore::Program(const VertexShader& vertex, const PixelShader& pixel, uint32_t alpha) {
    // Serial numbers are counted up and not reused, whereas a new shader could get the address of
    // a deleted one and find its programs. The alpha function is part of the key because it is
    // composed into the pixel shader's text, so one pair of shaders can have several programs.
    const ProgramKey key{vertex.state_->serial, pixel.state_->serial, alpha};
    auto it = programs.find(key);
    if (it == programs.end()) {
        std::string log;
        const bool fix = backend->NeedsPositionFix();
        uint32_t linked =
            backend->LinkProgram(ComposeShader(ShaderStage::kVertex, vertex.state_->text, 0, fix),
                                 ComposeShader(ShaderStage::kPixel, pixel.state_->text, alpha, fix), &log);
        if (!linked) std::fprintf(stderr, "gfx: shaders do not link: %s\n", log.c_str());
        ++counters.programs_linked;
        it = programs.emplace(key, linked).first;  // a failure is remembered, not retried every draw
    }
    return it->second;
}

// Sends the back end what has changed since the last call, clearing each dirty bit once its part
// is done. The order matters: the postponed copy comes before the targets are drawn to,
// source_opaque before the states that depend on it, and the program before its constants and
// fixups.
Result DeviceCore::Flush(bool for_clear) {
    // A target about to be drawn to may be the back buffer or the source of the postponed copy.
    // This is checked when the targets change or a new copy is postponed, so ordinary draws in
    // between do not pay for it.
    if ((dirty & (kDirtyTargets | kDirtyDeferredCheck)) && deferred_back_copy) {
        for (const SurfacePtr& target : targets)
            if (target) BeforeWriting(*target);
        dirty &= ~kDirtyDeferredCheck;
    }
    if (dirty & kDirtyTargets) {
        TargetSet set;
        for (int i = 0; i < kMaxRenderTargets; ++i)
            if (targets[i]) set.color[i] = AttachmentOf(*targets[i]);
        if (depth) {
            set.depth = AttachmentOf(*depth);
            set.depth_has_stencil = DescribeFormat(depth->format()).stencil;
        }
        backend->BindTargets(set);
        ++counters.target_binds;
        dirty &= ~kDirtyTargets;
    }
    // The states, the pixel shader or texture 0 may have changed whether the source is opaque. A
    // change forces the states to be translated again even if no render state was set, as the
    // blend switch depends on it.
    if (dirty & (kDirtyState | kDirtyProgram | DirtyTexture(0))) {
        const bool opaque = IsSourceOpaque();
        if (opaque != source_opaque) dirty |= kDirtyState;
        source_opaque = opaque;
    }
    if (dirty & kDirtyState) {
        backend->ApplyState(Translate(*this));
        dirty &= ~kDirtyState;
    }
    // A clear needs the targets and the states and nothing more. Leaving here also lets it work
    // before shaders or a declaration are set, which the code below dereferences. The remaining
    // dirty bits wait for the next draw.
    if (for_clear) return Result::kOk;

    // Ends as soon as no texture bit is left: with stage 0 alone dirty, one binding is made. An
    // empty stage is bound as texture 0, OpenGL's name for no texture.
    for (int stage = 0; (dirty & kDirtyTextures) && stage < kMaxTextureStages; ++stage) {
        if (!(dirty & DirtyTexture(stage))) continue;
        const TexturePtr& t = textures[stage];
        backend->BindTexture(stage, t ? t->state_->id : 0, Sampling(sampler_states[stage]));
        dirty &= ~DirtyTexture(stage);
    }

    if (dirty & kDirtyProgram) {
        // Zero means no alpha test. Values past kAlways are brought down to it, so they share one
        // program; PrepareProgram does the same, which makes its key match the one used here.
        uint32_t alpha = Get(*this, RS::kAlphaTestEnable) ? Get(*this, RS::kAlphaFunc) : 0;
        if (alpha > static_cast<uint32_t>(Compare::kAlways)) alpha = static_cast<uint32_t>(Compare::kAlways);
        const uint32_t program = Program(*vertex_shader, *pixel_shader, alpha);
        // The program's dirty bit stays set, so later draws with these shaders fail as well. The
        // failed link is found in the table each time and not tried again.
        if (!program) return Result::kInvalidCall;
        if (program != current_program) {
            backend->UseProgram(program);
            current_program = program;
            // In OpenGL uniform values belong to the program, so another program does not have the
            // constants sent before. The ranges are widened to the full register files and the
            // fixups marked, even if the application changed nothing.
            vc_dirty_low = 0;
            vc_dirty_high = kVertexConstantCount;
            pc_dirty_low = 0;
            pc_dirty_high = kPixelConstantCount;
            dirty |= kDirtyConstants | kDirtyFixups;
        }
        dirty &= ~kDirtyProgram;
    }
    if (dirty & kDirtyConstants) {
        // The ranges are half open and count registers of four floats. Low 4 and high 7 send three
        // registers, starting at float 16. An empty range, with high equal to low, sends nothing.
        if (vc_dirty_high > vc_dirty_low)
            backend->UploadConstants(ShaderStage::kVertex, vc_dirty_low, vc_dirty_high - vc_dirty_low,
                                     &vertex_constants[vc_dirty_low * 4]);
        if (pc_dirty_high > pc_dirty_low)
            backend->UploadConstants(ShaderStage::kPixel, pc_dirty_low, pc_dirty_high - pc_dirty_low,
                                     &pixel_constants[pc_dirty_low * 4]);
        vc_dirty_low = vc_dirty_high = pc_dirty_low = pc_dirty_high = 0;
        dirty &= ~kDirtyConstants;
    }
    if (dirty & kDirtyFixups) {
        // The shader gets the size of a pixel as a fraction of the viewport: a width of 800 gives
        // 0.00125. A viewport may have no extent, and the floor of 1 avoids dividing by zero.
        backend->SetFixups(1.0f / static_cast<float>(std::max(1, viewport.width)),
                           1.0f / static_cast<float>(std::max(1, viewport.height)),
                           static_cast<float>(Get(*this, RS::kAlphaRef) & 0xFF));
        dirty &= ~kDirtyFixups;
    }
    if (dirty & kDirtyInput) {
        // Works on a copy, because the declaration may be used again with another stream offset.
        // An attribute at offset 12 in a stream that starts at 256 is read from 268; adding this
        // to the declaration itself would pile up with each binding.
        VertexInput input = declaration->state_->input;
        input.buffer = stream ? stream->state_->id : 0;
        input.stride = stream_stride;
        for (int i = 0; i < input.attrib_count; ++i) input.attribs[i].offset += stream_offset;
        backend->SetVertexInput(input);
        dirty &= ~kDirtyInput;
    }
    return Result::kOk;
}

// Names the storage behind a surface: a texture level by its texture and level, the back buffer
// and depth surfaces by their renderbuffer. Two surface objects for the same level give equal
// attachments, which BeforeWriting relies on.
Attachment DeviceCore::AttachmentOf(const Surface& surface) {
    const Surface::State& s = *surface.state_;
    if (s.kind == SurfaceKind::kTextureLevel) return {Attachment::kTexture, s.texture->state_->id, s.level};
    return {Attachment::kRenderbuffer, s.renderbuffer, 0};
}

}  // namespace detail

using detail::Attachment;
using detail::DeviceCore;
using ObjectKind = detail::DeviceCore::ObjectKind;

// ---- Texture --------------------------------------------------------------------------------

Texture::Texture(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Textures of the default pool are counted, because Reset refuses while any of them lives. A
// texture in system memory has no OpenGL object and nothing to delete.
Texture::~Texture() {
    if (state_->counted) --state_->core->live_default;
    if (state_->id) state_->core->Delete(ObjectKind::kTexture, state_->id);
}

int Texture::width(int level) const { return LevelExtent(state_->spec.width, level); }
int Texture::height(int level) const { return LevelExtent(state_->spec.height, level); }
int Texture::levels() const { return state_->spec.levels; }
Format Texture::format() const { return state_->spec.format; }
uint32_t Texture::usage() const { return state_->usage; }
Pool Texture::pool() const { return state_->pool; }

Result Texture::Lock(int level, LockedRect* out, uint32_t flags) {
    State& s = *state_;
    // A default-pool texture that is not dynamic has no copy in memory and cannot be locked. A
    // level can be locked once at a time, while different levels may be locked together. The
    // caller writes into the copy in memory; OpenGL sees it at Unlock.
    if (!out || level < 0 || level >= s.spec.levels || s.shadow.empty()) return Result::kInvalidCall;
    if ((flags & kLockDiscard) && !(s.usage & kUsageDynamic)) return Result::kInvalidCall;
    if (s.locked & (1u << level)) return Result::kInvalidCall;
    s.locked |= 1u << level;
    out->pitch = RowPitch(s.spec.format, width(level));
    out->bits = s.shadow[level].data();
    return Result::kOk;
}

// Sends the complete level, however little was written to it. A system memory texture has no
// OpenGL object: its data stays in the copy until UpdateTexture reads it.
Result Texture::Unlock(int level) {
    State& s = *state_;
    if (level < 0 || level >= s.spec.levels || !(s.locked & (1u << level))) return Result::kInvalidCall;
    s.locked &= ~(1u << level);
    s.core->NoteLevelFilled(*this, level, s.shadow[level].data());
    if (s.id) {
        s.core->EnsureCurrent();
        s.core->backend->UploadTexture(s.id, s.spec, level, s.shadow[level].data());
    }
    return Result::kOk;
}

// There is nothing to note down, since Unlock and UpdateTexture send whole levels.
void Texture::AddDirtyRect() {}

// The surface holds a reference to its texture and so keeps it alive. A new object is made at each
// call, so two surfaces of one level are different pointers to the same storage.
SurfacePtr Texture::GetSurfaceLevel(int level) {
    if (level < 0 || level >= state_->spec.levels) return nullptr;
    auto surface = std::make_unique<Surface::State>();
    surface->core = state_->core;
    surface->kind = SurfaceKind::kTextureLevel;
    surface->texture = shared_from_this();
    surface->level = level;
    surface->format = state_->spec.format;
    surface->width = width(level);
    surface->height = height(level);
    return SurfacePtr(new Surface(std::move(surface)));
}

// ---- Surface, vertex buffer, declaration, shaders -------------------------------------------

Surface::Surface(std::unique_ptr<State> state) : state_(std::move(state)) {}

// For a texture level there is no renderbuffer to delete; letting go of the state releases the
// reference to the texture.
Surface::~Surface() {
    if (state_->counted) --state_->core->live_default;
    if (state_->renderbuffer) state_->core->Delete(ObjectKind::kRenderbuffer, state_->renderbuffer);
}

SurfaceKind Surface::kind() const { return state_->kind; }
TexturePtr Surface::texture() const { return state_->texture; }
int Surface::width() const { return state_->width; }
int Surface::height() const { return state_->height; }
Format Surface::format() const { return state_->format; }

VertexBuffer::VertexBuffer(std::unique_ptr<State> state) : state_(std::move(state)) {}

VertexBuffer::~VertexBuffer() {
    if (state_->counted) --state_->core->live_default;
    if (state_->id) state_->core->Delete(ObjectKind::kBuffer, state_->id);
}

uint32_t VertexBuffer::size() const { return state_->size; }
uint32_t VertexBuffer::usage() const { return state_->usage; }
Pool VertexBuffer::pool() const { return state_->pool; }

Result VertexBuffer::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
    State& s = *state_;
    // Offset is compared first so that the unsigned subtractions below cannot wrap around. In a
    // buffer of 1000 bytes, offset 900 with size 0 locks the last 100, and offset 900 with size
    // 200 is refused.
    if (!out || s.locked || offset > s.size) return Result::kInvalidCall;
    if (size == 0) size = s.size - offset;
    if (size > s.size - offset) return Result::kInvalidCall;
    if ((flags & (kLockDiscard | kLockNoOverwrite)) && !(s.usage & kUsageDynamic)) return Result::kInvalidCall;
    s.locked = true;
    s.lock_offset = offset;
    s.lock_size = size;
    *out = s.shadow.data() + offset;
    return Result::kOk;
}

// Vertices that did not change since they were last sent (a still picture's, drawn again from the
// same buffer) are not sent again.
Result VertexBuffer::Unlock() {
    // The buffer keeps two copies in memory: shadow, which the application writes, and sent, which
    // mirrors what went to OpenGL. The first sent_bytes bytes of sent are known to match the
    // OpenGL buffer, so a locked range inside them can be compared and skipped if equal.
    State& s = *state_;
    if (!s.locked) return Result::kInvalidCall;
    s.locked = false;
    const uint8_t* locked = s.shadow.data() + s.lock_offset;
    const uint32_t end = s.lock_offset + s.lock_size;
    if (end <= s.sent_bytes && std::memcmp(locked, s.sent.data() + s.lock_offset, s.lock_size) == 0) return Result::kOk;
    s.core->EnsureCurrent();
    s.core->backend->UploadBuffer(s.id, s.lock_offset, locked, s.lock_size);
    ++s.core->counters.buffer_uploads;
    // Where the back end's sends cannot be counted on, nothing may be remembered as sent. With
    // sent_bytes at zero the next non-empty range is uploaded again, even if it did not change.
    if (!s.core->SendsReach()) {
        s.sent_bytes = 0;
        return Result::kOk;
    }
    if (s.sent.empty()) s.sent.resize(s.size);
    std::memcpy(s.sent.data() + s.lock_offset, locked, s.lock_size);
    // The known part is one run from the start, so it grows when the new range touches it. With
    // 100 bytes known, sending 100 to 200 makes it 200. Sending 300 to 400 leaves it at 100,
    // because the gap was not sent, and that range will be sent again next time.
    if (s.lock_offset <= s.sent_bytes) s.sent_bytes = std::max(s.sent_bytes, end);
    return Result::kOk;
}

VertexDeclaration::VertexDeclaration(std::unique_ptr<State> state) : state_(std::move(state)) {}
VertexDeclaration::~VertexDeclaration() = default;
std::span<const VertexElement> VertexDeclaration::elements() const { return state_->elements; }

VertexShader::VertexShader(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Deleting by serial number takes along every program linked from this shader. The same holds for
// pixel shaders below.
VertexShader::~VertexShader() { state_->core->Delete(ObjectKind::kVertexShader, state_->serial); }
PixelShader::PixelShader(std::unique_ptr<State> state) : state_(std::move(state)) {}
PixelShader::~PixelShader() { state_->core->Delete(ObjectKind::kPixelShader, state_->serial); }
bool PixelShader::IsTexture0PassThrough() const { return state_->passes_texture0; }

// ---- Device: lifetime and the lost/reset cycle ------------------------------------------------

Device::Device(std::shared_ptr<DeviceCore> core) : core_(std::move(core)) {}

// The bound objects refer back to the core, so the core could not be freed while it holds them.
// The context is taken first, so that objects which die here are deleted at once and not queued.
// Objects the application still holds keep the core alive until they go too.
Device::~Device() {
    DeviceCore& c = *core_;
    c.EnsureCurrent();
    c.targets = {};
    c.depth = nullptr;
    c.textures = {};
    c.stream = nullptr;
    c.declaration = nullptr;
    c.vertex_shader = nullptr;
    c.pixel_shader = nullptr;
    c.back_buffer = nullptr;
}

// Moves the loss along: a cause that persists gives kLost, and once it has passed kLost becomes
// kNotReset. It does not return to kNone by itself; a successful Reset does that. A full-screen
// device that was minimized thus reports lost, then not reset after it is restored.
Result Device::TestCooperativeLevel() {
    DeviceCore& c = *core_;
    if (c.LostByCircumstance())
        c.loss = detail::Loss::kLost;
    else if (c.loss == detail::Loss::kLost)
        c.loss = detail::Loss::kNotReset;
    switch (c.loss) {
        case detail::Loss::kNone:
            return Result::kOk;
        case detail::Loss::kLost:
            return Result::kDeviceLost;
        case detail::Loss::kNotReset:
            return Result::kDeviceNotReset;
    }
    return Result::kOk;
}

Result Device::Reset(const PresentParams& params) {
    DeviceCore& c = *core_;
    constexpr int kMaxExtent = 16384;
    // A zero extent is allowed in a window, where the client area stands in for it, but not in
    // full-screen mode, where the size also chooses the display mode. Wrong arguments are refused
    // before anything is touched, so the device stays as it was.
    if (params.back_buffer_width < 0 || params.back_buffer_height < 0 || params.back_buffer_width > kMaxExtent ||
        params.back_buffer_height > kMaxExtent ||
        (!params.windowed && (params.back_buffer_width == 0 || params.back_buffer_height == 0)))
        return Result::kInvalidCall;
    if (c.LostByCircumstance()) {
        c.loss = detail::Loss::kLost;
        return Result::kDeviceLost;
    }
    // The back buffer counts as a default-pool resource when anyone but the device holds it.
    long device_refs = 1 + (c.targets[0] == c.back_buffer ? 1 : 0);
    if (c.live_default.load() > 0 || (c.back_buffer && c.back_buffer.use_count() > device_refs)) {
        c.loss = detail::Loss::kNotReset;
        return Result::kInvalidCall;
    }
    // The window changes before the back buffer is made, because a windowed request without a size
    // reads the client area. A window that already has the right style is left alone.
    if (params.windowed != (c.window->style() == WindowStyle::kWindowed))
        c.window->SetStyle(params.windowed ? WindowStyle::kWindowed : WindowStyle::kFullScreen,
                           DisplayMode{params.back_buffer_width, params.back_buffer_height, params.refresh_rate,
                                       params.back_buffer_format});
    // The old buffer is let go before its replacement is created, so both need not fit in video
    // memory. A copy still waiting was meant for the old buffer and is dropped with it.
    c.targets = {};
    c.back_buffer = nullptr;
    c.deferred_back_copy.reset();
    c.params = params;
    Result made = c.MakeBackBuffer();
    if (made != Result::kOk) {
        c.loss = detail::Loss::kNotReset;
        return made;
    }
    // Comes after MakeBackBuffer, which has made the context current. ResetStates follows for a
    // like reason: it takes its sizes and target 0 from the new back buffer.
    c.backend->SetSwapInterval(params.wait_for_vsync ? 1 : 0);
    c.ResetStates();
    c.loss = detail::Loss::kNone;
    return Result::kOk;
}

DeviceCaps Device::GetCaps() const { return core_->caps; }
void Device::ReleaseThread() { core_->ReleaseThread(); }
// Ending the simulated loss does not bring the device back. TestCooperativeLevel then reports
// kDeviceNotReset, and the application has to call Reset as after a real loss.
void Device::SetSimulatedLoss(bool active) {
    core_->simulated_loss = active;
    if (active) core_->loss = detail::Loss::kLost;
}
int Device::live_default_pool_resources() const { return core_->live_default.load(); }
const DeviceCounters& Device::counters() const { return core_->counters; }
RecordingLog* Device::recording() { return core_->backend->log(); }

// ---- Device: frame -----------------------------------------------------------------------------

Result Device::BeginScene() {
    if (core_->in_scene) return Result::kInvalidCall;
    core_->in_scene = true;
    return Result::kOk;
}

Result Device::EndScene() {
    if (!core_->in_scene) return Result::kInvalidCall;
    core_->in_scene = false;
    return Result::kOk;
}

Result Device::Present() {
    DeviceCore& c = *core_;
    if (c.in_scene) return Result::kInvalidCall;
    if (c.LostByCircumstance()) c.loss = detail::Loss::kLost;
    // Presenting reports a lost device even when it merely waits for Reset; TestCooperativeLevel
    // tells the two apart.
    if (c.loss != detail::Loss::kNone || !c.back_buffer) return Result::kDeviceLost;
    c.EnsureCurrent();
    const Window& w = *c.window;
    // A postponed copy is shown straight from its source, which saves copying it to the back
    // buffer first. The back buffer's size fits the source as well, because CopySurface accepts
    // surfaces of equal size only.
    const Attachment deferred = c.DeferredSource();
    const Attachment shown = deferred.kind != Attachment::kNone ? deferred : DeviceCore::AttachmentOf(*c.back_buffer);
    c.backend->Present(shown, c.back_buffer->width(), c.back_buffer->height(), w.client_width(), w.client_height());
    ++c.counters.presents;
    // From here on the picture has been seen, so BeforeWriting may drop the copy when its source
    // is drawn to again. An application that draws to a texture, copies it and presents thus goes
    // without the copy from frame to frame.
    if (c.deferred_back_copy) c.deferred_back_copy->presented = true;
    const std::string* screenshot = c.CountPresent();
    // A screenshot that fails is reported but does not fail the frame, which has been shown by
    // now. Saving one reads the back buffer and so carries out a postponed copy.
    if (screenshot && SaveScreenshot(*screenshot) != Result::kOk)
        std::fprintf(stderr, "gfx: the screenshot could not be written to %s\n", screenshot->c_str());
    return Result::kOk;
}

// The caller gives up the back buffer's contents, so a copy that waits to fill it need not be
// made.
void Device::DiscardBackBuffer() { core_->deferred_back_copy.reset(); }

// ---- Device: creation ------------------------------------------------------------------------

Result Device::CreateTexture(int width, int height, int levels, uint32_t usage, Format format, Pool pool,
                             TexturePtr* out) {
    // The result is set to null before the other checks, so a call that fails later does not leave
    // an old texture in the caller's pointer.
    if (!out) return Result::kInvalidCall;
    *out = nullptr;
    constexpr int kMaxExtent = 16384;
    if (width <= 0 || height <= 0 || width > kMaxExtent || height > kMaxExtent || levels < 0 ||
        !detail::IsColor(format))
        return Result::kInvalidCall;
    const int block = DescribeFormat(format).block_size;
    // Compressed formats store whole blocks. With a block size of 4, a width of 256 passes and 130
    // is refused; formats with a block size of 1 take any width.
    if (width % block != 0 || height % block != 0) return Result::kInvalidCall;
    // Counts the levels down to 1 by 1 along the longer side: 256 by 64 has 9, as 256 shifted by 8
    // is still 1. Zero levels asks for the full chain, and a larger number is cut down to it.
    int full_chain = 1;
    while ((width >> full_chain) > 0 || (height >> full_chain) > 0) ++full_chain;
    if (levels == 0 || levels > full_chain) levels = full_chain;
    bool render_target = usage & kUsageRenderTarget;
    bool dynamic = usage & kUsageDynamic;
    if ((render_target || dynamic) && pool != Pool::kDefault) return Result::kInvalidCall;
    if (render_target && !detail::IsRenderableColor(format)) return Result::kNotAvailable;

    auto state = std::make_unique<Texture::State>();
    state->core = core_;
    state->spec = {format, width, height, levels};
    state->usage = usage;
    state->pool = pool;
    // The copy in memory is what Lock hands out and, for system memory, what UpdateTexture reads.
    // A default-pool texture that is not dynamic does without it and cannot be locked.
    if (pool != Pool::kDefault || dynamic) {
        state->shadow.reserve(static_cast<size_t>(levels));
        for (int level = 0; level < levels; ++level)
            state->shadow.emplace_back(LevelBytes(format, LevelExtent(width, level), LevelExtent(height, level)));
    }
    if (pool != Pool::kSystemMemory) {
        core_->EnsureCurrent();
        state->id = core_->backend->CreateTexture(state->spec);
        if (!state->id) return Result::kOutOfVideoMemory;
    }
    // Counted after the OpenGL texture exists, so a failed creation does not leave the count
    // raised and block every later Reset. The flag tells the destructor to take it off again.
    if (pool == Pool::kDefault) {
        state->counted = true;
        ++core_->live_default;
    }
    *out = TexturePtr(new Texture(std::move(state)));
    return Result::kOk;
}

Result Device::CreateDepthStencilSurface(int width, int height, Format format, SurfacePtr* out) {
    if (!out) return Result::kInvalidCall;
    *out = nullptr;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return Result::kInvalidCall;
    // These two formats are on offer for depth surfaces. D16 has no stencil part, so Clear refuses
    // a stencil clear on it.
    if (format != Format::kD16 && format != Format::kD24S8) return Result::kNotAvailable;
    auto state = std::make_unique<Surface::State>();
    state->core = core_;
    state->kind = SurfaceKind::kDepthStencil;
    state->format = format;
    state->width = width;
    state->height = height;
    core_->EnsureCurrent();
    state->renderbuffer = core_->backend->CreateRenderbuffer(format, width, height);
    if (!state->renderbuffer) return Result::kOutOfVideoMemory;
    state->counted = true;
    ++core_->live_default;
    *out = SurfacePtr(new Surface(std::move(state)));
    return Result::kOk;
}

Result Device::CreateVertexBuffer(uint32_t size, uint32_t usage, Pool pool, VertexBufferPtr* out) {
    if (!out) return Result::kInvalidCall;
    *out = nullptr;
    // The limit is 268,435,456 bytes, which keeps the sum of a lock's offset and size well inside
    // 32 bits.
    if (size == 0 || size > (1u << 28)) return Result::kInvalidCall;
    if ((usage & kUsageDynamic) && pool != Pool::kDefault) return Result::kInvalidCall;
    auto state = std::make_unique<VertexBuffer::State>();
    state->core = core_;
    state->size = size;
    state->usage = usage;
    state->pool = pool;
    // Every pool gets a copy in memory here, so Lock works on all vertex buffers. It starts as
    // zeros, but these are not sent until a range is unlocked.
    state->shadow.assign(size, 0);
    core_->EnsureCurrent();
    state->id = core_->backend->CreateBuffer(size);
    if (!state->id) return Result::kOutOfVideoMemory;
    if (pool == Pool::kDefault) {
        state->counted = true;
        ++core_->live_default;
    }
    *out = VertexBufferPtr(new VertexBuffer(std::move(state)));
    return Result::kOk;
}

Result Device::CreateVertexDeclaration(std::span<const VertexElement> elements, VertexDeclarationPtr* out) {
    if (!out) return Result::kInvalidCall;
    *out = nullptr;
    if (elements.empty() || elements.size() > 16) return Result::kInvalidCall;
    auto state = std::make_unique<VertexDeclaration::State>();
    // One bit for each input slot already taken. Two elements for texture coordinate 0 both want
    // bit 7, and the second is refused. A negative location is rejected before it is used as a
    // shift count.
    uint32_t used = 0;
    for (const VertexElement& e : elements) {
        int location = detail::InputLocation(e.usage, e.usage_index);
        if (e.stream != 0 || location < 0 || (used & (1u << location)) ||
            static_cast<size_t>(e.type) > static_cast<size_t>(DeclType::kUByte4))
            return Result::kInvalidCall;
        used |= 1u << location;
        detail::VertexAttrib attrib = detail::AttribOf(e.type);
        attrib.location = location;
        attrib.offset = e.offset;
        state->input.attribs[state->input.attrib_count++] = attrib;
    }
    state->elements.assign(elements.begin(), elements.end());
    *out = VertexDeclarationPtr(new VertexDeclaration(std::move(state)));
    return Result::kOk;
}

template <typename Shader>
Result DeviceCore::MakeShader(const std::shared_ptr<DeviceCore>& core, detail::ShaderStage stage, std::string_view text,
                              std::shared_ptr<Shader>* out, std::string* log) {
    if (!out) return Result::kInvalidCall;
    *out = nullptr;
    if (text.empty()) return Result::kInvalidCall;
    // Compiling here finds errors early and lets the caller have the message. The text is what is
    // kept, because Program composes and compiles it again for each alpha function. The log is
    // written on failure alone.
    core->EnsureCurrent();
    std::string message;
    if (!core->backend->CompileStage(stage, detail::ComposeShader(stage, text, 0, core->backend->NeedsPositionFix()),
                                     &message)) {
        if (log) *log = message;
        return Result::kInvalidCall;
    }
    auto state = std::make_unique<typename Shader::State>();
    state->core = core;
    state->text.assign(text);
    state->serial = core->next_serial++;
    // Worked out once from the text, as IsSourceOpaque asks for it during drawing. The test at
    // compile time keeps the vertex shader's state from needing such a field.
    if constexpr (std::is_same_v<Shader, PixelShader>) state->passes_texture0 = detail::IsTexture0PassThrough(text);
    *out = std::shared_ptr<Shader>(new Shader(std::move(state)));
    return Result::kOk;
}

Result Device::CreateVertexShader(std::string_view text, VertexShaderPtr* out, std::string* log) {
    return DeviceCore::MakeShader(core_, detail::ShaderStage::kVertex, text, out, log);
}

Result Device::CreatePixelShader(std::string_view text, PixelShaderPtr* out, std::string* log) {
    return DeviceCore::MakeShader(core_, detail::ShaderStage::kPixel, text, out, log);
}

Result Device::CreateTextureFromFileInMemory(std::span<const uint8_t> bytes, Pool pool, TexturePtr* out,
                                             ImageInfo* info) {
    if (!out) return Result::kInvalidCall;
    *out = nullptr;
    DecodedImage decoded;
    if (!DecodePng(bytes, &decoded, nullptr)) return Result::kInvalidCall;
    const Image& image = decoded.image;
    // The format follows the channels of the picture: gray becomes one byte per pixel, colour
    // without alpha the X format, and the rest the format with alpha.
    Format format = decoded.channels == ImageChannels::kGray  ? Format::kL8
                    : decoded.channels == ImageChannels::kRgb ? Format::kX8R8G8B8
                                                              : Format::kA8R8G8B8;
    TexturePtr texture;
    Result made = CreateTexture(image.width, image.height, 1, 0, format, pool, &texture);
    if (made != Result::kOk) return made;
    Texture::State& s = *texture->state_;
    // The level is put together in a buffer of its own, because a default-pool texture has no copy
    // in memory to write to. Where there is a copy, it is filled from this buffer so that a later
    // Lock shows the picture.
    std::vector<uint8_t> level(LevelBytes(format, image.width, image.height));
    if (format == Format::kL8) {
        // A decoded pixel takes 32 bits also for a gray picture; its lowest byte is kept as the
        // gray value.
        for (size_t i = 0; i < image.pixels.size(); ++i) level[i] = static_cast<uint8_t>(image.pixels[i]);
    } else {
        std::memcpy(level.data(), image.pixels.data(), level.size());
    }
    if (!s.shadow.empty()) std::memcpy(s.shadow[0].data(), level.data(), level.size());
    core_->NoteLevelFilled(*texture, 0, level.data());
    if (s.id) {
        core_->EnsureCurrent();
        core_->backend->UploadTexture(s.id, s.spec, 0, level.data());
    }
    if (info) *info = ImageInfo{image.width, image.height, 1, format};
    *out = std::move(texture);
    return Result::kOk;
}

Result Device::CopySurface(const SurfacePtr& source, const SurfacePtr& destination) {
    DeviceCore& c = *core_;
    if (!detail::IsRenderTargetSurface(source) || !detail::IsRenderTargetSurface(destination) ||
        source == destination || source->width() != destination->width() || source->height() != destination->height())
        return Result::kInvalidCall;
    // The arguments are judged even on a lost device, but the copy itself is skipped and reported
    // as done, as drawing is.
    if (c.loss != detail::Loss::kNone) return Result::kOk;
    // A copy to the back buffer is postponed in the hope that Present can show the source
    // directly. A copy still waiting is replaced without being made, since the new one covers the
    // whole buffer. The dirty bit makes the next Flush check the targets that are already bound.
    if (destination == c.back_buffer) {
        c.deferred_back_copy = DeviceCore::DeferredBackCopy{source->texture(), source->state_->level, false};
        c.dirty |= detail::kDirtyDeferredCheck;
        return Result::kOk;
    }
    // Reading the back buffer needs the picture it is supposed to hold, so a waiting copy is made
    // first. The destination may also be that copy's source, which BeforeWriting takes care of.
    if (source->kind() == SurfaceKind::kBackBuffer) c.ResolveDeferredCopy();
    c.BeforeWriting(*destination);
    c.EnsureCurrent();
    c.backend->CopyColor(DeviceCore::AttachmentOf(*source), DeviceCore::AttachmentOf(*destination), source->width(),
                         source->height());
    ++c.counters.copies;
    return Result::kOk;
}

Result Device::UpdateTexture(const TexturePtr& source, const TexturePtr& destination) {
    if (!source || !destination) return Result::kInvalidCall;
    const Texture::State& from = *source->state_;
    Texture::State& to = *destination->state_;
    // The source may have more levels than the destination, and the extra ones at its end are
    // ignored. The pool test also ensures that the source has the copy in memory that is read
    // below.
    if (from.pool != Pool::kSystemMemory || to.pool != Pool::kDefault || from.spec.format != to.spec.format ||
        from.spec.width != to.spec.width || from.spec.height != to.spec.height || from.spec.levels < to.spec.levels)
        return Result::kInvalidCall;
    // One of the levels may be the source of the postponed copy. The surfaces are made just to
    // ask, so this is skipped while no copy waits.
    if (core_->deferred_back_copy) {
        for (int level = 0; level < to.spec.levels; ++level) core_->BeforeWriting(*destination->GetSurfaceLevel(level));
    }
    core_->EnsureCurrent();
    for (int level = 0; level < to.spec.levels; ++level) {
        core_->NoteLevelFilled(*destination, level, from.shadow[level].data());
        core_->backend->UploadTexture(to.id, to.spec, level, from.shadow[level].data());
    }
    return Result::kOk;
}

// ---- Device: binding -----------------------------------------------------------------------------

namespace {

// The changing half of a setter, out of line, so that a setter given what is bound already (as
// draws that set their whole state every time often do) stays a compare and a return.
template <typename T>
[[gnu::noinline]] Result Rebind(std::shared_ptr<T>& slot, const std::shared_ptr<T>& value, uint32_t& dirty,
                                uint32_t bits) {
    // Letting go of the old object may destroy it, and deleting a shader sets dirty bits of its
    // own. The new bits are therefore added to what is there.
    slot = value;
    dirty |= bits;
    return Result::kOk;
}

[[gnu::noinline]] Result RebindStream(DeviceCore& c, const VertexBufferPtr& buffer, uint32_t offset, uint32_t stride) {
    // Checked before anything is stored, so a refused call leaves the old binding whole. Whether
    // the vertices of a draw fit is checked by DrawPrimitive, which knows how many there are.
    if (buffer && offset > buffer->size()) return Result::kInvalidCall;
    c.stream_offset = offset;
    c.stream_stride = stride;
    return Rebind(c.stream, buffer, c.dirty, detail::kDirtyInput);
}

}  // namespace

Result Device::SetRenderTarget(int index, const SurfacePtr& surface) {
    DeviceCore& c = *core_;
    if (index < 0 || index >= kMaxRenderTargets || (index == 0 && !surface)) return Result::kInvalidCall;
    if (surface && !detail::IsRenderTargetSurface(surface)) return Result::kInvalidCall;
    c.targets[index] = surface;
    c.dirty |= detail::kDirtyTargets;
    // A new first target sets the viewport to its full size, so a caller that wants a smaller one
    // must set it afterwards. This happens even if the same surface is set again. The scissor
    // rectangle stays as it was.
    if (index == 0) {
        c.viewport = Viewport{0, 0, surface->width(), surface->height(), 0.0f, 1.0f};
        c.dirty |= detail::kDirtyState | detail::kDirtyFixups;
    }
    return Result::kOk;
}

SurfacePtr Device::GetRenderTarget(int index) const {
    return index >= 0 && index < kMaxRenderTargets ? core_->targets[index] : nullptr;
}

Result Device::SetDepthStencilSurface(const SurfacePtr& surface) {
    if (surface && surface->kind() != SurfaceKind::kDepthStencil) return Result::kInvalidCall;
    core_->depth = surface;
    core_->dirty |= detail::kDirtyTargets;
    return Result::kOk;
}

SurfacePtr Device::GetDepthStencilSurface() const { return core_->depth; }
SurfacePtr Device::GetBackBuffer() const { return core_->back_buffer; }

Result Device::SetTexture(int stage, const TexturePtr& texture) {
    if (stage < 0 || stage >= kMaxTextureStages) return Result::kInvalidCall;
    DeviceCore& c = *core_;
    if (c.textures[stage] == texture) return Result::kOk;  // checked when it was set
    // A texture in system memory has no OpenGL object that could be sampled; its contents reach a
    // draw through UpdateTexture.
    if (texture && texture->pool() == Pool::kSystemMemory) return Result::kInvalidCall;
    return Rebind(c.textures[stage], texture, c.dirty, detail::DirtyTexture(stage));
}

Result Device::SetStreamSource(int stream, const VertexBufferPtr& buffer, uint32_t offset, uint32_t stride) {
    DeviceCore& c = *core_;
    // One stream is supported. Clearing another is accepted, as there is nothing bound to it,
    // while binding a buffer there is reported as not available.
    if (stream != 0) return buffer ? Result::kNotAvailable : Result::kOk;
    if (c.stream == buffer && c.stream_offset == offset && c.stream_stride == stride) return Result::kOk;
    return RebindStream(c, buffer, offset, stride);
}

Result Device::SetVertexDeclaration(const VertexDeclarationPtr& declaration) {
    DeviceCore& c = *core_;
    if (c.declaration == declaration) return Result::kOk;
    return Rebind(c.declaration, declaration, c.dirty, detail::kDirtyInput);
}

Result Device::SetVertexShader(const VertexShaderPtr& shader) {
    DeviceCore& c = *core_;
    if (c.vertex_shader == shader) return Result::kOk;
    return Rebind(c.vertex_shader, shader, c.dirty, detail::kDirtyProgram);
}

Result Device::SetPixelShader(const PixelShaderPtr& shader) {
    DeviceCore& c = *core_;
    if (c.pixel_shader == shader) return Result::kOk;
    return Rebind(c.pixel_shader, shader, c.dirty, detail::kDirtyProgram);
}

Result Device::PrepareProgram(const VertexShaderPtr& vertex, const PixelShaderPtr& pixel, uint32_t alpha_func) {
    DeviceCore& c = *core_;
    if (!vertex || !pixel) return Result::kInvalidCall;
    // A lost device draws nothing; on a thread that does not draw, the first draw links it.
    if (c.ContextHeldElsewhere() || c.loss != detail::Loss::kNone) return Result::kOk;
    if (alpha_func > static_cast<uint32_t>(Compare::kAlways)) alpha_func = static_cast<uint32_t>(Compare::kAlways);
    c.EnsureCurrent();
    // Links the program ahead of the first draw that needs it. The result is not looked at: a
    // failure is stored in the table and shows as kInvalidCall when something is drawn with it.
    c.Program(*vertex, *pixel, alpha_func);
    return Result::kOk;
}

// ---- Device: states ----------------------------------------------------------------------------

Result Device::SetRenderState(RenderState state, uint32_t value) {
    DeviceCore& c = *core_;
    size_t index = static_cast<size_t>(state);
    if (index >= c.render_states.size()) return Result::kInvalidCall;
    // Setting the value a state already has leaves the dirty bits alone, so it costs no
    // translation at the next draw.
    if (c.render_states[index] == value) return Result::kOk;
    c.render_states[index] = value;
    c.dirty |= detail::kDirtyState;
    // The alpha function is built into the program, so changing it may need a different one. The
    // reference below is passed as a value with the fixups and needs no other program.
    if (state == RS::kAlphaTestEnable || state == RS::kAlphaFunc) c.dirty |= detail::kDirtyProgram;
    if (state == RS::kAlphaRef) c.dirty |= detail::kDirtyFixups;
    return Result::kOk;
}

uint32_t Device::GetRenderState(RenderState state) const {
    size_t index = static_cast<size_t>(state);
    return index < core_->render_states.size() ? core_->render_states[index] : 0;
}

Result Device::SetSamplerState(int stage, SamplerState state, uint32_t value) {
    size_t index = static_cast<size_t>(state);
    if (stage < 0 || stage >= kMaxTextureStages || index >= static_cast<size_t>(SamplerState::kCount))
        return Result::kInvalidCall;
    uint32_t& slot = core_->sampler_states[stage][index];
    if (slot == value) return Result::kOk;
    slot = value;
    // The back end gets a texture and its sampling together, so a changed filter marks the stage
    // just as a new texture does. For stage 0 this also rechecks the border colour in
    // IsSourceOpaque.
    core_->dirty |= detail::DirtyTexture(stage);
    return Result::kOk;
}

uint32_t Device::GetSamplerState(int stage, SamplerState state) const {
    size_t index = static_cast<size_t>(state);
    if (stage < 0 || stage >= kMaxTextureStages || index >= static_cast<size_t>(SamplerState::kCount)) return 0;
    return core_->sampler_states[stage][index];
}

Result Device::SetViewport(const Viewport& v) {
    const SurfacePtr& target = core_->targets[0];
    // The viewport must lie within target 0: on a target 640 wide, x 600 with width 50 ends at 650
    // and is refused. An empty viewport is allowed.
    if (!target || v.x < 0 || v.y < 0 || v.width < 0 || v.height < 0 || v.x + v.width > target->width() ||
        v.y + v.height > target->height() || v.min_z < 0.0f || v.max_z > 1.0f || v.min_z > v.max_z)
        return Result::kInvalidCall;
    if (core_->viewport == v) return Result::kOk;
    core_->viewport = v;
    // The fixups are marked too because they hold the inverse of the viewport's size.
    core_->dirty |= detail::kDirtyState | detail::kDirtyFixups;
    return Result::kOk;
}

Viewport Device::GetViewport() const { return core_->viewport; }

Result Device::SetScissorRect(const Rect& rect) {
    // An empty rectangle is allowed, an inverted one is not. The target's size is not checked
    // here.
    if (rect.right < rect.left || rect.bottom < rect.top) return Result::kInvalidCall;
    if (core_->scissor == rect) return Result::kOk;
    core_->scissor = rect;
    core_->dirty |= detail::kDirtyState;
    return Result::kOk;
}

Rect Device::GetScissorRect() const { return core_->scissor; }

namespace {

Result SetConstants(float* registers, int capacity, int first, const float* data, int count, int* low, int* high,
                    uint32_t* dirty) {
    // Counts are in registers of four floats. A range that runs past the last register is refused
    // as a whole, so no part of it is stored.
    if (!data || first < 0 || count < 0 || first + count > capacity) return Result::kInvalidCall;
    if (count == 0) return Result::kOk;
    std::memcpy(registers + first * 4, data, sizeof(float) * 4 * count);
    *dirty |= detail::kDirtyConstants;
    // One range is kept, wide enough for all changes since the last upload. Registers 0 to 3
    // followed by 10 and 11 give low 0 and high 12, and the six in between are sent along with the
    // values they already have.
    if (*high <= *low) {
        *low = first;
        *high = first + count;
    } else {
        *low = std::min(*low, first);
        *high = std::max(*high, first + count);
    }
    return Result::kOk;
}

}  // namespace

Result Device::SetVertexShaderConstants(int first_register, const float* data, int register_count) {
    return SetConstants(core_->vertex_constants.data(), kVertexConstantCount, first_register, data, register_count,
                        &core_->vc_dirty_low, &core_->vc_dirty_high, &core_->dirty);
}

Result Device::SetPixelShaderConstants(int first_register, const float* data, int register_count) {
    return SetConstants(core_->pixel_constants.data(), kPixelConstantCount, first_register, data, register_count,
                        &core_->pc_dirty_low, &core_->pc_dirty_high, &core_->dirty);
}

// ---- Device: drawing -----------------------------------------------------------------------------

Result Device::Clear(uint32_t flags, uint32_t color_argb, float depth, uint32_t stencil) {
    DeviceCore& c = *core_;
    if (flags == 0 || (flags & ~(kClearTarget | kClearDepth | kClearStencil))) return Result::kInvalidCall;
    if ((flags & (kClearDepth | kClearStencil)) && !c.depth) return Result::kInvalidCall;
    if ((flags & kClearStencil) && !DescribeFormat(c.depth->format()).stencil) return Result::kInvalidCall;
    // Comes after the checks, so a wrong call is reported on a lost device too, while a right one
    // does nothing.
    if (c.loss != detail::Loss::kNone) return Result::kOk;
    c.EnsureCurrent();
    Result flushed = c.Flush(true);
    if (flushed != Result::kOk) return flushed;
    const Viewport& v = c.viewport;
    // The cleared area is the viewport, narrowed by the scissor rectangle if that test is on. A
    // viewport from 0 to 640 and a scissor from 600 to 700 leave 600 to 640. If the two do not
    // meet, the extents below come out as zero instead of negative.
    int left = v.x, top = v.y, right = v.x + v.width, bottom = v.y + v.height;
    if (c.render_states[static_cast<size_t>(RS::kScissorTestEnable)]) {
        left = std::max(left, c.scissor.left);
        top = std::max(top, c.scissor.top);
        right = std::min(right, c.scissor.right);
        bottom = std::min(bottom, c.scissor.bottom);
    }
    int rect[4] = {left, top, std::max(0, right - left), std::max(0, bottom - top)};
    uint32_t bits = ((flags & kClearTarget) ? GL_COLOR_BUFFER_BIT : 0) |
                    ((flags & kClearDepth) ? GL_DEPTH_BUFFER_BIT : 0) |
                    ((flags & kClearStencil) ? GL_STENCIL_BUFFER_BIT : 0);
    c.backend->Clear(bits, color_argb, std::clamp(depth, 0.0f, 1.0f), static_cast<int>(stencil & 0xFF), rect);
    ++c.counters.clears;
    return Result::kOk;
}

Result Device::DrawPrimitive(Primitive primitive, int start_vertex, int primitive_count) {
    DeviceCore& c = *core_;
    size_t type = static_cast<size_t>(primitive);
    if (!c.in_scene || type >= std::size(detail::kPrimitiveGl) || start_vertex < 0 || primitive_count < 0)
        return Result::kInvalidCall;
    if (!c.vertex_shader || !c.pixel_shader || !c.declaration || !c.stream || c.stream_stride == 0)
        return Result::kInvalidCall;
    int count = VertexCount(primitive, primitive_count);
    // The end of the last vertex in bytes, in 64 bits so that the product does not wrap. With a
    // stream offset of 64, start 4, two separate triangles and stride 20, it is 64 + (4 + 6) * 20
    // = 264, which must fit in the buffer.
    uint64_t end = c.stream_offset + static_cast<uint64_t>(start_vertex + count) * c.stream_stride;
    if (end > c.stream->size()) return Result::kInvalidCall;
    if (primitive_count == 0 || c.loss != detail::Loss::kNone) return Result::kOk;
    // Must come before the dirty test: taking the context works off queued deletions, and a
    // deleted shader marks the program dirty.
    c.EnsureCurrent();
    // A draw that follows another with nothing changed in between goes straight to the back end.
    // If Flush fails, nothing is drawn or counted.
    if (c.dirty) {
        Result flushed = c.Flush(false);
        if (flushed != Result::kOk) return flushed;
    }
    c.backend->Draw(detail::kPrimitiveGl[type], start_vertex, count);
    ++c.counters.draws;
    return Result::kOk;
}

// ---- Device: read-back -------------------------------------------------------------------------

Result Device::ReadSurface(const SurfacePtr& surface, Image* out) {
    if (!out || !detail::IsRenderTargetSurface(surface)) return Result::kInvalidCall;
    // The back buffer may still be waiting for its picture, so the copy is made before reading.
    if (surface->kind() == SurfaceKind::kBackBuffer) core_->ResolveDeferredCopy();
    core_->EnsureCurrent();
    Image image;
    image.width = surface->width();
    image.height = surface->height();
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
    if (!core_->backend->ReadPixels(DeviceCore::AttachmentOf(*surface), image.width, image.height, image.pixels.data()))
        return Result::kNotAvailable;
    // The storage behind this format has an alpha channel with whatever drawing left in it. It is
    // set to opaque, so a saved picture does not come out transparent.
    if (surface->format() == Format::kX8R8G8B8)
        for (uint32_t& p : image.pixels) p |= 0xFF000000u;
    *out = std::move(image);
    return Result::kOk;
}

Result Device::SaveScreenshot(const std::string& path) {
    Image image;
    // Without a back buffer, as after a failed Reset, the null surface is refused by ReadSurface
    // and no file is written.
    Result read = ReadSurface(core_->back_buffer, &image);
    if (read != Result::kOk) return read;
    return WritePngFile(image, path) ? Result::kOk : Result::kInvalidCall;
}

}  // namespace gfx
