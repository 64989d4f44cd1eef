// The video stand-in's result names, diagnostics (with FFmpeg's own warnings) and seeded faults.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>

#include "vid/test.h"
#include "video_local.h"

namespace vid {

namespace {

// Indexed by the value of Result, so the order must match the enum.
constexpr const char* kResultNames[] = {"ok",        "pending",   "empty",    "not_found", "bad_file", "unsupported",
                                        "too_large", "bad_param", "no_frame", "too_small", "closed"};

void DefaultSink(int, const char* line) { std::fprintf(stderr, "video: %s\n", line); }

std::atomic<LogSink> g_sink{DefaultSink};

// The seeded faults and the files a message was logged for.
std::mutex g_mutex;
// Set by the first CurrentFaults() or by set_faults(), whichever comes first; after that the
// environment is not consulted.
bool g_faults_read = false;
detail::Faults g_faults;
// Keys are path, newline, message: one file can log several different messages, each once.
std::set<std::string> g_logged;

// Parses a fault list into `faults`; under g_mutex.
void ParseFaults(std::string_view list, detail::Faults& faults) {
    // A new list replaces the old faults, so "decode=3" after "open" leaves only the decode fault.
    faults = {};
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string item(list.substr(0, comma));
        // For "open,decode=3" the comma is at 4: the item is "open" and "decode=3" remains.
        // Without a comma the item is the whole rest, and the emptied list ends the loop.
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        if (item == "open") {
            faults.open = true;
        } else if (item.rfind("decode=", 0) == 0 && std::atoll(item.c_str() + 7) > 0) {
            // Skips the 7 characters of "decode=". A count that is zero, negative or not a number
            // fails the test above and is logged as unknown.
            faults.decode_packet = static_cast<uint64_t>(std::atoll(item.c_str() + 7));
        } else if (!item.empty()) {
            // Log() takes no lock, so it can be called here while g_mutex is held; LogOnce() would
            // deadlock.
            detail::Log(log_warning, "unknown fault \"" + item + "\" ignored");
        }
    }
}

// FFmpeg's log callback: warnings and errors, one line each.
void FfmpegLine(void* context, int level, const char* format, va_list args) {
    // FFmpeg's levels rise as messages get less severe.
    if (level > AV_LOG_WARNING) return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) detail::Log(level <= AV_LOG_ERROR ? log_error : log_warning, text);
}

}  // namespace

const char* result_name(Result r) {
    const auto index = static_cast<size_t>(r);
    // A value outside the enum gives "unknown" instead of reading past the table.
    return index < std::size(kResultNames) ? kResultNames[index] : "unknown";
}

void set_log(LogSink sink) { g_sink.store(sink ? sink : DefaultSink); }

namespace detail {

void Log(int level, const std::string& line) { g_sink.load()(level, line.c_str()); }

void LogOnce(const std::string& path, const std::string& line) {
    {
        std::lock_guard lock(g_mutex);
        // The insert fails for a message already logged.
        if (!g_logged.insert(path + "\n" + line).second) return;
    }
    Log(log_error, path + ": " + line);
}

void RouteFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(FfmpegLine); });
}

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

Faults CurrentFaults() {
    std::lock_guard lock(g_mutex);
    if (!g_faults_read) {
        g_faults_read = true;
        if (const char* list = std::getenv("GRAVNOR_VIDEO_FAULTS")) ParseFaults(list, g_faults);
    }
    return g_faults;
}

}  // namespace detail

void test::set_faults(const char* list) {
    std::lock_guard lock(g_mutex);
    // Keeps a later first open from overwriting this list with the environment's.
    g_faults_read = true;
    ParseFaults(list ? list : "", g_faults);
}

}  // namespace vid
