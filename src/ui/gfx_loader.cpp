// The UI kit loader record: the kit set-up, which installs the program's kit states in a fixed
// order, and the take-down at process exit.
#include "ui/gfx_loader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ui/gfx_image_loader.h"
#include "ui/gfx_log_gravn.h"
#include "ui/gfx_translator.h"
#include "ui/gfx_url_builder.h"
#include "uikit/image.h"

namespace application {
namespace {

// The kit's task runner: a default thread stack, then one worker that loads fonts and four that
// decode images, each with its own stack and no processor preference.
constexpr size_t kTaskRunnerStack = 0x20000;
constexpr size_t kWorkerStack = 0x10000;
constexpr int kAnyProcessor = -1;
constexpr struct {
    uint32_t mask;
    int count;
} kWorkerGroups[] = {
    {uikit::kTaskFonts, 1},
    {uikit::kTaskImages, 4},
};

// The glyph cache's textures (size, how many at most), its tallest slot and slot padding, and its
// upload area.
constexpr int kGlyphTextureSide = 512;
constexpr int kGlyphTextures = 8;
constexpr int kGlyphSlotHeight = 62;
constexpr int kGlyphSlotPadding = 2;
constexpr int kGlyphUpdateSide = 512;

// Movie script messages name the movie's file and the clip.
constexpr uint32_t kScriptOptionFlags = uikit::ScriptOptions::kAppendFile | uikit::ScriptOptions::kAppendClipPath;
// Image files are decoded while their movie loads, not at first draw.
constexpr bool kLazyImages = false;
// Glyph quads snap to whole pixels.
constexpr uint32_t kRenderFlags = uikit::RenderSlot::kSnapGlyphs;

// The record, from its construction until DestroyGFxLoader.
GFxLoaderRecord* g_record = nullptr;

// The kit set-up, in its order; every state made here is owned by the loader alone once
// installed, except the renderer back-end and the font map (the record keeps them too) and the
// font library (the font installer keeps it).
GFxLoaderRecord& InitGFxLoader() {
    // The loader, with the decoders it takes at construction and a disk file opener.
    auto* record = new GFxLoaderRecord(uikit::make_ref<uikit::DiskFileOpener>(), uikit::make_zlib_inflater(),
                                       uikit::make_jpeg_decoder());
    uikit::Loader& loader = record->loader;
    // The renderer back-end and the font map, which the record keeps.
    record->renderer = uikit::make_ref<GRendererGravnImpl>(Renderer::Instance());
    record->fontMap = uikit::make_ref<uikit::FontMap>();
    // The file opener again (until the application main installs the data-file route),
    // the fonts, the decoders and the program's states.
    loader.set_slot(uikit::Slot::file_opener, uikit::make_ref<uikit::DiskFileOpener>());
    loader.set_slot(uikit::Slot::font_map, record->fontMap);
    loader.set_slot(uikit::Slot::font_library, GFX_FontInstaller::Instance().FontLibrary());
    loader.set_slot(uikit::Slot::png, uikit::make_png_decoder());
    loader.set_slot(uikit::Slot::image_maker, uikit::make_ref<uikit::ImageMaker>(kLazyImages));
    loader.set_slot(uikit::Slot::image_loader, uikit::make_ref<GFX_ImageLoader>());
    loader.set_slot(uikit::Slot::translator, uikit::make_ref<GFX_Translator>());
    loader.set_slot(uikit::Slot::url_builder, uikit::make_ref<GFX_URLBuilder>());
    // The task runner and its workers.
    uikit::Ref<uikit::TaskRunner> runner = uikit::TaskRunner::threaded(kTaskRunnerStack);
    for (const auto& group : kWorkerGroups) runner->add_workers(group.mask, group.count, kWorkerStack, kAnyProcessor);
    loader.set_slot(uikit::Slot::task_runner, std::move(runner));
    // The glyph cache's sizes.
    uikit::GlyphCacheConfig cache = loader.glyph_cache_config();
    cache.tex_w = kGlyphTextureSide;
    cache.tex_h = kGlyphTextureSide;
    cache.max_textures = kGlyphTextures;
    cache.max_slot_h = kGlyphSlotHeight;
    cache.slot_pad = kGlyphSlotPadding;
    cache.update_w = kGlyphUpdateSide;
    cache.update_h = kGlyphUpdateSide;
    loader.set_glyph_cache_config(cache);
    // Script messages, the log filter, and the renderer back-end to draw through.
    loader.set_slot(uikit::Slot::script_options, uikit::make_ref<uikit::ScriptOptions>(kScriptOptionFlags));
    loader.set_slot(uikit::Slot::log, uikit::make_ref<GFxLogGravn>());
    loader.set_slot(uikit::Slot::render, uikit::make_ref<uikit::RenderSlot>(record->renderer, kRenderFlags));
    g_record = record;
    return *record;
}

// At process exit: the font installer lets its fonts go, the record lets go of the font map and
// the renderer back-end, then the loader goes with every state it still holds (its task
// runner's workers are joined then, if the shutdown has not removed it already).
void DestroyGFxLoader() {
    GFxLoaderRecord* record = g_record;
    g_record = nullptr;
    GFX_FontInstaller::Instance().ResetFontLibrary(record->loader);
    record->fontMap = nullptr;
    record->renderer = nullptr;
    delete record;
}

// Builds the record and registers its take-down, which runs at exit in reverse order of
// construction among the singletons.
GFxLoaderRecord& BuildGFxLoader() {
    GFxLoaderRecord& record = InitGFxLoader();
    std::atexit(DestroyGFxLoader);
    return record;
}

}  // namespace

GFxLoaderRecord& GetGFxLoader() {
    static GFxLoaderRecord& record = BuildGFxLoader();
    return record;
}

void EnsureGFxLoader() { GetGFxLoader(); }

void ResetFontMap() {
    GFxLoaderRecord& record = GetGFxLoader();
    record.fontMap = uikit::make_ref<uikit::FontMap>();
    record.loader.set_slot(uikit::Slot::font_map, record.fontMap);
}

}  // namespace application
