// Insides of the stand-in shared by its source files: the window and device cores and the state of
// each kind of object.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "backend.h"
#include "gfx/gfx.h"
#include "x11_display.h"

struct SDL_Window;
union SDL_Event;

namespace gfx::detail {

// Bytes that read as zero until written, made without touching them: the system hands large
// blocks out already zeroed, so the thread that makes a texture pays neither for clearing it nor
// for the first touch of its pages; the first writer does, once.
class ZeroedBytes {
public:
    ZeroedBytes() = default;
    explicit ZeroedBytes(size_t size)
        : bytes_(static_cast<uint8_t*>(std::calloc(std::max<size_t>(size, 1), 1))), size_(size) {
        if (!bytes_) throw std::bad_alloc();
    }
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }

private:
    struct Free {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<uint8_t[], Free> bytes_;
    size_t size_ = 0;
};

// Keeps SDL's video running while any system or window needs it.
struct VideoSession {
    ~VideoSession();
};

class WindowCore {
public:
    std::shared_ptr<VideoSession> video;  // null for the recording back end
    SDL_Window* sdl = nullptr;            // null for the recording back end's virtual window
    // No window system sends events (offscreen, or the recording back end's virtual window):
    // waiting for messages needs no polling of SDL.
    bool headless = false;
    // SDL made the window on X11: its display's losses are the window's.
    bool x11 = false;
    std::string title;
    // Set on the main thread, read by the device's present on the render thread.
    std::atomic<int> client_width{0};
    std::atomic<int> client_height{0};
    int windowed_width = 0;
    int windowed_height = 0;
    WindowStyle style = WindowStyle::kWindowed;
    std::atomic<bool> minimized{false};  // read by the device's loss test on any thread
    bool maximized = false;
    bool cursor_shown = true;
    bool undo_maximize = false;  // a maximise message was taken and not default-handled yet
    bool has_device = false;
    // GRAVNOR_GFX_CLOSE_AFTER_FRAMES: a close request arrives once the device has presented this often.
    int close_after_presents = 0;
    void (*on_close_request)() = nullptr;  // SystemOptions::on_close_request
    // GRAVNOR_GFX_SCREENSHOT: where the frame presented at the close request is saved; empty for none.
    std::string screenshot_path;
    bool close_sent = false;
    // GRAVNOR_GFX_EXIT_AFTER_FRAMES: once the device has presented this often, the message pump
    // ends the program with exit(kLostDisplayExitCode), as Xlib does when the display goes away.
    int exit_after_presents = 0;
    // GRAVNOR_GFX_LOSE_WINDOW_AFTER_FRAMES: once the device has presented this often, the window is
    // lost as if the display server had destroyed it.
    int lose_after_presents = 0;
    std::atomic<DisplayLoss> stand_in_loss{DisplayLoss::kNone};
    bool loss_posted = false;  // the quit for the loss is queued
    std::atomic<int> presents{0};
    std::deque<Message> queue;
    // Wakes a waiting owner: a headless window waits on this.
    std::mutex wake_mutex;
    std::condition_variable wake_condition;
    bool wake_pending = false;
    // The events were pumped at the end of a wait and the queue was empty after: the next peek
    // and the next wait's start need not ask the window system again (each takes only what was
    // pushed into SDL's queue since), so a main-loop pass pumps once.
    bool peek_after_pump = false;
    bool wait_after_pump = false;

    ~WindowCore();
    // Moves pending window-system events into the queue.
    void PumpSystemEvents();
    // Moves the events already in SDL's queue into the queue, without pumping.
    void TakeQueuedSystemEvents();
    // Queues one window-system event as a message, when it is one the owner sees.
    void TakeSystemEvent(const SDL_Event& event);
    // A close request is due: the device has presented as often as asked.
    bool IsCloseDue() const {
        return !close_sent && close_after_presents > 0 &&
               presents.load(std::memory_order_relaxed) >= close_after_presents;
    }
    // The display is "lost": the device has presented as often as GRAVNOR_GFX_EXIT_AFTER_FRAMES asks.
    bool IsExitDue() const {
        return exit_after_presents > 0 && presents.load(std::memory_order_relaxed) >= exit_after_presents;
    }
    // Ends a wait for messages; any thread.
    void Wake();
    // The loss of the window or its display, kNone while there is none; any thread.
    DisplayLoss Loss() const {
        const DisplayLoss display = x11 ? X11DisplayLoss() : DisplayLoss::kNone;
        return display != DisplayLoss::kNone ? display : stand_in_loss.load(std::memory_order_acquire);
    }
    // A loss whose quit message is not queued yet.
    bool IsLossUnposted() const { return !loss_posted && Loss() != DisplayLoss::kNone; }
};

enum class Loss : uint8_t { kNone, kLost, kNotReset };

// Kinds of device state the back end has not seen yet (DeviceCore::dirty).
enum DirtyBit : uint32_t {
    kDirtyTargets = 1u << 0,
    kDirtyState = 1u << 1,
    kDirtyProgram = 1u << 2,
    kDirtyFixups = 1u << 3,
    kDirtyInput = 1u << 4,
    kDirtyConstants = 1u << 5,
    kDirtyDeferredCheck = 1u << 6,  // the bound targets are not checked against a deferred back-buffer copy
};
// Texture stage N's texture or sampler states: bit kDirtyTextureShift + N.
constexpr int kDirtyTextureShift = 8;
constexpr uint32_t kDirtyTextures = ((1u << kMaxTextureStages) - 1) << kDirtyTextureShift;
constexpr uint32_t kDirtyAll = kDirtyTargets | kDirtyState | kDirtyProgram | kDirtyFixups | kDirtyInput | kDirtyTextures;
constexpr uint32_t DirtyTexture(int stage) { return 1u << (kDirtyTextureShift + stage); }

class DeviceCore : public std::enable_shared_from_this<DeviceCore> {
public:
    DeviceCore(std::unique_ptr<GpuBackend> backend, WindowPtr window, DeviceCaps caps);
    ~DeviceCore();

    std::unique_ptr<GpuBackend> backend;
    WindowPtr window;
    DeviceCaps caps;
    PresentParams params;
    // The test and present may run on another thread than the reset: both are atomic.
    std::atomic<Loss> loss{Loss::kNone};
    std::atomic<bool> simulated_loss{false};
    bool in_scene = false;
    std::atomic<int> live_default{0};
    DeviceCounters counters;

    // Bindings and states.
    SurfacePtr back_buffer;
    std::array<SurfacePtr, kMaxRenderTargets> targets;
    SurfacePtr depth;
    std::array<TexturePtr, kMaxTextureStages> textures;
    VertexBufferPtr stream;
    uint32_t stream_offset = 0;
    uint32_t stream_stride = 0;
    VertexDeclarationPtr declaration;
    VertexShaderPtr vertex_shader;
    PixelShaderPtr pixel_shader;
    std::array<uint32_t, static_cast<size_t>(RenderState::kCount)> render_states{};
    std::array<std::array<uint32_t, static_cast<size_t>(SamplerState::kCount)>, kMaxTextureStages> sampler_states{};
    Viewport viewport;
    Rect scissor;
    std::array<float, kVertexConstantCount * 4> vertex_constants{};
    std::array<float, kPixelConstantCount * 4> pixel_constants{};

    // What the back end has not seen yet: kDirty* bits, one word so that a draw with nothing new
    // checks it once. The constant registers waiting are [low, high) while kDirtyConstants is set.
    uint32_t dirty = kDirtyAll;
    int vc_dirty_low = 0, vc_dirty_high = 0;
    int pc_dirty_low = 0, pc_dirty_high = 0;

    // The draw's colour has alpha 1 everywhere: its pixel shader passes the texel of stage 0 on
    // unchanged and that texture reads opaque everywhere it can be sampled. Blending that gives
    // such a source itself is then switched off: the pixels are the same, and the rasteriser
    // need not read the target. Kept by Flush from the shader, the texture and its sampling.
    bool source_opaque = false;
    bool IsSourceOpaque() const;
    // A level of the texture was filled with `data`: keeps whether it reads opaque.
    void NoteLevelFilled(Texture& texture, int level, const uint8_t* data);

    // Linked programs by {vertex shader, pixel shader, alpha compare}, looked up by every draw
    // after a shader or the alpha test changed.
    struct ProgramKey {
        uint64_t vertex;
        uint64_t pixel;
        uint32_t alpha;
        bool operator==(const ProgramKey&) const = default;
    };
    struct ProgramKeyHash {
        size_t operator()(const ProgramKey& key) const noexcept {
            constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;  // spreads the small serials
            return static_cast<size_t>((key.vertex * kMix) ^ (key.pixel << 8) ^ key.alpha);
        }
    };
    std::unordered_map<ProgramKey, uint32_t, ProgramKeyHash> programs;
    uint32_t current_program = 0;
    uint64_t next_serial = 1;

    // A copy of a render-target texture level into the back buffer that is not made yet: Present
    // shows the level in the window directly, so a frame costs one full-screen copy, not two.
    // Reading or writing the back buffer makes the copy first, and so does writing the level
    // before a Present. Once presented, the back buffer's contents are undefined (as with a
    // discarding swap): writing the level then drops the copy, and the back buffer keeps what it
    // had. A level released before the copy is made, or a discarded back buffer, leaves the back
    // buffer as it was too.
    struct DeferredBackCopy {
        std::weak_ptr<Texture> texture;
        int level = 0;
        bool presented = false;
    };
    std::optional<DeferredBackCopy> deferred_back_copy;
    // The deferred copy's source, or an empty attachment when there is none (or it was released).
    Attachment DeferredSource() const;
    // Makes the deferred copy now, if there is one.
    void ResolveDeferredCopy();
    // Before `surface` is written: makes or drops the deferred copy when the write touches it.
    void BeforeWriting(const Surface& surface);

    // Takes the OpenGL context on this thread when needed and runs deletions left by other threads.
    void EnsureCurrent();
    void ReleaseThread();
    // Deletes a back-end object now on the context's thread, or later from another thread.
    enum class ObjectKind : uint8_t { kTexture, kRenderbuffer, kBuffer, kVertexShader, kPixelShader };
    void Delete(ObjectKind kind, uint64_t id);

    static Attachment AttachmentOf(const Surface& surface);
    void ResetStates();
    Result MakeBackBuffer();
    // Brings the back end up to date before a draw (or, with `for_clear`, before a clear).
    Result Flush(bool for_clear);
    // The program of a shader pair and alpha-test function, linked on first asking; 0 when it
    // does not link (remembered, not tried again).
    uint32_t Program(const VertexShader& vertex, const PixelShader& pixel, uint32_t alpha);
    // Lost for a reason outside the device: a simulated loss, the window or its display lost, or a
    // full-screen window minimised.
    bool LostByCircumstance() const;
    // Whether what is sent now reaches the back end (a lost window's context is not taken).
    bool SendsReach() const { return window->core_->Loss() == DisplayLoss::kNone; }
    // Counts a present; the image file this frame is to be saved in, or null.
    const std::string* CountPresent() {
        WindowCore& w = *window->core_;
        const int presented = w.presents.fetch_add(1, std::memory_order_relaxed) + 1;
        bool last = presented == w.close_after_presents;
        if (presented == w.lose_after_presents) {
            w.stand_in_loss.store(DisplayLoss::kWindowClosed, std::memory_order_release);
            SayDisplayLoss(DisplayLoss::kWindowClosed);
        }
        if (last || presented == w.exit_after_presents || presented == w.lose_after_presents)
            w.Wake();  // the close request, the exit or the loss is due
        return last && !w.screenshot_path.empty() ? &w.screenshot_path : nullptr;
    }
    // Whether another thread holds the drawing context now.
    bool ContextHeldElsewhere() const {
        const std::thread::id holder = contextThread_.load();
        return holder != std::thread::id() && holder != std::this_thread::get_id();
    }
    // Makes a shader after compiling its text once; the program is linked when prepared or at the
    // first draw.
    template <typename Shader>
    static Result MakeShader(const std::shared_ptr<DeviceCore>& core, ShaderStage stage, std::string_view text,
                             std::shared_ptr<Shader>* out, std::string* log);

private:
    void TakeContext();
    void DeleteNow(ObjectKind kind, uint64_t id);
    std::atomic<std::thread::id> contextThread_{};
    std::atomic<bool> hasPending_{false};
    std::mutex pendingMutex_;
    std::vector<std::pair<ObjectKind, uint64_t>> pending_;
};

}  // namespace gfx::detail

namespace gfx {

struct Texture::State {
    std::shared_ptr<detail::DeviceCore> core;
    detail::TextureSpec spec;
    uint32_t usage = 0;
    Pool pool = Pool::kManaged;
    uint32_t id = 0;                           // back-end texture, 0 for system memory
    std::vector<detail::ZeroedBytes> shadow;   // level contents of lockable textures
    uint32_t locked = 0;                       // bit per level
    uint32_t opaque = 0;                       // bit per level filled with texels that read with alpha 1
    bool counted = false;
};

struct Surface::State {
    std::shared_ptr<detail::DeviceCore> core;
    SurfaceKind kind = SurfaceKind::kTextureLevel;
    TexturePtr texture;  // texture levels
    int level = 0;
    uint32_t renderbuffer = 0;  // back buffer and depth-stencil surfaces
    Format format = Format::kUnknown;
    int width = 0;
    int height = 0;
    bool counted = false;
};

struct VertexBuffer::State {
    std::shared_ptr<detail::DeviceCore> core;
    uint32_t size = 0;
    uint32_t usage = 0;
    Pool pool = Pool::kManaged;
    uint32_t id = 0;
    std::vector<uint8_t> shadow;
    // What the back end's buffer holds: bytes [0, sent_bytes) as last sent (made at the first send).
    std::vector<uint8_t> sent;
    uint32_t sent_bytes = 0;
    bool locked = false;
    uint32_t lock_offset = 0;
    uint32_t lock_size = 0;
    bool counted = false;
};

struct VertexDeclaration::State {
    std::vector<VertexElement> elements;
    detail::VertexInput input;  // buffer and stride filled in at the draw
};

struct VertexShader::State {
    std::shared_ptr<detail::DeviceCore> core;
    std::string text;
    uint64_t serial = 0;
};

struct PixelShader::State {
    std::shared_ptr<detail::DeviceCore> core;
    std::string text;
    uint64_t serial = 0;
    bool passes_texture0 = false;  // its colour is the texel of stage 0, unchanged (IsTexture0PassThrough)
};

}  // namespace gfx
