// The victory scene with a cast of simple actors: the event handshake of ranks 0 and 2 heard by a
// recording listener, the placement of the lines (one entry in the middle, opponents from both
// sides under rank 1), empty team slots and bad lose-enemy entries, the script constructor, and
// the composite draws' fade.
#include <gtest/gtest.h>

#include <lauxlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "battle/match/battle_profile.h"
#include "battle/victory/congratulations_node.h"
#include "battle/victory/congratulations_node_local.h"
#include "fake_platform_device.h"
#include "script/lua_state.h"

namespace {

using application::BattleProfile;
using application::CongratulationsNode;
using application::VictoryActorSpec;

// Falls 100 a frame, walks 200 a frame in its facing; every other action ends after two frames.
class WalkingActor final : public application::VictoryActor {
public:
    // The actor begins at the spec's position with the spec's action already running, so it moves
    // from the first Step without a SetAction call.
    explicit WalkingActor(const VictoryActorSpec& spec) : spec_(spec), at_(spec.position), action_(spec.action) {}
    void SetAction(int32_t action) override {
        action_ = action;
        // The frame count starts again with each action, so an end reached by the previous action
        // is not taken for the end of the new one.
        frames_ = 0;
    }
    // Once true this stays true until the next SetAction. The count runs for falls and walks as
    // well, so it says nothing about where the actor has got to.
    bool IsActionEnd() const override { return frames_ >= 2; }
    vorlin::Vec3 Position() const override { return at_; }
    void SetPosition(const vorlin::Vec3& position) override { at_ = position; }
    int Facing() const override { return spec_.facing; }
    void Step(application::DrawOrderTable&) override {
        ++frames_;
        // Action numbers come in blocks of kActionsPerFighter; the remainder drops the fighter's
        // block and leaves the kind of action, so one test fits every fighter.
        const int32_t kind = action_ % CongratulationsNode::kActionsPerFighter;
        if (kind == CongratulationsNode::kActFall) at_.y -= 100;
        if (kind == CongratulationsNode::kActWalk) at_.x += 200.0f * static_cast<float>(spec_.facing);
    }
    const VictoryActorSpec& Spec() const { return spec_; }

private:
    VictoryActorSpec spec_;
    vorlin::Vec3 at_;
    int32_t action_;
    int frames_ = 0;
};

// Keeps a copy of each spec asked for, in order of creation, so a test can check fighters and
// colours after the scene has run. The list grows over every scene built in the same test.
class WalkingCast final : public application::VictoryCast {
public:
    std::unique_ptr<application::VictoryActor> Create(const VictoryActorSpec& spec) override {
        specs.push_back(spec);
        return std::make_unique<WalkingActor>(spec);
    }
    std::vector<VictoryActorSpec> specs;
};

class EventRecorder final : public application::GFX_dispatcherHook {
public:
    EventRecorder() { JoinUIEvents(); }
    void Dispatch(const char* name, const application::GFX_Value*, int) override { events.emplace_back(name); }
    std::vector<std::string> events;
};

class CongratulationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cast has to be installed before Scene builds any node, and TearDown takes it out
        // again because cast_ dies with the fixture.
        application::VictoryCast::Install(&cast_);
        device_ = gravnor_test::MakeFakeDevice().first;
        // The profile is shared by the whole process, so teams and lists left by an earlier test
        // are emptied here.
        BattleProfile& profile = BattleProfile::Instance();
        for (int side = 0; side < 2; ++side) {
            profile.Side(side).team = {};
            profile.Side(side).loseEnemyInfoA.clear();
            profile.Side(side).loseEnemyInfoB.clear();
        }
    }
    void TearDown() override {
        CongratulationsNode::SetRankOverride(-1);
        application::VictoryCast::Install(nullptr);
    }
    // Nodes of lines 0 to 2 built with the rank.
    std::vector<std::unique_ptr<CongratulationsNode>> Scene(int32_t rank) {
        // Set before the nodes are constructed and built, so all three lines see the same rank.
        CongratulationsNode::SetRankOverride(rank);
        std::vector<std::unique_ptr<CongratulationsNode>> nodes;
        for (int line = 0; line < 3; ++line) {
            nodes.push_back(std::make_unique<CongratulationsNode>(line));
            nodes.back()->BuildResource(*device_);
        }
        return nodes;
    }
    // Runs the scene from the movie's start until the colour fade starts (or 200 frames).
    void Play(std::vector<std::unique_ptr<CongratulationsNode>>& nodes, EventRecorder& recorder) {
        // The recorder hears this broadcast too, which is why the expected lists begin with it.
        application::BroadcastUIEvent("eventCongratulationsAvatarActionStart", nullptr, 0);
        application::DrawOrderTable table;
        // The empty check guards back(). The condition is tested once a frame, so the remaining
        // lines still get their update in the frame that sends eventColorize.
        for (int frame = 0; frame < 200 && (recorder.events.empty() || recorder.events.back() != "eventColorize"); ++frame)
            for (auto& node : nodes) node->UpdateSceneContents(table);
    }
    static void Team(int side, std::initializer_list<int32_t> ids) {
        application::TeamRecord& team = BattleProfile::Instance().Side(side).team;
        for (int32_t id : ids) team.Append(id, 0, false);
    }

    WalkingCast cast_;
    std::unique_ptr<vorlin::VrDevice> device_;
};

TEST_F(CongratulationsTest, RankZeroRunsLineZeroAloneThroughEveryStage) {
    Team(0, {4, 9});  // two members: the third slot is empty and holds nobody up
    // Listening begins before the nodes are built, so an event sent while building would also
    // break the exact comparison below.
    EventRecorder recorder;
    auto nodes = Scene(0);
    EXPECT_EQ(nodes[0]->Actors().size(), 2u);
    Play(nodes, recorder);
    const std::vector<std::string> expected = {
        "eventCongratulationsAvatarActionStart", "eventInActionEnd", "eventBossAppearStart", "eventBossAppearEnd",
        "eventVictoryStart", "eventVictoryEnd", "eventCongratulationsType1", "eventColorize"};
    EXPECT_EQ(recorder.events, expected);
    for (const auto& actor : nodes[0]->Actors()) EXPECT_EQ(actor.status, CongratulationsNode::kPoseDone);
    EXPECT_TRUE(nodes[0]->Shadow()->IsFading() && nodes[0]->Brightness()->IsFading());
}

TEST_F(CongratulationsTest, RankTwoCountsThreeReportsPerStageAndWaitsForTheSpecialFighters) {
    Team(0, {1, 2, 3});
    BattleProfile::Instance().Side(0).loseEnemyInfoA = {5, 6, 77};  // 77 is no fighter
    BattleProfile::Instance().Side(0).loseEnemyInfoB = {0, 99};     // 99 is no colour
    EventRecorder recorder;
    auto nodes = Scene(2);
    // Three entries give two actors: 77 is dropped, while the entry with colour 99 still gets its
    // fighter, with a colour that the loop below requires to lie in 0 to 14.
    EXPECT_EQ(nodes[1]->Actors().size(), 2u);
    EXPECT_EQ(nodes[2]->ExtraActors().size(), 2u);
    Play(nodes, recorder);
    // The next stage's single Start event follows only after the third End report, one from each
    // line.
    const std::vector<std::string> expected = {
        "eventCongratulationsAvatarActionStart", "eventInActionEnd",    "eventInActionEnd",
        "eventInActionEnd",                      "eventBossAppearStart", "eventBossAppearEnd",
        "eventBossAppearEnd",                    "eventBossAppearEnd",   "eventVictoryStart",
        "eventVictoryEnd",                       "eventVictoryEnd",      "eventVictoryEnd",
        "eventCongratulationsType3",             "eventColorize"};
    EXPECT_EQ(recorder.events, expected);
    for (const auto& extra : nodes[2]->ExtraActors()) EXPECT_EQ(extra.status, CongratulationsNode::kVictoryPose);
    for (const VictoryActorSpec& spec : cast_.specs) {
        EXPECT_TRUE(spec.colour >= 0 && spec.colour < 15) << spec.fighterId;
        EXPECT_NE(spec.fighterId, 77);
    }
    EXPECT_EQ(nodes[2]->Brightness()->VectorB()[0], 0.1f);  // colourised above rank 0
}

TEST_F(CongratulationsTest, LinePlacementSpreadsOrCentres) {
    BattleProfile::Instance().Side(0).loseEnemyInfoA = {1, 2, 3, 4};
    auto nodes = Scene(1);
    std::vector<std::pair<float, int>> placed;
    for (const auto& actor : nodes[1]->Actors())
        placed.emplace_back(actor.target.x, static_cast<const WalkingActor&>(*actor.actor).Spec().facing);
    // Opponents enter from both sides, so the order of Actors() need not run from left to right.
    // Pairs sort by x first, which lines them up with the wanted list.
    std::sort(placed.begin(), placed.end());
    // Neighbours stand 356.8 apart, evenly about 0: -535.2 + 356.8 = -178.4, and so on to 535.2.
    // The left half faces 1 and the right half -1, so all look towards the middle.
    const std::pair<float, int> wanted[] = {{-535.2f, 1}, {-178.4f, 1}, {178.4f, -1}, {535.2f, -1}};
    ASSERT_EQ(placed.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(placed[i].first, wanted[i].first, 0.1f);
        EXPECT_EQ(placed[i].second, wanted[i].second);
    }
    for (const auto& actor : nodes[2]->Actors()) EXPECT_TRUE(std::isfinite(actor.target.x));

    BattleProfile::Instance().Side(0).loseEnemyInfoA = {7};
    nodes = Scene(1);
    ASSERT_EQ(nodes[1]->Actors().size(), 1u);
    EXPECT_EQ(nodes[1]->Actors()[0].target.x, 0.0f);  // one opponent: the middle, no division by zero
}

TEST_F(CongratulationsTest, ScriptConstructorTakesATable) {
    auto lua = application::LuaState::Create();
    lua_State* L = lua->MainState();
    lua_pushnumber(L, 1);
    application::LuaStack stack(L);
    // The protected call turns the error raised by Create into a non-zero status with the message
    // on top of the stack. The function runs on a stack of its own, which holds no table.
    int status = lua_cpcall(
        L,
        [](lua_State* state) -> int {
            application::LuaStack s(state);
            lua_pushnumber(state, 1);
            delete CongratulationsNode::Create(s);
            return 0;
        },
        nullptr);
    ASSERT_NE(status, 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("CongratulationsNode: parameter error"), std::string::npos);
    // Clears the number and the error message so that the new table is the only argument; the
    // wrapper made earlier still refers to the same state.
    lua_settop(L, 0);
    lua_newtable(L);
    auto* node = static_cast<CongratulationsNode*>(CongratulationsNode::Create(stack));
    // An empty table is accepted, and the line falls back to 0.
    EXPECT_EQ(node->Line(), 0);
    delete node;
}

TEST_F(CongratulationsTest, CompositeFadeFallsFastAboveOneThenByTheLineStep) {
    auto nodes = Scene(0);
    application::CongratulationsComposite& shadow = *nodes[2]->Shadow();
    shadow.AdvanceLevel();
    EXPECT_FLOAT_EQ(shadow.Level(), 17.72f);  // nothing falls before the fade starts
    EXPECT_FLOAT_EQ(shadow.ClampedLevel(), 1.0f);
    shadow.StartFade();
    int frames = 0;
    while (shadow.Level() > 1.0f) {
        shadow.AdvanceLevel();
        ++frames;
    }
    // From 17.72 down to 1 is 16.72, which over 440 frames makes about 0.038 a frame.
    EXPECT_NEAR(frames, 440, 5);
    // The loop has left the level at or below 1, so the next step is purely the line's own.
    const float before = shadow.Level();
    shadow.AdvanceLevel();
    EXPECT_NEAR(before - shadow.Level(), 0.03f, 1e-5f);  // line 2's shadow step
    // Sent to node 0 directly, not broadcast. The skip must both lower the level at once and start
    // the fade, since AdvanceLevel changes nothing before that.
    nodes[0]->Dispatch("eventCongratulationsSceneSkip", nullptr, 0);
    EXPECT_LE(nodes[0]->Brightness()->Level(), 0.9f);
    for (int i = 0; i < 40; ++i) nodes[0]->Brightness()->AdvanceLevel();
    // The exact comparison holds because the level stops at 0 and does not go negative, however
    // many of the 40 steps are left over.
    EXPECT_EQ(nodes[0]->Brightness()->Level(), 0.0f);
}

}  // namespace
