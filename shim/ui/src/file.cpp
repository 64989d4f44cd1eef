#include "uikit/file.h"

namespace uikit {

void Log::log(uint32_t type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    message(type, format, args);
    va_end(args);
}

Ref<File> FileOpener::open_checked(const char* path, Log* log) {
    Ref<File> file = open(path);
    if (file && file->error_code() == file_ok) return file;
    if (log) log->log(log_load_error, "Error: GFxLoader failed to open '%s'\n", path ? path : "");
    return nullptr;
}

}  // namespace uikit
