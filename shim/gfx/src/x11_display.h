// The X11 display under SDL's video: what the display server does to the program's window and
// connection, and the full-screen placement where no window manager places the window.
#pragma once

#include <cstdint>
#include <string_view>

struct SDL_Window;

namespace gfx::detail {

// What the display server did to the program: destroyed its window, lost the connection, or
// refused a request (which Xlib, left to itself, would have ended the program for).
enum class DisplayLoss : uint8_t { kNone, kWindowClosed, kConnectionLost, kRequestRefused };

// Says a loss in one line on standard error, with the detail in brackets when there is one.
void SayDisplayLoss(DisplayLoss loss, std::string_view detail = {});

// Before SDL's video starts on X11: Xlib's errors go to the stand-in's handlers from now on (SDL
// keeps them as the handlers it chains to and restores). Xlib's own handlers call exit() from
// inside Xlib, with Xlib's lock held by the calling thread, so every other thread that draws or
// reads events waits behind it and the program's shutdown never ends. The stand-in's handlers
// record the loss instead: the first one is said on standard error, the windows' owners are told
// through their messages and the device reports itself lost; a program that has not ended
// kLostDisplayGraceMs after the loss ends there with _exit(kLostDisplayExitCode). Does nothing
// when Xlib cannot be loaded.
void WatchX11Errors();

// True when SDL made the window on X11; a broken connection to its display is then left to the
// program's own shutdown as well (Xlib's default after its handler is exit()).
bool WatchX11Display(SDL_Window* window);

// The loss recorded on the X11 display so far, kNone when there is none.
DisplayLoss X11DisplayLoss();

// A full-screen window still at its windowed size (no window manager took the request) is placed
// over its display by hand.
void CoverDisplayWhereNoWindowManagerDid(SDL_Window* window);

}  // namespace gfx::detail
