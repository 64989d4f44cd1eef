// gfxcheck FILE...: reads each `.gfx` movie as the UI kit's loader does (unpack, parse with every
// validation rule, the script's syntax check) and prints `path:line: message` on standard error
// for each bad one. Exit status 0 when every file is good (or none is given), 1 otherwise.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "gfx_model.h"
#include "uikit/codecs.h"

namespace {

namespace gfx = uikit::gfx;

// The file's bytes; false when it cannot be read. One byte over the limit shows a file too large.
bool ReadMovieFile(const char* path, std::string& bytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.resize(gfx::kMaxMovieBytes + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return false;
    bytes.resize(static_cast<size_t>(in.gcount()));
    return true;
}

// Checks one file; false with `error` set when it is bad.
bool CheckMovieFile(const char* path, uikit::ZlibInflater* inflater, gfx::Error& error) {
    std::string bytes, text;
    if (!ReadMovieFile(path, bytes)) {
        error = {0, "cannot read"};
        return false;
    }
    if (bytes.size() > gfx::kMaxMovieBytes) {
        error = {0, "file too large"};
        return false;
    }
    gfx::MovieModel model;
    try {
        return gfx::UnpackMovie(bytes, inflater, text, error) && gfx::ParseMovie(text, model, error) &&
               gfx::CheckMovieScript(model, path, error);
    } catch (const std::exception& e) {  // out of memory: a message, never a signal
        error = {0, e.what()};
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    uikit::Ref<uikit::ZlibInflater> inflater = uikit::make_zlib_inflater();
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        gfx::Error error;
        if (CheckMovieFile(argv[i], inflater.get(), error)) continue;
        std::fprintf(stderr, "%s:%d: %s\n", argv[i], error.line, error.message.c_str());
        status = 1;
    }
    return status;
}
