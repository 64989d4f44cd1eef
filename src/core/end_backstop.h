// The end backstop: once the program is asked to end (SIGINT, SIGTERM, or AskEnd in code), it
// has a grace period to end through its normal shutdown; past it, a watch thread ends the process
// with one line on standard error and kEndBackstopExitCode, whatever call a thread is stuck in.
// Every saved file is written whole to a temporary name and renamed into place, so an end there
// loses nothing saved. The grace period counts from the ask itself, taken in the signal handler.
#pragma once

#include <chrono>
#include <functional>

namespace application {

// How long the normal shutdown may take once the end is asked.
inline constexpr std::chrono::milliseconds kEndGracePeriod{1500};
// The exit code of a process the backstop ended.
inline constexpr int kEndBackstopExitCode = 124;

// What runs on the watch thread when the end is first asked (not in the signal handler).
using EndAskedAction = std::function<void()>;

// Starts the watch thread of this process (once; later calls do nothing). `program` names the
// process in the backstop's line; `onAsked`, when given, runs on the watch thread at the first ask.
void StartEndBackstop(const char* program, std::chrono::milliseconds grace = kEndGracePeriod,
                      EndAskedAction onAsked = {});

// Puts the backstop's handler of SIGINT and SIGTERM ahead of the handler each has now (the window
// system's, which turns them into a close request), which still runs after it. Nothing before
// StartEndBackstop; call it after the window system has put its own in place.
void TakeEndSignals();

// The end is asked: the grace period starts, at the first ask only. Safe in a signal handler;
// nothing before StartEndBackstop.
void AskEnd();

// Whether the end was asked.
bool EndAsked();

// The normal shutdown is done: the backstop ends no process from now on.
void StandDownEndBackstop();

}  // namespace application
