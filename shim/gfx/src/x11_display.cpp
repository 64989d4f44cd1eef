// The X11 display under SDL's video: the stand-in's handlers for Xlib's errors, the bound on the
// program's end after a loss, and the full-screen placement without a window manager. Xlib's
// entries are looked up in the libX11 that SDL loads too, so the stand-in does not link it.
#include "x11_display.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "gfx/gfx.h"

// Last: Xlib's headers define short macro names.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace gfx::detail {
namespace {

// How long the program's own shutdown may take after a loss before the process is ended.
constexpr auto kLostDisplayGrace = std::chrono::milliseconds(kLostDisplayGraceMs);

using InitThreads = Status (*)();
using ErrorHandler = int (*)(Display*, XErrorEvent*);
using ConnectionHandler = int (*)(Display*);
using ConnectionExitHandler = void (*)(Display*, void*);

// The Xlib entries the stand-in calls.
struct Xlib {
    InitThreads initThreads = nullptr;
    ErrorHandler (*setErrorHandler)(ErrorHandler) = nullptr;
    ConnectionHandler (*setConnectionHandler)(ConnectionHandler) = nullptr;
    // From libX11 1.7 on; without it Xlib calls exit() once the connection handler returns.
    void (*setConnectionExitHandler)(Display*, ConnectionExitHandler, void*) = nullptr;
    void (*unlockDisplay)(Display*) = nullptr;
    Status (*getGeometry)(Display*, Drawable, ::Window*, int*, int*, unsigned*, unsigned*, unsigned*,
                          unsigned*) = nullptr;
    int (*moveResizeWindow)(Display*, ::Window, int, int, unsigned, unsigned) = nullptr;
    int (*raiseWindow)(Display*, ::Window) = nullptr;
    int (*flush)(Display*) = nullptr;
};

template <typename Entry>
void Find(void* library, const char* name, Entry* entry) {
    *entry = reinterpret_cast<Entry>(dlsym(library, name));
}

// The entries of libX11 (the one SDL loads as well), or null when it cannot be loaded or lacks one
// that is needed.
const Xlib* LoadedXlib() {
    static const Xlib* const loaded = []() -> const Xlib* {
        void* library = dlopen("libX11.so.6", RTLD_NOW);
        if (!library) return nullptr;
        static Xlib xlib;
        Find(library, "XInitThreads", &xlib.initThreads);
        Find(library, "XSetErrorHandler", &xlib.setErrorHandler);
        Find(library, "XSetIOErrorHandler", &xlib.setConnectionHandler);
        Find(library, "XSetIOErrorExitHandler", &xlib.setConnectionExitHandler);
        Find(library, "XUnlockDisplay", &xlib.unlockDisplay);
        Find(library, "XGetGeometry", &xlib.getGeometry);
        Find(library, "XMoveResizeWindow", &xlib.moveResizeWindow);
        Find(library, "XRaiseWindow", &xlib.raiseWindow);
        Find(library, "XFlush", &xlib.flush);
        const bool complete = xlib.initThreads && xlib.setErrorHandler && xlib.setConnectionHandler &&
                              xlib.unlockDisplay && xlib.getGeometry && xlib.moveResizeWindow && xlib.raiseWindow &&
                              xlib.flush;
        return complete ? &xlib : nullptr;
    }();
    return loaded;
}

std::atomic<DisplayLoss> g_loss{DisplayLoss::kNone};

// The program's shutdown had its time; whatever still waits on the dead display is cut short.
void EndAfterGrace() {
    std::this_thread::sleep_for(kLostDisplayGrace);
    _exit(kLostDisplayExitCode);
}

// The first loss is said and starts the bound on the program's end; later ones change nothing.
void RecordLoss(DisplayLoss loss, std::string_view detail) {
    DisplayLoss none = DisplayLoss::kNone;
    if (!g_loss.compare_exchange_strong(none, loss)) return;
    SayDisplayLoss(loss, detail);
    try {
        std::thread(EndAfterGrace).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the program's own shutdown is then not bounded.
    }
}

// Runs inside Xlib on whichever thread read the error; returning lets Xlib go on.
int OnError(Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        RecordLoss(DisplayLoss::kWindowClosed, {});
    } else {
        char detail[64];
        std::snprintf(detail, sizeof detail, "X error %d, request %d.%d", error->error_code, error->request_code,
                      error->minor_code);
        RecordLoss(DisplayLoss::kRequestRefused, detail);
    }
    return 0;
}

// Xlib marks the connection dead before it calls this: its calls on it return at once from now on.
int OnConnectionLost(Display*) {
    RecordLoss(DisplayLoss::kConnectionLost, {});
    return 0;
}

// Xlib's default here is exit(), and it keeps the display locked for the exiting thread. Handing
// the lock back lets the other threads' calls on the dead connection return at once, and the end
// is the program's own shutdown.
void OnConnectionLostExit(Display* display, void*) { LoadedXlib()->unlockDisplay(display); }

// The X11 display and window of an SDL window, when it has them.
bool X11Window(SDL_Window* window, Display** display, ::Window* x11Window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *x11Window = info.info.x11.window;
    return true;
}

}  // namespace

void SayDisplayLoss(DisplayLoss loss, std::string_view detail) {
    static constexpr const char* kLines[] = {
        "",
        "the window was closed by the display server",
        "the connection to the display server was lost",
        "the display server refused a request of the game",
    };
    const char* line = kLines[static_cast<size_t>(loss)];
    if (detail.empty())
        std::fprintf(stderr, "gravnor: %s\n", line);
    else
        std::fprintf(stderr, "gravnor: %s (%.*s)\n", line, static_cast<int>(detail.size()), detail.data());
}

// Xlib's threads come first: SDL and the GL driver use Xlib from several threads.
void WatchX11Errors() {
    const Xlib* xlib = LoadedXlib();
    if (!xlib) return;
    xlib->initThreads();
    xlib->setErrorHandler(OnError);
    xlib->setConnectionHandler(OnConnectionLost);
}

bool WatchX11Display(SDL_Window* window) {
    const Xlib* xlib = LoadedXlib();
    Display* display = nullptr;
    ::Window x11Window = 0;
    if (!xlib || !X11Window(window, &display, &x11Window)) return false;
    if (xlib->setConnectionExitHandler) xlib->setConnectionExitHandler(display, OnConnectionLostExit, nullptr);
    return true;
}

DisplayLoss X11DisplayLoss() { return g_loss.load(std::memory_order_acquire); }

void CoverDisplayWhereNoWindowManagerDid(SDL_Window* window) {
    const Xlib* xlib = LoadedXlib();
    Display* display = nullptr;
    ::Window x11Window = 0;
    SDL_Rect bounds;
    if (!xlib || !X11Window(window, &display, &x11Window) ||
        SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) != 0)
        return;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!xlib->getGeometry(display, x11Window, &root, &x, &y, &width, &height, &border, &depth)) return;
    if (width == static_cast<unsigned>(bounds.w) && height == static_cast<unsigned>(bounds.h)) return;
    xlib->moveResizeWindow(display, x11Window, bounds.x, bounds.y, static_cast<unsigned>(bounds.w),
                           static_cast<unsigned>(bounds.h));
    xlib->raiseWindow(display, x11Window);
    xlib->flush(display);
}

}  // namespace gfx::detail
