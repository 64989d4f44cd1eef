// The platform device on the graphics stand-in: window, presenter, lost-device cycle, display
// switch, state caches.
#include "engine/platform/device_impl_local.h"

#include <SDL2/SDL_keycode.h>

#include <algorithm>
#include <string_view>

#include "base/debug_log.h"
#include "engine/platform/null_resources.h"
#include "engine/platform/window_settings.h"

namespace vorlin {
namespace platform {
namespace {

// Runs a window and a graphics device whose resources can be released, reset and made again.
// Drawing goes into an offscreen screen target; EndScene copies or draws that target into the back
// buffer, and Present then shows it. Mode switches, new full-screen sizes and lost devices meet in
// one flag, resetPending_, and one path: Test reports the need, Restore resets and rebuilds.
// Render states arrive packed into words, and the last word applied is cached so that the Set
// methods can skip repeats. Failed resource creation answers with null objects from
// NullResourceFactoryImpl instead of null pointers.
constexpr uint32_t kDefaultSamplerWord = 0x22210;
// By ApplySamplerWord's layout this is linear filtering both ways and border addressing on the
// three axes. The border matters: ComputePresenterQuad gives coordinates outside 0..1 where the
// picture does not fill the back buffer, and wrapping or clamping would repeat the picture there.
constexpr uint32_t kPresenterSamplerWord = 0x33311;
constexpr uint32_t kDefaultBlendWord = 0x200020;
// The low four bits are the colour write mask and bit 0x10 is depth write, so 31 turns on the four
// mask bits and depth write.
constexpr uint32_t kDefaultColourWriteWord = 31;
// Two floats of position and two of texture coordinate, 8 + 8 bytes. It must agree with the
// offsets in kPresenterElements and with the four floats per vertex that ComputePresenterQuad
// returns.
constexpr uint32_t kPresenterVertexStride = 16;
constexpr gfx::VertexElement kPresenterElements[] = {
    {0, 0, gfx::DeclType::kFloat2, gfx::DeclUsage::kPosition, 0},
    {0, 8, gfx::DeclType::kFloat2, gfx::DeclUsage::kTexCoord, 0},
};

// Decoding tables of the state words, indexed by the word's id.
constexpr gfx::TextureAddress kAddressModes[] = {gfx::TextureAddress::kWrap, gfx::TextureAddress::kMirror,
                                                 gfx::TextureAddress::kClamp, gfx::TextureAddress::kBorder};
// The filter field is four bits wide but the table has two entries, so ids 2 to 15 fall back to
// point filtering through Lookup.
constexpr gfx::TextureFilter kFilters[] = {gfx::TextureFilter::kPoint, gfx::TextureFilter::kLinear};
// The position in the table is the id stored in the blend word, so reordering entries changes what
// existing words mean. Entry 0 also serves ids outside the table, which makes kOne the fallback
// factor.
constexpr gfx::BlendFactor kBlendFactors[] = {
    gfx::BlendFactor::kOne,          gfx::BlendFactor::kZero,        gfx::BlendFactor::kSrcColor,
    gfx::BlendFactor::kSrcAlpha,     gfx::BlendFactor::kInvSrcColor, gfx::BlendFactor::kInvSrcAlpha,
    gfx::BlendFactor::kDestColor,    gfx::BlendFactor::kDestAlpha,   gfx::BlendFactor::kInvDestColor,
    gfx::BlendFactor::kInvDestAlpha,
};
constexpr gfx::BlendOp kBlendOps[] = {gfx::BlendOp::kAdd, gfx::BlendOp::kSubtract, gfx::BlendOp::kRevSubtract,
                                      gfx::BlendOp::kMin, gfx::BlendOp::kMax};
// Id 0 stands for "not set" in the depth, alpha and stencil fields, and it maps to kAlways, so an
// unset compare that still reaches the device lets everything pass.
constexpr gfx::Compare kCompares[] = {gfx::Compare::kAlways,   gfx::Compare::kNever,       gfx::Compare::kEqual,
                                      gfx::Compare::kNotEqual, gfx::Compare::kLess,        gfx::Compare::kLessEqual,
                                      gfx::Compare::kGreater,  gfx::Compare::kGreaterEqual};
// The alpha test's compare id in a depth state's first word (0: no alpha test).
uint32_t AlphaCompareOf(uint32_t first) { return (first >> 3) & 7; }
// Ids 6 and 7 are not defined: they keep.
constexpr gfx::StencilOp kStencilOps[] = {gfx::StencilOp::kKeep,    gfx::StencilOp::kZero,    gfx::StencilOp::kReplace,
                                          gfx::StencilOp::kIncrSat, gfx::StencilOp::kDecrSat, gfx::StencilOp::kInvert,
                                          gfx::StencilOp::kKeep,    gfx::StencilOp::kKeep};

// The table entry for an id, or the first entry when the id is out of range.
template <class T, size_t N>
uint32_t Lookup(const T (&table)[N], int32_t id) {
    // The sign is tested before the cast to size_t: signed fields can give negative ids, and these
    // must take the first entry as ids past the end do.
    return static_cast<uint32_t>(id >= 0 && static_cast<size_t>(id) < N ? table[id] : table[0]);
}

// A signed bit field of a state word.
int32_t SignedField(uint32_t word, int shift, int bits) {
    // Moves the field to the top of the word, then shifts back arithmetically so that its highest
    // bit becomes the sign. With shift 4 and bits 2, word 0x30 becomes 0xC0000000 and then -1. The
    // field needs at least one bit and must end within bit 31, or the shift counts leave their
    // valid range.
    return static_cast<int32_t>(word << (32 - shift - bits)) >> (32 - bits);
}
int32_t SignedField(uint32_t word, BlendWordField field) { return SignedField(word, field.shift, field.bits); }

// Turns a vertex count into the primitive count the device expects. A triangle list of 10 vertices
// gives (10 - 0) / 3 = 3 and the spare vertex is dropped; a strip of 5 gives (5 - 2) / 1 = 3.
struct PrimitiveRule {
    gfx::Primitive primitive;
    int divisor;  // primitive count = (n - less) / divisor
    int less;
};
// Indexed by the type passed to DrawPrimitive. Types 5, 6 and 7 draw as triangle fans;
// DrawPrimitive ignores larger ones.
constexpr PrimitiveRule kPrimitives[] = {
    {gfx::Primitive::kPointList, 1, 0},    {gfx::Primitive::kLineList, 2, 0},      {gfx::Primitive::kLineStrip, 1, 1},
    {gfx::Primitive::kTriangleList, 3, 0}, {gfx::Primitive::kTriangleStrip, 1, 2}, {gfx::Primitive::kTriangleFan, 1, 2},
    {gfx::Primitive::kTriangleFan, 1, 2},  {gfx::Primitive::kTriangleFan, 1, 2},
};

// Clips a rectangle in place to a target of w x h.
void ClipRect(DeviceRect& rect, int w, int h) {
    // Both edges are clamped, not the width, so cutting the left side also shortens the rectangle.
    // With w = 100, x = -10 and width 50 give x = 0, right = 40 and width 40; a rectangle starting
    // at 120 ends up at x = 100 with width 0.
    int x = std::min(std::max(rect.x, 0), w), right = std::min(std::max(rect.x + rect.width, 0), w);
    int y = std::min(std::max(rect.y, 0), h), bottom = std::min(std::max(rect.y + rect.height, 0), h);
    // The initialiser follows the member order of DeviceRect, which puts the size before the
    // position.
    rect = {right - x, bottom - y, x, y};
}

bool HasStencil(gfx::Format format) { return format == gfx::Format::kD24S8; }

// A requested full-screen size (width in the low half, height in the high) that PumpMessage takes:
// both halves non-zero.
bool IsFullScreenSize(uint64_t size) { return (size & 0xFFFFFFFF) != 0 && (size >> 32) != 0; }

// Asks for the opposite of the requested display mode. The window only checks that it is there.
class AltEnterHandler final : public SimpleWindow::MsgHandler {
public:
    // Holds a plain reference, so the handler must not outlive the device. The window owns it, and
    // SimpleWindow::Destroy, called from the device's destructor, drops it.
    explicit AltEnterHandler(DeviceBase& device) : device_(device) {}
    void Handle() override { device_.RequestDisplayMode(!device_.IsFullScreenRequested()); }

private:
    DeviceBase& device_;
};

// Only records that a device came or went. The flags are atomics owned by the DeviceImpl that
// creates the handler, so nothing heavier happens inside message handling.
class DevChangeHandler final : public SimpleWindow::DeviceChangeHandler {
public:
    DevChangeHandler(std::atomic<bool>& arrived, std::atomic<bool>& removed) : arrived_(arrived), removed_(removed) {}
    void OnArrival() override { arrived_.store(true); }
    void OnRemoval() override { removed_.store(true); }

private:
    std::atomic<bool>& arrived_;
    std::atomic<bool>& removed_;
};

}  // namespace

// ---- Mode choice and presenter quad -------------------------------------------------------------

gfx::DisplayMode ChooseFullScreenMode(const gfx::DisplayMode& desktop, std::span<const gfx::DisplayMode> modes) {
    // One pass keeps a best mode so far. Until a mode with the desktop's exact aspect ratio
    // appears, other ratios compete; from then on they are skipped. Among the competitors 60 Hz
    // beats other rates whatever the size, and size decides between equals. Without a usable mode
    // the desktop mode is returned.
    const int w = desktop.width, h = desktop.height;
    if (w <= 0 || h <= 0) return desktop;
    const float aspect = static_cast<float>(w) / static_cast<float>(h);
    // The product is taken in 64 bits so that large mode sizes cannot overflow int.
    auto area = [](const gfx::DisplayMode& m) { return static_cast<int64_t>(m.width) * m.height; };
    auto covers = [w, h](const gfx::DisplayMode& m) { return m.width >= w && m.height >= h; };
    gfx::DisplayMode result = desktop;
    bool sameAspectSeen = false, anyTaken = false;
    for (const gfx::DisplayMode& m : modes) {
        if (m.height <= 0) continue;
        const float a = static_cast<float>(m.width) / static_cast<float>(m.height);
        if (!sameAspectSeen) {
            // Exact float comparison works here because equal ratios of screen-sized integers
            // round to the same float: 1280 / 720 equals 1920 / 1080, while 1366 / 768 does not.
            if (a == aspect) {
                // Drops a best mode of another ratio that was taken earlier. The desktop mode
                // stands in, and this first matching mode then competes with it below, or simply
                // replaces it when nothing had been taken yet.
                result = desktop;
                sameAspectSeen = true;
            }
        } else if (a != aspect) {
            continue;
        }
        // The desktop's own size at 60 Hz cannot be beaten, so the search ends. With duplicates
        // the earlier one wins, and callers list the A8R8G8B8 modes before the X8R8G8B8 ones.
        if (m.refresh_rate == 60 && m.width == w && m.height == h && a == aspect) return m;
        if (!anyTaken) {
            result = m;
            anyTaken = true;
            continue;
        }
        if (result.refresh_rate == 60) {
            if (m.refresh_rate != 60) continue;
        } else if (m.refresh_rate == 60) {
            result = m;
            continue;
        }
        // When both cover the desktop the smaller wins, otherwise the larger. For a 1920x1080
        // desktop with equal rates, 2560x1440 replaces 1280x720, and 3840x2160 then does not
        // replace 2560x1440. Equal areas keep the earlier mode.
        if (covers(result) && covers(m) ? area(m) < area(result) : area(m) > area(result)) result = m;
    }
    return result;
}

// Returns four vertices of x, y, u, v in triangle-strip order: top left, top right, bottom left,
// bottom right. The quad covers the whole back buffer, and the aspect ratio is kept by widening
// the texture range instead of shrinking the quad.
std::array<float, 16> ComputePresenterQuad(int targetWidth, int targetHeight, int backWidth, int backHeight) {
    const float bw = static_cast<float>(backWidth), bh = static_cast<float>(backHeight);
    // Clip space is 2 wide, so one pixel is 2 / bw and 1 / bw is half a pixel. The quad moves half
    // a pixel left and up so that texel centres fall on pixel centres, as the half-texel rule of
    // Direct3D 9 style rasterising needs.
    const float x0 = -1.0f - 1.0f / bw, x1 = 1.0f - 1.0f / bw;
    const float y0 = 1.0f + 1.0f / bh, y1 = -1.0f + 1.0f / bh;
    // Cross-multiplied aspect ratios: p > q means that the target is wider in shape than the back
    // buffer, p < q that it is narrower, and equality leaves the full 0..1 range.
    const float p = static_cast<float>(targetWidth) * bh, q = bw * static_cast<float>(targetHeight);
    float u0 = 0, u1 = 1, v0 = 0, v1 = 1;
    if (p > q) {
        // A 1280x720 target in a 1024x768 back buffer gives p = 983040 and q = 737280, so k is
        // about 0.667 and v runs from -0.167 to 1.167. The picture then takes 576 of the 768 rows,
        // with 96 rows of border above and below.
        float k = 0.5f * p / q;
        v0 = 0.5f - k;
        v1 = 0.5f + k;
    } else if (p < q) {
        float k = 0.5f * q / p;
        u0 = 0.5f - k;
        u1 = 0.5f + k;
    }
    return {x0, y0, u0, v0, x1, y0, u1, v0, x0, y1, u0, v1, x1, y1, u1, v1};
}

// ---- Window --------------------------------------------------------------------------------------

bool SimpleWindow::Create(gfx::System& system, std::string_view title, int clientWidth, int clientHeight) {
    window_ = system.CreateWindow(title, clientWidth, clientHeight);
    if (!window_) return false;
    // The size is read back from the window, which may differ from the size asked for.
    clientWidth_ = window_->client_width();
    clientHeight_ = window_->client_height();
    return true;
}

// Can be called twice: a failed Open destroys the window, and the destructor of the half-made
// device does so again.
void SimpleWindow::Destroy() {
    window_ = nullptr;
    msgHandler_ = nullptr;
    deviceChangeHandler_ = nullptr;
}

// Alt+Enter and the maximise command are swallowed once the device has attached its handler; the
// screen saver and monitor power-off never start.
void SimpleWindow::HandleMessage(const gfx::Message& message) {
    using gfx::MessageKind;
    // Cases that break go on to the default handling at the end, and those that return swallow the
    // message. A device change is passed to its handler and still gets the default handling.
    switch (message.kind) {
        case MessageKind::kDestroy:
            window_->PostQuit(0);
            return;
        case MessageKind::kPaint:
        case MessageKind::kKeyDown:
            return;
        case MessageKind::kSysKeyDown:
            if (message.key == SDLK_RETURN && msgHandler_) return;
            break;
        case MessageKind::kSysCommand:
            if (message.command == gfx::SysCommand::kMaximize && msgHandler_) return;
            if (message.command == gfx::SysCommand::kScreenSave || message.command == gfx::SysCommand::kMonitorPower)
                return;
            break;
        case MessageKind::kDeviceChange:
            if (deviceChangeHandler_) {
                if (message.arrival)
                    deviceChangeHandler_->OnArrival();
                else
                    deviceChangeHandler_->OnRemoval();
            }
            break;
        default:
            break;
    }
    window_->DefaultHandling(message);
}

// ---- Creation ------------------------------------------------------------------------------------

std::unique_ptr<DeviceImpl> DeviceImpl::Create(std::shared_ptr<gfx::System> system, const WindowSettings& settings) {
    // A null system means that the display system did not start. When Open fails, the unique_ptr
    // destroys the partly built device, so the destructor has to cope with members that were never
    // set.
    if (!system) return nullptr;
    std::unique_ptr<DeviceImpl> device(new DeviceImpl(std::move(system)));
    if (!device->Open(settings)) return nullptr;
    return device;
}

// Goes from checks to creation: mode, capabilities and format are settled before a window appears.
// The presenter must exist before RebuildAfterReset, which fills its quad and binds its target,
// and the window's handlers come after that, so they find a finished device.
bool DeviceImpl::Open(const WindowSettings& settings) {
    samplerWords_.fill(kDefaultSamplerWord);
    gfx::System& system = *system_;

    // Modes of both 32-bit formats go into one list, as the full-screen choice looks at size and
    // refresh rate and takes the format from the winner.
    std::vector<gfx::DisplayMode> modes = system.GetModes(gfx::Format::kA8R8G8B8);
    std::vector<gfx::DisplayMode> more = system.GetModes(gfx::Format::kX8R8G8B8);
    modes.insert(modes.end(), more.begin(), more.end());
    fullScreenMode_ = ChooseFullScreenMode(system.GetDesktopMode(), modes);

    gfx::DeviceCaps caps;
    // BindTargetSet goes through four target slots, so a device with fewer simultaneous targets is
    // refused here.
    if (!system.GetCaps(&caps) || caps.max_simultaneous_render_targets < 4 || caps.max_simultaneous_textures < 8)
        return false;
    capsFlags_ = kCapsHalfTexelOffset | (caps.separate_alpha_blend ? kCapsSeparateAlphaBlend : 0) |
                 (caps.two_sided_stencil ? kCapsTwoSidedStencil : 0);

    const gfx::Format colourFormat = ToNativeFormat(static_cast<uint32_t>(settings.colourFormat));
    if (system.CheckFormat(fullScreenMode_.format, gfx::kUsageRenderTarget, gfx::ResourceType::kTexture,
                           colourFormat) != gfx::Result::kOk)
        return false;
    if (!window_.Create(system, settings.title, settings.clientWidth, settings.clientHeight)) return false;

    params_ = gfx::PresentParams{};
    gfx::Result created = system.CreateDevice(window_.Native(), params_, &device_);
    // The device pointer, not the result code, decides success. A lost device fails creation
    // without a log line, while other failures are logged.
    if (!device_) {
        if (created != gfx::Result::kDeviceLost)
            DebugLog(kLogWarning) << gfx::ResultName(created) << "," << gfx::ResultDescription(created) << "\n";
        window_.Destroy();
        return false;
    }

    presenter_ = std::make_unique<ScreenPresenter>();
    ScreenPresenter& p = *presenter_;
    // One colour target with a depth surface, in the size from the settings. That size is
    // independent of the window and of the full-screen mode; UpdatePresenterQuad makes up the
    // difference.
    p.screen = RenderTargetSet::Make(device_, settings.screenTargetWidth, settings.screenTargetHeight, 1, colourFormat,
                                     ToNativeDepthFormat(static_cast<uint32_t>(settings.depthFormat)));
    device_->CreateVertexShader(gfx::PresenterVertexShaderText(), &p.vertexShader);
    device_->CreatePixelShader(gfx::PresenterPixelShaderText(), &p.pixelShader);
    device_->CreateVertexDeclaration(kPresenterElements, &p.declaration);
    p.quad = CreateTexturedQuadVertexBuffer(*this);

    RebuildAfterReset();
    window_.SetMsgHandler(std::make_unique<AltEnterHandler>(*this));
    window_.SetDeviceChangeHandler(std::make_unique<DevChangeHandler>(deviceArrived_, deviceRemoved_));
    // Starting full screen is a request like a later switch: the device is first created with the
    // default parameters, and the change happens when the main thread applies the pending switch.
    if (!settings.startWindowed) RequestDisplayMode(!IsFullScreenRequested());
    return true;
}

// The presenter and the window go first; the device goes last, as it holds the drawing context.
DeviceImpl::~DeviceImpl() {
    // Puts the back buffer in slot 0 so that the device no longer has the screen target bound when
    // the presenter releases it. The check covers an Open that failed before the device was made.
    if (device_) device_->SetRenderTarget(0, device_->GetBackBuffer());
    presenter_.reset();
    window_.Destroy();
    system_.reset();
    device_.reset();
}

// ---- Messages, test and restore ------------------------------------------------------------------

void DeviceImpl::RequestQuit(int code) {
    // The code is stored before the flag, so a PumpMessage that sees the flag also finds the
    // matching code. The wake ends a wait that began before the request.
    quitCode_.store(code);
    quitRequested_.store(true);
    WakeMessageWait();
}

// A new full-screen size does not reset the device here: the device reports that it needs a
// reset, so the renderer parks the render thread before the restore resets it.
bool DeviceImpl::PumpMessage() {
    // Handles at most one message per call and returns true just for a quit. False means either
    // that a message was handled or that none was waiting.
    uint64_t size = requestedFullScreenSize_.load();
    if (IsFullScreenSize(size)) {
        std::vector<gfx::DisplayMode> modes = system_->GetModes(gfx::Format::kA8R8G8B8);
        std::vector<gfx::DisplayMode> more = system_->GetModes(gfx::Format::kX8R8G8B8);
        modes.insert(modes.end(), more.begin(), more.end());
        fullScreenMode_ = ChooseFullScreenMode(system_->GetDesktopMode(), modes);
        resetPending_.store(true);
        // Clears the request only if it still holds the size read above. A newer size stored in
        // the meantime stays and is taken by the next call.
        requestedFullScreenSize_.compare_exchange_strong(size, 0);
    }
    const gfx::WindowPtr& window = window_.Native();
    // The exchange takes the flag and clears it in one step, so one request posts one quit.
    if (quitRequested_.exchange(false)) window->PostQuit(quitCode_.load());
    gfx::Message message;
    if (!window->PeekMessage(&message)) return false;
    if (message.kind == gfx::MessageKind::kQuit) {
        // Keeps the low 16 bits as a signed number: -1 stays -1, and 65535 also becomes -1.
        exitCode_ = static_cast<int16_t>(message.code & 0xFFFF);
        return true;
    }
    window_.HandleMessage(message);
    return false;
}

// A quit or a new full-screen size waiting for PumpMessage ends the wait as a message would.
void DeviceImpl::WaitForMessage(uint64_t timeoutMilliseconds) {
    if (quitRequested_.load() || IsFullScreenSize(requestedFullScreenSize_.load())) return;
    // WaitMessage takes an int, so longer timeouts are capped at INT32_MAX instead of turning
    // negative in the cast.
    window_.Native()->WaitMessage(static_cast<int>(std::min<uint64_t>(timeoutMilliseconds, INT32_MAX)));
}

// The window is absent before Open creates it and after Destroy, and a wake is then dropped.
void DeviceImpl::WakeMessageWait() {
    if (window_.Native()) window_.Native()->Wake();
}

void DeviceImpl::RequestFullScreenSize(int width, int height) {
    // Both numbers share one atomic, so a reader cannot see the width of one request with the
    // height of another. 1920x1080 is stored as 0x0000043800000780. The inner casts to uint32_t
    // keep a negative value from spreading its sign into the other half.
    requestedFullScreenSize_.store(static_cast<uint32_t>(width) | static_cast<uint64_t>(static_cast<uint32_t>(height))
                                                                      << 32);
    WakeMessageWait();
}

// Only reports and leaves the device as it is. A healthy device still answers kDeviceReset while a
// reset is pending, which is how mode and size changes enter the lost-device cycle. An unexpected
// result asks the program to quit with code -1.
int DeviceImpl::Test() {
    switch (device_->TestCooperativeLevel()) {
        case gfx::Result::kOk:
            return resetPending_.load() ? kDeviceReset : kDeviceOk;
        case gfx::Result::kDeviceLost:
            return kDeviceLost;
        case gfx::Result::kDeviceNotReset:
            return kDeviceReset;
        default:
            RequestQuit(-1);
            return kDeviceFatal;
    }
}

// Does the work that Test announces. A device that is still lost is left alone, so the caller has
// to try again later; kDeviceOk means that there was nothing to do, and kDeviceReset that the
// device was reset and rebuilt.
int DeviceImpl::Restore() {
    switch (device_->TestCooperativeLevel()) {
        case gfx::Result::kOk:
            return resetPending_.load() ? ResetAndRebuild() : kDeviceOk;
        case gfx::Result::kDeviceLost:
            return kDeviceLost;
        case gfx::Result::kDeviceNotReset:
            return ResetAndRebuild();
        default:
            RequestQuit(-1);
            return kDeviceFatal;
    }
}

int DeviceImpl::ResetAndRebuild() {
    // Takes over a mode that PumpMessage chose after params_ was filled. In a window the
    // full-screen mode has no bearing on the back buffer, so the parameters stay.
    if (resetPending_.load() && !params_.windowed) {
        params_.back_buffer_width = fullScreenMode_.width;
        params_.back_buffer_height = fullScreenMode_.height;
        params_.back_buffer_format = fullScreenMode_.format;
        params_.refresh_rate = fullScreenMode_.refresh_rate;
    }
    ReleaseForReset();
    gfx::Result reset = device_->Reset(params_);
    if (reset == gfx::Result::kOk) {
        // Cleared after success alone: if the device is lost again during the reset, the request
        // survives and a later Restore repeats it.
        resetPending_.store(false);
        RebuildAfterReset();
        return kDeviceReset;
    }
    if (reset == gfx::Result::kDeviceLost) return kDeviceLost;
    RequestQuit(-1);
    return kDeviceFatal;
}

// Unbinds everything a reset would refuse to find bound, then releases the tracked resources.
void DeviceImpl::ReleaseForReset() {
    // The order counts: bindings go first, because a resource still bound to the device would stay
    // referenced after its owner released it.
    gfx::Device& d = *device_;
    for (int stage = 0; stage < gfx::kMaxTextureStages; ++stage) d.SetTexture(stage, nullptr);
    // Slot 0 gets the back buffer instead of null; the other target slots can be emptied.
    if (gfx::SurfacePtr back = d.GetBackBuffer()) d.SetRenderTarget(0, back);
    for (int i = 1; i < gfx::kMaxRenderTargets; ++i) d.SetRenderTarget(i, nullptr);
    d.SetDepthStencilSurface(nullptr);
    d.SetStreamSource(0, nullptr, 0, 0);
    AuxDeviceLostTrackable::ReleaseAllForReset();
}

// Default states, the tracked resources made again, the presenter's quad and the screen target.
void DeviceImpl::RebuildAfterReset() {
    // Runs at the end of Open and after each successful reset. It calls the Apply methods, not the
    // Set ones: the cached words may already equal the defaults while the device has lost its
    // states, and Set would then skip the call.
    gfx::Device& d = *device_;
    d.SetRenderState(gfx::RenderState::kLighting, 0);
    d.SetRenderState(gfx::RenderState::kSeparateAlphaBlendEnable, 1);
    d.SetRenderState(gfx::RenderState::kCullMode, static_cast<uint32_t>(gfx::CullMode::kNone));
    d.SetRenderState(gfx::RenderState::kTwoSidedStencil, 1);
    d.SetRenderState(gfx::RenderState::kFillMode, static_cast<uint32_t>(gfx::FillMode::kSolid));
    ApplyDepthState({0, 0});
    ApplyBlendWord(kDefaultBlendWord);
    // Comes after the depth state on purpose: the default word has depth write on, which turns
    // depth on again with the compare function kAlways.
    ApplyColourWriteWord(kDefaultColourWriteWord);
    for (uint32_t stage = 0; stage < samplerWords_.size(); ++stage) ApplySamplerWord(stage, kDefaultSamplerWord);
    // The tracked resources come back before the two calls below, which read the screen target's
    // native texture and bind its surfaces.
    AuxDeviceLostTrackable::RebuildAllAfterReset(d);
    UpdatePresenterQuad();
    BindScreenTarget();
}

// Must run again whenever the back buffer may have changed size or format, as it fixes both the
// quad and the choice between copying and drawing in EndScene. Without a back buffer it assumes
// the target's own size.
void DeviceImpl::UpdatePresenterQuad() {
    const AuxTexture& screen = *presenter_->screen.colour[0];
    int tw = screen.Descriptor().width, th = screen.Descriptor().height;
    int bw = tw, bh = th;
    presentByCopy_ = false;
    if (gfx::SurfacePtr back = device_->GetBackBuffer()) {
        bw = back->width();
        bh = back->height();
        // Drawn one to one into a back buffer without alpha, the quad gives exactly the target's
        // texels: a copy gives the same picture for less.
        presentByCopy_ = bw == tw && bh == th && back->format() == gfx::Format::kX8R8G8B8 && screen.Native();
    }
    std::array<float, 16> quad = ComputePresenterQuad(tw, th, bw, bh);
    FillVertexBuffer(presenter_->quad, quad.data(), sizeof(quad));
}

// ---- Display-mode switch -------------------------------------------------------------------------

void DeviceImpl::RequestDisplayMode(bool fullScreen) {
    // A request made while the render thread is parked, or while a hold is already asked for, is
    // dropped and not queued.
    if (IsRenderParked() || IsHoldRequested()) return;
    // The wanted mode is stored before the flag, so whoever sees the flag reads the mode that
    // belongs to it.
    fullScreenRequested_.store(fullScreen);
    switchRequested_.store(true);
    WakeMessageWait();  // the main thread takes the hold for the switch
}

bool DeviceImpl::IsDisplayModeSwitchPending() const {
    // A request for the mode already in use does not count as pending. Two toggles before the
    // switch is applied therefore cancel out.
    return switchRequested_.load() && fullScreenRequested_.load() != IsFullScreen();
}

// Runs on the main thread while the render thread is parked. The restore that follows releases the
// resources, resets the device with the new presentation and rebuilds.
void DeviceImpl::ApplyDisplayModeSwitch() {
    const bool fullScreen = fullScreenRequested_.load();
    if (fullScreen != IsFullScreen()) {
        // Built from defaults, not from params_, so going back to a window does not carry over the
        // full-screen size, format and refresh rate.
        gfx::PresentParams params;
        if (fullScreen) {
            params.back_buffer_width = fullScreenMode_.width;
            params.back_buffer_height = fullScreenMode_.height;
            params.back_buffer_format = fullScreenMode_.format;
            params.refresh_rate = fullScreenMode_.refresh_rate;
        }
        params.windowed = !fullScreen;
        params_ = params;
        // Nothing is reset here. The flag makes Test report kDeviceReset and Restore call
        // ResetAndRebuild with the new params_.
        resetPending_.store(true);
        window_.Native()->SetStyle(fullScreen ? gfx::WindowStyle::kFullScreen : gfx::WindowStyle::kWindowed,
                                   fullScreenMode_);
        window_.Native()->SetCursorShown(!fullScreen);
    }
    // Also done when the mode already matches, or the request would linger.
    ClearSwitchRequest();
}

// ---- Resources -----------------------------------------------------------------------------------

namespace {

// Wraps a device texture, or answers the null texture when it has none.
TexturePtr WrapTexture(AuxTexture* made, uint32_t formatId, uint32_t samplerWord) {
    // Takes over the reference that comes with the new object, so a texture without a native one
    // is released on the early return. The pointer itself must not be null, as it is used at once.
    AuxPtr<AuxTexture> texture(made, kAdoptRef);
    if (!texture->Native()) return NullResourceFactoryImpl::Instance().GetNullTexture();
    return TexturePtr(new TextureImpl(formatId, samplerWord, std::move(texture)), kAdoptRef);
}

}  // namespace

TexturePtr DeviceImpl::CreateManagedTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format,
                                            uint32_t samplerWord) {
    TextureDescriptor d{static_cast<int>(width),
                        static_cast<int>(height),
                        static_cast<int>(levels),
                        0,
                        ToNativeFormat(format),
                        gfx::Pool::kManaged,
                        true};
    // The stored format id is derived from the native format, so the texture reports the format
    // really used, not the id passed in.
    return WrapTexture(AuxTexture::Create(device_, d), ToFormatId(d.format), samplerWord);
}

TexturePtr DeviceImpl::CreateDynamicTexture(uint32_t width, uint32_t height, uint32_t format, uint32_t samplerWord,
                                            bool keepContents) {
    TextureDescriptor d{static_cast<int>(width), static_cast<int>(height), 1,           gfx::kUsageDynamic,
                        ToNativeFormat(format),  gfx::Pool::kDefault,      keepContents};
    return WrapTexture(AuxTexture::Create(device_, d), ToFormatId(d.format), samplerWord);
}

// An image file in memory (PNG); the texture reports the image's own size and format.
TexturePtr DeviceImpl::CreateTexture(const void* data, size_t size, uint32_t samplerWord) {
    // Empty input and data that cannot be decoded both give the null texture, so callers get an
    // object either way.
    if (!data || size == 0) return NullResourceFactoryImpl::Instance().GetNullTexture();
    gfx::TexturePtr native;
    gfx::ImageInfo info;
    std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data), size);
    if (device_->CreateTextureFromFileInMemory(bytes, gfx::Pool::kManaged, &native, &info) != gfx::Result::kOk)
        return NullResourceFactoryImpl::Instance().GetNullTexture();
    TextureDescriptor d{info.width, info.height, info.levels, 0, info.format, gfx::Pool::kManaged, true};
    return WrapTexture(AuxTexture::Adopt(device_, d, std::move(native)), ToFormatId(info.format), samplerWord);
}

TexturePtr DeviceImpl::RewrapTexture(const TexturePtr& texture, uint32_t samplerWord) {
    return texture->WithSamplerState(*this, samplerWord);
}

// A new target is cleared to transparent black, with the bound targets kept.
RenderTargetPtr DeviceImpl::CreateRenderTarget(uint32_t width, uint32_t height, uint32_t colourCount,
                                               uint32_t colourFormat, uint32_t depthFormat) {
    const gfx::Format colour = ToNativeFormat(colourFormat);
    // Sizes above 65535 are refused before the casts to int below.
    if (colour == gfx::Format::kUnknown || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
        return NullResourceFactoryImpl::Instance().GetNullRenderTarget();
    RenderTargetSet set = RenderTargetSet::Make(device_, static_cast<int>(width), static_cast<int>(height), colourCount,
                                                colour, ToNativeDepthFormat(depthFormat));
    if (set.count == 0) return NullResourceFactoryImpl::Instance().GetNullRenderTarget();

    gfx::Device& d = *device_;
    std::array<gfx::SurfacePtr, gfx::kMaxRenderTargets> kept;
    // Clearing needs the new target bound, so the four kinds of binding it may disturb (targets,
    // depth surface, viewport and slot order) are put back afterwards and creation can happen in
    // the middle of a frame.
    for (int i = 0; i < gfx::kMaxRenderTargets; ++i) kept[static_cast<size_t>(i)] = d.GetRenderTarget(i);
    gfx::SurfacePtr keptDepth = d.GetDepthStencilSurface();
    gfx::Viewport keptViewport = d.GetViewport();
    BindTargetSet(set);
    d.Clear(gfx::kClearTarget, 0x00000000, 1.0f, 0);
    // Slot 0 is restored only if it held something, since it is not to be set to null; the other
    // slots take null as "unbound".
    for (int i = 0; i < gfx::kMaxRenderTargets; ++i)
        if (i > 0 || kept[0]) d.SetRenderTarget(i, kept[static_cast<size_t>(i)]);
    d.SetDepthStencilSurface(keptDepth);
    // The viewport goes last, because binding a render target may change it.
    d.SetViewport(keptViewport);
    return RenderTargetPtr(new RenderTargetImpl(std::move(set)), kAdoptRef);
}

namespace {

VertexBufferPtr WrapVertexBuffer(AuxVertexBuffer* made) {
    AuxPtr<AuxVertexBuffer> buffer(made, kAdoptRef);
    if (!buffer->Native()) return NullResourceFactoryImpl::Instance().GetNullVertexBuffer();
    return VertexBufferPtr(new VertexBufferImpl(std::move(buffer)), kAdoptRef);
}

}  // namespace

VertexBufferPtr DeviceImpl::CreateVertexBuffer(uint32_t size) {
    if (size == 0) return NullResourceFactoryImpl::Instance().GetNullVertexBuffer();
    return WrapVertexBuffer(AuxVertexBuffer::Create(device_, size, gfx::kUsageWriteOnly, gfx::Pool::kManaged));
}

VertexBufferPtr DeviceImpl::CreateDynamicVertexBuffer(uint32_t size) {
    if (size == 0) return NullResourceFactoryImpl::Instance().GetNullVertexBuffer();
    // The dynamic buffer lives in the default pool, unlike the managed one from
    // CreateVertexBuffer.
    return WrapVertexBuffer(
        AuxVertexBuffer::Create(device_, size, gfx::kUsageDynamic | gfx::kUsageWriteOnly, gfx::Pool::kDefault));
}

// Shader files hold GLSL text; a trailing terminator is not part of it.
ShaderPtr DeviceImpl::CreateVertexShader(const void* code, size_t size, const VertexElement* elementsBegin,
                                         const VertexElement* elementsEnd) {
    std::vector<gfx::VertexElement> elements;
    gfx::VertexDeclarationPtr declaration;
    gfx::VertexShaderPtr shader;
    // If the elements cannot be translated, neither object is created and the null shader is
    // returned.
    if (code && ToNativeElements(elementsBegin, elementsEnd, &elements)) {
        std::string_view text(static_cast<const char*>(code), size);
        while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
        device_->CreateVertexDeclaration(elements, &declaration);
        device_->CreateVertexShader(text, &shader);
    }
    // Declaration and shader are needed together; if one fails, the other is released on return.
    if (!declaration || !shader) return NullResourceFactoryImpl::Instance().GetNullShader();
    return ShaderPtr(new VShaderImpl(std::move(declaration), std::move(shader)), kAdoptRef);
}

ShaderPtr DeviceImpl::CreatePixelShader(const void* code, size_t size) {
    gfx::PixelShaderPtr shader;
    // Missing code skips creation and ends in the same null shader as a failed compile.
    if (code) {
        std::string_view text(static_cast<const char*>(code), size);
        while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
        device_->CreatePixelShader(text, &shader);
    }
    if (!shader) return NullResourceFactoryImpl::Instance().GetNullShader();
    return ShaderPtr(new PShaderImpl(std::move(shader)), kAdoptRef);
}

// ---- Frame ---------------------------------------------------------------------------------------

// EndScene draws the whole back buffer again, so a copy that a frame left in it unpresented (a
// skipped frame) is dropped before the screen target is drawn over.
void DeviceImpl::BeginScene() {
    device_->BeginScene();
    device_->DiscardBackBuffer();
    BindScreenTarget();
}

// Moves the finished picture from the screen target to the back buffer; BeginScene must have bound
// the target before. The target has to leave the output slots first, because the presenter reads
// from it.
void DeviceImpl::EndScene() {
    gfx::Device& d = *device_;
    if (gfx::SurfacePtr back = d.GetBackBuffer()) d.SetRenderTarget(0, back);
    for (int i = 1; i < gfx::kMaxRenderTargets; ++i) d.SetRenderTarget(i, nullptr);
    d.SetDepthStencilSurface(nullptr);
    if (presentByCopy_)
        d.CopySurface(presenter_->screen.colour[0]->TargetSurface(), d.GetRenderTarget(0));
    else
        DrawPresenter();
    // Leaves the screen target unbound as a texture, so the next BeginScene can bind it for
    // drawing again.
    for (int stage = 0; stage < gfx::kMaxTextureStages; ++stage) d.SetTexture(stage, nullptr);
    d.EndScene();
}

void DeviceImpl::DrawPresenter() {
    gfx::Device& d = *device_;
    ScreenPresenter& p = *presenter_;
    // Sampler and blend state go through the caching methods, so the caches stay true and later
    // draws restore whatever they need. Setting them on the device directly would leave stale
    // cached words.
    BindSampledTexture(0, kPresenterSamplerWord, p.screen.colour[0]->Native());
    for (int stage = 1; stage < gfx::kMaxTextureStages; ++stage) d.SetTexture(stage, nullptr);
    SetBlendState(kDefaultBlendWord);
    d.SetVertexDeclaration(p.declaration);
    d.SetVertexShader(p.vertexShader);
    d.SetPixelShader(p.pixelShader);
    BindVertexBuffer(*p.quad, kPresenterVertexStride);
    // The four corners written by UpdatePresenterQuad form a strip of two triangles.
    d.DrawPrimitive(gfx::Primitive::kTriangleStrip, 0, 2);
}

// Hands back the graphics library's result as a plain number, not one of the kDevice codes that
// Test and Restore use.
int DeviceImpl::Present() { return static_cast<int>(device_->Present()); }

void DeviceImpl::BindScreenTarget() { BindTargetSet(presenter_->screen); }

bool DeviceImpl::GetScreenTargetSize(uint32_t& width, uint32_t& height) const {
    // On false the two output values are left untouched.
    if (!presenter_ || presenter_->screen.count == 0 || !presenter_->screen.colour[0]) return false;
    width = static_cast<uint32_t>(presenter_->screen.colour[0]->Descriptor().width);
    height = static_cast<uint32_t>(presenter_->screen.colour[0]->Descriptor().height);
    return true;
}

bool DeviceImpl::GetScreenTargetFormat(uint32_t& colourFormat) const {
    if (!presenter_ || presenter_->screen.count == 0 || !presenter_->screen.colour[0]) return false;
    colourFormat = ToFormatId(presenter_->screen.colour[0]->Descriptor().format);
    // A format without an id also counts as failure, but the output has then been overwritten with
    // 0.
    return colourFormat != 0;
}

void DeviceImpl::BindTargetSet(const RenderTargetSet& set) {
    gfx::Device& d = *device_;
    static const gfx::SurfacePtr kNoSurface;
    // Slots beyond the set's count are emptied, so targets of an earlier, larger set do not stay
    // bound. Slot 0 is skipped when there is no surface for it.
    for (uint32_t i = 0; i < 4; ++i) {
        const gfx::SurfacePtr& surface = i < set.count ? set.colour[i]->TargetSurface() : kNoSurface;
        if (i > 0 || surface) d.SetRenderTarget(static_cast<int>(i), surface);
    }
    d.SetDepthStencilSurface(set.depth->Native());
}

void DeviceImpl::BindSampledTexture(uint32_t stage, uint32_t samplerWord, const gfx::TexturePtr& texture) {
    // A stage without a cached word is ignored. The sampler word is compared with the cache, but
    // the texture is bound on each call.
    if (stage >= samplerWords_.size()) return;
    if (samplerWords_[stage] != samplerWord) ApplySamplerWord(stage, samplerWord);
    device_->SetTexture(static_cast<int>(stage), texture);
}

// ---- States --------------------------------------------------------------------------------------

void DeviceImpl::ApplySamplerWord(uint32_t stage, uint32_t word) {
    gfx::Device& d = *device_;
    const int s = static_cast<int>(stage);
    // Four bits per field: mag filter, min filter, then U, V and W addressing from the lowest up.
    // The default 0x22210 reads as mag point, min linear and clamp on the three axes. Address ids
    // above 3 become wrap.
    d.SetSamplerState(s, gfx::SamplerState::kAddressU, Lookup(kAddressModes, (word >> 8) & 0xF));
    d.SetSamplerState(s, gfx::SamplerState::kAddressV, Lookup(kAddressModes, (word >> 12) & 0xF));
    d.SetSamplerState(s, gfx::SamplerState::kAddressW, Lookup(kAddressModes, (word >> 16) & 0xF));
    d.SetSamplerState(s, gfx::SamplerState::kMagFilter, Lookup(kFilters, word & 0xF));
    d.SetSamplerState(s, gfx::SamplerState::kMinFilter, Lookup(kFilters, (word >> 4) & 0xF));
    samplerWords_[stage] = word;
}

void DeviceImpl::SetDepthState(const DepthState& state) {
    if (!(state == depthState_)) ApplyDepthState(state);
}

// The device keys its programs by the alpha-test function too (0 with the test off), the one this
// depth state sets.
void DeviceImpl::PrepareProgram(ShaderBase& vertex, ShaderBase& pixel, const DepthState& state) {
    const auto* vertexShader = dynamic_cast<const VShaderImpl*>(&vertex);
    const auto* pixelShader = dynamic_cast<const PShaderImpl*>(&pixel);
    // Shaders of other types have no native program to prepare, so the call does nothing.
    if (!vertexShader || !pixelShader) return;
    const uint32_t alphaCompare = AlphaCompareOf(state.first);
    // Uses the same field and table as ApplyDepthState, so the program prepared matches the one
    // drawn with. A first word of 0x38 holds alpha compare 7, which is kGreaterEqual.
    const uint32_t alphaFunc = alphaCompare != 0 ? Lookup(kCompares, static_cast<int32_t>(alphaCompare)) : 0;
    device_->PrepareProgram(vertexShader->Native(), pixelShader->Native(), alphaFunc);
}

void DeviceImpl::SetBlendState(uint32_t blendWord) {
    if (blendWord != blendWord_) ApplyBlendWord(blendWord);
}

void DeviceImpl::SetColorWriteState(uint32_t colourWriteWord) {
    if (colourWriteWord != colourWriteWord_) ApplyColourWriteWord(colourWriteWord);
}

// Stencil is on when any compare function or depth-fail / pass operation of either face is set.
void DeviceImpl::ApplyDepthState(const DepthState& state) {
    using gfx::RenderState;
    gfx::Device& d = *device_;
    const uint32_t first = state.first, second = state.second;
    const uint32_t depthCompare = first & 7;
    // Depth writes need the depth test enabled, so a state without a compare function still
    // enables it while the colour-write word asks for depth write. ApplyColourWriteWord keeps the
    // same rule from its side.
    d.SetRenderState(RenderState::kDepthEnable, depthCompare != 0 || (colourWriteWord_ & 0x10) ? 1 : 0);
    d.SetRenderState(RenderState::kDepthFunc, Lookup(kCompares, static_cast<int32_t>(depthCompare)));
    const uint32_t alphaCompare = AlphaCompareOf(first);
    d.SetRenderState(RenderState::kAlphaTestEnable, alphaCompare != 0 ? 1 : 0);
    if (alphaCompare != 0) {
        d.SetRenderState(RenderState::kAlphaFunc, Lookup(kCompares, static_cast<int32_t>(alphaCompare)));
        // The second word packs three bytes: 0x80FF01 means stencil reference 1, stencil mask 0xFF
        // and alpha reference 128.
        d.SetRenderState(RenderState::kAlphaRef, (second >> 16) & 0xFF);
    }
    // The mask leaves out bits 9-11 and 21-23, the two stencil-fail operations. With both compare
    // ids 0 the test is kAlways and cannot fail, so such an operation alone has no effect: a first
    // word of 0x400 leaves stencil off.
    const bool stencil = (first & 0x3F1FF1C0) != 0;
    d.SetRenderState(RenderState::kStencilEnable, stencil ? 1 : 0);
    if (stencil) {
        auto field = [first](int shift) { return static_cast<int32_t>((first >> shift) & 7); };
        d.SetRenderState(RenderState::kStencilFunc, Lookup(kCompares, field(6)));
        d.SetRenderState(RenderState::kStencilFail, Lookup(kStencilOps, field(9)));
        d.SetRenderState(RenderState::kStencilDepthFail, Lookup(kStencilOps, field(12)));
        d.SetRenderState(RenderState::kStencilPass, Lookup(kStencilOps, field(15)));
        d.SetRenderState(RenderState::kCcwStencilFunc, Lookup(kCompares, field(18)));
        d.SetRenderState(RenderState::kCcwStencilFail, Lookup(kStencilOps, field(21)));
        d.SetRenderState(RenderState::kCcwStencilDepthFail, Lookup(kStencilOps, field(24)));
        d.SetRenderState(RenderState::kCcwStencilPass, Lookup(kStencilOps, field(27)));
        d.SetRenderState(RenderState::kStencilRef, second & 0xFF);
        d.SetRenderState(RenderState::kStencilMask, (second >> 8) & 0xFF);
    }
    depthState_ = state;
}

// The words that mean "one, zero" for colour and alpha switch blending off whatever their
// operation says (0x10201020 names the maximum, and still switches it off).
void DeviceImpl::ApplyBlendWord(uint32_t word) {
    using gfx::RenderState;
    gfx::Device& d = *device_;
    if (IsNoBlendWord(word)) {
        // The factors are left as they were. That is harmless, because a later word that blends
        // differs from the cached one and writes all of them.
        d.SetRenderState(RenderState::kAlphaBlendEnable, 0);
    } else {
        d.SetRenderState(RenderState::kAlphaBlendEnable, 1);
        d.SetRenderState(RenderState::kSrcBlend, Lookup(kBlendFactors, SignedField(word, kBlendSrcColour)));
        d.SetRenderState(RenderState::kDestBlend, Lookup(kBlendFactors, SignedField(word, kBlendDestColour)));
        d.SetRenderState(RenderState::kBlendOp, Lookup(kBlendOps, SignedField(word, kBlendOpColour)));
        // Alpha has its own factors and operation, which take effect because RebuildAfterReset
        // turned separate alpha blending on.
        d.SetRenderState(RenderState::kSrcBlendAlpha, Lookup(kBlendFactors, SignedField(word, kBlendSrcAlpha)));
        d.SetRenderState(RenderState::kDestBlendAlpha, Lookup(kBlendFactors, SignedField(word, kBlendDestAlpha)));
        d.SetRenderState(RenderState::kBlendOpAlpha, Lookup(kBlendOps, SignedField(word, kBlendOpAlpha)));
    }
    blendWord_ = word;
}

void DeviceImpl::ApplyColourWriteWord(uint32_t word) {
    using gfx::RenderState;
    gfx::Device& d = *device_;
    d.SetRenderState(RenderState::kColorWriteEnable, word & 0xF);
    const bool depthWrite = (word & 0x10) != 0;
    d.SetRenderState(RenderState::kDepthWriteEnable, depthWrite ? 1 : 0);
    // Depth enable is shared with ApplyDepthState. Word 0x0F with no depth compare turns depth
    // off; with compare 5, kLessEqual, it leaves the test on and stops just the writes.
    if (depthWrite)
        d.SetRenderState(RenderState::kDepthEnable, 1);
    else if ((depthState_.first & 7) == 0)
        d.SetRenderState(RenderState::kDepthEnable, 0);
    colourWriteWord_ = word;
}

void DeviceImpl::SetViewport(Viewport& viewport) {
    gfx::SurfacePtr target = device_->GetRenderTarget(0);
    if (!target) return;
    // The clipped rectangle is written back into the caller's viewport. Without a target in slot 0
    // there is nothing to clip against, and the viewport stays as it was.
    ClipRect(viewport.rect, target->width(), target->height());
    const DeviceRect& r = viewport.rect;
    device_->SetViewport({r.x, r.y, r.width, r.height, viewport.minDepth, viewport.maxDepth});
}

void DeviceImpl::SetScissor(DeviceRect* rect) {
    if (!rect) {
        device_->SetRenderState(gfx::RenderState::kScissorTestEnable, 0);
        return;
    }
    gfx::SurfacePtr target = device_->GetRenderTarget(0);
    if (!target) return;
    device_->SetRenderState(gfx::RenderState::kScissorTestEnable, 1);
    ClipRect(*rect, target->width(), target->height());
    // The device wants edges, not a size: x 10, y 20, width 100 and height 50 become 10, 20, 110,
    // 70. The caller's rectangle keeps the clipped values.
    device_->SetScissorRect({rect->x, rect->y, rect->x + rect->width, rect->y + rect->height});
}

void DeviceImpl::SetVertexShaderMatrices(uint32_t firstRegister, const float* data, uint32_t count) {
    // A matrix takes four registers of four floats, so two matrices fill eight registers and read
    // 32 floats from data.
    device_->SetVertexShaderConstants(static_cast<int>(firstRegister), data, static_cast<int>(count * 4));
}

void DeviceImpl::SetVertexShaderVectors(uint32_t firstRegister, const float* data, uint32_t count) {
    device_->SetVertexShaderConstants(static_cast<int>(firstRegister), data, static_cast<int>(count));
}

void DeviceImpl::SetPixelShaderMatrices(uint32_t firstRegister, const float* data, uint32_t count) {
    device_->SetPixelShaderConstants(static_cast<int>(firstRegister), data, static_cast<int>(count * 4));
}

void DeviceImpl::SetPixelShaderVectors(uint32_t firstRegister, const float* data, uint32_t count) {
    device_->SetPixelShaderConstants(static_cast<int>(firstRegister), data, static_cast<int>(count));
}

void DeviceImpl::DrawPrimitive(uint32_t type, uint32_t firstVertex, uint32_t vertexCount) {
    if (type >= std::size(kPrimitives)) return;
    const PrimitiveRule& rule = kPrimitives[type];
    const int count = (static_cast<int>(vertexCount) - rule.less) / rule.divisor;
    // Too few vertices give zero or less, such as a strip of one vertex with (1 - 2) / 1 = -1, and
    // nothing is drawn.
    if (count <= 0) return;
    device_->DrawPrimitive(rule.primitive, static_cast<int>(firstVertex), count);
}

// Depth and stencil are cleared only when the bound depth surface has them. Colours arrive as
// 0xAABBGGRR and go to the device as 0xAARRGGBB.
void DeviceImpl::Clear(const ClearRecord& clear) {
    uint32_t flags = clear.flags & (kClearColour | kClearDepth | kClearStencil);
    if (flags & (kClearDepth | kClearStencil)) {
        gfx::SurfacePtr depth = device_->GetDepthStencilSurface();
        if (!depth)
            flags &= kClearColour;
        else if (!HasStencil(depth->format()))
            flags &= ~static_cast<uint32_t>(kClearStencil);
    }
    const uint32_t c = clear.colour;
    // Alpha and green stay in place while red and blue trade positions: 0x80112233 becomes
    // 0x80332211.
    const uint32_t argb = (c & 0xFF00FF00u) | (c & 0xFFu) << 16 | (c >> 16 & 0xFFu);
    device_->Clear(flags, argb, clear.depth, clear.stencil);
}

}  // namespace platform
}  // namespace vorlin
