// The battle scene node on the fake device with banks in memory: the side-index order of ticks,
// nothing advancing while the battle is stopped, the limit on shared-bank objects (also when a
// deletion deletes another object), hits that make shared sparks, each side's palette, the bank
// names, the sound banks it waits for, a node asked before it is built, and script errors that the
// battle reports and survives.
#include "fighter/battler_node.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "battle/match/scene_mode.h"
#include "engine_steps.h"
#include "fake_lockstep.h"
#include "fighter/collision_engine.h"
#include "fighter/objects/collision_bank_table.h"
#include "fighter/player_port.h"
#include "fighter_fixture.h"
#include "snd/test.h"
#include "sound_kit.h"
#include "sound_settle.h"
#include "test_folder.h"

namespace fighter_test {
namespace {

using application::BattlerNode;
using application::PlayerController;
using application::PlayerPort;

// Action 1 loops on empty steps: bodies and test objects live on. Action 2's step raises an error
// every frame.
constexpr const char* kFighterScript =
    "actions = { { { 0 }, 1 }, { { 1, nil, function(self) error('step failed') end }, 1 } }\n"
    "objects = { [''] = {} }\n";
// The shared effects: eight looping actions, so every effect id of a hit names one.
constexpr const char* kEffectScript = "actions = {}\nfor i = 1, 8 do actions[i] = { { 0 }, 1 } end\n";

// A recording hook that also notes its pre-draw calls and may delete another object when it goes.
class BattleHook final : public RecordingHook {
public:
    using RecordingHook::RecordingHook;
    void OnBeforeDraw(AnimObj&) override {
        ++preDraws;
        if (AnimObj* victim = deleteOnPreDraw ? deleteOnPreDraw->Object() : nullptr) delete victim;
    }
    void OnUnregister(AnimObj& object) override {
        RecordingHook::OnUnregister(object);
        if (AnimObj* victim = alsoDelete ? alsoDelete->Object() : nullptr) delete victim;
    }
    int preDraws = 0;
    AnimObj::WeakProxyPtr alsoDelete;
    AnimObj::WeakProxyPtr deleteOnPreDraw;
};

class BattlerNodeTest : public FighterTest {
protected:
    void SetUp() override {
        FighterTest::SetUp();
        for (const char* name : {"fighter/00", "fighter/common_fx"}) {
            opener_->Put(std::string(name) + ".lua", std::string(name) == "fighter/00" ? kFighterScript : kEffectScript);
            opener_->Put(std::string(name) + ".pcs", OneImageContainer());
        }
        for (int side = 0; side < 2; ++side) Port().Controller(side).LoadCommandTable(PlayerController::kNoFighter, 0, false);
        Port().SetSideIndex(0);
    }
    void TearDown() override {
        node_.reset();
        for (int side = 0; side < 2; ++side) {
            Port().Controller(side).LoadCommandTable(PlayerController::kNoFighter, 0, false);
            Port().LiveProjectiles(side) = 0;
        }
        Port().SetSideIndex(0);
        FighterTest::TearDown();
    }

    static PlayerPort& Port() { return PlayerPort::Instance(); }

    // A node whose loads have finished and whose resources are built; `beforeLoads` runs between
    // the node's construction and its loads.
    BattlerNode& Build(const std::function<void()>& beforeLoads = [] {}) {
        node_ = std::make_unique<BattlerNode>();
        beforeLoads();
        pending_ = std::make_unique<application::FilePollableSet>();
        node_->CollectPendingFiles(*pending_);
        Settle(*AnimObjBank::GetDeferred("fighter/00"));
        Settle(*AnimObjBank::GetDeferred("fighter/common_fx"));
        node_->BuildResource(*application::Renderer::Instance().GetDevice());
        return *node_;
    }
    void Frame() {
        application::DrawOrderTable table;
        node_->UpdateSceneContents(table);
    }
    // A looping object with a recording hook of that label, linked at the end of the side's list.
    AnimObj& Add(int side, const std::string& label, BattleHook** hook = nullptr) {
        auto made = vorlin::VrMakeRef<BattleHook>(&calls_, label);
        if (hook) *hook = made.Get();
        AnimObjListPtr list = AnimObjBank::GetDeferred("fighter/00")->CreateObject(made, "", false);
        AnimObj& object = *list->Front();
        object.ChangeAction(1, false);
        object.SetCollisionGroup(side);
        node_->Objects(side).PushBack(object);
        return object;
    }
    std::vector<std::string> Ticks() {
        std::vector<std::string> ticks;
        for (const std::string& call : calls_)
            if (call.rfind("tick ", 0) == 0) ticks.push_back(call);
        calls_.clear();
        return ticks;
    }

    std::unique_ptr<BattlerNode> node_;
    std::unique_ptr<application::FilePollableSet> pending_;
    std::vector<std::string> calls_;
    gravnor_test::FakeLockstep lockstep_;
};

TEST_F(BattlerNodeTest, BothSidesFightAFighterAndTheSideThatConnectedLastTicksSecond) {
    BattlerNode& node = Build();
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(Port().Controller(side).FighterId(), 0);
        EXPECT_EQ(Port().Controller(side).ColourSlot(), side);  // colour -1 becomes the side
        AnimObj* body = node.Objects(side).Front();
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->CurrentAction(), BattlerNode::kBodyStartAction);
        EXPECT_TRUE(body->FlagsB() & BattlerNode::kFighterBodyMark);
        EXPECT_EQ(Port().Controller(side).Delegate(), &body->Proxy());
    }
    Add(0, "a");
    Add(1, "b");
    Port().SetSideIndex(0);
    Frame();
    EXPECT_EQ(Ticks(), (std::vector<std::string>{"tick b", "tick a"}));
    Port().SetSideIndex(1);
    Frame();
    EXPECT_EQ(Ticks(), (std::vector<std::string>{"tick a", "tick b"}));
}

TEST_F(BattlerNodeTest, WhileStoppedNothingTicksBindsPreDrawsOrChangesLists) {
    BattlerNode& node = Build();
    BattleHook* hook = nullptr;
    AnimObj& stray = Add(0, "a", &hook);
    stray.SetCollisionGroup(1);  // would move to side 1's list on an advancing frame
    Port().LiveProjectiles(0) = 3;
    lockstep_.Run(true);
    Frame();
    EXPECT_FALSE(node.AdvancedLastFrame());
    EXPECT_TRUE(Ticks().empty());
    EXPECT_EQ(hook->preDraws, 0);
    EXPECT_EQ(Port().LiveProjectiles(0), 3);  // the bindings did not resolve
    EXPECT_EQ(node.Objects(0).Count(), 2u);

    lockstep_.Stop();
    Frame();
    EXPECT_TRUE(node.AdvancedLastFrame());
    EXPECT_EQ(Ticks(), (std::vector<std::string>{"tick a"}));
    EXPECT_EQ(hook->preDraws, 1);
    EXPECT_EQ(Port().PreviousLiveProjectiles(0), 3);
    EXPECT_EQ(node.Objects(1).Count(), 2u);
}

// An object whose step fails every frame: each frame reports the error through the script error
// report, and the frame goes on around it, for that object's later steps as for the others.
TEST_F(BattlerNodeTest, AScriptErrorOfAnObjectIsReportedAndTheBattleGoesOn) {
    BattlerNode& node = Build();
    BattleHook* hook = nullptr;
    Add(0, "faulty", &hook).ChangeAction(2, false);
    Add(0, "a");
    Add(1, "b");
    testing::internal::CaptureStderr();
    Frame();
    Frame();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Ticks(),
              (std::vector<std::string>{"tick b", "tick faulty", "tick a", "tick b", "tick faulty", "tick a"}));
    const std::string report = "lua error:\nAnimObj script error in step frame: bank fighter/00, object \"\", action 2";
    size_t reports = 0;
    for (size_t at = log.find(report); at != std::string::npos; at = log.find(report, at + 1)) ++reports;
    EXPECT_EQ(reports, 2u) << log;
    EXPECT_NE(log.find("step failed"), std::string::npos) << log;
    EXPECT_EQ(hook->preDraws, 2);
    EXPECT_EQ(node.Objects(0).Count(), 3u);
}

// A collision owner that counts the results handed to it.
class CountingReactor final : public application::CollisionReactor {
public:
    void ReceiveResult(const application::CollisionResult&) override { ++results; }
    vorlin::Vec3 GetPosition() const override { return {0, 0, 0}; }
    bool IsMirrored() const override { return false; }
    bool IsAutoGuarding() const override { return false; }
    int results = 0;
};

TEST_F(BattlerNodeTest, WhileStoppedNoCollisionPassRuns) {
    Build();
    application::CollisionEngine& engine = application::CollisionEngine::Instance();
    engine.Attach(application::LuaState::Create());
    ASSERT_TRUE(engine.BuildFromText("judge_table = { { NAME = 'push' } }\n"
                                     "rect_param = { common = { { RectHint = 1, RectType = 1 } } }\n"));
    CountingReactor reactor;
    const auto registerRect = [&] {
        engine.AddRect(reactor, 0, 0, 10, 10, {0, 1}, 0, 0, 0, 1, 1, 0);
    };
    registerRect();
    lockstep_.Run(true);
    Frame();
    EXPECT_EQ(reactor.results, 0);
    EXPECT_EQ(engine.RegisteredEntries().size(), 1u);  // the frame's end did not run either
    lockstep_.Stop();
    Frame();
    EXPECT_EQ(reactor.results, 1);
    EXPECT_TRUE(engine.RegisteredEntries().empty());
    engine.Attach({});
    application::CollisionBankTable::Slot().Install(nullptr);
}

TEST_F(BattlerNodeTest, TheNewestSharedBankObjectsBeyondTwelveAreDeletedInTheSameFrame) {
    BattlerNode& node = Build();
    std::vector<AnimObj::WeakProxyPtr> shared;
    for (int i = 0; i < BattlerNode::kSharedEffectLimit + 1; ++i) {
        AnimObj& object = Add(0, "s" + std::to_string(i));
        object.SetFlagsB(application::kAnimSharedEffect, true);
        shared.emplace_back(&object.Proxy());
    }
    Add(0, "own");
    Add(0, "own2");
    Frame();
    for (int i = 0; i < BattlerNode::kSharedEffectLimit; ++i) EXPECT_TRUE(shared[i]->IsAlive()) << i;
    EXPECT_FALSE(shared.back()->IsAlive());
    EXPECT_EQ(node.SharedCount(0), BattlerNode::kSharedEffectLimit);
    EXPECT_EQ(node.OwnCount(0), 2);  // the body is not counted
    EXPECT_EQ(node.SharedCount(1), 0);
    EXPECT_EQ(node.OwnCount(1), 0);
}

TEST_F(BattlerNodeTest, ADeletionThatDeletesTheNextObjectDoesNotCutTheWalk) {
    Build();
    std::vector<AnimObj::WeakProxyPtr> shared;
    std::vector<BattleHook*> hooks;
    for (int i = 0; i < BattlerNode::kSharedEffectLimit + 3; ++i) {
        BattleHook* hook = nullptr;
        AnimObj& object = Add(0, "s" + std::to_string(i), &hook);
        object.SetFlagsB(application::kAnimSharedEffect, true);
        shared.emplace_back(&object.Proxy());
        hooks.push_back(hook);
    }
    // The 13th takes the 14th with it; the 15th is still deleted by the limit.
    hooks[BattlerNode::kSharedEffectLimit]->alsoDelete = shared[BattlerNode::kSharedEffectLimit + 1];
    Frame();
    for (size_t i = BattlerNode::kSharedEffectLimit; i < shared.size(); ++i) EXPECT_FALSE(shared[i]->IsAlive()) << i;
    EXPECT_TRUE(shared[BattlerNode::kSharedEffectLimit - 1]->IsAlive());
}

TEST_F(BattlerNodeTest, APreDrawHookThatDeletesTheNextObjectEndsOnlyThatObject) {
    BattlerNode& node = Build();
    BattleHook* first = nullptr;
    BattleHook* third = nullptr;
    Add(0, "a", &first);
    AnimObj& doomed = Add(0, "b");
    Add(0, "c", &third);
    first->deleteOnPreDraw = AnimObj::WeakProxyPtr(&doomed.Proxy());
    Frame();
    EXPECT_EQ(third->preDraws, 1);
    EXPECT_EQ(node.Objects(0).Count(), 3u);  // the body, a and c
}

TEST_F(BattlerNodeTest, AHitThatNamesAnEffectMakesASharedSparkFromTheBodiesEffectBank) {
    BattlerNode& node = Build();
    ASSERT_NE(node.SharedEffects(), nullptr);
    const AnimObjBankPtr sharedBank = node.SharedEffects()->GetBank();
    ASSERT_TRUE(sharedBank);
    EXPECT_EQ(sharedBank->Name(), "fighter/common_fx");
    for (int side = 0; side < 2; ++side) {
        ASSERT_NE(node.Objects(side).Front(), nullptr);
        EXPECT_EQ(node.Objects(side).Front()->EffectBank(), sharedBank.Get()) << side;
    }

    // An attack of side 0 meets a body of side 1; the attack names effect 5.
    application::CollisionEngine& engine = application::CollisionEngine::Instance();
    engine.Attach(application::LuaState::Create());
    ASSERT_TRUE(engine.BuildFromText(
        "judge_table = { { NAME = 'push' }, { NAME = 'guard' }, { NAME = 'low guard' },"
        " { NAME = 'body', [5] = { 10, 7, 0 } }, { NAME = 'attack' } }\n"
        "rect_param = { common = { { RectHint = 1, RectType = 4, AttackCore = 1 },"
        " { RectHint = 3, RectType = 5, Attack = 10, AttackConcept = 1, Effect = 5 } } }\n"));
    CountingReactor attacker, struck;
    attacker.Entry().attackSerial = 2;
    engine.AddRect(attacker, 0, 0, 20, 20, {0, 2}, 0, 0, 0, 1, 1, 0);
    engine.AddRect(struck, -10, 0, 20, 20, {0, 1}, 1, 0, 0, 1, 1, 0);
    EXPECT_EQ(node.SharedEffects()->LiveCount(), 0u);
    Frame();
    EXPECT_EQ(struck.results, 1);
    ASSERT_EQ(node.SharedEffects()->LiveCount(), 1u);
    EXPECT_EQ(&node.SharedEffects()->Effects().Front()->Bank(), sharedBank.Get());

    // While stopped the spark is still drawn and kept.
    lockstep_.Run(true);
    Frame();
    EXPECT_EQ(node.SharedEffects()->LiveCount(), 1u);
    lockstep_.Stop();
    engine.Attach({});
    application::CollisionBankTable::Slot().Install(nullptr);
}

// A colour source that answers a replay member for side 0 and records the owner's edits asked for.
class RecordingColours final : public application::FighterColourSource {
public:
    std::optional<Colours> ReplayMember(int32_t side, int32_t, int32_t) const override {
        if (side != 0) return std::nullopt;
        return Colours{true, {}};
    }
    std::vector<int32_t> OwnerColourEdit(int32_t fighter, int32_t slot) const override {
        asked.emplace_back(fighter, slot);
        return {3, 4};
    }
    mutable std::vector<std::pair<int32_t, int32_t>> asked;
};

// Which palettes the colours draw with is probed on OpenGL (fighter_draw_image_test); here: which
// colours ask for colour edits, and where the alternative flag comes from.
TEST_F(BattlerNodeTest, ColourEditSlotsTakeTheOwnersChoicesAndAReplayMemberItsFlag) {
    RecordingColours colours;
    application::SetFighterColourSource(&colours);
    for (int32_t colour : {1, 9, 10, 12, 14, 15}) {
        Build([&] { Port().Controller(1).LoadCommandTable(0, colour, false); });
        ASSERT_NE(node_->Objects(1).Front(), nullptr);
    }
    EXPECT_EQ(colours.asked, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 2}, {0, 4}}));
    EXPECT_FALSE(Port().Controller(0).alternative) << "outside a replay no member is looked up";

    // A playing replay's member gives the side its alternative flag; a restart keeps the flag.
    application::SetSceneModeByName("replay");
    Build();
    EXPECT_TRUE(Port().Controller(0).alternative);
    Port().Controller(0).alternative = false;
    node_->Restart();
    EXPECT_FALSE(Port().Controller(0).alternative);

    application::SetSceneModeByName("");
    application::SetFighterColourSource(nullptr);
}

TEST_F(BattlerNodeTest, BankNamesWriteTheFighterIdInTwoLowerCaseHexDigits) {
    EXPECT_EQ(BattlerNode::FighterBankName(5), "fighter/05");
    EXPECT_EQ(BattlerNode::FighterBankName(10), "fighter/0a");
    EXPECT_EQ(BattlerNode::FighterBankName(37), "fighter/25");
}

TEST_F(BattlerNodeTest, AFighterIdThatNamesNoFighterLoadsFighterZerosBank) {
    BattlerNode& node = Build([] { Port().Controller(1).LoadCommandTable(300, 0, false); });
    ASSERT_NE(node.Objects(1).Front(), nullptr);
    EXPECT_EQ(node.Objects(1).Front()->Bank().Name(), "fighter/00");
}

// A fighter bank whose container is missing fails the node's loads, which name the file and why
// from the set's next poll on.
TEST_F(BattlerNodeTest, AFighterBankThatFailsGivesTheNodesLoadsItsFileAndWhy) {
    const std::filesystem::path folder = gravnor_test::FreshTestFolder("battler-sounds");
    const gravnor_test::TestSoundKit sound(folder, {"common_voice", "f_00_se", "f_00_voice"});
    ASSERT_TRUE(sound.Started());
    opener_->Put("fighter/00.pcs", "", gravnor_test::FileFault::kInvalid);
    node_ = std::make_unique<BattlerNode>();
    application::FilePollableSet pending;
    node_->CollectPendingFiles(pending);
    Settle(*AnimObjBank::GetDeferred("fighter/00"));
    ASSERT_TRUE(gravnor_test::SettleSound());
    application::Renderer::Instance().RenderFrame();
    EXPECT_TRUE(pending.HasFailed());
    EXPECT_EQ(pending.Failure(), "fighter/00.pcs: no such file");
    node_.reset();
    std::filesystem::remove_all(folder);
}

// The node loads the common voices, then each side's effect sounds and voices, and waits for them
// with its banks: a missing voice bank fails the battle's loads, which name it.
TEST_F(BattlerNodeTest, TheNodeLoadsEachSidesSoundBanksAndAMissingOneFailsItsLoads) {
    const std::filesystem::path folder = gravnor_test::FreshTestFolder("battler-sounds");
    const gravnor_test::TestSoundKit sound(folder, {"common_voice", "f_00_se", "f_00_voice", "f_02_se"});
    ASSERT_TRUE(sound.Started());
    opener_->Put("fighter/02.lua", kFighterScript);
    opener_->Put("fighter/02.pcs", OneImageContainer());
    Port().Controller(1).LoadCommandTable(2, 0, false);
    snd::test::record(true);
    node_ = std::make_unique<BattlerNode>();
    application::FilePollableSet pending;
    node_->CollectPendingFiles(pending);
    EXPECT_FALSE(pending.IsEmpty());
    Settle(*AnimObjBank::GetDeferred("fighter/00"));
    Settle(*AnimObjBank::GetDeferred("fighter/02"));
    ASSERT_TRUE(gravnor_test::SettleSound());
    application::Renderer::Instance().RenderFrame();
    snd::test::record(false);
    std::vector<std::string> requests;
    for (const std::string& line : snd::test::take_record())
        if (line.starts_with("bank load")) requests.push_back(line);
    EXPECT_EQ(requests, (std::vector<std::string>{"bank load common_voice -> accepted", "bank load f_00_se -> accepted",
                                                  "bank load f_00_voice -> accepted", "bank load f_02_se -> accepted",
                                                  "bank load f_02_voice -> accepted"}));
    EXPECT_TRUE(pending.HasFailed());
    EXPECT_EQ(pending.Failure().rfind("sound bank f_02_voice (sound/", 0), 0u) << pending.Failure();
    EXPECT_NE(pending.Failure().find("not_found"), std::string::npos) << pending.Failure();
    node_.reset();
    std::filesystem::remove_all(folder);
}

TEST_F(BattlerNodeTest, BeforeItsResourcesANodeIsBusyAndARestartMakesNoFighters) {
    BattlerNode fresh;
    EXPECT_TRUE(fresh.IsBusy());
    fresh.Restart();  // no banks yet
    EXPECT_TRUE(fresh.Objects(0).IsEmpty());
    fresh.Dispatch(BattlerNode::kRestartEvent, nullptr, 0);
    application::DrawOrderTable table;
    fresh.UpdateSceneContents(table);

    BattlerNode& node = Build();
    // The texture workers are real threads: frames run until they have filled the pages.
    ASSERT_TRUE(gravnor_test::FramesUntil("the node's pages to fill", [&] { return !node.IsBusy(); }));
    EXPECT_FALSE(node.IsBusy());
    AnimObj* before = node.Objects(1).Front();
    node.Dispatch(BattlerNode::kRestartEvent, nullptr, 0);
    ASSERT_NE(node.Objects(1).Front(), nullptr);
    EXPECT_NE(node.Objects(1).Front(), before);
    EXPECT_EQ(node.Objects(1).Count(), 1u);
}

}  // namespace
}  // namespace fighter_test
