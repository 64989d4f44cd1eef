// The player on the video stand-in over a stepped fixture file, with the stand-in's manual clock:
// the planes show the frame of the play position, the picture holds while the subtitle file loads,
// and the video ends once, at its completion.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vid/test.h"
#include "video_fixture.h"
#include "wait_until.h"

namespace {

using application::VideoPlayer_Impl;
using application::VideoPlayerFactory;
using application::VideoPlayerPtr;

// Plays a really encoded WMV file through the player the front makes and compares the planes with
// the step expected at that time. The clock moves when a test advances the player's stream, and
// the planes follow at the next Update, so each check comes after advance and then Update.
// Subtitle loading is a queued job that runs when the test says so, which decides whether playback
// starts or stays paused.
class VideoFileTest : public video_test::VideoFixture {
protected:
    void SetUp() override {
        VideoFixture::SetUp();
        video_test::WriteStepsVideo(folder_, "steps", 64, 48);
        VideoPlayerFactory::Instance().SetName("steps");
    }
    // Updates until the player has started (the stand-in prerolls on its own thread).
    void UpdateUntilStarted(const VideoPlayerPtr& player) {
        // A failed ASSERT leaves only this helper, so the calling test would still go on to its
        // next line.
        ASSERT_TRUE(gravnor_test::WaitUntil("the player to start", [&] { return player->IsReady(); }, [&] {
            player->Update(planes_);
            gravnor_test::PauseALook();
        }));
    }
    // The first byte of a plane.
    int First(application::VideoPlane plane) const {
        const std::string bytes = PlaneBytes(planes_, plane);
        // An unwritten plane answers -1, which no expected value can match: the lowest accepted
        // luma is 16 - 4 = 12.
        return bytes.empty() ? -1 : static_cast<uint8_t>(bytes[0]);
    }
    // The steps lie 20 apart and the tolerance is 4, so neighbouring frames cannot be confused:
    // frame 5 accepts 112 to 120, while frame 4 is 96 and frame 6 is 136.
    void ExpectFrame(uint32_t k) {
        EXPECT_NEAR(First(application::kLumaPlane), video_test::StepLuma(k), video_test::kStepTolerance) << k;
        EXPECT_NEAR(First(application::kBlueChromaPlane), video_test::kStepU, video_test::kStepTolerance);
        EXPECT_NEAR(First(application::kRedChromaPlane), video_test::kStepV, video_test::kStepTolerance);
    }
    static vid::Player* Stream(const VideoPlayerPtr& player) {
        return static_cast<VideoPlayer_Impl&>(*player).Stream();
    }

    application::VideoPlanes planes_;
};

TEST_F(VideoFileTest, ThePlanesShowTheFrameOfThePlayPositionAndTheVideoEndsOnce) {
    VideoPlayerPtr player = VideoPlayerFactory::Instance().CreatePlayer();
    ASSERT_TRUE(player && player->IsGood());
    gravnor_test::RunQueuedJobs();  // no subtitle file: playback starts at once
    UpdateUntilStarted(player);
    ExpectFrame(0);
    EXPECT_EQ(PlaneSize(planes_, application::kLumaPlane), (std::array<uint32_t, 2>{64, 48}));
    EXPECT_EQ(PlaneSize(planes_, application::kRedChromaPlane), (std::array<uint32_t, 2>{32, 24}));

    // At 10 frames a second, 0.5 s is the start of frame 5.
    vid::test::advance(Stream(player), 0.5);
    player->Update(planes_);
    ExpectFrame(5);
    EXPECT_FALSE(player->IsEnd());
    // The total is now 1.1 s, past the 1.0 s that ten frames last.
    vid::test::advance(Stream(player), 0.6);
    // IsEnd takes the completion event as it answers true, so the wait itself uses it up and the
    // next call answers false.
    EXPECT_TRUE(gravnor_test::WaitUntil("the video's end", [&] { return player->IsEnd(); }));
    EXPECT_FALSE(player->IsEnd()) << "the completion comes once";
}

TEST_F(VideoFileTest, ThePictureHoldsWhileTheSubtitleFileLoads) {
    files_->Put("video/steps_en.lua", "Scene = 'S'\nCaption = {{StartTime = 0.1, EndTime = 0.9, ID = 'A'}}\n");
    VideoPlayerPtr player = VideoPlayerFactory::Instance().CreatePlayer();
    ASSERT_TRUE(player && player->IsGood());
    vid::State state = vid::State::running;
    gravnor_test::WaitUntil(
        "the player's state", [&] { return Stream(player)->state(&state) != vid::Result::pending; }, [&] {
            player->Update(planes_);
            gravnor_test::PauseALook();
        });
    // A pending state skips the player's playback step, so one more Update is made after the state
    // has settled.
    player->Update(planes_);
    ASSERT_EQ(Stream(player)->state(&state), vid::Result::ok);
    EXPECT_EQ(state, vid::State::paused);
    // Advancing a paused stream must leave its position at 0; otherwise the picture would run
    // ahead of the subtitles.
    vid::test::advance(Stream(player), 0.5);
    player->Update(planes_);
    EXPECT_EQ(Stream(player)->position(), 0.0);
    ExpectFrame(0);

    // This finishes the subtitle load; the Update after it notices that and lets the stream run.
    gravnor_test::RunQueuedJobs();
    player->Update(planes_);
    ASSERT_EQ(Stream(player)->state(&state), vid::Result::ok);
    EXPECT_EQ(state, vid::State::running);
    vid::test::advance(Stream(player), 0.5);
    // Cleared so that only captions drawn by the next Update count; 0.5 s lies inside the
    // caption's 0.1 to 0.9 s.
    drawer_.captions.clear();
    player->Update(planes_);
    ExpectFrame(5);
    EXPECT_EQ(drawer_.captions.size(), 1u) << "the caption due at 0.5 s";
}

}  // namespace
