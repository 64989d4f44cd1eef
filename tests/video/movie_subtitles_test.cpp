// The subtitles: the captions due at a play position (both ends of the range included, nothing at
// t 0), their numbers truncated and their colour bytes wrapped, the translator's path of their
// text, the movie font and filter, chunks that give no captions (a failing chunk, no string
// "Scene", a "Caption" that is not a table), said once with the file, metamethods the chunk left
// that run away while the captions are read, and the cap on captions shown at once.
#include <gtest/gtest.h>

#include <string>

#include "video/movie_subtitles.h"
#include "video_fixture.h"

namespace {

using application::MovieSubtitles;

class MovieSubtitlesTest : public video_test::VideoFixture {
protected:
    // Subtitles built from the chunk text.
    std::unique_ptr<MovieSubtitles> Built(const std::string& chunk) {
        files_->Put(kPath, chunk);
        auto subtitles = std::make_unique<MovieSubtitles>(
            "op", kPath, application::RequestFileLoad(std::make_unique<application::FileData::Loader>(), kPath));
        gravnor_test::RunQueuedJobs();
        EXPECT_EQ(subtitles->FileStatus(), application::kLoadReady);
        subtitles->MarkReady();
        subtitles->Build();
        return subtitles;
    }
    // The number of captions queued at t.
    size_t CaptionsAt(MovieSubtitles& subtitles, float t) {
        drawer_.captions.clear();
        subtitles.Draw(t);
        return drawer_.captions.size();
    }

    static constexpr const char* kPath = "video/op_en.lua";
};

TEST_F(MovieSubtitlesTest, ACaptionShowsFromItsStartToItsEndBothIncluded) {
    auto subtitles = Built(
        "Scene = 'S'\n"
        "Caption = {{StartTime = 1.5, EndTime = 3.0, Size = 24, ID = 'A'}}\n");
    const struct {
        float t;
        size_t shown;
    } cases[] = {{0.0f, 0}, {1.49f, 0}, {1.5f, 1}, {2.0f, 1}, {3.0f, 1}, {3.01f, 0}};
    for (const auto& c : cases) EXPECT_EQ(CaptionsAt(*subtitles, c.t), c.shown) << c.t;
}

TEST_F(MovieSubtitlesTest, NothingIsDrawnAtTimeZeroEvenForACaptionStartingThere) {
    auto subtitles = Built("Scene = 'S'\nCaption = {{StartTime = 0, EndTime = 1, ID = 'A'}}\n");
    EXPECT_EQ(CaptionsAt(*subtitles, 0.0f), 0u);
    EXPECT_EQ(CaptionsAt(*subtitles, 0.5f), 1u);
}

TEST_F(MovieSubtitlesTest, NumbersAreTruncatedColoursWrapAndTheTextComesByItsPath) {
    auto subtitles = Built(
        "Scene = 'OPENING'\n"
        "Caption = {{StartTime = 0.5, EndTime = 5.5, Size = 24.9, PosX = 100.7, PosY = '580.2',\n"
        "            Red = 255, Green = 128, Blue = 256, ID = 'TEXT_01'}}\n");
    ASSERT_EQ(CaptionsAt(*subtitles, 1.0f), 1u);
    const video_test::QueuedCaption& caption = drawer_.captions[0];
    EXPECT_EQ(caption.size, 24.0f);
    EXPECT_EQ(caption.x, 100.0f);
    EXPECT_EQ(caption.y, 580.0f) << "a numeric string counts as its number";
    EXPECT_EQ(caption.argb, 0xFFFF8000u);
    EXPECT_EQ(caption.face, "$font_movie");
    EXPECT_EQ(caption.alignment, 0);
    EXPECT_EQ(translator_.paths,
              std::vector<std::string>{"Translator.trans_table.MOVIE.Contents.OPENING.Contents.TEXT_01"});
    EXPECT_EQ(caption.text, "text of Translator.trans_table.MOVIE.Contents.OPENING.Contents.TEXT_01");

    const uikit::TextEffect filter = caption.filter;
    EXPECT_EQ((std::array<int, 4>{filter.radius_x, filter.radius_y, filter.strength, filter.quality}),
              (std::array<int, 4>{0x20, 0x20, 0xC8, 0xFF}));
    EXPECT_EQ((std::array<int, 4>{filter.angle_tenths, filter.distance_tw, filter.spare1, filter.spare2}),
              (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(filter.argb, 0xFF000000u);
}

TEST_F(MovieSubtitlesTest, MissingOrBadNumbersCountAsZeroAndEveryDueCaptionShows) {
    auto subtitles = Built(
        "Scene = 'S'\n"
        "Caption = {\n"
        "  {StartTime = 1, EndTime = 2, Size = 'big', ID = 'A'},\n"
        "  {StartTime = 1.5, EndTime = 4, ID = 'B', Red = 1e30},\n"
        "  {ID = 'never'},\n"
        "  'not a caption',\n"
        "}\n");
    EXPECT_EQ(CaptionsAt(*subtitles, 1.75f), 2u);
    for (const auto& caption : drawer_.captions) EXPECT_EQ(caption.size, 0.0f);
    EXPECT_EQ(CaptionsAt(*subtitles, 3.0f), 1u);
    EXPECT_EQ(drawer_.captions[0].argb, 0xFF000000u | 0xFF0000u) << "a huge red saturates, its low byte taken";
}

// Many captions due at once: the first kMaxCaptionsShown in the table's order show, frame after
// frame, and the cap is said in one line for the whole play.
TEST_F(MovieSubtitlesTest, CaptionsDueAtOnceBeyondTheCapAreLeftOutSaidOnce) {
    auto subtitles = Built(
        "Scene = 'S'\n"
        "Caption = {{StartTime = 1, EndTime = 2, ID = 'first'}}\n"
        "local c = {StartTime = 1, EndTime = 3, ID = 'C'}\n"
        "for i = 2, 30000 do Caption[i] = c end\n");
    TakeLog();
    const std::string kText = "text of Translator.trans_table.MOVIE.Contents.S.Contents.";
    const struct {
        float t;
        const char* first;
    } cases[] = {{1.0f, "first"}, {1.5f, "first"}, {2.5f, "C"}};
    for (const auto& c : cases) {
        ASSERT_EQ(CaptionsAt(*subtitles, c.t), MovieSubtitles::kMaxCaptionsShown) << c.t;
        EXPECT_EQ(drawer_.captions.front().text, kText + c.first) << c.t;
    }
    const std::string log = TakeLog();
    EXPECT_NE(log.find("video/op_en.lua: captions shown at once: the cap of 16 is reached"), std::string::npos) << log;
    EXPECT_EQ(log.find("the cap of"), log.rfind("the cap of")) << "said once: " << log;
    EXPECT_TRUE(subtitles->HasCaptions());
    EXPECT_EQ(CaptionsAt(*subtitles, 4.0f), 0u);
}

TEST_F(MovieSubtitlesTest, AChunkThatGivesNoCaptionsShowsNoneSaidOnceWithTheFile) {
    const struct {
        const char* chunk;
        const char* why;
    } cases[] = {
        {"Scene = 'S' Caption = {", "the chunk failed"},
        {"error('broken')", "the chunk failed"},
        {"Caption = {{StartTime = 0, EndTime = 9, ID = 'A'}}", "no string \"Scene\""},
        {"Scene = {} Caption = {{StartTime = 0, EndTime = 9, ID = 'A'}}", "no string \"Scene\""},
        {"Scene = 'S' Caption = 'A'", "is not a table"},
    };
    for (const auto& c : cases) {
        TakeLog();
        auto subtitles = Built(c.chunk);
        EXPECT_TRUE(subtitles->IsBuilt()) << c.chunk;
        EXPECT_FALSE(subtitles->HasCaptions()) << c.chunk;
        subtitles->Draw(1.0f);
        subtitles->Draw(2.0f);
        EXPECT_TRUE(drawer_.captions.empty()) << c.chunk;
        const std::string log = TakeLog();
        EXPECT_NE(log.find(std::string("video/op_en.lua: no captions, ")), std::string::npos) << log;
        EXPECT_NE(log.find(c.why), std::string::npos) << c.chunk << "\n" << log;
        EXPECT_EQ(log.find("no captions"), log.rfind("no captions")) << "said once: " << log;
    }
}

// The chunk's globals may have metamethods that run while the captions are read, at the build or
// at a draw: one that runs away is stopped by the limits of its read, said once, and the video goes
// on without captions.
TEST_F(MovieSubtitlesTest, MetamethodsThatRunAwayWhileTheCaptionsAreReadStopTheCaptions) {
    // Answers the captions the first time "Caption" is read (the build), then runs away.
    const std::string kCaptionsThenAway =
        "Scene = 'S'\n"
        "local captions, reads = {{StartTime = 0, EndTime = 9, ID = 'A'}}, 0\n"
        "setmetatable(_G, {__index = function(_, key)\n"
        "    reads = reads + 1\n"
        "    if reads > 1 then RUNAWAY end\n"
        "    return captions\n"
        "end})\n";
    const auto with = [&](const char* runaway) {
        std::string chunk = kCaptionsThenAway;
        chunk.replace(chunk.find("RUNAWAY"), 7, runaway);
        return chunk;
    };
    const struct {
        std::string chunk;
        bool built;  // the captions were read at the build
        const char* why;
    } cases[] = {
        {"setmetatable(_G, {__index = function() while true do end end})", false,
         "its globals cannot be read: step limit reached (200000 instructions)"},
        {with("while true do end"), true, "reading them stopped: step limit reached (100000 instructions)"},
        {with("local t = {} while true do t[#t + 1] = {} end"), true,
         "reading them stopped: memory limit reached (1048576 bytes)"},
        {with("error('no more captions')"), true, "reading them stopped: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        TakeLog();
        auto subtitles = Built(c.chunk);
        EXPECT_EQ(subtitles->HasCaptions(), c.built);
        EXPECT_EQ(CaptionsAt(*subtitles, 1.0f), 0u);
        EXPECT_EQ(CaptionsAt(*subtitles, 2.0f), 0u);
        const std::string log = TakeLog();
        EXPECT_NE(log.find(std::string("video/op_en.lua: no captions, ") + c.why), std::string::npos) << log;
        EXPECT_EQ(log.find("no captions"), log.rfind("no captions")) << "said once: " << log;
        EXPECT_FALSE(subtitles->HasCaptions());
    }
}

}  // namespace
