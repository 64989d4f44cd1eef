// Movie data through the file-contents cache: the screen script's bytes and the movie of the
// same path as ".gfx" from the kit loader, one cache entry per path and content type, and the
// loads that fail. The test thread runs the queued IO jobs itself.
#include "ui/gfx_movie_data.h"

#include <gtest/gtest.h>

#include <string>

#include "assets/file_loaders.h"
#include "engine_steps.h"
#include "memory_opener.h"
#include "ui/gfx_loader.h"

namespace {

using application::FileContentsCache;
using application::FileData;
using application::FileLoadState;
using application::GFx_MovieData;
using application::RequestFileLoad;
using gravnor_test::FileFault;
using gravnor_test::MemoryOpener;
using vorlin::VrRefCountablePtr;

constexpr const char* kMovieText = "gfx 1\nstage 320 240 fps 30\nroot frames 4\nend\n";
constexpr const char* kScriptText = "function game.Start() end\n";

// The cache reads scripts from one memory opener, the kit loader reads movies from another; the
// kit loader's own opener comes back afterwards.
class MovieDataLoad : public ::testing::Test {
protected:
    void SetUp() override {
        uikit::Loader& loader = application::GetGFxLoader().loader;
        kitOpener_ = loader.get_slot(uikit::Slot::file_opener);
        loader.set_slot(uikit::Slot::file_opener, movies_);
        FileContentsCache::Instance().SetFileOpener(scripts_);
    }
    void TearDown() override {
        gravnor_test::RunQueuedJobs();
        FileContentsCache::Instance().SetFileOpener(nullptr);
        application::GetGFxLoader().loader.set_slot(uikit::Slot::file_opener, kitOpener_);
    }

    static FileLoadState RequestMovie(const std::string& path) {
        return RequestFileLoad(std::make_unique<GFx_MovieData::Loader>(), path);
    }

    uikit::Ref<MemoryOpener> scripts_ = uikit::make_ref<MemoryOpener>();
    uikit::Ref<MemoryOpener> movies_ = uikit::make_ref<MemoryOpener>();
    uikit::Ref<uikit::Object> kitOpener_;
};

TEST_F(MovieDataLoad, HoldsTheScriptAndTheMovieOfTheSamePath) {
    scripts_->Put("ui/lua_files/title.lua", kScriptText);
    movies_->Put("ui/lua_files/title.gfx", kMovieText);
    FileLoadState state = RequestMovie("ui/lua_files/title.lua");
    gravnor_test::RunQueuedJobs();
    ASSERT_EQ(application::kLoadReady, state.GetStatus()) << state.GetFailure();

    VrRefCountablePtr<GFx_MovieData> data;
    application::TakeLoadedFile(state, data);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(kScriptText), std::string(data->Script().begin(), data->Script().end()));
    EXPECT_EQ("ui/lua_files/title.gfx", data->Movie().path());
    EXPECT_EQ(320.0f, data->Movie().width());
    EXPECT_EQ(4, data->Movie().frame_count());
    EXPECT_EQ(std::vector<std::string>{"ui/lua_files/title.gfx"}, movies_->OpenedPaths());
}

// Movie data and raw bytes of one path are two entries and two loads; a second request for
// movie data shares the first.
TEST_F(MovieDataLoad, OneCacheEntryPerPathAndContentType) {
    scripts_->Put("ui/shared.lua", kScriptText);
    movies_->Put("ui/shared.gfx", kMovieText);
    FileLoadState movie = RequestMovie("ui/shared.lua");
    FileLoadState again = RequestMovie("ui/shared.lua");
    FileLoadState bytes = RequestFileLoad(std::make_unique<FileData::Loader>(), "ui/shared.lua");
    EXPECT_EQ(movie.Get(), again.Get());
    EXPECT_NE(movie.Get(), bytes.Get());
    EXPECT_NE(movie.Get()->GetKey().tag, bytes.Get()->GetKey().tag);
    EXPECT_EQ(2u, FileContentsCache::Instance().EntryCount());

    gravnor_test::RunQueuedJobs();
    EXPECT_EQ(application::kLoadReady, movie.GetStatus());
    EXPECT_EQ(application::kLoadReady, bytes.GetStatus());
    EXPECT_EQ(2, scripts_->opens.load());
    EXPECT_EQ(1, movies_->opens.load());
}

TEST_F(MovieDataLoad, AMissingOrBrokenScriptOrMovieFailsTheLoad) {
    const struct {
        const char* name;
        const char* script;  // null: no such file
        FileFault scriptFault;
        const char* movie;  // null: no such file
        const char* failure;
    } cases[] = {
        {"no_script", nullptr, FileFault::kNone, kMovieText, "ui/no_script.lua: no such file"},
        {"short_script", kScriptText, FileFault::kShortRead, kMovieText,
         "ui/short_script.lua: the file could not be read"},
        {"no_movie", kScriptText, FileFault::kNone, nullptr, "ui/no_movie.lua: its movie ui/no_movie.gfx did not load"},
        {"bad_movie", kScriptText, FileFault::kNone, "gfx 2\n",
         "ui/bad_movie.lua: its movie ui/bad_movie.gfx did not load"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = std::string("ui/") + c.name;
        if (c.script) scripts_->Put(base + ".lua", c.script, c.scriptFault);
        if (c.movie) movies_->Put(base + ".gfx", c.movie);
        ::testing::internal::CaptureStderr();  // the kit's load error
        FileLoadState state = RequestMovie(base + ".lua");
        gravnor_test::RunQueuedJobs();
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(application::kLoadFailed, state.GetStatus());
        EXPECT_EQ(c.failure, state.GetFailure());
    }
}

TEST(MovieDataPath, TheFirstLuaBecomesGfx) {
    EXPECT_EQ("ui/title.gfx", application::MoviePathOfScript("ui/title.lua"));
    EXPECT_EQ("ui/a.gfx.lua", application::MoviePathOfScript("ui/a.lua.lua"));
    EXPECT_EQ("ui/title.txt", application::MoviePathOfScript("ui/title.txt"));
}

}  // namespace
