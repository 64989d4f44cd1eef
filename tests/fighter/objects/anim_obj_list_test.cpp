// Object lists: children ticked in their creator's pass, deletion before the next object's tick,
// the shakeout between the sides' lists, and weak proxies once their object is gone.
#include "fighter/objects/anim_obj_list.h"

#include <gtest/gtest.h>

#include "../fighter_fixture.h"

namespace fighter_test {
namespace {

class AnimObjListTest : public FighterTest {
protected:
    void SetUp() override {
        FighterTest::SetUp();
        bank_ = LoadBank("test/list", Fixture("list.lua"));
    }
    // A one-object list from the bank, playing the action, with a recording hook of that label.
    AnimObjListPtr Make(const std::string& label, int32_t action, RecordingHook** hook = nullptr) {
        auto made = vorlin::VrMakeRef<RecordingHook>(&calls_, label);
        if (hook) *hook = made.Get();
        AnimObjListPtr list = bank_->CreateObject(made, "", false);
        if (AnimObj* object = list->Front()) object->ChangeAction(action, false);
        return list;
    }
    std::vector<std::string> TakeCalls() { return std::exchange(calls_, {}); }

    AnimObjBankPtr bank_;
    std::vector<std::string> calls_;
};

TEST_F(AnimObjListTest, AChildGoesRightAfterItsCreatorAndIsTickedInTheSamePass) {
    AnimObjListPtr list = Make("A", 1);
    list->Splice(*Make("B", 2));
    TakeCalls();
    list->Update();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"tick A", "register A'", "tick A'", "tick B"}));
    ASSERT_EQ(list->Count(), 3u);
    AnimObj* child = static_cast<application::AnimObjLink*>(list->Front()->Next())->Object();
    EXPECT_TRUE(child->FlagsA() & application::kAnimChild);
    EXPECT_EQ(child->Parent(), list->Front());
    EXPECT_FLOAT_EQ(child->Position().x, 10);
}

TEST_F(AnimObjListTest, AChildWhoseTickEndsItIsDeletedBeforeTheNextObjectIsTicked) {
    RecordingHook* hookA = nullptr;
    AnimObjListPtr list = Make("A", 1, &hookA);
    list->Splice(*Make("B", 2));
    hookA->restartAfterStep = true;  // the fresh start marks the new child, whose end-spawn mode is 1
    TakeCalls();
    list->Update();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"tick A", "register A'", "unregister A'", "tick B"}));
    EXPECT_EQ(list->Count(), 2u);
}

TEST_F(AnimObjListTest, ShakeoutMovesObjectsOfTheOtherSideToTheEndOfItsList) {
    AnimObjListPtr side0 = Make("a0", 2), side1 = Make("b1", 2);
    AnimObjListPtr strayTo1 = Make("a1", 2), strayTo0 = Make("b0", 2), neutral = Make("n", 2);
    AnimObj* toSide1 = strayTo1->Front();
    AnimObj* toSide0 = strayTo0->Front();
    side0->Front()->SetCollisionGroup(0);
    side1->Front()->SetCollisionGroup(1);
    toSide1->SetCollisionGroup(1);
    toSide0->SetCollisionGroup(0);
    side0->Splice(*strayTo1);  // side 0: a0, a1 (group 1), n (group 2)
    side0->Splice(*neutral);
    side1->Splice(*strayTo0);  // side 1: b1, b0 (group 0)

    AnimObjList::ShakeoutCollisionGroup(*side1, *side0);
    ASSERT_EQ(side0->Count(), 3u);
    ASSERT_EQ(side1->Count(), 2u);
    EXPECT_EQ(side0->Front()->CollisionGroup(), 0);
    EXPECT_EQ(static_cast<application::AnimObjLink*>(side0->Front()->Next())->Object()->CollisionGroup(), 2);
    EXPECT_EQ(static_cast<application::AnimObjLink*>(side0->Front()->Next()->Next())->Object(), toSide0);
    EXPECT_EQ(static_cast<application::AnimObjLink*>(side1->Front()->Next())->Object(), toSide1);
}

TEST_F(AnimObjListTest, AProxyAnswersNeutrallyOnceItsObjectIsGone) {
    AnimObjListPtr list = Make("A", 1);
    AnimObj* object = list->Front();
    object->SetPosition({3, 4, 0});
    object->SetCollisionGroup(1);
    AnimObj::WeakProxyPtr proxy(&object->Proxy());
    EXPECT_EQ(proxy->ActionCount(), 2);
    EXPECT_FLOAT_EQ(proxy->Position().x, 3);  // read while alive: cached
    list.Reset();

    EXPECT_FALSE(proxy->IsAlive());
    EXPECT_EQ(proxy->CollisionGroup(), 2);
    EXPECT_EQ(proxy->ActionCount(), 0);
    EXPECT_FLOAT_EQ(proxy->Position().y, 4);
    proxy->SetPosition({7, 8, 9});  // only the cache
    EXPECT_FLOAT_EQ(proxy->Position().x, 7);
    proxy->PostEvent(1);
    proxy->ChangeAction(1);
    proxy->SwapCollisionGroup();
    EXPECT_FALSE(proxy->HasPostedEvent(1));
    EXPECT_EQ(proxy->CurrentState(), 0);
    EXPECT_FALSE(proxy->HasNamedSibling("x*"));
}

}  // namespace
}  // namespace fighter_test
