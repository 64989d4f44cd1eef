// Recording a round into the replay body and playing it back through the real player controllers,
// stepped frame by frame: the stored pairs and playback's answer, mirroring when the facing
// differs, the round's cap with the true count, the random states handed over at the first pair,
// teams and round-start state written and restored, the peer's colour edits checked, and a match
// abandoned mid-round leaving the next battle's queues empty.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "battle/match/battle_profile.h"
#include "battle/match/scene_mode.h"
#include "core/game_buttons.h"
#include "core/input_node.h"
#include "player_side_fixture.h"
#include "save/owner_setting.h"
#include "save/replay_manager.h"
#include "save/replay_online.h"
#include "save/replay_recording.h"
#include "script/game_random.h"

namespace player_side_test {
namespace {

namespace steps = application::replay_steps;
using application::BattleInputWord;
using application::BattleProfile;
using application::ReplayBody;
using application::ReplayManager;
using steps::SideNumbers;

constexpr int32_t kRoundPairs = application::kReplayPairsPerRound;

// The player side's services as the game installs them: the neighbours' answers, the replay's
// from the replay steps.
class ReplayServices final : public application::PlayerSideServices {
public:
    bool IsSceneRunning(std::string_view) const override { return false; }
    void UpdateCamera(bool) override {}
    bool IsReplayPlaying() const override { return steps::IsReplayPlaying(); }
    bool IsReplayRecording() const override { return steps::IsReplayRecording(); }
    int32_t ReplayRoundTime() const override { return steps::ReplayRoundTime(); }
    void OnReplayPair(bool playback) override { steps::OnReplayPair(playback); }
    void OnBattleStart() override { steps::OnBattleStart(); }
};

// A computer side that plays the word of each frame number.
class FrameWords final : public application::AI {
public:
    explicit FrameWords(std::function<BattleInputWord(int)> word) : word_(std::move(word)) {}
    void GetInput() override { current_ = word_(frame_++); }
    BattleInputWord CurrentInput() const override { return current_; }

private:
    std::function<BattleInputWord(int)> word_;
    int frame_ = 0;
    BattleInputWord current_ = 0;
};

// Words that differ from frame to frame and side to side, never 0, and change under mirroring
// (bit 0x1 swaps with 0x10).
BattleInputWord WordOf(int side, int frame) {
    return static_cast<BattleInputWord>(0x1 | (frame % 7) << 8 | side << 12);
}

// A peer whose colour edits the test sets.
class PeerColours final : public application::ReplayOnlineSource {
public:
    std::optional<std::array<int32_t, application::kReplayCustomValues>> PeerColourEdit(int32_t,
                                                                                        int32_t) const override {
        return edit;
    }
    std::optional<std::array<int32_t, application::kReplayCustomValues>> edit;
};

class ReplayRecordingTest : public PlayerSideTest {
protected:
    void SetUp() override {
        PlayerSideTest::SetUp();
        application::InstallPlayerPort();
        application::PlayerSideServices::Install(&replayServices_);
        Profile().round = 1;
        for (int side = 0; side < 2; ++side) Side(side).SetDelegate(&bodies_[side]);
        Store().NewBody();
    }
    void TearDown() override {
        Store().SetRecording(false);
        Store().ReleaseBody();
        application::ReplayOnlineSource::Slot().Install(nullptr);
        application::SetSceneModeByName("");
        Profile().round = 0;
        for (int side = 0; side < 2; ++side) {
            Side(side).ClearReplayQueues();
            Profile().TeamDisband(side);
            Profile().Side(side).operation.SetUser(nullptr);
        }
        BattleProfile::InstallSides(nullptr);
        PlayerSideTest::TearDown();
    }

    static ReplayManager& Store() { return ReplayManager::Instance(); }
    static BattleProfile& Profile() { return BattleProfile::Instance(); }
    ReplayBody& Stored() { return *Store().Body(); }

    // Both sides computer-driven by the word function (from frame 0 on).
    void DriveSides(const std::function<BattleInputWord(int, int)>& word) {
        for (int side = 0; side < 2; ++side) {
            Side(side).SetOperator(nullptr, true);
            Side(side).SetComputerAI(vorlin::VrRefCountablePtr<application::AI>(
                new FrameWords([word, side](int frame) { return word(side, frame); }), vorlin::kAdoptRef));
        }
    }
    // Both fighters facing left or right.
    void Face(bool left) {
        for (Body& body : bodies_) body.left = left;
    }

    SideNumbers Start() {
        SideNumbers answer{};
        EXPECT_TRUE(steps::StartReplayRecord(answer));
        return answer;
    }
    SideNumbers Stop() {
        SideNumbers answer{};
        EXPECT_TRUE(steps::StopReplayRecord(answer));
        return answer;
    }
    // Records one round of the frames in scene mode "online"; answers StopReplayRecord's counts.
    SideNumbers RecordRound(int frames) {
        application::SetSceneModeByName(steps::kRecordMode);
        EXPECT_TRUE(steps::InitReplayRecordRound(1));
        Start();
        Frames(frames);
        return Stop();
    }

    ReplayServices replayServices_;
    Body bodies_[2];
};

TEST_F(ReplayRecordingTest, ARecordedRoundStoresItsFramesAndPlaysThemBackWordForWord) {
    DriveSides(WordOf);
    EXPECT_EQ(RecordRound(600), (SideNumbers{600, 600}));
    EXPECT_FALSE(Store().IsRecording());
    for (int side = 0; side < 2; ++side) {
        const auto& pairs = Stored().rounds[0].input[side];
        for (int frame = 0; frame < 600; ++frame) ASSERT_EQ(pairs[frame].word, WordOf(side, frame)) << frame;
        for (int frame = 600; frame < kRoundPairs; ++frame) ASSERT_EQ(pairs[frame].word, 0u) << frame;
    }
    // Playback: the queues take the round, the sides' own input is ignored.
    DriveSides([](int, int) { return BattleInputWord{0x20}; });
    application::SetSceneModeByName(steps::kPlaybackMode);
    Stored().rounds[0].input[1][598].word = 0;
    Stored().rounds[0].input[1][599].word = 0;
    EXPECT_EQ(Start(), (SideNumbers{599, 597}));
    EXPECT_TRUE(steps::IsReplayPlaying());
    for (int frame = 0; frame < 602; ++frame) {
        Frame();
        const BattleInputWord expected0 = frame < 600 ? WordOf(0, frame) : 0;
        ASSERT_EQ(Side(0).history->WordAt(0), expected0) << frame;
    }
    EXPECT_EQ(Stop(), (SideNumbers{0, 0}));
    EXPECT_FALSE(Store().IsRecording());
    EXPECT_TRUE(Side(0).keyReplayQueue.empty());
}

// A pair recorded facing one way and played facing the other gives the mirrored word.
TEST_F(ReplayRecordingTest, PlaybackMirrorsAWordWhenTheFacingDiffers) {
    struct Case {
        bool recordedLeft, playedLeft, mirrored;
    };
    for (const Case c :
         {Case{true, false, true}, Case{false, true, true}, Case{true, true, false}, Case{false, false, false}}) {
        SCOPED_TRACE(testing::Message() << "recorded left " << c.recordedLeft << ", played left " << c.playedLeft);
        DriveSides(WordOf);
        Face(c.recordedLeft);
        RecordRound(3);
        EXPECT_EQ(Stored().rounds[0].input[0][0].facingLeft, c.recordedLeft ? 1 : 0);
        application::SetSceneModeByName(steps::kPlaybackMode);
        Face(c.playedLeft);
        Start();
        Frame();
        const BattleInputWord word = WordOf(0, 0);
        EXPECT_EQ(Side(0).history->WordAt(0), c.mirrored ? application::MirrorFighterInput(word) : word);
        EXPECT_NE(application::MirrorFighterInput(word), word);
        Stop();
    }
}

// A round longer than the body holds keeps its first frames; the answer is the true count, and
// the queues stop growing at the cap.
TEST_F(ReplayRecordingTest, ALongRoundKeepsItsFirstFramesAndAnswersTheTrueCount) {
    constexpr int kFrames = kRoundPairs + 10;
    DriveSides(WordOf);
    application::SetSceneModeByName(steps::kRecordMode);
    Start();
    Frames(kFrames);
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(Side(side).keyReplayQueue.size(), size_t{kRoundPairs});
        EXPECT_EQ(Side(side).recordedKeys.size(), size_t{kRoundPairs});
    }
    EXPECT_EQ(Stop(), (SideNumbers{kFrames, kFrames}));
    EXPECT_EQ(Stored().rounds[0].input[1][kRoundPairs - 1].word, WordOf(1, kRoundPairs - 1));
}

// The game's random states at the round's first pair travel with the round: playback draws what
// the recording drew from there on, whatever the generators held before.
TEST_F(ReplayRecordingTest, TheRandomStatesOfTheFirstPairAreRestoredInPlayback) {
    auto draws = [] {
        std::vector<uint32_t> values;
        for (int i = 0; i < 4; ++i) values.push_back(application::GameRandomA().Next());
        for (int i = 0; i < 4; ++i) values.push_back(application::GameRandomB().Next());
        return values;
    };
    DriveSides(WordOf);
    application::SeedGameRandom(1234);
    application::SetSceneModeByName(steps::kRecordMode);
    Profile().round = 2;
    Start();
    Frame();
    const std::vector<uint32_t> recorded = draws();
    Frames(5);  // later pairs take nothing
    Stop();
    ASSERT_TRUE(Store().RoundRandom(1).has_value());
    EXPECT_FALSE(Store().RoundRandom(0).has_value());

    application::SeedGameRandom(99);
    application::SetSceneModeByName(steps::kPlaybackMode);
    Start();
    Frame();
    EXPECT_EQ(draws(), recorded);
    Stop();

    // Without states the round plays on the generators as they are.
    Store().NewBody();
    application::SeedGameRandom(99);
    const std::vector<uint32_t> own = draws();
    application::SeedGameRandom(99);
    Start();
    Frame();
    EXPECT_EQ(draws(), own);
}

// Teams, custom colours and the round-start state are written in recording and put back in
// playback: the team advances to the stored members left, gauges and health return.
TEST_F(ReplayRecordingTest, TeamsAndRoundStartStateComeBackInPlayback) {
    BattleProfile& profile = Profile();
    application::OwnerSetting::Instance().CustomColourSet(2, 1).values.fill(7);
    for (int side = 0; side < 2; ++side) {
        profile.TeamDisband(side);
        profile.TeamAppendMember(side == 0 ? 0 : 3, side, 0, false, false);
        profile.TeamAppendMember(side == 0 ? 1 : 4, side, 1, false, false);
        profile.TeamAppendMember(side == 0 ? 2 : 5, side, 11, false, false);
        profile.TeamRestoreRetiredMember(side);
    }
    profile.Side(1).team.frontIndex = 1;
    Side(0).health.current = 640;
    Side(1).health.current = -1;
    Side(0).powerGauge.stockLimit = 3;
    Side(0).powerGauge.Add(250);
    Side(0).hdGauge.value = Side(0).hdGauge.roundMaximum / 4;
    application::SetSceneModeByName(steps::kRecordMode);
    ASSERT_TRUE(steps::InitReplayRecordAvatar());
    ASSERT_TRUE(steps::InitReplayRecordRound(1));
    const ReplayBody& body = Stored();
    EXPECT_EQ(body.members[0][2].fighterId, 2);
    EXPECT_EQ(body.members[0][2].colour, 11);
    EXPECT_EQ(body.members[0][2].customValues[23], 7);
    EXPECT_EQ(body.rounds[0].remainingMembers[1], 2);
    EXPECT_EQ(body.rounds[0].health[1], 0);
    EXPECT_EQ(body.rounds[0].powerStocks[0], 2u);

    // Playback into a battle left in another state.
    application::SetSceneModeByName(steps::kPlaybackMode);
    for (int side = 0; side < 2; ++side) {
        profile.TeamDisband(side);
        Side(side).InitializeGauges();
        Side(side).powerGauge.stockLimit = 3;  // the round start's limit
        Side(side).health.current = 1000;
    }
    ASSERT_TRUE(steps::InitReplayRecordAvatar());
    EXPECT_EQ(profile.TeamMemberAvatar(1, 2), 5);
    ASSERT_TRUE(steps::InitReplayRecordRound(0));
    ASSERT_TRUE(steps::InitReplayRecordRound(1));
    EXPECT_EQ(profile.TeamMembersLeft(1), 2);
    EXPECT_EQ(profile.TeamMembersLeft(0), 3);
    EXPECT_EQ(Side(0).health.current, 640);
    EXPECT_EQ(Side(1).health.current, 0);
    EXPECT_EQ(Side(0).powerGauge.stocks, 2u);
    EXPECT_FLOAT_EQ(Side(0).powerGauge.fraction, 50);
    EXPECT_FLOAT_EQ(Side(0).trainingPower, 250);
    EXPECT_FLOAT_EQ(Side(0).hdGauge.value, Side(0).hdGauge.roundMaximum / 4);
    const application::ReplayMemberRecord* member = steps::FindReplayMember(0, 2, 11);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member, &body.members[0][2]);
    EXPECT_EQ(steps::FindReplayMember(0, 2, 10), nullptr);
    application::OwnerSetting::Instance().CustomColourSet(2, 1).values.fill(0);
    Side(0).powerGauge = {};
}

// A side the online input node plays takes the peer's colour edit, unless a value lies outside
// 0..31; then nothing is copied.
TEST_F(ReplayRecordingTest, ThePeersColourEditIsRecordedOnlyWhenItsValuesAreInRange) {
    PeerColours peer;
    application::ReplayOnlineSource::Slot().Install(&peer);
    BattleProfile& profile = Profile();
    application::InputUserRef online(new application::InputUser(nullptr, 0, 0), vorlin::kAdoptRef);
    online->deviceIndex = application::kCustomUser1DeviceIndex;
    profile.Side(1).operation.SetUser(online.Get());
    profile.TeamDisband(1);
    profile.TeamAppendMember(4, 1, 12, false, false);
    application::SetSceneModeByName(steps::kRecordMode);
    for (const int32_t last : {31, 32, -1}) {
        SCOPED_TRACE(last);
        peer.edit.emplace();
        peer.edit->fill(9);
        peer.edit->back() = last;
        ASSERT_TRUE(steps::InitReplayRecordAvatar());
        const application::ReplayMemberRecord& member = Stored().members[1][0];
        EXPECT_EQ(member.colour, 12);
        EXPECT_EQ(member.customValues[0], last == 31 ? 9 : 0);
        EXPECT_EQ(member.customValues[23], last == 31 ? 31 : 0);
    }
}

// A match abandoned between StartReplayRecord and StopReplayRecord: the next battle's start ends
// the recording, and its frames fill no queue.
TEST_F(ReplayRecordingTest, AnAbandonedMatchLeavesTheNextBattlesQueuesEmpty) {
    DriveSides(WordOf);
    application::SetSceneModeByName(steps::kRecordMode);
    Start();
    Frames(30);
    ASSERT_EQ(Side(1).keyReplayQueue.size(), 30u);
    // The match is left for a versus battle.
    application::SetSceneModeByName("versus");
    Profile().InitializeStage(true, true, 1);
    EXPECT_FALSE(Store().IsRecording());
    DriveSides(WordOf);
    Frames(30);
    for (int side = 0; side < 2; ++side) {
        EXPECT_TRUE(Side(side).keyReplayQueue.empty());
        EXPECT_TRUE(Side(side).recordedKeys.empty());
        EXPECT_EQ(Side(side).replayPairCount, 0u);
    }
}

// A round number outside the body's five rounds starts nothing.
TEST_F(ReplayRecordingTest, ARoundOutsideTheBodysRoundsIsNotRecorded) {
    for (const int32_t round : {0, 6}) {
        Profile().round = round;
        application::SetSceneModeByName(steps::kRecordMode);
        EXPECT_EQ(Start(), (SideNumbers{0, 0}));
        EXPECT_FALSE(Store().IsRecording());
        EXPECT_TRUE(steps::InitReplayRecordRound(1));
        EXPECT_EQ(Stored().lastRound, 0u);
    }
}

}  // namespace
}  // namespace player_side_test
