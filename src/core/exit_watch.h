// The exit path: what runs when the program is ended with exit() while its threads are at work
// (Xlib calls exit() when the display connection breaks; other code may call it on any thread).
// A thread marks the stretch in which it does the program's work with an ExitWatch. An exit()
// called on that thread meanwhile runs the installed exit shutdown there, before any static object
// is destroyed: exit() destroys the calling thread's thread-local objects first. A thread that
// leaves its stretch normally runs nothing.
#pragma once

namespace application {

// The program's shutdown for an exit() from a watched stretch; installed by the application.
using ExitShutdown = void (*)();

// Installs the exit shutdown; null removes it.
void SetExitShutdown(ExitShutdown shutdown);

// Watches the calling thread from construction to destruction; watches may nest.
class ExitWatch {
public:
    ExitWatch();
    ~ExitWatch();
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;
};

}  // namespace application
