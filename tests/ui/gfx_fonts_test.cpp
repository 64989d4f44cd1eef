// The "GFX" font functions over the font installer, with font movies served from memory and their
// IO jobs run by the test thread: the ready tests before and after installing, one job per path,
// installing nothing until every requested movie arrived, a pending load surviving "FontDisposeAll",
// a font movie that does not load finished and reported with its path, the text drawer drawing
// with the installed movie's fonts only once it has one, the font map's entries, and the argument
// errors.
#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lua.h>

#include <string>
#include <utility>
#include <vector>

#include "core/io_job_queue.h"
#include "engine_steps.h"
#include "memory_opener.h"
#include "script/data_file_report.h"
#include "script/lua_state.h"
#include "ui/gfx_font_installer.h"
#include "ui/gfx_library.h"
#include "ui/gfx_loader.h"
#include "ui/gfx_text_drawer.h"

namespace {

using application::GFX_FontInstaller;
using application::IOJobQueue;

constexpr const char* kSerifMovie = "ui/font/serif.gfx";
constexpr const char* kMonoMovie = "ui/font/mono.gfx";
constexpr const char* kBrokenMovie = "ui/font/broken.gfx";
constexpr const char* kMissingMovie = "ui/font/missing.gfx";

// The font movies' texts: each maps the font name "$Test" to another DejaVu face.
constexpr const char* kSerifText = "gfx 1\nstage 16 16\nfont \"$Test\" family \"DejaVu Serif\"\n";
constexpr const char* kMonoText = "gfx 1\nstage 16 16\nfont \"$Test\" family \"DejaVu Sans Mono\"\n";

// Keeps the data-file reports instead of ending anything.
class RecordedReports final : public application::DataFileReceiver {
public:
    void OnDataFileFailed(std::string_view file, std::string_view why) override {
        failed.emplace_back(std::string(file), std::string(why));
    }
    void OnDataFileFellBack(std::string_view, std::string_view, std::string_view) override {}
    std::vector<std::pair<std::string, std::string>> failed;
};

// Counts the times "SetTextDrawFont" told the layers above.
class CountingFontListener final : public application::TextDrawFontListener {
public:
    void OnTextDrawFontSet() override { ++calls; }
    int calls = 0;
};

// A Lua state with "GFX", the kit loader reading the font movies from memory, a kit text drawer
// without a font, and the reports and the font listener recorded. The test thread runs the queued
// font loads, as the IO threads would; their movies reach the installer at once (the test thread
// is the main thread). Every test leaves nothing pending or installed.
class GfxFontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        uikit::Loader& loader = application::GetGFxLoader().loader;
        kitOpener_ = loader.get_slot(uikit::Slot::file_opener);
        movies_->Put(kSerifMovie, kSerifText);
        movies_->Put(kMonoMovie, kMonoText);
        movies_->Put(kBrokenMovie, "not a movie\n");
        loader.set_slot(uikit::Slot::file_opener, movies_);
        previousReceiver_ = application::SetDataFileReceiver(&reports_);
        application::TextDrawFontListener::Install(&listener_);
        application::GFX_TextDrawer::Entity::Install(&drawer_);
        lua_ = application::LuaState::Create();
        lua_->RegisterLibrary("GFX", application::kGFXLibraryEntries);
        lua_pop(lua_->MainState(), 1);
    }
    void TearDown() override {
        gravnor_test::RunQueuedJobs();
        GFX_FontInstaller& installer = GFX_FontInstaller::Instance();
        installer.InstallPending();
        uikit::Loader& loader = application::GetGFxLoader().loader;
        installer.ResetFontLibrary(loader);
        application::ResetFontMap();
        application::GFX_TextDrawer::Entity::Install(nullptr);
        application::TextDrawFontListener::Install(nullptr);
        application::SetDataFileReceiver(previousReceiver_);
        loader.set_slot(uikit::Slot::file_opener, kitOpener_);
    }

    // Runs the chunk; empty when it ran, else its error.
    std::string Run(const std::string& chunk) {
        std::string error;
        if (lua_->RunChunk(chunk.data(), chunk.size(), "fonts", &error) != 0 && error.empty()) error = "failed";
        return error;
    }
    // The boolean the expression answers.
    bool Ask(const std::string& expression) {
        lua_State* L = lua_->MainState();
        const std::string chunk = "return " + expression;
        EXPECT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "ask"), 0) << expression;
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        EXPECT_TRUE(lua_isboolean(L, -1)) << expression << " answers a boolean";
        const bool answer = lua_toboolean(L, -1);
        lua_pop(L, 1);
        return answer;
    }
    static std::string Quoted(const char* path) { return std::string("'") + path + "'"; }

    uikit::Ref<gravnor_test::MemoryOpener> movies_ = uikit::make_ref<gravnor_test::MemoryOpener>();
    uikit::Ref<uikit::Object> kitOpener_;
    RecordedReports reports_;
    application::DataFileReceiver* previousReceiver_ = nullptr;
    CountingFontListener listener_;
    application::GFX_TextDrawer::KitEntity drawer_;
    vorlin::VrRefCountablePtr<application::LuaState> lua_;
};

TEST_F(GfxFontsTest, ReadyTestsFollowAFontMovieFromItsRequestToItsInstallation) {
    const std::string serif = Quoted(kSerifMovie);
    EXPECT_TRUE(Ask("GFX.FontIsReady()")) << "nothing requested";
    EXPECT_FALSE(Ask("GFX.FontIsReady(" + serif + ")"));

    const int32_t jobsBefore = IOJobQueue::Instance().GetOutstandingCount();
    ASSERT_EQ(Run("GFX.FontLoad(" + serif + ") GFX.FontLoad(" + serif + ")"), "");
    EXPECT_EQ(IOJobQueue::Instance().GetOutstandingCount() - jobsBefore, 1) << "one job for one path";
    EXPECT_FALSE(Ask("GFX.FontIsReady()"));
    EXPECT_FALSE(Ask("GFX.FontIsLoaded(" + serif + ")"));

    gravnor_test::RunQueuedJobs();
    EXPECT_TRUE(Ask("GFX.FontIsReady()"));
    EXPECT_TRUE(Ask("GFX.FontIsReady(" + serif + ")"));
    EXPECT_TRUE(Ask("GFX.FontIsLoaded(" + serif + ")"));
    EXPECT_FALSE(Ask("GFX.FontIsLoaded({})")) << "a path that is not a string";

    ASSERT_EQ(Run("GFX.SetTextDrawFont(" + serif + ")"), "");
    EXPECT_FALSE(Ask("GFX.FontIsReady(" + serif + ")")) << "installed, no longer requested";
    EXPECT_FALSE(Ask("GFX.FontIsLoaded(" + serif + ")"));
    EXPECT_TRUE(Ask("GFX.FontIsReady()"));
    EXPECT_TRUE(GFX_FontInstaller::Instance().FindInstalled(kSerifMovie));
    EXPECT_TRUE(reports_.failed.empty());

    ASSERT_EQ(Run("GFX.FontDispose(" + serif + ")"), "");
    EXPECT_FALSE(GFX_FontInstaller::Instance().FindInstalled(kSerifMovie));
}

// All or nothing: while a requested movie still loads, "SetTextDrawFont" installs none, not even
// one that arrived (it stays ready); once every one arrived it installs them all.
TEST_F(GfxFontsTest, InstallingWaitsUntilEveryRequestedMovieHasArrived) {
    GFX_FontInstaller& installer = GFX_FontInstaller::Instance();
    ASSERT_EQ(Run("GFX.FontLoad(" + Quoted(kSerifMovie) + ") GFX.FontLoad(" + Quoted(kMonoMovie) + ")"), "");
    const struct {
        const char* when;
        int loads;  // loads run before the install, in request order
        bool serifInstalled, monoInstalled, serifReady;
    } steps[] = {
        {"nothing arrived", 0, false, false, false},
        {"the first arrived", 1, false, false, true},
        {"both arrived", 1, true, true, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.when);
        for (int i = 0; i < step.loads; ++i) ASSERT_TRUE(IOJobQueue::Instance().FetchAndRun());
        ASSERT_EQ(Run("GFX.SetTextDrawFont(" + Quoted(kSerifMovie) + ")"), "");
        EXPECT_EQ(static_cast<bool>(installer.FindInstalled(kSerifMovie)), step.serifInstalled);
        EXPECT_EQ(static_cast<bool>(installer.FindInstalled(kMonoMovie)), step.monoInstalled);
        EXPECT_EQ(Ask("GFX.FontIsReady(" + Quoted(kSerifMovie) + ")"), step.serifReady);
        EXPECT_EQ(installer.FontLibrary()->movie_count(), step.monoInstalled ? 2u : 0u);
    }
}

TEST_F(GfxFontsTest, APendingLoadSurvivesFontDisposeAllAndInstallsAtTheNextSetTextDrawFont) {
    GFX_FontInstaller& installer = GFX_FontInstaller::Instance();
    uikit::Loader& loader = application::GetGFxLoader().loader;
    ASSERT_EQ(Run("GFX.FontLoad(" + Quoted(kMonoMovie) + ") GFX.SetTextDrawFont(" + Quoted(kMonoMovie) + ")"), "");
    gravnor_test::RunQueuedJobs();
    ASSERT_EQ(Run("GFX.SetTextDrawFont(" + Quoted(kMonoMovie) + ") GFX.FontLoad(" + Quoted(kSerifMovie) + ")"), "");
    const uikit::Ref<uikit::FontLibrary> before = installer.FontLibrary();
    ASSERT_EQ(before->movie_count(), 1u);

    ASSERT_EQ(Run("GFX.FontDisposeAll()"), "");
    const uikit::Ref<uikit::FontLibrary> after = installer.FontLibrary();
    EXPECT_NE(after.get(), before.get());
    EXPECT_EQ(loader.get_slot(uikit::Slot::font_library).get(), after.get()) << "the loader holds the new library";
    EXPECT_EQ(after->movie_count(), 0u);
    EXPECT_FALSE(installer.FindInstalled(kMonoMovie)) << "installed movies are forgotten";

    gravnor_test::RunQueuedJobs();
    EXPECT_TRUE(Ask("GFX.FontIsReady(" + Quoted(kSerifMovie) + ")"));
    ASSERT_EQ(Run("GFX.SetTextDrawFont(" + Quoted(kSerifMovie) + ")"), "");
    EXPECT_TRUE(installer.FindInstalled(kSerifMovie));
    EXPECT_EQ(after->movie_count(), 1u);
}

// A font movie that does not load finishes with no fonts, so a script waiting for the fonts goes
// on; the failure is reported with the path and why.
TEST_F(GfxFontsTest, AFontMovieThatDoesNotLoadIsFinishedAndReportedWithItsPath) {
    const struct {
        const char* path;
        const char* why;  // empty: the file is missing, and the receiver says so
    } cases[] = {
        {kMissingMovie, ""},
        {kBrokenMovie, "the UI kit cannot load it as a font movie"},
    };
    for (const auto& c : cases) {
        reports_.failed.clear();
        ASSERT_EQ(Run("GFX.FontLoad(" + Quoted(c.path) + ")"), "");
        gravnor_test::RunQueuedJobs();
        EXPECT_TRUE(Ask("GFX.FontIsReady()")) << c.path;
        EXPECT_TRUE(Ask("GFX.FontIsReady(" + Quoted(c.path) + ")")) << c.path;
        ASSERT_EQ(reports_.failed.size(), 1u) << c.path;
        EXPECT_EQ(reports_.failed[0].first, c.path);
        EXPECT_EQ(reports_.failed[0].second, c.why);

        ASSERT_EQ(Run("GFX.SetTextDrawFont(" + Quoted(c.path) + ")"), "");
        EXPECT_FALSE(GFX_FontInstaller::Instance().FindInstalled(c.path)) << "installed with no fonts";
        EXPECT_FALSE(drawer_.HasFont()) << "the drawer still waits for a font movie";
    }
}

TEST_F(GfxFontsTest, TheTextDrawerDrawsNothingUntilItHasAFontMovieThenDrawsWithItsFonts) {
    drawer_.DrawText("waiting", 0, 0, 20, application::GFX_TextDrawer::kAlignLeft, false);
    EXPECT_EQ(drawer_.FrameCount(), 0u) << "no font movie yet";
    ASSERT_EQ(Run("GFX.FontLoad(" + Quoted(kMonoMovie) + ")"), "");
    gravnor_test::RunQueuedJobs();
    ASSERT_EQ(Run("GFX.SetTextDrawFont(" + Quoted(kMonoMovie) + ")"), "");
    ASSERT_TRUE(drawer_.HasFont());
    EXPECT_EQ(listener_.calls, 1) << "the credit line hears of the new font";
    drawer_.DrawText("drawn", 0, 0, 20, application::GFX_TextDrawer::kAlignLeft, false);
    EXPECT_EQ(drawer_.FrameCount(), 1u);

    // The movie's "$Test" is the monospaced face: every glyph as wide as the next.
    uikit::TextPainter& painter = *drawer_.Painter();
    EXPECT_EQ(painter.defaults().font, "$SystemMenuFont");
    EXPECT_EQ(painter.defaults().size, 20.0f);
    EXPECT_EQ(painter.defaults().argb, 0xFFFFFFFFu);
    uikit::TextParams params = painter.defaults();
    params.font = "$Test";
    EXPECT_NEAR(painter.measure("iiii", &params, false).w, painter.measure("MMMM", &params, false).w, 0.01f);
    params.font = "DejaVu Sans";
    EXPECT_LT(painter.measure("iiii", &params, false).w, painter.measure("MMMM", &params, false).w / 2);

    // A path that is not installed leaves the drawer's font as it is.
    ASSERT_EQ(Run("GFX.SetTextDrawFont(" + Quoted(kSerifMovie) + ")"), "");
    EXPECT_EQ(drawer_.Painter(), &painter);
    EXPECT_EQ(listener_.calls, 2);
    ASSERT_EQ(Run("GFX.SetTextDrawFont({})"), "");
    EXPECT_EQ(listener_.calls, 2) << "no path, nothing done";
}

TEST_F(GfxFontsTest, MapFontMapsWithTheStyleKeptAndTheScaleGiven) {
    ASSERT_EQ(Run("GFX.MapFont('$Title', 'DejaVu Serif') GFX.MapFont('$Big', 'DejaVu Sans', 1.5)"
                  " GFX.MapFont('$Half', nil) GFX.MapFont({}, 'DejaVu Sans')"),
              "");
    const uikit::Ref<uikit::FontMap> map = application::GetGFxLoader().fontMap;
    const struct {
        const char* name;
        bool mapped;
        const char* to;
        float scale;
    } cases[] = {{"$Title", true, "DejaVu Serif", 1.0f}, {"$Big", true, "DejaVu Sans", 1.5f}, {"$Half", false, "", 0}};
    for (const auto& c : cases) {
        uikit::FontMap::Entry entry;
        ASSERT_EQ(map->find(c.name, entry), c.mapped) << c.name;
        if (!c.mapped) continue;
        EXPECT_EQ(entry.mapped, c.to);
        EXPECT_EQ(entry.flags, 4u);
        EXPECT_EQ(entry.scale, c.scale);
    }
}

TEST_F(GfxFontsTest, ArgumentsOfTheWrongTypeRaiseTheirErrors) {
    const struct {
        const char* chunk;
        const char* error;
    } cases[] = {
        {"GFX.MapFont('$Title', 'DejaVu Serif', 'large')", "bad argument #3"},
        {"GFX.FontLoad()", "GFX.FontLoad need string parameter."},
        {"GFX.FontLoad({})", "GFX.FontLoad need string parameter."},
        {"GFX.ImageResourceLoad()", "GFX.ImageResourceLoad need string parameter."},
        {"GFX.ImageResourceLoad(false)", "GFX.ImageResourceLoad need string parameter."},
    };
    for (const auto& c : cases) EXPECT_NE(Run(c.chunk).find(c.error), std::string::npos) << c.chunk;
    uikit::FontMap::Entry entry;
    EXPECT_FALSE(application::GetGFxLoader().fontMap->find("$Title", entry));
}

}  // namespace
