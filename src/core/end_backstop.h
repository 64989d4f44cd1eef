// The end backstop: once the program is asked to end (SIGINT, SIGTERM, or AskEnd in code, as the
// window's close does), it has a grace period to end through its normal shutdown, started again by
// each step the shutdown takes; past it, a watch thread ends the process with one line on standard
// error and kEndBackstopExitCode, whatever call a thread is stuck in.
// Every saved file is written whole to a temporary name and renamed into place, so an end there
// loses nothing saved. The grace period counts from the ask itself, taken in the signal handler.
// The backstop also ends a process that ran out of memory where no code could answer it (an
// allocation's failure, or a thread that could not start, left uncaught on any thread): one line
// and kOutOfMemoryExitCode, never an abort.
#pragma once

#include <chrono>
#include <functional>

namespace application {

// How long the normal shutdown may take once the end is asked.
inline constexpr std::chrono::milliseconds kEndGracePeriod{1500};
// The exit code of a process the backstop ended.
inline constexpr int kEndBackstopExitCode = 124;
// The exit code of a process that ran out of memory, the one of a game that cannot go on.
inline constexpr int kOutOfMemoryExitCode = 2;

// What runs on the watch thread when the end is first asked (not in the signal handler).
using EndAskedAction = std::function<void()>;

// Starts the watch thread of this process (once; later calls do nothing), and from now on ends the
// process on an uncaught allocation failure with "PROGRAM: out of memory: ending it now".
// `program` names the process in the backstop's lines; `onAsked`, when given, runs on the watch
// thread at the first ask.
void StartEndBackstop(const char* program, std::chrono::milliseconds grace = kEndGracePeriod,
                      EndAskedAction onAsked = {});

// Puts the backstop's handler of SIGINT and SIGTERM ahead of the handler each has now (the window
// system's, which turns them into a close request), which still runs after it. A signal that was
// ignored when StartEndBackstop ran keeps being ignored: it gets no handler. Nothing before
// StartEndBackstop; call it after the window system has put its own in place.
void TakeEndSignals();

// The end is asked: the grace period starts, at the first ask only. Safe in a signal handler;
// nothing before StartEndBackstop.
void AskEnd();

// Whether the end was asked.
bool EndAsked();

// Once the end is asked, the shutdown took a step: the grace period starts again from now, so that
// a shutdown slowed by a busy machine is not cut off while one stuck in a call still is. Does
// nothing before the ask.
void NoteEndProgress();

// The normal shutdown is done: the backstop ends no process from now on.
void StandDownEndBackstop();

}  // namespace application
