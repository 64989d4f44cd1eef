// The battle rules' queries on a fighter's body, asked through a real object's weak proxy: the
// events posted since the last tick, the named children out in the object's list, the frame skipped
// in hit stop or slow motion, and the frozen flag; each answers false once the object is gone.
#include <gtest/gtest.h>
#include <lauxlib.h>

#include <functional>

#include "fighter/objects/anim_obj.h"
#include "../fighter_fixture.h"

namespace fighter_test {
namespace {

using application::AnimDelegateBase;

class AnimDelegateTest : public FighterTest {
protected:
    // A one-object list of the objects bank (named, or playing the action when it has no name).
    AnimObjListPtr Make(const std::string& name, int32_t action = 0) {
        // Loaded at the first call and then shared, so the lists a test makes come from one bank.
        if (!bank_) bank_ = LoadBank("test/objects", Fixture("objects.lua"));
        AnimObjListPtr list = bank_->CreateObject(vorlin::VrMakeRef<RecordingHook>(), name, false);
        // Action 0 means leaving the object as created. An empty list has no front object, so that
        // is checked before the action is changed.
        if (action != 0 && list->Front()) list->Front()->ChangeAction(action, false);
        return list;
    }

    AnimObjBankPtr bank_;
};

constexpr int32_t kPosted = 10;
constexpr int32_t kOther = 11;

TEST_F(AnimDelegateTest, AnObjectAcceptsTheEventsPostedSinceItsLastTick) {
    AnimObjListPtr looper = Make("looper");
    // A weak proxy can still be asked after its object has gone, which the last row relies on.
    AnimObj::WeakProxyPtr proxy(&looper->Front()->Proxy());
    AnimObjListPtr stateless = Make("", 5);
    // arrange runs right before the question. The body is held by reference, so the proxy and the
    // stateless list must outlive the table.
    struct Case {
        const char* what;
        AnimDelegateBase& body;
        std::function<void()> arrange;
        int32_t asked;
        bool accepts;
    };
    // The order matters: the last row drops the looper's list, and the rows before it need that
    // list.
    const Case cases[] = {
        {"posted", *proxy, [&] { proxy->PostEvent(kPosted); }, kPosted, true},
        {"another event posted", *proxy, [&] { proxy->PostEvent(kOther); }, kPosted, false},
        {"consumed by the tick", *proxy,
         [&] {
             proxy->PostEvent(kPosted);
             looper->Update();
         },
         kPosted, false},
        {"object without states", stateless->Front()->Proxy(), [&] { stateless->Front()->Proxy().PostEvent(kPosted); },
         kPosted, false},
        {"object gone", *proxy,
         [&] {
             proxy->PostEvent(kPosted);
             // The lambda captures by reference, so this drops the test's own list and the object
             // with it, though an event was just posted.
             looper.Reset();
         },
         kPosted, false},
    };
    for (const Case& c : cases) {
        // The tick uses up what the row before left posted. The null check allows for the list
        // having been dropped.
        if (looper) looper->Update();  // an empty event set
        c.arrange();
        EXPECT_EQ(c.body.HasPostedEvent(c.asked), c.accepts) << c.what;
    }
}

TEST_F(AnimDelegateTest, AnExclusionNameMatchesANamedChildOutInTheList) {
    AnimObjListPtr list = Make("", 5);
    AnimObj* creator = list->Front();
    creator->CreateObject("shot", 5, 0, false, false);  // launched between ticks, so it is out now
    // The new child is linked right behind its creator, so the next link leads to it.
    AnimObj* shot = static_cast<application::AnimObjLink*>(creator->Next())->Object();
    AnimObj::WeakProxyPtr proxy(&creator->Proxy());
    EXPECT_FALSE(proxy->HasNamedSibling("shot")) << "a shot of category 0 is not counted";
    // Changed before the action is entered, so that the shot starts action 2 with category 3 and
    // counts from then on.
    luaL_dostring(shot->Bank().LuaMain(), "actions[2].category = 3");
    shot->ChangeAction(2, false);
    // A trailing star matches any rest, an empty one included, so "shot*" fits "shot". Without a
    // star the whole name has to match, so "shots" does not.
    const struct {
        const char* name;
        bool excluded;
    } cases[] = {{"shot", true}, {"sho*", true}, {"shot*", true}, {"shots", false}, {"ball*", false}};
    for (const auto& c : cases) EXPECT_EQ(proxy->HasNamedSibling(c.name), c.excluded) << c.name;
    EXPECT_FALSE(shot->Proxy().HasNamedSibling("shot")) << "an object does not exclude itself";
    // Dropping the list takes the creator and its shot together; the proxy then answers for an
    // object that is gone.
    list.Reset();
    EXPECT_FALSE(proxy->HasNamedSibling("shot")) << "object gone";
}

TEST_F(AnimDelegateTest, AnObjectIsHitStopSensitiveOnTheFramesItIsSkipped) {
    AnimObjListPtr list = Make("", 5);
    AnimObj::WeakProxyPtr proxy(&list->Front()->Proxy());
    application::SlowMotion& slow = application::SlowMotion::Instance();
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool sensitive;
    };
    const Case cases[] = {
        {"plays", [] {}, false},
        {"held in hit stop", [&] { proxy->HoldHitStop(); }, true},
        {"between slow ticks",
         [&] {
             slow.RequestHalfSpeed(4);
             // The step moves slow motion on to a frame between two ticks, where the list's update
             // skips the object.
             slow.Step();
         },
         true},
    };
    for (const Case& c : cases) {
        // Slow motion is shared by the whole process, so a row would otherwise start with what the
        // row before requested.
        ResetSlowMotion();
        c.arrange();
        // Whether the frame is skipped is settled in the update, so the question comes after it.
        list->Update();
        EXPECT_EQ(proxy->WasSkipped(), c.sensitive) << c.what;
    }
    ResetSlowMotion();
    // The object is really skipped once more before it goes, so the false below comes from its
    // absence and not from a frame that played.
    proxy->HoldHitStop();
    list->Update();
    list.Reset();
    EXPECT_FALSE(proxy->WasSkipped()) << "object gone";
}

TEST_F(AnimDelegateTest, AFighterIsFrozenWhileItRunsThroughHolds) {
    AnimObjListPtr list = Make("", 5);
    AnimObj* object = list->Front();
    AnimObj::WeakProxyPtr proxy(&object->Proxy());
    struct Case {
        const char* what;
        uint8_t flagsA, flagsB;
        bool frozen;
    };
    const Case cases[] = {
        {"neither flag", 0, 0, false},
        {"frozen by a hit", application::kAnimHoldImmune, 0, true},
        {"immune by its action", 0, application::kAnimHoldImmuneToo, true},
        {"asleep is not frozen", application::kAnimSleeping, 0, false},
    };
    for (const Case& c : cases) {
        // All three flags are cleared first, because setting a row's flags only adds to those the
        // row before left.
        object->SetFlagsA(application::kAnimHoldImmune | application::kAnimSleeping, false);
        object->SetFlagsB(application::kAnimHoldImmuneToo, false);
        object->SetFlagsA(c.flagsA, true);
        object->SetFlagsB(c.flagsB, true);
        EXPECT_EQ(proxy->IsHoldImmune(), c.frozen) << c.what;
    }
    proxy->SetHoldImmune(false);
    EXPECT_FALSE(proxy->IsHoldImmune()) << "unfrozen through the proxy";
    // Set to true so that the answer after the reset can be told from a plain false. The other
    // queries in these tests answer false for a gone object; this one keeps its last value.
    proxy->SetHoldImmune(true);
    list.Reset();
    EXPECT_TRUE(proxy->IsHoldImmune()) << "object gone: the last answer stays";
}

}  // namespace
}  // namespace fighter_test
