// The UI's image and table services on the fake device, with files served from memory and IO jobs
// run on the test's thread: image-resource movies loaded once by name, unloaded with the icons
// kept, and found by the image loader before the named render-target pictures; script tables run
// into "GFX" (also when removed while loading, or broken); the image positions' lookup; the URL
// builder's rules; and movies loading on other threads while the render thread loads and unloads
// image resources and publishes the URL builder's facts.
#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lua.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "assets/file_contents.h"
#include "base/png_codec.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "engine_steps.h"
#include "fake_platform_device.h"
#include "memory_opener.h"
#include "scene/named_render_target.h"
#include "script/lua_state.h"
#include "ui/gfx_image_loader.h"
#include "ui/gfx_image_management.h"
#include "ui/gfx_image_position.h"
#include "ui/gfx_library.h"
#include "ui/gfx_loader.h"
#include "ui/gfx_lua_management.h"
#include "ui/gfx_url_builder.h"
#include "ui/gimage_info_named_rt.h"

namespace gfx_image_services_test {

using application::GFX_ImageManagement;
using application::GFX_URLBuilder;
using application::UrlBuildFacts;
using application::UrlBuildSources;

constexpr const char* kIcons = "ui/online_icons.gfx";

// A movie that exports one picture of the side under the name.
std::string ExportingMovie(const std::string& picture, const std::string& exportName) {
    return "gfx 1\nstage 32 32\nimage pic file \"" + picture + "\"\nexport pic \"" + exportName + "\"\n";
}

// A PNG of side x side opaque pixels.
std::string PngOfSide(uint32_t side) {
    const std::vector<uint8_t> pixels(side * side * 4, 0xFF);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(vorlin::EncodePng({side, side, vorlin::PngPixelFormat::kRgba, pixels.data(), {}}, bytes));
    return {bytes.begin(), bytes.end()};
}

// The process-wide renderer on the fake device, script files and movies from memory, a Lua state
// with "GFX" as the tables' state; the image resources and tables are let go afterwards.
class ImageServices : public ::testing::Test {
protected:
    void SetUp() override {
        auto [front, fake] = gravnor_test::MakeFakeDevice();
        ASSERT_NE(fake, nullptr);
        device_ = front.get();
        application::Renderer::Instance().SetDevice(std::move(front));
        application::FileContentsCache::Instance().SetFileOpener(scripts_);
        uikit::Loader& loader = application::GetGFxLoader().loader;
        kitOpener_ = loader.get_slot(uikit::Slot::file_opener);
        loader.set_slot(uikit::Slot::file_opener, movies_);
        lua_ = application::LuaState::Create();
        ASSERT_TRUE(lua_);
        lua_->RegisterLibrary("GFX", application::kGFXLibraryEntries);
        lua_pop(L(), 1);
        application::GFX_LuaManagement::Instance().SetLuaState(lua_);
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        gravnor_test::RunQueuedJobs();
        log_ += testing::internal::GetCapturedStderr();
        application::GFX_LuaManagement::Instance().SetLuaState({});
        GFX_ImageManagement::UnloadAll();
        GFX_ImageManagement::Unload(kIcons);
        application::GetGFxLoader().loader.set_slot(uikit::Slot::file_opener, kitOpener_);
        application::FileContentsCache::Instance().SetFileOpener(nullptr);
        application::Renderer::Instance().SetDevice(nullptr);
    }

    lua_State* L() const { return lua_->MainState(); }
    // Runs the Lua text and answers its one result as text ("error: ..." when it raised one).
    std::string Eval(const std::string& code) {
        lua_State* L = this->L();
        if (luaL_loadstring(L, ("return " + code).c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            std::string error = std::string("error: ") + lua_tostring(L, -1);
            lua_pop(L, 1);
            return error;
        }
        const std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : luaL_typename(L, -1);
        lua_pop(L, 1);
        return value;
    }
    // The log written since the last call.
    std::string TakeLog() {
        log_ += testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        std::string text;
        text.swap(log_);
        return text;
    }

    vorlin::VrDevice* device_ = nullptr;
    uikit::Ref<gravnor_test::MemoryOpener> scripts_ = uikit::make_ref<gravnor_test::MemoryOpener>();
    uikit::Ref<gravnor_test::MemoryOpener> movies_ = uikit::make_ref<gravnor_test::MemoryOpener>();
    uikit::Ref<uikit::Object> kitOpener_;
    vorlin::VrRefCountablePtr<application::LuaState> lua_;
    std::string log_;
};

// ---- image resources ----

TEST_F(ImageServices, ALoadAskedTwiceIsOneJobAndReadyOnceItsMovieArrives) {
    movies_->Put("ui/badges.gfx", ExportingMovie("badge.png", "badge"));
    movies_->Put("ui/badge.png", PngOfSide(2));
    EXPECT_EQ("true", Eval("tostring(GFX.ImageResourceIsReady())")) << "nothing known";
    Eval("GFX.ImageResourceLoad('ui/badges.gfx') or GFX.ImageResourceLoad('ui/badges.gfx')");
    EXPECT_EQ(1, application::IOJobQueue::Instance().GetOutstandingCount());
    EXPECT_EQ("false", Eval("tostring(GFX.ImageResourceIsReady('ui/badges.gfx'))"));
    EXPECT_EQ("false", Eval("tostring(GFX.ImageResourceIsReady())"));
    gravnor_test::RunQueuedJobs();
    EXPECT_EQ("true", Eval("tostring(GFX.ImageResourceIsReady('ui/badges.gfx'))"));
    EXPECT_EQ("true", Eval("tostring(GFX.ImageResourceIsReady())"));
    EXPECT_EQ(2, movies_->opens.load()) << "the movie and its picture, each once";
    EXPECT_EQ("error: GFX.ImageResourceLoad need string parameter.", Eval("GFX.ImageResourceLoad({})"));
}

TEST_F(ImageServices, UnloadingEverythingKeepsTheIconsAndTheirImages) {
    movies_->Put(kIcons, ExportingMovie("icon.png", "icon_kept"));
    movies_->Put("ui/icon.png", PngOfSide(4));
    movies_->Put("ui/other.gfx", ExportingMovie("icon.png", "icon_other"));
    Eval("GFX.ImageResourceLoad('ui/online_icons.gfx') or GFX.ImageResourceLoad('ui/other.gfx')");
    gravnor_test::RunQueuedJobs();
    application::GFX_ImageLoader loader;
    ASSERT_TRUE(loader.load("icon://icon_other"));

    Eval("GFX.ImageResourceUnLoad()");
    EXPECT_EQ("true", Eval("tostring(GFX.ImageResourceIsReady('ui/online_icons.gfx'))"));
    EXPECT_EQ("false", Eval("tostring(GFX.ImageResourceIsReady('ui/other.gfx'))"));
    uikit::Ref<uikit::ImageSource> kept = loader.load("icon://icon_kept");
    ASSERT_TRUE(kept);
    EXPECT_EQ(4, kept->width());
    EXPECT_FALSE(loader.load("icon://icon_other"));

    // Unloaded by name, the icons go too.
    Eval("GFX.ImageResourceUnLoad('ui/online_icons.gfx')");
    EXPECT_FALSE(loader.load("icon://icon_kept"));
}

// A movie that does not load leaves the table (said with its name); unloaded while loading, a
// movie that arrives is not taken.
TEST_F(ImageServices, AFailedOrUnloadedLoadLeavesNoEntry) {
    GFX_ImageManagement::Load("ui/missing.gfx");
    gravnor_test::RunQueuedJobs();
    EXPECT_FALSE(GFX_ImageManagement::IsLoaded("ui/missing.gfx"));
    EXPECT_TRUE(GFX_ImageManagement::IsAllLoaded());
    EXPECT_NE(TakeLog().find("data file \"ui/missing.gfx\""), std::string::npos);

    movies_->Put("ui/late.gfx", ExportingMovie("late.png", "late"));
    movies_->Put("ui/late.png", PngOfSide(2));
    GFX_ImageManagement::Load("ui/late.gfx");
    GFX_ImageManagement::Unload("ui/late.gfx");
    gravnor_test::RunQueuedJobs();
    EXPECT_FALSE(GFX_ImageManagement::IsLoaded("ui/late.gfx"));
    EXPECT_FALSE(application::GFX_ImageLoader().load("x://late"));
}

// ---- the image loader ----

TEST_F(ImageServices, TheImageLoaderFindsExportsBeforeNamedPicturesAndNeedsASchemeEnd) {
    application::NamedRTFactory& targets = application::NamedRTFactory::Instance();
    targets.AttachDevice(device_, 0);
    application::RenderTargetDecl decl;
    decl.name = "gfx_ui_dot1_2_dst";
    decl.index = 41;
    decl.width = decl.height = 16;
    decl.surfaceCount = 1;
    decl.colourFormat = 1;
    targets.DeclareRenderTarget(decl);
    application::GFX_ImageLoader loader;

    uikit::Ref<uikit::ImageSource> named = loader.load("any-scheme://customize_dot_f");
    auto* picture = dynamic_cast<application::GImageInfoNamedRt*>(named.get());
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->HasRenderTarget());
    EXPECT_EQ(16, picture->width());
    EXPECT_FALSE(loader.load("customize_dot_f")) << "no \"://\"";
    EXPECT_FALSE(loader.load("img://no_such_image"));

    movies_->Put("ui/dots.gfx", ExportingMovie("dot.png", "customize_dot_f"));
    movies_->Put("ui/dot.png", PngOfSide(2));
    GFX_ImageManagement::Load("ui/dots.gfx");
    gravnor_test::RunQueuedJobs();
    uikit::Ref<uikit::ImageSource> exported = loader.load("img://customize_dot_f");
    ASSERT_TRUE(exported);
    EXPECT_EQ(nullptr, dynamic_cast<application::GImageInfoNamedRt*>(exported.get()));
    EXPECT_EQ(2, exported->width());
    targets.AttachDevice(nullptr, 0);
}

// ---- script tables ----

TEST_F(ImageServices, AFileRunsIntoItsTableOnceAndNotIntoTheGlobals) {
    scripts_->Put("ui/lua_files/t.lua", "x = 1\nfunction Twice(v) return 2 * v end\n");
    Eval("GFX.AttachLuaTable('T', 't.lua') or GFX.AttachLuaTable('T', 't.lua')");
    EXPECT_EQ("true", Eval("tostring(GFX.IsExistLuaTable('T'))"));
    EXPECT_EQ("false", Eval("tostring(GFX.IsReadyLuaTable('T'))"));
    EXPECT_EQ("false", Eval("tostring(GFX.IsReadyLuaTable())"));
    gravnor_test::RunFrames(2);
    EXPECT_EQ("true", Eval("tostring(GFX.IsReadyLuaTable('T'))"));
    EXPECT_EQ("true", Eval("tostring(GFX.IsReadyLuaTable())"));
    EXPECT_EQ("1", Eval("GFX.T.x"));
    EXPECT_EQ("6", Eval("GFX.T.Twice(3)"));
    EXPECT_EQ("nil", Eval("x"));
    EXPECT_EQ(1, scripts_->opens.load());

    Eval("GFX.RemoveLuaTable('T')");
    EXPECT_EQ("nil", Eval("GFX.T"));
    EXPECT_EQ("false", Eval("tostring(GFX.IsExistLuaTable('T'))"));
}

TEST_F(ImageServices, ATableRemovedWhileItsFileLoadsNeverAppears) {
    scripts_->Put("ui/lua_files/r.lua", "y = 2");
    Eval("GFX.AttachLuaTable('R', 'r.lua')");
    Eval("GFX.RemoveLuaTable()");
    gravnor_test::RunFrames(2);
    EXPECT_EQ("nil", Eval("GFX.R"));
    EXPECT_EQ("false", Eval("tostring(GFX.IsExistLuaTable('R'))"));
    EXPECT_EQ("true", Eval("tostring(GFX.IsReadyLuaTable())"));
}

// A file that fails to compile or to run, or does not load, leaves its table empty and ready, and
// says so with the file's path; the game goes on.
TEST_F(ImageServices, ABrokenOrMissingFileLeavesItsTableEmptyAndSaysWhy) {
    const struct {
        const char* table;
        const char* text;  // null: no such file
        const char* said;
    } cases[] = {
        {"RunError", "early = 1\nno_such_function()", "attempt to call global 'no_such_function'"},
        {"SyntaxError", "early = (", "[string \"SyntaxError\"]:1:"},
        {"Missing", nullptr, "data file \"ui/lua_files/Missing.lua\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string file = std::string(c.table) + ".lua";
        if (c.text) scripts_->Put("ui/lua_files/" + file, c.text);
        Eval("GFX.AttachLuaTable('" + std::string(c.table) + "', '" + file + "')");
        gravnor_test::RunFrames(2);
        EXPECT_EQ("true", Eval("tostring(GFX.IsReadyLuaTable('" + std::string(c.table) + "'))"));
        EXPECT_EQ("nil", Eval("next(GFX." + std::string(c.table) + ")"));
        const std::string log = TakeLog();
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
        EXPECT_NE(log.find("ui/lua_files/" + file), std::string::npos) << log;
    }
    EXPECT_EQ(0, lua_gettop(L()));
}

// ---- image positions ----

TEST_F(ImageServices, APositionIsAFieldOfATableEntry) {
    application::GFX_ImagePosition::Table table;
    float value = -1;
    EXPECT_FALSE(table.Lookup("icon", "x", value)) << "not built";
    ASSERT_TRUE(table.Adopt(lua_));
    table.Build("icon = { x = 624, y = '84' }\nplain = 5\nnamed = { x = 'left' }\n");
    const struct {
        const char* key;
        const char* subKey;
        bool found;
        float value;
    } cases[] = {
        {"icon", "x", true, 624}, {"icon", "y", true, 84},  {"icon", "w", true, 0},
        {"named", "x", true, 0},  {"plain", "x", false, 0}, {"absent", "x", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "." + c.subKey);
        value = -1;
        EXPECT_EQ(c.found, table.Lookup(c.key, c.subKey, value));
        EXPECT_EQ(c.value, value);
    }
    EXPECT_EQ("nil", Eval("icon")) << "the globals stay untouched";
    EXPECT_EQ(0, lua_gettop(L()));
}

TEST_F(ImageServices, APositionFileThatFailsLeavesTheTableEmpty) {
    for (const char* text : {"icon = { x = 1 }\nerror('late failure')", "icon = { x = "}) {
        SCOPED_TRACE(text);
        application::GFX_ImagePosition::Table table;
        ASSERT_TRUE(table.Adopt(lua_));
        table.Build(text);
        EXPECT_TRUE(table.IsBuilt());
        float value = -1;
        EXPECT_FALSE(table.Lookup("icon", "x", value));
        EXPECT_NE(TakeLog().find("\"ui/image_position.lua\" failed"), std::string::npos);
    }
}

// ---- the URL builder ----

// Two teams of three: side 0 (fighters 1, 2, 3) with one member retired, side 1 (4, 5, 6) with
// every member retired; side 0 won.
UrlBuildFacts BattleFacts(int32_t language) {
    UrlBuildFacts facts;
    facts.language = language;
    facts.winnerSide = 0;
    facts.teams[0] = {{1, 2, 3}, 3, 1};
    facts.teams[1] = {{4, 5, 6}, 3, 3};
    facts.battleBgName = "bg00";
    return facts;
}

TEST(UrlBuilderRules, ImportsFollowTheLanguageAndTheBattle) {
    UrlBuildFacts survival = BattleFacts(1);
    survival.survivalResult = true;
    UrlBuildFacts single = BattleFacts(1);
    single.teams[0] = {{7, -1, -1}, 1, 1};
    UrlBuildFacts empty = BattleFacts(1);
    empty.teams[1] = {};
    using uikit::UrlUse;
    const struct {
        UrlBuildFacts facts;
        UrlUse use;
        const char* file;
        const char* built;
    } cases[] = {
        {BattleFacts(0), UrlUse::movie_import, "ui/banner/a.gfx", "menu/img_banner_ja/banner/a.gfx"},
        {BattleFacts(4), UrlUse::movie_import, "ui/banner/a.gfx", "menu/img_banner_fr/banner/a.gfx"},
        {BattleFacts(3), UrlUse::movie_import, "banner.gfx", "menu/img_banner_en/banner.gfx"},
        {BattleFacts(0), UrlUse::movie_import, "ui/intrusion/a.gfx", "menu/img_banner_en/intrusion/a.gfx"},
        {BattleFacts(7), UrlUse::movie_import, "ui/intrusion/a.gfx", "menu/img_banner_es/intrusion/a.gfx"},
        // Side 0: c = 3, f = 1. m = 2 takes position 0; m = 0 the first member not retired.
        {BattleFacts(1), UrlUse::movie_import, "battle_result_bustup_m3.gfx", "menu/img_win_char01.gfx"},
        {BattleFacts(1), UrlUse::movie_import, "battle_result_bustup.gfx", "menu/img_win_char02.gfx"},
        {BattleFacts(1), UrlUse::movie_import, "battle_result_bustup_m2.gfx", "menu/img_win_char03.gfx"},
        // Survival without a human on side 0 shows side 1, all retired: position (m + 2) mod 3.
        {survival, UrlUse::movie_import, "battle_result_bustup.gfx", "menu/img_win_char06.gfx"},
        {single, UrlUse::movie_import, "battle_result_bustup.gfx", "menu/img_win_char07.gfx"},
        {BattleFacts(1), UrlUse::movie_import, "battle_result.gfx", "menu/img_win_bg00.gfx"},
        {BattleFacts(1), UrlUse::movie_import, "continue_image_m2.gfx", "menu/img_continue_05.gfx"},
        {empty, UrlUse::movie_import, "continue_image.gfx", "menu/img_continue_ffffffff.gfx"},
        {BattleFacts(1), UrlUse::movie_import, "title.gfx", "menu/title.gfx"},
        {BattleFacts(1), UrlUse::movie_import, "CSiS_24.png", "menu/CSiS_24.png"},
        {BattleFacts(1), UrlUse::image_file, "icons/CSiS_24_a.png", "menu/CHAR_ICON_S_36.png"},
        {BattleFacts(0), UrlUse::image_file, "banner/a.png", "menu/banner/a.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string built;
        GFX_URLBuilder::Build(built, {c.use, c.file, "menu/"}, c.facts);
        EXPECT_EQ(c.built, built);
    }
}

// What the render thread published is what a build reads.
TEST(UrlBuilderRules, BuildsReadThePublishedFacts) {
    struct French final : UrlBuildSources {
        int32_t Language() const override { return 4; }
    } french;
    UrlBuildSources::Slot().Install(&french);
    GFX_URLBuilder::PublishFacts();
    UrlBuildSources::Slot().Install(nullptr);
    std::string built;
    GFX_URLBuilder().build(built, {uikit::UrlUse::movie_import, "ui/banner/a.gfx", ""});
    EXPECT_EQ("img_banner_fr/banner/a.gfx", built);
    GFX_URLBuilder::PublishFacts();
    GFX_URLBuilder().build(built, {uikit::UrlUse::movie_import, "ui/banner/a.gfx", ""});
    EXPECT_EQ("img_banner_en/banner/a.gfx", built);
}

// ---- threads ----

// Loading threads make movies that show an exported image by URL and import a banner, while the
// render thread loads and unloads the exporting movies and publishes the URL builder's facts. No
// answer is checked beyond "no crash": ThreadSanitizer runs this.
TEST_F(ImageServices, MoviesLoadOnOtherThreadsWhileResourcesComeAndGo) {
    movies_->Put("ui/dots_a.gfx", ExportingMovie("dot.png", "dot"));
    movies_->Put("ui/dots_b.gfx", ExportingMovie("dot.png", "dot"));
    movies_->Put("ui/dot.png", PngOfSide(2));
    movies_->Put("ui/img_banner_en/banner/a.gfx", "gfx 1\nstage 8 8\n");
    movies_->Put("ui/user.gfx",
                 "gfx 1\nstage 32 32\nimage shown url \"img://dot\"\nroot\n  bitmap b shown 0 0\n"
                 "  movie m \"ui/banner/a.gfx\" 0 0\nend\n");
    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    std::atomic<int> ended{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&] {
            uikit::Loader& loader = application::GetGFxLoader().loader;
            while (!stop.load()) {
                if (loader.create_movie("ui/user.gfx", 0)) made.fetch_add(1);
            }
            ended.fetch_add(1);
        });
    }
    threads.emplace_back([&] {
        application::IOJobQueue& queue = application::IOJobQueue::Instance();
        while (!stop.load()) {
            if (queue.GetOutstandingCount() > 0)
                queue.FetchAndRun();
            else
                std::this_thread::yield();
        }
        ended.fetch_add(1);
    });
    // The render thread's part; its queued calls run while it waits, so that no poster blocks.
    application::Renderer& renderer = application::Renderer::Instance();
    for (int round = 0; round < 200 || made.load() < 4; ++round) {
        GFX_ImageManagement::Load("ui/dots_a.gfx");
        GFX_ImageManagement::Load("ui/dots_b.gfx");
        renderer.RunQueuedCalls();
        GFX_URLBuilder::PublishFacts();
        if (round % 3 == 0) GFX_ImageManagement::Unload("ui/dots_a.gfx");
        if (round % 7 == 0) GFX_ImageManagement::UnloadAll();
        std::this_thread::yield();
    }
    stop = true;
    while (ended.load() < static_cast<int>(threads.size())) renderer.RunQueuedCalls();
    for (std::thread& thread : threads) thread.join();
    gravnor_test::RunQueuedJobs();
    renderer.RunQueuedCalls();
    EXPECT_GE(made.load(), 4);
}

}  // namespace gfx_image_services_test
