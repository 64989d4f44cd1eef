// The call record: one line per engine call, kept for tests while recording is on and appended
// to the file GRAVNOR_SOUND_RECORD names during whole-game runs.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine_local.h"
#include "internal.h"
#include "snd/test.h"

namespace snd {
namespace {

struct Recorder {
    std::mutex mu;
    bool on = false;
    bool file_checked = false;
    FILE* file = nullptr;
    std::vector<std::string> lines;
};

Recorder& TheRecorder() {
    static Recorder recorder;
    return recorder;
}

// Opens the record file once, when the environment names one. Caller holds the lock.
void OpenFileOnce(Recorder& r) {
    if (r.file_checked) return;
    r.file_checked = true;
    const char* path = std::getenv("GRAVNOR_SOUND_RECORD");
    if (!path || !*path) return;
    r.file = std::fopen(path, "a");
    if (!r.file) detail::log(log_warning, "GRAVNOR_SOUND_RECORD: cannot open '%s' for appending", path);
}

}  // namespace

namespace detail {

bool recording() {
    Recorder& r = TheRecorder();
    std::lock_guard lock(r.mu);
    OpenFileOnce(r);
    return r.on || r.file;
}

void record(const char* format, ...) {
    Recorder& r = TheRecorder();
    std::lock_guard lock(r.mu);
    OpenFileOnce(r);
    if (!r.on && !r.file) return;
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (r.on) r.lines.emplace_back(line);
    if (r.file) {
        std::fprintf(r.file, "%s\n", line);
        std::fflush(r.file);
    }
}

}  // namespace detail

namespace test {

void record(bool on) {
    Recorder& r = TheRecorder();
    std::lock_guard lock(r.mu);
    r.on = on;
}

std::vector<std::string> take_record() {
    Recorder& r = TheRecorder();
    std::lock_guard lock(r.mu);
    return std::exchange(r.lines, {});
}

}  // namespace test
}  // namespace snd
