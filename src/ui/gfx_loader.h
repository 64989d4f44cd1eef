// The UI kit loader record: the process-wide kit loader with the program's kit states, built on
// first use on the caller's thread (the main thread, by the start-up list) and taken down at
// process exit. Everything in the UI subsystem that loads a movie goes through its loader.
#pragma once

#include <utility>

#include "ui/gfx_font_installer.h"
#include "ui/grenderer_gravn_impl.h"
#include "uikit/codecs.h"
#include "uikit/loader.h"
#include "uikit/text.h"

namespace application {

// The loader, and the two of its states the record keeps as well: the renderer back-end and the
// current font map. Read from any thread once built; only ResetFontMap changes it.
struct GFxLoaderRecord {
    GFxLoaderRecord(uikit::Ref<uikit::FileOpener> opener, uikit::Ref<uikit::ZlibInflater> zlib,
                    uikit::Ref<uikit::JpegDecoder> jpeg)
        : loader(std::move(opener), std::move(zlib), std::move(jpeg)) {}
    GFxLoaderRecord(const GFxLoaderRecord&) = delete;
    GFxLoaderRecord& operator=(const GFxLoaderRecord&) = delete;

    uikit::Loader loader;
    uikit::Ref<GRendererGravnImpl> renderer;
    uikit::Ref<uikit::FontMap> fontMap;
};

// The record, built with all of the program's kit states on the first call; its destruction is
// registered for process exit then.
GFxLoaderRecord& GetGFxLoader();
// Builds the record when it does not exist yet.
void EnsureGFxLoader();

// Lets go of every font mapping: a new empty font map replaces the record's and the loader's, so
// movies created afterwards see only mappings made after this call. Render thread.
void ResetFontMap();

}  // namespace application
