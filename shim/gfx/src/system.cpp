// The display system and its windows: SDL2 video (offscreen when there is no display), or a
// virtual window for the recording back end.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/debug_log.h"
#include "core.h"

namespace gfx {

struct System::State {
    SystemOptions options;
    std::shared_ptr<detail::VideoSession> video;  // windows hold it too: video stops after the last one
    bool video_started = false;
    bool headless = false;
};

namespace {

// Marks a loaded library to stay loaded until the process ends.
int KeepLoaded(dl_phdr_info* info, size_t, void*) {
    if (info->dlpi_name && *info->dlpi_name) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

// SDL unloads the GL libraries with the last GL window, and the drivers they loaded go with them
// before the process ends: what a driver keeps for the whole process would then be reported by the
// leak checker from unknown modules, past its suppressions. Once a GL device exists, every library
// loaded so far stays loaded.
void KeepGlDriversLoaded() { dl_iterate_phdr(KeepLoaded, nullptr); }

// Freed memory the allocator keeps at the top of its heap (and the room it asks for when a heap
// grows), and the size from which it maps a block of its own instead.
constexpr int kKeptFreeHeapBytes = 64 << 20;
constexpr int kMappedBlockBytes = 32 << 20;

// A software GL driver allocates its scene memory for every frame and frees it after. With
// glibc's defaults the free gives the top of the heap back to the system and the next frame
// faults every page in again, a tenth of the calling thread's time: freed memory stays in the
// process instead. A thread's own heaps need the pad as well: once its first heap is full, a
// newest heap that the frame's frees leave empty would be unmapped, and the next frame would map
// and fault in a new one, over and over.
void KeepDriverMemoryInProcess() {
    mallopt(M_TRIM_THRESHOLD, kKeptFreeHeapBytes);
    mallopt(M_TOP_PAD, kKeptFreeHeapBytes);
    mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
}

}  // namespace

// Once the X11 display is lost, SDL's video is left to the process's end: stopping it destroys the
// windows left, and SDL waits for the server to unmap each, which cannot come.
detail::VideoSession::~VideoSession() {
    if (detail::X11DisplayLoss() == detail::DisplayLoss::kNone) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

namespace {

// The display format of an SDL mode, or unknown when the device would not draw to it.
Format DisplayFormat(uint32_t sdl_format) {
    if (sdl_format == SDL_PIXELFORMAT_ARGB8888) return Format::kA8R8G8B8;
    if (SDL_BITSPERPIXEL(sdl_format) == 24 || SDL_BITSPERPIXEL(sdl_format) == 32) return Format::kX8R8G8B8;
    return Format::kUnknown;
}

// True when the user (or the program, for want of a display) chose SDL's offscreen driver.
bool OffscreenAsked() {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return asked && std::string_view(asked) == "offscreen";
}

// A display was named but none answered, so SDL fell back to its offscreen driver: said once, as
// the game then runs without a window.
void WarnNoDisplayAnswers() {
    static std::once_flag said;
    std::call_once(said, [] {
        const char* x = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        std::fprintf(stderr,
                     "gravnor: the display (DISPLAY=%s, WAYLAND_DISPLAY=%s) does not answer: running headless on "
                     "SDL's offscreen driver, with no window\n",
                     x ? x : "", wayland ? wayland : "");
    });
}

// GRAVNOR_GFX_FAIL: "create" refuses every device, "caps" reports an adapter too weak to use.
bool FailureAsked(std::string_view what) {
    const char* fail = std::getenv("GRAVNOR_GFX_FAIL");
    if (!fail || !*fail) return false;
    if (std::string_view(fail) != "create" && std::string_view(fail) != "caps")
        vorlin::WarnSettingIgnored("GRAVNOR_GFX_FAIL", "not create or caps");
    return what == fail;
}

// A frame-count setting: a whole number of presents from 1 up; 0 when unset or unusable.
int PresentsSetting(const char* name) {
    const char* text = std::getenv(name);
    if (!text) return 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && value > 0 && value <= INT32_MAX) return static_cast<int>(value);
    vorlin::WarnSettingIgnored(name, "not a whole number of frames from 1 up");
    return 0;
}

// GRAVNOR_GFX_SCREENSHOT: the image file for the frame presented at the close request.
std::string ScreenshotPath() {
    const char* path = std::getenv("GRAVNOR_GFX_SCREENSHOT");
    return path ? path : "";
}

// A headless window's wait ends when another thread queues an event its owner sees: a pad
// arriving or leaving, found by the render thread's pad polling.
int WakeOnSystemEvent(void* core, SDL_Event* event) {
    if (event->type == SDL_JOYDEVICEADDED || event->type == SDL_JOYDEVICEREMOVED || event->type == SDL_QUIT)
        static_cast<detail::WindowCore*>(core)->Wake();
    return 0;
}

// The event type through which another thread ends a wait for window-system events.
Uint32 WakeEventType() {
    static const Uint32 type = [] {
        Uint32 registered = SDL_RegisterEvents(1);
        return registered == static_cast<Uint32>(-1) ? static_cast<Uint32>(SDL_USEREVENT) : registered;
    }();
    return type;
}

bool IsRenderableColor(Format format) {
    return format == Format::kA8R8G8B8 || format == Format::kX8R8G8B8 || format == Format::kA8B8G8R8;
}

}  // namespace

std::unique_ptr<System> System::Create(const SystemOptions& options, std::string* error) {
    std::unique_ptr<System> system(new System());
    system->state_ = std::make_unique<State>();
    State& s = *system->state_;
    s.options = options;
    if (options.backend == Backend::kRecording) {
        s.headless = true;
        return system;
    }
    bool has_display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!has_display) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (std::getenv("DISPLAY") && !OffscreenAsked()) detail::WatchX11Errors();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = std::string("video could not be started: ") + SDL_GetError();
        return nullptr;
    }
    s.video_started = true;
    s.video = std::make_shared<detail::VideoSession>();
    const char* driver = SDL_GetCurrentVideoDriver();
    s.headless = driver && std::string_view(driver) == "offscreen";
    if (has_display && s.headless && !OffscreenAsked()) WarnNoDisplayAnswers();
    return system;
}

System::~System() = default;

Backend System::backend() const { return state_->options.backend; }
bool System::IsHeadless() const { return state_->headless; }

DisplayMode System::GetDesktopMode() const {
    if (!state_->video_started) return state_->options.recording.desktop;
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return {};
    return {mode.w, mode.h, mode.refresh_rate, DisplayFormat(mode.format)};
}

std::vector<DisplayMode> System::GetModes(Format format) const {
    std::vector<DisplayMode> modes;
    if (!state_->video_started) {
        for (const DisplayMode& m : state_->options.recording.modes)
            if (m.format == format) modes.push_back(m);
        return modes;
    }
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(0, i, &mode) == 0 && DisplayFormat(mode.format) == format)
            modes.push_back({mode.w, mode.h, mode.refresh_rate, format});
    }
    return modes;
}

bool System::GetCaps(DeviceCaps* caps) const {
    if (!caps) return false;
    if (!state_->video_started) {
        *caps = state_->options.recording.caps;
    } else {
        // What OpenGL 3.3 core guarantees: 8 draw buffers (four are offered) and 16 texture units.
        *caps = DeviceCaps{kMaxRenderTargets, kMaxTextureStages, true, true,
                           state_->options.block_decoding != BlockDecoding::kStandIn};
    }
    if (FailureAsked("caps")) {
        caps->max_simultaneous_render_targets = 1;
        caps->max_simultaneous_textures = 4;
    }
    return true;
}

Result System::CheckFormat(Format adapter_format, uint32_t usage, ResourceType type, Format format) const {
    if (adapter_format != Format::kX8R8G8B8 && adapter_format != Format::kA8R8G8B8) return Result::kNotAvailable;
    const FormatInfo& info = DescribeFormat(format);
    if (format == Format::kUnknown || format >= Format::kCount) return Result::kNotAvailable;
    if (usage & kUsageDepthStencil) return info.depth ? Result::kOk : Result::kNotAvailable;
    if (info.depth) return Result::kNotAvailable;
    if (usage & kUsageRenderTarget) return IsRenderableColor(format) ? Result::kOk : Result::kNotAvailable;
    return type == ResourceType::kTexture || IsRenderableColor(format) ? Result::kOk : Result::kNotAvailable;
}

WindowPtr System::CreateWindow(std::string_view title, int client_width, int client_height) {
    if (client_width <= 0 || client_height <= 0) return nullptr;
    WindowPtr window(new Window());
    window->core_ = std::make_unique<detail::WindowCore>();
    detail::WindowCore& w = *window->core_;
    w.title.assign(title);
    w.client_width = w.windowed_width = client_width;
    w.client_height = w.windowed_height = client_height;
    w.close_after_presents = PresentsSetting("GRAVNOR_GFX_CLOSE_AFTER_FRAMES");
    w.exit_after_presents = PresentsSetting("GRAVNOR_GFX_EXIT_AFTER_FRAMES");
    w.lose_after_presents = PresentsSetting("GRAVNOR_GFX_LOSE_WINDOW_AFTER_FRAMES");
    w.headless = state_->headless;
    w.on_close_request = state_->options.on_close_request;
    w.screenshot_path = ScreenshotPath();
    if (state_->video_started) {
        w.video = state_->video;
        w.sdl = SDL_CreateWindow(w.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, client_width,
                                 client_height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
        if (!w.sdl) return nullptr;
        if (w.headless) SDL_AddEventWatch(WakeOnSystemEvent, &w);
        w.x11 = detail::WatchX11Display(w.sdl);
    }
    return window;
}

Result System::CreateDevice(const WindowPtr& window, const PresentParams& params, DevicePtr* out) {
    if (!out || !window) return Result::kInvalidCall;
    *out = nullptr;
    if (window->core_->has_device) return Result::kInvalidCall;
    if (FailureAsked("create")) return Result::kNotAvailable;
    std::unique_ptr<detail::GpuBackend> backend;
    DeviceCaps caps;
    GetCaps(&caps);
    if (state_->options.backend == Backend::kRecording) {
        if (state_->options.recording.refuse_device) return Result::kNotAvailable;
        backend = detail::MakeRecordingBackend();
    } else {
        std::string error;
        backend = detail::MakeGlBackend(window->core_->sdl, state_->options, !state_->headless, &error);
        if (!backend) return Result::kNotAvailable;
        KeepGlDriversLoaded();
        KeepDriverMemoryInProcess();
        caps.compressed_textures_native = backend->SupportsCompressed();
    }
    auto core = std::make_shared<detail::DeviceCore>(std::move(backend), window, caps);
    window->core_->has_device = true;
    DevicePtr device(new Device(core));
    Result reset = device->Reset(params);
    if (reset != Result::kOk) return reset;
    *out = std::move(device);
    return Result::kOk;
}

// ---- Window ------------------------------------------------------------------------------------

namespace detail {

// The window goes before `video` lets SDL's video stop. A lost window is left to the process's
// end, as its video is: SDL would wait for the server to unmap it.
WindowCore::~WindowCore() {
    if (sdl && headless) SDL_DelEventWatch(WakeOnSystemEvent, this);
    if (sdl && Loss() == DisplayLoss::kNone) SDL_DestroyWindow(sdl);
}

void WindowCore::PumpSystemEvents() {
    peek_after_pump = wait_after_pump = false;
    if (!sdl) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) TakeSystemEvent(event);
}

void WindowCore::TakeQueuedSystemEvents() {
    if (!sdl) return;
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) TakeSystemEvent(event);
}

void WindowCore::TakeSystemEvent(const SDL_Event& event) {
    Message m;
    switch (event.type) {
        case SDL_QUIT:
            m.kind = MessageKind::kClose;
            if (on_close_request) on_close_request();
            break;
        case SDL_KEYDOWN:
            m.kind = (event.key.keysym.mod & KMOD_ALT) ? MessageKind::kSysKeyDown : MessageKind::kKeyDown;
            m.key = event.key.keysym.sym;
            break;
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED:
            m.kind = MessageKind::kDeviceChange;
            m.arrival = event.type == SDL_JOYDEVICEADDED;
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    m.kind = MessageKind::kClose;
                    if (on_close_request) on_close_request();
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    m.kind = MessageKind::kPaint;
                    break;
                case SDL_WINDOWEVENT_MAXIMIZED:
                    m.kind = MessageKind::kSysCommand;
                    m.command = SysCommand::kMaximize;
                    maximized = true;
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    m.kind = MessageKind::kSysCommand;
                    m.command = SysCommand::kMinimize;
                    minimized = true;
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                    m.kind = MessageKind::kSysCommand;
                    m.command = SysCommand::kRestore;
                    minimized = maximized = false;
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    client_width = event.window.data1;
                    client_height = event.window.data2;
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    if (m.kind != MessageKind::kOther) queue.push_back(m);
}

// SDL wakes a wait on X11 with an event sent to the window: once the window is lost that would
// only come back as an error, and the wait ends within a frame anyway.
void WindowCore::Wake() {
    if (!headless) {
        if (Loss() != DisplayLoss::kNone) return;
        SDL_Event event{};
        event.type = WakeEventType();
        SDL_PushEvent(&event);
        return;
    }
    std::lock_guard<std::mutex> lock(wake_mutex);
    wake_pending = true;
    wake_condition.notify_all();
}

}  // namespace detail

Window::~Window() = default;

int Window::client_width() const { return core_->client_width; }
int Window::client_height() const { return core_->client_height; }
WindowStyle Window::style() const { return core_->style; }
bool Window::IsMinimized() const { return core_->minimized; }
bool Window::IsMaximized() const { return core_->maximized; }
const std::string& Window::title() const { return core_->title; }

bool Window::PeekMessage(Message* out) {
    detail::WindowCore& w = *core_;
    if (w.IsExitDue()) std::exit(kLostDisplayExitCode);
    if (w.IsLossUnposted()) {
        w.loss_posted = true;
        Message quit{MessageKind::kQuit};
        quit.code = kLostDisplayExitCode;
        w.queue.push_front(quit);
    }
    if (w.undo_maximize) {
        w.undo_maximize = false;
        w.maximized = false;
        if (w.sdl) SDL_RestoreWindow(w.sdl);
    }
    if (w.IsCloseDue()) {
        w.close_sent = true;
        w.queue.push_back(Message{MessageKind::kClose});
    }
    if (w.queue.empty() && std::exchange(w.peek_after_pump, false)) {
        w.TakeQueuedSystemEvents();
    } else if (w.queue.empty()) {
        w.PumpSystemEvents();
    }
    if (w.queue.empty()) return false;
    *out = w.queue.front();
    w.queue.pop_front();
    w.undo_maximize = out->kind == MessageKind::kSysCommand && out->command == SysCommand::kMaximize;
    return true;
}

bool Window::WaitMessage(int timeout_ms) {
    detail::WindowCore& w = *core_;
    if (!w.queue.empty() || w.IsCloseDue() || w.IsExitDue() || w.IsLossUnposted()) return true;
    if (std::exchange(w.wait_after_pump, false)) {
        w.TakeQueuedSystemEvents();
    } else {
        w.PumpSystemEvents();
    }
    if (!w.queue.empty()) return true;
    const int timeout = std::max(timeout_ms, 0);
    if (!w.headless) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, timeout)) {
            w.TakeSystemEvent(event);
            w.PumpSystemEvents();
        }
    } else {
        // Nothing comes from a window system: only a wake or the timeout end the wait. Pad
        // arrivals, found by the pump after it or pushed by the render thread's pad reading,
        // are taken after it.
        std::unique_lock<std::mutex> lock(w.wake_mutex);
        w.wake_condition.wait_for(lock, std::chrono::milliseconds(timeout), [&w] { return w.wake_pending; });
        w.wake_pending = false;
        lock.unlock();
        w.PumpSystemEvents();
        w.peek_after_pump = w.wait_after_pump = w.queue.empty();
    }
    return !w.queue.empty() || w.IsCloseDue() || w.IsExitDue() || w.IsLossUnposted();
}

void Window::Wake() { core_->Wake(); }

void Window::DefaultHandling(const Message& message) {
    detail::WindowCore& w = *core_;
    switch (message.kind) {
        case MessageKind::kClose:
            PostMessage(Message{MessageKind::kDestroy});
            break;
        case MessageKind::kSysCommand:
            switch (message.command) {
                case SysCommand::kMaximize:
                    if (!w.maximized && w.sdl) SDL_MaximizeWindow(w.sdl);
                    w.undo_maximize = false;
                    w.maximized = true;
                    break;
                case SysCommand::kMinimize:
                    if (!w.minimized && w.sdl) SDL_MinimizeWindow(w.sdl);
                    w.minimized = true;
                    break;
                case SysCommand::kRestore:
                    if ((w.minimized || w.maximized) && w.sdl) SDL_RestoreWindow(w.sdl);
                    w.minimized = w.maximized = false;
                    break;
                case SysCommand::kScreenSave:
                case SysCommand::kMonitorPower:
                    if (w.sdl) SDL_EnableScreenSaver();
                    break;
            }
            break;
        default:
            break;
    }
}

void Window::PostQuit(int code) {
    Message m;
    m.kind = MessageKind::kQuit;
    m.code = code;
    core_->queue.push_back(m);
}

void Window::PostMessage(const Message& message) { core_->queue.push_back(message); }

void Window::SetStyle(WindowStyle style, const DisplayMode& full_screen_mode) {
    detail::WindowCore& w = *core_;
    if (style == WindowStyle::kFullScreen) {
        if (w.style == WindowStyle::kWindowed) {
            w.windowed_width = w.client_width;
            w.windowed_height = w.client_height;
        }
        if (w.sdl) {
            // The desktop's own mode: nothing changes mode, and a window manager may let the player
            // switch away and back without the device being lost.
            SDL_SetWindowFullscreen(w.sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
            if (w.x11) detail::CoverDisplayWhereNoWindowManagerDid(w.sdl);
            int width = 0, height = 0;
            SDL_GetWindowSize(w.sdl, &width, &height);
            w.client_width = width;
            w.client_height = height;
        } else if (full_screen_mode.width > 0 && full_screen_mode.height > 0) {
            w.client_width = full_screen_mode.width;
            w.client_height = full_screen_mode.height;
        }
    } else {
        if (w.sdl) {
            SDL_SetWindowFullscreen(w.sdl, 0);
            SDL_SetWindowSize(w.sdl, w.windowed_width, w.windowed_height);
        }
        w.client_width = w.windowed_width;
        w.client_height = w.windowed_height;
    }
    w.style = style;
}

void Window::SetCursorShown(bool shown) {
    core_->cursor_shown = shown;
    if (core_->sdl) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

bool Window::IsCursorShown() const { return core_->cursor_shown; }

}  // namespace gfx
