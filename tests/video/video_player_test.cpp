// The video player and its front: the volume in hundredths of a decibel, the subtitle file asked
// for by the owner's language, a missing video (not good, ready, ended, black), the second player
// refused, playback held while the subtitle file loads, the end only on completion, the plane
// sizes, the planes copied in their buffer order, and a frame too short for its planes shown
// black. Scripted stand-in streams stand for the decoder where the test sets its answers.
#include <gtest/gtest.h>

#include <string>

#include "video_fixture.h"

namespace {

using application::VideoPlayer_Impl;
using application::VideoPlayerFactory;
using application::VideoPlayerPtr;
using video_test::ScriptedFactory;
using video_test::ScriptedStream;

// Tests the player's decisions with a stream whose answers are plain fields, so no decoding or
// timing is involved. PlayerOn builds a player directly on such a stream, while the tests of
// naming, refusal and missing files go through the front. The usual course is to set the stream's
// answers, call Update, and read the recorded calls, volumes or planes. A subtitle load stays
// queued until RunQueuedJobs, so its place among the Updates decides which branch is tested. The
// stream must outlive the player, which stops and closes it on destruction.
class VideoPlayerTest : public video_test::VideoFixture {
protected:
    // A player on a scripted stream, with subtitles whose file is the path (nothing for none).
    VideoPlayerPtr PlayerOn(ScriptedStream& stream, const std::string& subtitlePath = {}) {
        // Stays null without a path, so the player has no load to wait for.
        std::unique_ptr<application::MovieSubtitles> subtitles;
        if (!subtitlePath.empty())
            subtitles = std::make_unique<application::MovieSubtitles>(
                "op", subtitlePath,
                application::RequestFileLoad(std::make_unique<application::FileData::Loader>(), subtitlePath));
        // The new object already counts one reference; adopting it avoids adding a second that
        // nobody would release.
        return VideoPlayerPtr(new VideoPlayer_Impl(&stream, std::move(subtitles)), vorlin::kAdoptRef);
    }
    // The cast is unchecked and holds because PlayerOn makes this very type.
    static VideoPlayer_Impl& Impl(const VideoPlayerPtr& player) { return static_cast<VideoPlayer_Impl&>(*player); }
};

TEST_F(VideoPlayerTest, VolumesAreHundredthsOfADecibelTruncatedWithSilenceAtOrBelowZero) {
    // Half volume is 2000 * log10(0.5) = -602.06, cut to -602. A volume of 2 would be above 0 and
    // is capped there, so it reads back as 1; zero and negative values have no logarithm and
    // become -10000.
    const struct {
        float linear;
        int32_t stored;
        float answered;
    } cases[] = {{0.5f, -602, 0.5f}, {1.0f, 0, 1.0f}, {2.0f, 0, 1.0f}, {0.0f, -10000, 0.0f}, {-1.0f, -10000, 0.0f}};
    ScriptedStream stream(4, 4);
    VideoPlayerPtr player = PlayerOn(stream);
    for (const auto& c : cases) {
        player->SetVolume(c.linear);
        EXPECT_EQ(Impl(player).StoredVolume(), c.stored) << c.linear;
        // The exact comparison matters: turning -602 back into a linear value would give about
        // 0.50003 rather than 0.5.
        EXPECT_EQ(player->GetVolume(), c.answered) << c.linear;
        EXPECT_EQ(stream.volume(), c.stored) << "the volume reaches the sound at once: " << c.linear;
    }
}

TEST_F(VideoPlayerTest, TheSubtitleFileIsTheOwnersLanguagesAndTheVideoItsOwnName) {
    EXPECT_EQ(VideoPlayerFactory::SubtitlePath("op", 2), "video/op_zhCN.lua");
    EXPECT_EQ(VideoPlayerFactory::SubtitlePath("op", 0), "video/op_ja.lua");
    EXPECT_EQ(VideoPlayerFactory::VideoPath("op"), "video/op.wmv");

    // The front asks the cache for the file of the owner's language only.
    application::OwnerSetting::Instance().SetLanguage(4);
    VideoPlayerFactory::Instance().SetName("op");
    VideoPlayerPtr player = VideoPlayerFactory::Instance().CreatePlayer();
    // CreatePlayer only queues the subtitle load, and the file is opened when the job runs.
    gravnor_test::RunQueuedJobs();
    // Comparing the whole list also rules out a second try in another language.
    EXPECT_EQ(files_->OpenedPaths(), std::vector<std::string>{"video/op_fr.lua"});
}

TEST_F(VideoPlayerTest, AMissingVideoIsNotGoodButReadyAndEndedAndShowsBlack) {
    // The stand-in says a missing file once per file: a name of this run's own.
    static int runs = 0;
    // The static count gives a repeated run in the same process a new name, nothing1 and then
    // nothing2, so the line is logged again.
    const std::string name = "nothing" + std::to_string(++runs);
    VideoPlayerFactory& front = VideoPlayerFactory::Instance();
    front.SetName(name);
    VideoPlayerPtr player = front.CreatePlayer();
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->IsGood());
    // A missing video counts as ready and ended, so callers waiting for either go on instead of
    // hanging.
    EXPECT_TRUE(player->IsReady());
    EXPECT_TRUE(player->IsEnd());
    EXPECT_FALSE(front.IsGood());
    EXPECT_FALSE(front.IsReady()) << "the front's ready asks for a good player";
    EXPECT_TRUE(front.IsEnd());
    // LogCount empties the log as it reads, so a later count would see only newer lines.
    EXPECT_EQ(LogCount("video/" + name + ".wmv"), 1) << "one line names the missing file";

    application::VideoPlanes planes;
    // The second Update checks that the black picture stays once it has been made.
    player->Update(planes);
    player->Update(planes);
    EXPECT_EQ(PlaneBytes(planes, application::kLumaPlane).find_first_not_of('\0'), std::string::npos);
    for (auto chroma : {application::kBlueChromaPlane, application::kRedChromaPlane}) {
        const std::string bytes = PlaneBytes(planes, chroma);
        EXPECT_FALSE(bytes.empty());
        // Black needs chroma at its neutral value 128, which is 0x80; zero bytes would tint the
        // picture.
        EXPECT_EQ(bytes.find_first_not_of('\x80'), std::string::npos);
    }

    // A failed player does not keep the next one from being made.
    EXPECT_TRUE(front.CreatePlayer());
}

TEST_F(VideoPlayerTest, ASecondPlayerIsRefusedWhileTheFirstIsAliveAndGood) {
    ScriptedStream stream(4, 4);
    VideoPlayerFactory& front = VideoPlayerFactory::Instance();
    front.SetImplementation(std::make_unique<ScriptedFactory>(stream));
    VideoPlayerPtr first = front.CreatePlayer();
    ASSERT_TRUE(first && first->IsGood());
    // Refusal is a null pointer, unlike a missing video, which still gives a player.
    EXPECT_FALSE(front.CreatePlayer());
    // Drops the only strong reference, which destroys the player and frees the front for another.
    first.Reset();
    EXPECT_TRUE(front.IsEnd()) << "the front holds its player weakly: gone with its last holder";
    EXPECT_TRUE(front.CreatePlayer());
}

TEST_F(VideoPlayerTest, PlaybackWaitsForTheSubtitleFileThenStartsAtTheStoredVolume) {
    files_->Put("video/op_en.lua", "Scene = 'S'\nCaption = {}\n");
    ScriptedStream stream(4, 4);
    VideoPlayerPtr player = PlayerOn(stream, "video/op_en.lua");
    player->SetVolume(0.5f);
    application::VideoPlanes planes;
    // The load is still queued here, so this Update has to pause the stream that was run at
    // construction.
    player->Update(planes);
    EXPECT_EQ(stream.calls.back(), "pause") << "held while the file is queued";
    EXPECT_FALSE(player->IsReady());
    EXPECT_FALSE(Impl(player).Subtitles()->IsBuilt());

    gravnor_test::RunQueuedJobs();
    // Cleared so that the list shows only what the starting Update sets.
    stream.volumes.clear();
    player->Update(planes);
    EXPECT_EQ(stream.calls.back(), "run");
    // 0.5 was set before playback began and is applied again at the start, as -602.
    EXPECT_EQ(stream.volumes, std::vector<int32_t>{-602});
    EXPECT_TRUE(player->IsReady());
    EXPECT_TRUE(Impl(player).Subtitles()->IsBuilt());
    // An empty Caption table still counts as having captions; what matters is that the file
    // defined it.
    EXPECT_TRUE(Impl(player).Subtitles()->HasCaptions());
}

TEST_F(VideoPlayerTest, WithoutASubtitleFilePlaybackStartsOnceTheLoadFailed) {
    ScriptedStream stream(4, 4);
    VideoPlayerPtr player = PlayerOn(stream, "video/op_en.lua");
    // The file was never put into the opener, so the job ends in a failed load, which must release
    // playback just as a successful one does.
    gravnor_test::RunQueuedJobs();
    application::VideoPlanes planes;
    player->Update(planes);
    EXPECT_EQ(stream.calls.back(), "run");
    EXPECT_TRUE(player->IsReady());
    EXPECT_FALSE(Impl(player).Subtitles()->IsBuilt());
}

TEST_F(VideoPlayerTest, AStateInTransitionSkipsThePlaybackStep) {
    ScriptedStream stream(4, 4);
    VideoPlayerPtr player = PlayerOn(stream);
    // The stream now answers pending, so the state it reports is not acted on and the player stays
    // unready until a later Update.
    stream.pending = true;
    application::VideoPlanes planes;
    player->Update(planes);
    EXPECT_FALSE(player->IsReady());
    stream.pending = false;
    player->Update(planes);
    EXPECT_TRUE(player->IsReady());
}

TEST_F(VideoPlayerTest, OnlyTheCompletionEventEndsTheVideoEachEventOnce) {
    ScriptedStream stream(4, 4);
    VideoPlayerPtr player = PlayerOn(stream);
    // Each IsEnd call takes one event from the front of the queue, so the error is used up by the
    // first call and the completion is left for the second.
    stream.events = {{vid::EventType::error, vid::cause_decode}, {vid::EventType::complete, 0}};
    EXPECT_FALSE(player->IsEnd()) << "an error event";
    EXPECT_TRUE(player->IsEnd()) << "the completion";
    EXPECT_FALSE(player->IsEnd()) << "nothing waits";
}

TEST_F(VideoPlayerTest, PlanesTakeThePicturesSizeAndItsPlanesInBufferOrder) {
    ScriptedStream stream(640, 480);
    // The buffer holds red chroma before blue, and different values expose a swap: luma 116 is
    // 0x74, red chroma 192 is 0xC0 and blue chroma 64 is 0x40.
    stream.SetFrame(116, 192, 64);
    VideoPlayerPtr player = PlayerOn(stream);
    application::VideoPlanes planes;
    player->Update(planes);
    EXPECT_EQ(PlaneSize(planes, application::kLumaPlane), (std::array<uint32_t, 2>{640, 480}));
    // Chroma has half the width and half the height, a quarter of the luma bytes.
    EXPECT_EQ(PlaneSize(planes, application::kBlueChromaPlane), (std::array<uint32_t, 2>{320, 240}));
    EXPECT_EQ(PlaneSize(planes, application::kRedChromaPlane), (std::array<uint32_t, 2>{320, 240}));
    EXPECT_EQ(PlaneBytes(planes, application::kLumaPlane), std::string(640 * 480, '\x74'));
    EXPECT_EQ(PlaneBytes(planes, application::kRedChromaPlane), std::string(320 * 240, '\xC0'));
    EXPECT_EQ(PlaneBytes(planes, application::kBlueChromaPlane), std::string(320 * 240, '\x40'));
    for (const auto& plane : planes) EXPECT_FALSE(plane->IsLocked()) << "each plane is unlocked again once written";

    // Textures are kept while the size stays.
    const vorlin::platform::TextureBase* luma = planes[application::kLumaPlane].Get();
    // The same pointer afterwards shows that an unchanged size reuses the texture instead of
    // making one each frame.
    player->Update(planes);
    EXPECT_EQ(planes[application::kLumaPlane].Get(), luma);
}

TEST_F(VideoPlayerTest, AFrameShortOfItsPlanesShowsBlackSaidOnce) {
    ScriptedStream stream(8, 8);
    stream.SetFrame(200, 10, 20);
    // An 8 by 8 picture takes 64 + 16 + 16 = 96 bytes, so this leaves 95. The one missing byte
    // belongs to the last plane, yet the whole picture must turn black.
    stream.frame.resize(stream.frame.size() - 1);
    VideoPlayerPtr player = PlayerOn(stream);
    application::VideoPlanes planes;
    player->Update(planes);
    player->Update(planes);
    EXPECT_EQ(PlaneBytes(planes, application::kLumaPlane), std::string(64, '\0'));
    EXPECT_EQ(PlaneBytes(planes, application::kBlueChromaPlane), std::string(16, '\x80'));
    // Two Updates met the short frame, but only one line may be logged, or a bad video would fill
    // the log at frame rate.
    EXPECT_EQ(LogCount("is short of the 96 its planes take"), 1);
}

TEST_F(VideoPlayerTest, DestructionStopsAndClosesTheStream) {
    ScriptedStream stream(4, 4);
    // The returned player is a temporary that dies at the end of this statement, so all the calls
    // are recorded before the check.
    PlayerOn(stream);
    EXPECT_EQ(stream.calls, (std::vector<std::string>{"run", "stop", "close"}));
}

}  // namespace
