// Object banks: one bank and one pair of loads per name, failed loads, banks released while loading
// (ready to the scene waiting on them), the wait for the collision table, scripts that fail, the
// collection of the banks' Lua states, and the green-effect flags of the shared effect bank.
#include "fighter/objects/anim_obj_bank.h"

#include <gtest/gtest.h>
#include <lua.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fighter/objects/collision_bank_table.h"
#include "../fighter_fixture.h"

namespace fighter_test {
namespace {

using application::kLoadFailed;
using application::kLoadQueued;
using application::kLoadReady;

constexpr const char* kScript = "actions = { { { 1 } } }\nobjects = { probe = { states = { {} } } }\n";

class AnimObjBankTest : public FighterTest {};

TEST_F(AnimObjBankTest, TwoRequestsForOneNameShareOneBankAndOnePairOfLoads) {
    opener_->Put("test/shared.lua", kScript);
    opener_->Put("test/shared.pcs", OneImageContainer());
    AnimObjBankPtr first = AnimObjBank::GetDeferred("test/shared");
    AnimObjBankPtr second = AnimObjBank::Get("test/shared");
    EXPECT_EQ(first, second);
    AnimObjListPtr early = first->CreateObject(vorlin::VrMakeRef<RecordingHook>(), "probe", false);
    EXPECT_TRUE(early->IsEmpty());
    EXPECT_EQ(early->RefCount(), 1);

    Settle(*first);
    EXPECT_EQ(first->GetStatus(), kLoadReady);
    EXPECT_EQ(opener_->opens.load(), 2);
    EXPECT_TRUE(first->HasObject("probe"));
    EXPECT_FALSE(first->HasObject("other"));
    AnimObjListPtr list = first->CreateObject(vorlin::VrMakeRef<RecordingHook>(), "probe", false);
    ASSERT_EQ(list->Count(), 1u);
    EXPECT_TRUE(list->Front()->HasStates());
}

TEST_F(AnimObjBankTest, AMissingContainerFailsTheBankAndNamesItAndWhy) {
    opener_->Put("test/nopcs.lua", kScript);
    AnimObjBankPtr bank = AnimObjBank::GetDeferred("test/nopcs");
    testing::internal::CaptureStderr();
    Settle(*bank);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bank->GetStatus(), kLoadFailed);
    EXPECT_NE(log.find("test/nopcs.pcs"), std::string::npos) << log;
    application::FilePollableSet pending;
    bank->CollectPendingLoad(pending);
    EXPECT_TRUE(pending.HasFailed());
    EXPECT_EQ(pending.Failure(), "test/nopcs.pcs: no such file");
    EXPECT_TRUE(bank->CreateObject(vorlin::VrMakeRef<RecordingHook>(), "probe", false)->IsEmpty());
}

// The scene that waited on the bank is not held up by it, nor failed.
TEST_F(AnimObjBankTest, ABankReleasedWhileLoadingReportsReadyAndTheNextRequestLoadsAfresh) {
    opener_->Put("test/gone.lua", kScript);
    opener_->Put("test/gone.pcs", OneImageContainer());
    AnimObjBankPtr bank = AnimObjBank::GetDeferred("test/gone");
    application::FilePollableSet pending;
    bank->CollectPendingLoad(pending);
    pending.Poll();
    ASSERT_FALSE(pending.IsEmpty());
    bank.Reset();
    pending.Poll();
    EXPECT_TRUE(pending.IsEmpty());
    EXPECT_FALSE(pending.HasFailed());
    gravnor_test::RunQueuedJobs();
    application::Renderer::Instance().RenderFrame();  // the orphaned checker goes

    AnimObjBankPtr again = AnimObjBank::GetDeferred("test/gone");
    Settle(*again);
    EXPECT_EQ(again->GetStatus(), kLoadReady);
    EXPECT_EQ(opener_->opens.load(), 4);
}

// A collision table that is built only when told, with one bank's index.
class LateCollisionTable : public application::CollisionBankTable {
public:
    bool IsBuilt() const override { return built; }
    int32_t BankTableIndex(std::string_view bank) const override { return bank == "test/late" ? 7 : 0; }
    bool built = false;
};

TEST_F(AnimObjBankTest, TheCompileWaitsForTheCollisionTableAndTakesTheBanksIndex) {
    LateCollisionTable table;
    application::CollisionBankTable::Slot().Install(&table);
    opener_->Put("test/late.lua", "actions = { { { 1, nil, function(self) self:SetRect(2, 0, 0, 1, 1) end } } }");
    opener_->Put("test/late.pcs", OneImageContainer());
    AnimObjBankPtr bank = AnimObjBank::GetDeferred("test/late");
    Settle(*bank);
    EXPECT_EQ(bank->GetStatus(), kLoadQueued);
    table.built = true;
    application::Renderer::Instance().RenderFrame();
    application::CollisionBankTable::Slot().Install(nullptr);
    ASSERT_EQ(bank->GetStatus(), kLoadReady);

    auto hook = vorlin::VrMakeRef<RecordingHook>();
    AnimObjListPtr list = bank->CreateObject(hook, "", false);
    list->Front()->ChangeAction(1, false);
    list->Update();
    ASSERT_EQ(hook->rects.size(), 1u);
    EXPECT_EQ(hook->rects[0].ref.collisionId, 7);
    EXPECT_EQ(hook->rects[0].ref.kind, 3);
    EXPECT_FLOAT_EQ(hook->rects[0].width, 2);
}

TEST_F(AnimObjBankTest, AScriptThatFailsStillCompilesAndItsObjectsHaveNoStates) {
    testing::internal::CaptureStderr();
    AnimObjBankPtr bank = LoadBank("test/broken", "error('boom')\nobjects = { probe = { states = { {} } } }\n");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("boom"), std::string::npos) << log;
    EXPECT_FALSE(bank->HasObject("probe"));
    AnimObjListPtr list = bank->CreateObject(vorlin::VrMakeRef<RecordingHook>(), "probe", false);
    ASSERT_EQ(list->Count(), 1u);
    EXPECT_FALSE(list->Front()->HasStates());
    EXPECT_TRUE(list->Front()->Name().empty());
}

// The actions and each action's steps are counted up to their first hole; a list past its limit
// fails the bank with the file and the limit, and a list of exactly the limit is taken.
TEST_F(AnimObjBankTest, ActionsOrStepsPastTheirLimitFailTheBankWithTheFileAndTheLimit) {
    const struct {
        const char* name;
        const char* script;
        const char* failure;  // empty: the bank is ready with `actions` actions
        int32_t actions;
    } cases[] = {
        {"test/actions", "actions = {} for i = 1, 4097 do actions[i] = { { 1 } } end",
         "test/actions.lua: actions has more than 4096 entries", 0},
        {"test/steps", "actions = { { { 1 } }, {} } for i = 1, 1025 do actions[2][i] = { 1 } end",
         "test/steps.lua: action 2 has more than 1024 steps", 0},
        {"test/full", "actions = {} for i = 1, 4096 do actions[i] = { { 1 } } end", "", 4096},
        {"test/holes", "actions = { { { 1 } }, { { 1 } }, [4] = { { 1 } }, [8] = { { 1 } } }", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opener_->Put(std::string(c.name) + ".lua", c.script);
        opener_->Put(std::string(c.name) + ".pcs", OneImageContainer());
        AnimObjBankPtr bank = AnimObjBank::GetDeferred(c.name);
        testing::internal::CaptureStderr();
        Settle(*bank);
        const std::string log = testing::internal::GetCapturedStderr();
        application::FilePollableSet pending;
        bank->CollectPendingLoad(pending);
        if (*c.failure) {
            EXPECT_EQ(bank->GetStatus(), kLoadFailed);
            EXPECT_EQ(pending.Failure(), c.failure);
            EXPECT_NE(log.find(c.failure), std::string::npos) << log;
        } else {
            EXPECT_EQ(bank->GetStatus(), kLoadReady) << log;
        }
        EXPECT_EQ(bank->ActionCount(), c.actions);
    }
}

// A fighter's body is the bank's object of the empty name: it gets that definition's states, while
// an unnamed child effect of the same bank gets none.
TEST_F(AnimObjBankTest, TheEmptyNameIsAnObjectNameButAnUnnamedChildHasNoStates) {
    AnimObjBankPtr bank = LoadBank("test/body", "actions = { { { 1 } } }\nobjects = { [''] = { states = { {} } } }\n");
    EXPECT_TRUE(bank->HasObject(""));
    AnimObjListPtr body = bank->CreateObject(vorlin::VrMakeRef<RecordingHook>(), "", false);
    ASSERT_EQ(body->Count(), 1u);
    EXPECT_TRUE(body->Front()->HasStates());
    std::unique_ptr<AnimObj> effect(bank->MakeObject(vorlin::VrMakeRef<RecordingHook>(), std::nullopt, false));
    ASSERT_TRUE(effect);
    EXPECT_FALSE(effect->HasStates());
}

// The bytes a bank's Lua state holds.
int64_t LuaBytes(const AnimObjBank& bank) {
    return int64_t{lua_gc(bank.LuaMain(), LUA_GCCOUNT, 0)} * 1024 + lua_gc(bank.LuaMain(), LUA_GCCOUNTB, 0);
}

// An object whose step function leaves `tables` small tables of garbage behind every frame.
constexpr const char* kGarbageScript =
    "tables = 64\nactions = { { { 1, nil, function(self) for i = 1, tables do local t = { i } end end }, 1 } }\n";

// A bank's Lua state is collected only after drawn frames, never inside a tick, and in step with
// what it allocates: two banks whose objects make kilobytes of garbage every frame keep their
// memory flat.
TEST_F(AnimObjBankTest, EveryBankIsCollectedAfterDrawnFramesInStepWithItsGarbage) {
    AnimObjBankPtr banks[] = {LoadBank("test/garbage1", kGarbageScript), LoadBank("test/garbage2", kGarbageScript)};
    std::vector<AnimObjListPtr> lists;
    for (const AnimObjBankPtr& bank : banks) {
        lists.push_back(bank->CreateObject(vorlin::VrMakeRef<RecordingHook>(), "", false));
        lists.back()->Front()->ChangeAction(1, false);
    }
    application::Renderer& renderer = application::Renderer::Instance();

    // Far more garbage in one tick than the state held: none of it goes before the frame is drawn.
    lua_State* first = banks[0]->LuaMain();
    lua_pushinteger(first, 4000);
    lua_setglobal(first, "tables");
    const int64_t beforeTick = LuaBytes(*banks[0]);
    lists[0]->Update();
    EXPECT_GT(LuaBytes(*banks[0]) - beforeTick, 4000 * 32);
    lua_pushinteger(first, 64);
    lua_setglobal(first, "tables");

    // The most each state holds in the second quarter of the frames and in the last: without
    // collection the last quarter would hold megabytes more.
    constexpr int kFrames = 1200;
    int64_t early[2] = {}, late[2] = {};
    for (int frame = 0; frame < kFrames; ++frame) {
        for (const AnimObjListPtr& list : lists) list->Update();
        renderer.RenderFrame();
        int64_t* peaks = nullptr;
        if (frame >= kFrames * 3 / 4)
            peaks = late;
        else if (frame >= kFrames / 4 && frame < kFrames / 2)
            peaks = early;
        for (size_t i = 0; peaks && i < std::size(banks); ++i) peaks[i] = std::max(peaks[i], LuaBytes(*banks[i]));
    }
    for (size_t i = 0; i < std::size(banks); ++i) {
        SCOPED_TRACE(banks[i]->Name());
        EXPECT_EQ(lists[i]->Front()->CurrentAction(), 1);
        EXPECT_LT(late[i], early[i] + 64 * 1024);
    }
}

TEST_F(AnimObjBankTest, GreenEffectsAreFlaggedWithinTheFlagsOnly) {
    testing::internal::CaptureStderr();
    AnimObjBankPtr bank = LoadBank(AnimObjBank::kSharedEffectBankName, Fixture("green.lua"));
    const std::string log = testing::internal::GetCapturedStderr();
    for (int32_t action : {2, 3}) EXPECT_TRUE(bank->IsGreenEffect(action)) << action;
    for (int32_t action : {-1, 0, 1, 4, 5, 511, 512, 513}) EXPECT_FALSE(bank->IsGreenEffect(action)) << action;
    EXPECT_NE(log.find("action 512 lies beyond the flags"), std::string::npos) << log;
    EXPECT_NE(log.find("action 513 lies beyond the flags"), std::string::npos) << log;

    AnimObjBankPtr other = LoadBank("test/notshared", Fixture("green.lua"));
    EXPECT_FALSE(other->IsGreenEffect(2));
}

}  // namespace
}  // namespace fighter_test
