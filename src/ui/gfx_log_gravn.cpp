// The UI kit's log filter: which kit messages the debug log sees, and under which categories.
#include "ui/gfx_log_gravn.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/debug_log.h"

namespace application {
namespace {

// Script traces, verbose messages and script warnings never reach the log.
constexpr uint32_t kDroppedTypes[] = {uikit::log_script_trace, uikit::log_verbose, uikit::log_script_warning};

// Script errors that the game's movies raise as a matter of course: a broadcast to a movie
// without listeners, and calls into clips that are not there (yet).
constexpr std::string_view kQuietScriptErrors[] = {
    "Error: Static method 'broadcastMessage' is not found.",
    "Error: CallMethod - can't find method broadcastMessage",
    "Error: CallMethod - 'apply' on invalid object.",
    "Error: Invoked method is not a function",
};

// Messages that reach standard error in every run, as script errors do; the rest stay behind
// the movie category of the log's mask.
constexpr uint32_t kAlwaysShownTypes[] = {uikit::log_load_error, uikit::log_script_error};

// True when the type is listed.
template <size_t N>
bool IsOneOf(uint32_t type, const uint32_t (&types)[N]) {
    for (uint32_t listed : types) {
        if (listed == type) return true;
    }
    return false;
}

// The debug-log categories a passing message of the type is written with.
uint32_t CategoryOf(uint32_t type) {
    return IsOneOf(type, kAlwaysShownTypes) ? vorlin::kLogMovieCall | vorlin::kLogScriptError : vorlin::kLogMovieCall;
}

// True when a message of this type and formatted text goes to the debug log.
bool Passes(uint32_t type, const char* text) {
    if (IsOneOf(type, kDroppedTypes)) return false;
    if (type != uikit::log_script_error) return true;
    const std::string_view formatted(text);
    for (std::string_view quiet : kQuietScriptErrors) {
        if (formatted.starts_with(quiet)) return false;
    }
    return true;
}

}  // namespace

void GFxLogGravn::message(uint32_t type, const char* format, va_list args) {
    char text[kMessageCapacity];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    if (length < 0 || !Passes(type, text)) return;
    const vorlin::DebugLogStream log = vorlin::DebugLog(CategoryOf(type));
    log << text;
    // A cut message still ends its line, so that the next message starts a line of its own.
    if (static_cast<size_t>(length) >= sizeof text) log << "\n";
}

}  // namespace application
