// The graphics stand-in: a display system, a window and a device with the semantics of the Windows
// graphics device the engine was designed on, drawn with OpenGL 3.3 core (or recorded, for tests).
//
// Objects are reference counted through std::shared_ptr. A device keeps what is bound to it alive.
// Shaders are GLSL 3.30 text: vertex constants `uniform vec4 vc[256]`, pixel constants
// `uniform vec4 pc[224]`, samplers `s0` .. `s7` (stage N samples `sN`), vertex inputs named after
// their usage (see VertexElement), and colour outputs `oC0` .. `oC3` (render targets 0 to 3).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/image.h"
#include "gfx/types.h"

namespace gfx {

namespace detail {
class DeviceCore;
class WindowCore;
}  // namespace detail

class Device;
class Window;
class Texture;
class Surface;
class VertexBuffer;
class VertexDeclaration;
class VertexShader;
class PixelShader;
class RecordingLog;
using DevicePtr = std::shared_ptr<Device>;
using WindowPtr = std::shared_ptr<Window>;
using TexturePtr = std::shared_ptr<Texture>;
using SurfacePtr = std::shared_ptr<Surface>;
using VertexBufferPtr = std::shared_ptr<VertexBuffer>;
using VertexDeclarationPtr = std::shared_ptr<VertexDeclaration>;
using VertexShaderPtr = std::shared_ptr<VertexShader>;
using PixelShaderPtr = std::shared_ptr<PixelShader>;

// How a system draws: with OpenGL in an SDL window (offscreen when there is no display), or by
// recording what would be drawn, with no window system and no OpenGL at all.
enum class Backend : uint8_t { kOpenGL, kRecording };

// The recording back end's picture of the display, so that tests can choose what the adapter offers.
struct RecordingAdapter {
    DisplayMode desktop{1920, 1080, 60, Format::kX8R8G8B8};
    std::vector<DisplayMode> modes{{1280, 720, 60, Format::kX8R8G8B8}, {1920, 1080, 60, Format::kX8R8G8B8}};
    DeviceCaps caps{4, 8, true, true, true};
    bool refuse_device = false;  // CreateDevice answers kNotAvailable
};

// Who decodes block-compressed textures. kAuto: the GL driver where it offers block compression,
// except a software rasteriser, which decodes a block for every texel it samples: its textures
// are decoded once when filled instead, for the same texels at about a quarter less of its work.
// kStandIn: always the stand-in, as if the GL offered no block compression; kDriver: the driver
// wherever it offers them.
enum class BlockDecoding : uint8_t { kAuto, kStandIn, kDriver };

struct SystemOptions {
    Backend backend = Backend::kOpenGL;
    RecordingAdapter recording;  // used by the recording back end
    BlockDecoding block_decoding = BlockDecoding::kAuto;
    bool fix_positions_in_shaders = false;  // as if the GL had no clip control
    // Called at once, on the thread that reads window-system events, when the window system asks a
    // window to close (its close button, the session ending); the close message follows as usual.
    // Not called for GRAVNOR_GFX_CLOSE_AFTER_FRAMES.
    void (*on_close_request)() = nullptr;
};

// The display system: adapter modes and capabilities, windows and devices. One per process. Its
// windows (and the devices and objects that hold them) may outlive it.
//
// Environment settings, for tests of the whole program:
//   GRAVNOR_GFX_FAIL=create            CreateDevice answers kNotAvailable (there is no device);
//   GRAVNOR_GFX_FAIL=caps              GetCaps reports one render target and four texture stages;
//   GRAVNOR_GFX_CLOSE_AFTER_FRAMES=N   a window created meanwhile receives a close request (as if
//                                      the user closed it) once its device has presented N times;
//   GRAVNOR_GFX_SCREENSHOT=FILE        with the setting above, the Nth presented frame is also
//                                      saved as a PNG image in FILE;
//   GRAVNOR_GFX_LOSE_WINDOW_AFTER_FRAMES=N
//                                      a window created meanwhile is lost (as if the display server
//                                      destroyed it) once its device has presented N times.
class System {
public:
    // Starts the system. With OpenGL and no display, SDL's offscreen video driver is used.
    // Null (with a reason) when video cannot be started.
    static std::unique_ptr<System> Create(const SystemOptions& options, std::string* error);
    ~System();

    Backend backend() const;
    bool IsHeadless() const;  // drawing offscreen: no window is shown

    DisplayMode GetDesktopMode() const;
    // Display modes of adapter 0 whose format is the one given, in enumeration order.
    std::vector<DisplayMode> GetModes(Format format) const;
    // False when the capabilities cannot be read.
    bool GetCaps(DeviceCaps* caps) const;
    // kOk when a resource of this type, usage and format can be made on a display of adapter_format.
    Result CheckFormat(Format adapter_format, uint32_t usage, ResourceType type, Format format) const;

    // A window with a caption, a system menu and minimise and maximise boxes, of this client size;
    // the user may resize it. On X11 its display is watched for losses (see Window::PeekMessage).
    WindowPtr CreateWindow(std::string_view title, int client_width, int client_height);
    // A device that presents into the window. kNotAvailable when the system cannot make one.
    Result CreateDevice(const WindowPtr& window, const PresentParams& params, DevicePtr* out);

private:
    System() = default;
    struct State;
    std::unique_ptr<State> state_;
};

// Window messages, as the window's owner sees them.
enum class MessageKind : uint8_t {
    kQuit,     // code: the value given to PostQuit
    kClose,    // the user asked to close; default handling destroys the window
    kDestroy,  // the window is being destroyed
    kPaint,
    kKeyDown,       // key: an SDL key code
    kSysKeyDown,    // a key with Alt held; key: an SDL key code
    kSysCommand,    // command: a SysCommand
    kDeviceChange,  // arrival: true when a device arrived, false when one was removed
    kOther,
};
enum class SysCommand : uint8_t { kMaximize, kMinimize, kRestore, kScreenSave, kMonitorPower };

struct Message {
    MessageKind kind = MessageKind::kOther;
    int code = 0;
    int32_t key = 0;
    SysCommand command = SysCommand::kRestore;
    bool arrival = false;
};

enum class WindowStyle : uint8_t { kWindowed, kFullScreen };

// The code with which the program ends when its window or display is lost (Xlib's, whose own error
// handlers call exit()). GRAVNOR_GFX_EXIT_AFTER_FRAMES=N stands in for Xlib's exit(): after N
// presented frames the message pump ends the program with exit(kLostDisplayExitCode).
constexpr int kLostDisplayExitCode = 1;
// How long after the loss of its window or display the program may take to end on its own; then
// the stand-in ends the process with _exit(kLostDisplayExitCode).
constexpr int kLostDisplayGraceMs = 500;

class Window {
public:
    ~Window();

    int client_width() const;
    int client_height() const;
    WindowStyle style() const;
    bool IsMinimized() const;
    bool IsMaximized() const;
    const std::string& title() const;

    // Takes one message, if any, into *out. Window-system events are read when the queue is empty.
    // Once the window or its display is lost (destroyed by the display server, the connection
    // broken), the next message is a quit with kLostDisplayExitCode, and the loss is said in one
    // line on standard error; meanwhile the device reports itself lost. A display lost for real
    // (not by GRAVNOR_GFX_LOSE_WINDOW_AFTER_FRAMES) ends the process kLostDisplayGraceMs after the
    // loss should the program not have ended by then.
    bool PeekMessage(Message* out);
    // Blocks until a message is waiting (it stays queued for PeekMessage), for at most timeout_ms
    // milliseconds; true when one is. Window-system events (keys, pads, window changes), a close
    // request and Wake end the wait.
    bool WaitMessage(int timeout_ms);
    // Ends a WaitMessage under way; any thread.
    void Wake();
    // The default handling of a message. A maximise command that is taken but not default-handled
    // is undone before the next message is read, so swallowing it keeps the window as it was.
    void DefaultHandling(const Message& message);
    // Queues a quit message with this code.
    void PostQuit(int code);
    // Queues a message as if the window system had sent it (tests, device notifications).
    void PostMessage(const Message& message);

    // Switches the window style; the client size stays (windowed) or follows the display mode. A
    // full-screen window covers its display at the desktop's own mode (the recording back end's
    // virtual window takes the mode's size); the device's back buffer is scaled into it.
    void SetStyle(WindowStyle style, const DisplayMode& full_screen_mode);
    void SetCursorShown(bool shown);
    bool IsCursorShown() const;

private:
    friend class System;
    friend class detail::DeviceCore;
    Window() = default;
    std::unique_ptr<detail::WindowCore> core_;
};

struct LockedRect {
    int pitch = 0;  // bytes from one row of blocks to the next
    uint8_t* bits = nullptr;
};

struct ImageInfo {
    int width = 0;
    int height = 0;
    int levels = 1;
    Format format = Format::kUnknown;
};

// A texture with a chain of levels. Default-pool textures must be released before a device reset.
class Texture : public std::enable_shared_from_this<Texture> {
public:
    ~Texture();
    int width(int level = 0) const;
    int height(int level = 0) const;
    int levels() const;
    Format format() const;
    uint32_t usage() const;
    Pool pool() const;

    // Locks a whole level for writing (and reading, unless kLockDiscard). Managed, system-memory and
    // dynamic textures lock; other default-pool textures answer kInvalidCall, as does a level that
    // is already locked. Compressed levels report the pitch of one row of 4x4 blocks.
    Result Lock(int level, LockedRect* out, uint32_t flags = 0);
    // Uploads what was written and ends the lock of that level.
    Result Unlock(int level);
    // Marks the whole texture as changed, for UpdateTexture.
    void AddDirtyRect();
    // The surface of a level (render targets bind these).
    SurfacePtr GetSurfaceLevel(int level);

private:
    friend class detail::DeviceCore;
    friend class Device;
    struct State;
    explicit Texture(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

enum class SurfaceKind : uint8_t { kTextureLevel, kBackBuffer, kDepthStencil };

// A level of a texture, the back buffer or a depth-stencil surface.
class Surface {
public:
    ~Surface();
    SurfaceKind kind() const;
    TexturePtr texture() const;  // the texture of a texture level, else null
    int width() const;
    int height() const;
    Format format() const;

private:
    friend class detail::DeviceCore;
    friend class Device;
    friend class Texture;
    struct State;
    explicit Surface(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class VertexBuffer {
public:
    ~VertexBuffer();
    uint32_t size() const;
    uint32_t usage() const;
    Pool pool() const;
    // Locks bytes [offset, offset + size) (size 0: to the end). kInvalidCall when already locked or
    // out of range.
    Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags = 0);
    // Sends the locked bytes, unless the buffer holds them already from an earlier unlock.
    Result Unlock();

private:
    friend class detail::DeviceCore;
    friend class Device;
    struct State;
    explicit VertexBuffer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class VertexDeclaration {
public:
    ~VertexDeclaration();
    std::span<const VertexElement> elements() const;

private:
    friend class detail::DeviceCore;
    friend class Device;
    struct State;
    explicit VertexDeclaration(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class VertexShader {
public:
    ~VertexShader();

private:
    friend class detail::DeviceCore;
    friend class Device;
    struct State;
    explicit VertexShader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class PixelShader {
public:
    ~PixelShader();
    // Whether its colour is the texel it samples from stage 0, unchanged: main writes that texel
    // and does nothing else.
    bool IsTexture0PassThrough() const;

private:
    friend class detail::DeviceCore;
    friend class Device;
    struct State;
    explicit PixelShader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The built-in presenter shaders: the vertex shader passes position (float2) and texture
// coordinate 0 (float2) through; the pixel shader samples stage 0 and writes its colour with alpha 1.
std::string_view PresenterVertexShaderText();
std::string_view PresenterPixelShaderText();

// What a device has handed to its back end since it was made. The figures of a frame are the
// difference of two readings.
struct DeviceCounters {
    uint64_t draws = 0;
    uint64_t target_binds = 0;  // sets of render targets bound for a draw or a clear
    uint64_t clears = 0;
    uint64_t copies = 0;              // colour copies from one surface into another
    uint64_t back_buffer_copies = 0;  // of these, the copies into the back buffer
    uint64_t presents = 0;
    uint64_t programs_linked = 0;  // programs the device linked (each shader pair and alpha test once)
    uint64_t buffer_uploads = 0;   // vertex buffer unlocks whose bytes were sent (those unchanged are not)
};

// The device. Calls made on a lost device succeed and draw nothing; Present reports the loss.
class Device {
public:
    ~Device();

    // kOk, kDeviceLost (lost, cannot reset yet) or kDeviceNotReset (ready for Reset).
    Result TestCooperativeLevel();
    // Resets the device with new presentation parameters: all states return to their defaults,
    // render target 0 is the new back buffer, nothing else is bound. kInvalidCall (and the device
    // lost) while any default-pool resource still exists; kDeviceLost while the loss lasts.
    Result Reset(const PresentParams& params);
    DeviceCaps GetCaps() const;

    Result BeginScene();
    Result EndScene();
    // Shows the back buffer in the window, scaled to the window's client size with its aspect
    // kept: black bars fill the rest. kDeviceLost while the device (or its window) is lost.
    Result Present();
    // Declares the back buffer's contents no longer needed, as a caller that is about to draw it
    // whole does: a copy into it that is not made yet is dropped (the back buffer keeps what it
    // had), so a frame that was never presented costs no copy.
    void DiscardBackBuffer();

    // Creation. Each answers the object through *out, or an error and null.
    Result CreateTexture(int width, int height, int levels, uint32_t usage, Format format, Pool pool, TexturePtr* out);
    Result CreateDepthStencilSurface(int width, int height, Format format, SurfacePtr* out);
    Result CreateVertexBuffer(uint32_t size, uint32_t usage, Pool pool, VertexBufferPtr* out);
    Result CreateVertexDeclaration(std::span<const VertexElement> elements, VertexDeclarationPtr* out);
    // The text must compile; a failure leaves the compiler's log in *log when given.
    Result CreateVertexShader(std::string_view text, VertexShaderPtr* out, std::string* log = nullptr);
    Result CreatePixelShader(std::string_view text, PixelShaderPtr* out, std::string* log = nullptr);
    // A texture from an image file in memory (PNG): one level, the image's own size, format A8R8G8B8
    // (X8R8G8B8 without alpha, L8 for grey images). *info describes the image.
    Result CreateTextureFromFileInMemory(std::span<const uint8_t> bytes, Pool pool, TexturePtr* out,
                                         ImageInfo* info = nullptr);
    // Copies the colour of a render-target surface (or the back buffer) into another of the same
    // size, texel for texel. Alpha is copied as it is; a back buffer without alpha reads it as 1.
    Result CopySurface(const SurfacePtr& source, const SurfacePtr& destination);
    // Copies a system-memory texture into a default-pool texture of the same size, levels and format.
    Result UpdateTexture(const TexturePtr& source, const TexturePtr& destination);

    // Binding.
    Result SetRenderTarget(int index, const SurfacePtr& surface);  // index 0 never takes null
    SurfacePtr GetRenderTarget(int index) const;
    Result SetDepthStencilSurface(const SurfacePtr& surface);
    SurfacePtr GetDepthStencilSurface() const;
    SurfacePtr GetBackBuffer() const;
    Result SetTexture(int stage, const TexturePtr& texture);
    Result SetStreamSource(int stream, const VertexBufferPtr& buffer, uint32_t offset, uint32_t stride);
    Result SetVertexDeclaration(const VertexDeclarationPtr& declaration);
    Result SetVertexShader(const VertexShaderPtr& shader);
    Result SetPixelShader(const PixelShaderPtr& shader);
    // Links the program that draws with this shader pair and alpha-test function (a Compare, 0
    // with the test off) now, so that the first such draw does not: a program is linked once,
    // here or at that draw. Called where another thread draws, it leaves the link to the draw.
    // kInvalidCall without both shaders.
    Result PrepareProgram(const VertexShaderPtr& vertex, const PixelShaderPtr& pixel, uint32_t alpha_func);

    // States.
    Result SetRenderState(RenderState state, uint32_t value);
    uint32_t GetRenderState(RenderState state) const;
    Result SetSamplerState(int stage, SamplerState state, uint32_t value);
    uint32_t GetSamplerState(int stage, SamplerState state) const;
    // The viewport must lie inside render target 0. Setting render target 0 resets it to the target.
    Result SetViewport(const Viewport& viewport);
    Viewport GetViewport() const;
    Result SetScissorRect(const Rect& rect);
    Rect GetScissorRect() const;
    Result SetVertexShaderConstants(int first_register, const float* data, int register_count);
    Result SetPixelShaderConstants(int first_register, const float* data, int register_count);

    // Drawing. Clear clears the viewport (within the scissor rectangle when the scissor test is on)
    // of every bound render target; depth and stencil need a bound surface that has them.
    Result Clear(uint32_t flags, uint32_t color_argb, float depth, uint32_t stencil);
    Result DrawPrimitive(Primitive primitive, int start_vertex, int primitive_count);

    // Read-back: the pixels of the back buffer or of a render-target surface.
    Result ReadSurface(const SurfacePtr& surface, Image* out);
    // The back buffer as a PNG file.
    Result SaveScreenshot(const std::string& path);

    // Threads. Calls that draw or make objects take the device's OpenGL context on the calling
    // thread when no other thread holds it; a thread that is done with the device for a while (the
    // render thread before it parks, the main thread after a reset) gives it up here, as does code
    // that makes an OpenGL context of its own current on the thread. Several devices may share a
    // thread; each takes its context back when called. Objects whose
    // last reference goes on another thread are deleted on the holder's next call.
    void ReleaseThread();

    // Stand-in controls. While a simulated loss is active the device is lost; when it ends the
    // device waits for a reset. A full-screen device whose window is minimised is lost likewise.
    void SetSimulatedLoss(bool active);
    int live_default_pool_resources() const;
    const DeviceCounters& counters() const;
    // The recording back end's log; null on OpenGL.
    RecordingLog* recording();

private:
    friend class System;
    explicit Device(std::shared_ptr<detail::DeviceCore> core);
    std::shared_ptr<detail::DeviceCore> core_;
};

}  // namespace gfx
