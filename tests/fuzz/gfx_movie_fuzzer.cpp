// libFuzzer entry over the UI kit's movie reader (built with clang and -DGRAVNOR_FUZZ=ON): unpack,
// parse and the script's syntax check, as the loader and tools/gfxcheck run them. Any input must
// read or fail with a message; a crash, hang or runaway allocation is what the fuzzer looks for.
#include <cstdlib>
#include <string>
#include <string_view>

#include "gfx_model.h"
#include "uikit/codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uikit::Ref<uikit::ZlibInflater> inflater = uikit::make_zlib_inflater();
    namespace gfx = uikit::gfx;
    std::string text;
    gfx::MovieModel model;
    gfx::Error error;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool ok = gfx::UnpackMovie(bytes, inflater.get(), text, error) && gfx::ParseMovie(text, model, error) &&
                    gfx::CheckMovieScript(model, "fuzz.gfx", error);
    if (!ok && error.message.empty()) std::abort();
    return 0;
}
