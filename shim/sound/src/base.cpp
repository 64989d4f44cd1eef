// Result names, name ids and the diagnostics sink.
#include <zlib.h>

#include <atomic>
#include <cstdio>

#include "internal.h"

namespace snd {
namespace {

// Writes to stderr until set_log installs another sink; the level is not shown.
void DefaultLog(int, const char* line) { std::fprintf(stderr, "sound: %s\n", line); }

// Atomic because one thread may log while another swaps the sink; a log call that already loaded
// the old pointer can still run it after set_log returns.
std::atomic<LogSink> g_sink{DefaultLog};

}  // namespace

const char* result_name(Result r) {
    switch (r) {
        case Result::ok:
            return "ok";
        case Result::fail:
            return "fail";
        case Result::bad_param:
            return "bad_param";
        case Result::not_ready:
            return "not_ready";
        case Result::not_found:
            return "not_found";
        case Result::end_of_data:
            return "end_of_data";
        case Result::bad_data:
            return "bad_data";
        case Result::unknown_id:
            return "unknown_id";
        case Result::not_started:
            return "not_started";
        case Result::already_started:
            return "already_started";
        case Result::no_codec:
            return "no_codec";
        case Result::cancelled:
            return "cancelled";
        case Result::lost:
            return "lost";
        case Result::no_device:
            return "no_device";
    }
    // Reached only by a value outside the cases above, such as an integer cast to Result.
    return "unknown";
}

// CRC-32 of the name with ASCII capitals folded, so `Play` and `play` share one id; other bytes
// are hashed unchanged, and a null name gives 0.
Id id_of(const char* name) {
    if (!name) return 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        crc = crc32(crc, &c, 1);
    }
    return static_cast<Id>(crc);
}

void set_log(LogSink sink) { g_sink.store(sink ? sink : DefaultLog); }

namespace detail {

void log(int level, const char* format, ...) {
    // Longer lines are cut: vsnprintf writes at most 511 characters and the closing null.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_sink.load()(level, line);
}

}  // namespace detail
}  // namespace snd
