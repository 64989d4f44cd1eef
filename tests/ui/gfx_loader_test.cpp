// The UI kit loader record: the kit set-up's states slot by slot with their settings, the record
// built once with its five named workers, and "ClearFontMap" giving the loader a new empty font map.
#include "ui/gfx_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.h>

#include <string>
#include <vector>

#include "script/lua_state.h"
#include "thread_names.h"
#include "ui/gfx_image_loader.h"
#include "ui/gfx_library.h"
#include "ui/gfx_log_gravn.h"
#include "ui/gfx_translator.h"
#include "ui/gfx_url_builder.h"

namespace {

using application::GetGFxLoader;
using uikit::Slot;

// Gives each table row a plain function pointer that tests an object's dynamic type. A class
// derived from T passes too, and a null object gives false.
template <class T>
bool Holds(const uikit::Object* object) {
    return dynamic_cast<const T*>(object) != nullptr;
}

// Every state the kit set-up installs, by slot.
const struct {
    Slot slot;
    // Only printed when a check fails; the type test in the same row decides the result.
    const char* expected;
    bool (*holds)(const uikit::Object*);
} kKitStates[] = {
    {Slot::render, "render slot", Holds<uikit::RenderSlot>},
    {Slot::translator, "GFX_Translator", Holds<application::GFX_Translator>},
    {Slot::log, "GFxLogGravn", Holds<application::GFxLogGravn>},
    {Slot::image_loader, "GFX_ImageLoader", Holds<application::GFX_ImageLoader>},
    {Slot::script_options, "script options", Holds<uikit::ScriptOptions>},
    {Slot::file_opener, "disk file opener", Holds<uikit::DiskFileOpener>},
    {Slot::url_builder, "GFX_URLBuilder", Holds<application::GFX_URLBuilder>},
    {Slot::image_maker, "image maker", Holds<uikit::ImageMaker>},
    {Slot::font_library, "font library", Holds<uikit::FontLibrary>},
    {Slot::font_map, "font map", Holds<uikit::FontMap>},
    {Slot::task_runner, "task runner", Holds<uikit::TaskRunner>},
    {Slot::jpeg, "JPEG decoder", Holds<uikit::JpegDecoder>},
    {Slot::zlib, "zlib inflater", Holds<uikit::ZlibInflater>},
    {Slot::png, "PNG decoder", Holds<uikit::PngDecoder>},
};

TEST(KitLoader, EverySlotHoldsItsStateWithTheSetUpsSettings) {
    application::GFxLoaderRecord& record = GetGFxLoader();
    const uikit::Loader& loader = record.loader;
    for (const auto& state : kKitStates) {
        // The counted reference keeps the state alive while its type is tested.
        uikit::Ref<uikit::Object> object = loader.get_slot(state.slot);
        EXPECT_TRUE(object && state.holds(object.get()))
            << "slot " << static_cast<int>(state.slot) << " should hold the " << state.expected;
    }

    uikit::Ref<uikit::RenderSlot> render = loader.get<uikit::RenderSlot>(Slot::render);
    // Fatal, unlike the checks around it, because the next lines read through render.
    ASSERT_TRUE(render && record.renderer);
    EXPECT_EQ(render->renderer.get(), record.renderer.get()) << "the record keeps the renderer back-end it installed";
    EXPECT_EQ(render->flags, 1u);
    // 0xC is 4 + 8, so exactly bits 2 and 3 are set; any further option bit fails the test too.
    EXPECT_EQ(loader.get<uikit::ScriptOptions>(Slot::script_options)->flags, 0xCu);
    EXPECT_FALSE(loader.get<uikit::ImageMaker>(Slot::image_maker)->lazy);
    // Compares addresses, not contents: the slot and the record must share one font map object, so
    // code that replaces one has to replace the other.
    EXPECT_EQ(loader.get_slot(Slot::font_map).get(), record.fontMap.get());
    EXPECT_EQ(loader.get_slot(Slot::font_library).get(),
              application::GFX_FontInstaller::Instance().FontLibrary().get());

    const uikit::GlyphCacheConfig cache = loader.glyph_cache_config();
    // The vector's order must match the expected list: 512 x 512 textures, 8 at most, slot height
    // 62, padding 2, updates of 512 x 512. The extra parentheses keep the macro from splitting its
    // argument at the commas inside the braces.
    EXPECT_THAT((std::vector<int>{cache.tex_w, cache.tex_h, cache.max_textures, cache.max_slot_h, cache.slot_pad,
                                  cache.update_w, cache.update_h}),
                testing::ElementsAre(512, 512, 8, 62, 2, 512, 512));
}

// A second call finds the record built: the same states, and no more workers.
TEST(KitLoader, IsBuiltOnceWithOneFontWorkerAndFourImageWorkers) {
    application::GFxLoaderRecord& record = GetGFxLoader();
    // Holding references keeps the first states alive, so a state built anew could not get an old
    // one's address and pass the pointer comparison below.
    std::vector<uikit::Ref<uikit::Object>> states;
    for (const auto& state : kKitStates) states.push_back(record.loader.get_slot(state.slot));

    // The record already exists here, so this call must change nothing.
    application::EnsureGFxLoader();
    EXPECT_EQ(&GetGFxLoader(), &record);
    for (size_t i = 0; i < states.size(); ++i) {
        EXPECT_EQ(record.loader.get_slot(kKitStates[i].slot).get(), states[i].get()) << kKitStates[i].expected;
    }
    // Had the second call started another set of workers, 2 and 8 threads would carry these names
    // instead of 1 and 4.
    EXPECT_EQ(gravnor_test::ThreadsNamedOnceStarted("uikit-fonts", 1), 1);
    EXPECT_EQ(gravnor_test::ThreadsNamedOnceStarted("uikit-images", 4), 4);
}

TEST(KitLoader, ClearFontMapGivesTheLoaderANewEmptyMap) {
    application::GFxLoaderRecord& record = GetGFxLoader();
    // Held to the end of the test, so the new map cannot be allocated at the old one's address and
    // the inequality below is meaningful.
    uikit::Ref<uikit::FontMap> before = record.loader.get<uikit::FontMap>(Slot::font_map);
    ASSERT_TRUE(before);
    // A marker entry: if the new map were a copy of the old one, the final lookup would find it.
    before->add("$TitleFont", "DejaVu Serif");

    auto lua = application::LuaState::Create();
    lua->RegisterLibrary("GFX", application::kGFXLibraryEntries);
    // Takes the value left by the registration off the stack; the chunk reaches the library
    // through its global name.
    lua_pop(lua->MainState(), 1);
    const std::string chunk = "GFX.ClearFontMap()";
    ASSERT_EQ(lua->RunChunk(chunk.data(), chunk.size(), "clear"), 0);

    uikit::Ref<uikit::FontMap> after = record.loader.get<uikit::FontMap>(Slot::font_map);
    ASSERT_TRUE(after);
    EXPECT_NE(after.get(), before.get());
    // The record has to follow the slot to the new map.
    EXPECT_EQ(after.get(), record.fontMap.get());
    uikit::FontMap::Entry entry;
    EXPECT_FALSE(after->find("$TitleFont", entry)) << "a mapping made before the call still shows";
}

}  // namespace
