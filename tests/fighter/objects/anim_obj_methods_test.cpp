// The object script methods as scripts call them: one row per option method that forwards to the
// hook (the call and the slot it reaches), the methods that set the object's own fields, the
// global effects they start, weighted choices, and the errors a bad self or argument raises.
#include "fighter/objects/anim_obj.h"

#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lua.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "battle/match/battle_audience_dispatcher.h"
#include "battle/view/battle_camera.h"
#include "fighter/objects/slow_motion.h"
#include "fighter/player_port.h"
#include "../fighter_fixture.h"
#include "snd/test.h"

namespace fighter_test {
namespace {

using application::AnimObjLink;

// Records every hook slot the option methods reach as "slot (arguments)".
class SlotHook final : public RecordingHook {
public:
    // Keeps only a raw pointer to the list, and child hooks get the same pointer, so calls from an
    // object and its children land in one list in the order they happen. The list has to outlive
    // every hook that writes to it.
    explicit SlotHook(std::vector<std::string>* slots) : slots_(slots) {}

    void OnActionStart(AnimObj&) override { Note("9 ()"); }
    int32_t GetProperty(AnimObj&, int32_t key) override {
        // The answer is a pure function of the key, so a script that reads a property shows which
        // key its name was mapped to: 'AttackKind' reads 30 in the tests below, which means key 3.
        Note("13 (" + std::to_string(key) + ")");
        return key * 10;
    }
    void SetJoint(AnimObj&, int32_t joint, float x, float y) override {
        Note("14 (" + std::to_string(joint) + ", " + Number(x) + ", " + Number(y) + ")");
    }
    void OnOpt06(AnimObj&, int32_t n) override { NoteN(15, n); }
    void OnOpt13Family(AnimObj&, int32_t n, int32_t flag, int32_t k) override {
        Note("16 (" + std::to_string(n) + ", " + std::to_string(flag) + ", " + std::to_string(k) + ")");
    }
    void OnOpt05(AnimObj&, int32_t n) override { NoteN(17, n); }
    void OnOpt17(AnimObj&, int32_t n) override { NoteN(18, n); }
    void OnOpt04(AnimObj&, int32_t n) override { NoteN(19, n); }
    void OnOpt23(AnimObj&, int32_t n) override { NoteN(22, n); }
    void OnOpt24(AnimObj&, int32_t n) override { NoteN(23, n); }
    void OnOpt25(AnimObj&) override { Note("24 ()"); }
    void OnOpt27(AnimObj&, int32_t n) override { NoteN(26, n); }
    void OnOpt28(AnimObj&, int32_t n) override { NoteN(27, n); }
    void OnOpt29(AnimObj&, int32_t n) override { NoteN(28, n); }
    void OnOpt30Family(AnimObj&, int32_t n, int32_t k) override {
        Note("29 (" + std::to_string(n) + ", " + std::to_string(k) + ")");
    }
    void OnOpt36(AnimObj&, int32_t n) override { NoteN(30, n); }
    void OnOpt43(AnimObj&, int32_t n) override { NoteN(32, n); }
    void OnOpt48(AnimObj&, int32_t n) override { NoteN(33, n); }
    void OnOpt14FamilyEnd(AnimObj&, int32_t k) override { NoteN(34, k); }
    void OnOpt56(AnimObj&) override { Note("37 ()"); }
    void OnOpt67(AnimObj&) override { Note("38 ()"); }
    void OnOpt68(AnimObj&, int32_t n) override { NoteN(39, n); }
    void OnOpt69(AnimObj&) override { Note("40 ()"); }
    void OnOpt70(AnimObj& object) override { Note("41 (" + object.Name() + ")"); }
    // An empty pointer tells the object that it may not have a child. Otherwise each child gets a
    // SlotHook of its own, with its own switches but the shared list, so changing giveChildren on
    // one hook leaves the others as they were.
    AnimObjHookPtr GetChildHook(AnimObj&, int32_t) override {
        if (!giveChildren) return {};
        return vorlin::VrMakeRef<SlotHook>(slots_);
    }
    // pass is a reference into the caller's loop. Raising it on every call asks for one more
    // drawer each time and never signals the end, so the caller has to stop by its own limit.
    DrawMethodPtr SelectDrawMethod(AnimObj&, int32_t, uint32_t, uint32_t, int32_t& pass) override {
        if (advanceForever) ++pass;
        return application::DrawMethod::MakeRTSelectOnly(0);
    }

    bool advanceForever = false;

private:
    // Cuts to a whole number so that the expected texts read "10" and not "10.000000". A fraction
    // would be lost here, so rows that check a joint should use whole coordinates.
    static std::string Number(float value) { return std::to_string(static_cast<int>(value)); }
    void Note(const std::string& what) { slots_->push_back(what); }
    void NoteN(int slot, int32_t n) { Note(std::to_string(slot) + " (" + std::to_string(n) + ")"); }

    std::vector<std::string>* slots_;
};

class AnimObjMethodsTest : public FighterTest {
protected:
    // The order matters: the action has to be chosen before the update, since it is the action's
    // first step that stores the script global "me" which the chunks below call through. Whatever
    // that first frame noted is then cleared, so each test starts with an empty list.
    void SetUp() override {
        FighterTest::SetUp();
        bank_ = LoadBank("test/methods", Fixture("methods.lua"));
        list_ = bank_->CreateObject(vorlin::VrMakeRef<SlotHook>(&slots_), "", true);
        // A fatal failure here ends SetUp and keeps the test body from running, so no test uses
        // object_ while it is null.
        ASSERT_NE(list_->Front(), nullptr);
        object_ = list_->Front();
        object_->ChangeAction(1, false);
        list_->Update();  // the first frame keeps self in "me"
        slots_.clear();
    }
    // Lets go of the object list first, then the bank, and only then runs the base teardown, so
    // neither of them is still held by this fixture when the base class takes down its own state.
    void TearDown() override {
        list_ = {};
        bank_ = {};
        FighterTest::TearDown();
    }

    // Runs the chunk in the bank's state: the error text, or empty when it ran. A number it returns
    // goes to *result.
    std::string Run(const std::string& chunk, float* result = nullptr) {
        // This is the state the bank's own scripts run in, so a chunk sees their globals, "me"
        // among them, and globals set by one call stay for the next.
        lua_State* L = bank_->LuaMain();
        const int top = lua_gettop(L);
        std::string error;
        // Compiling and running share one error path: either one leaves its message on top of the
        // stack, and a chunk that does not compile is never called. The call asks for exactly one
        // result, so a chunk that returns nothing yields nil, which is read as 0. On an error
        // *result keeps its old value, and an error value that is not text is reported as "?".
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        else if (result)
            *result = static_cast<float>(lua_tonumber(L, -1));
        // Drops the result or the message, whichever was left, so that repeated calls, such as the
        // 2000 draws of the weighting test, do not grow the stack.
        lua_settop(L, top);
        return error;
    }
    // The cast holds because SetUp creates the object with a SlotHook. It needs object_ to be
    // alive, so it must not be used once list_ has been released.
    SlotHook& Hook() { return static_cast<SlotHook&>(object_->Hook()); }

    AnimObjBankPtr bank_;
    AnimObjListPtr list_;
    AnimObj* object_ = nullptr;
    std::vector<std::string> slots_;
};

// The option methods that forward to the hook: the call and the slots it reaches, in order.
TEST_F(AnimObjMethodsTest, OptionMethodsReachTheirHookSlots) {
    // The slots are compared as a whole list, so a missing call, an extra one or a changed order
    // fails the row.
    struct Row {
        const char* call;
        std::vector<std::string> slots;
    };
    // The numbered families differ only in the constants they pass on. Opt_13, 57, 61 and 71 send
    // flag 1 with a last value of 0 to 3; Opt_14, 58, 62 and 72 send flag 0 with the same values
    // and follow up with slot 34 and 0, while the families starting at Opt_49 and Opt_54 follow up
    // with 8 and 10. Other rows pin conversions: 3.9 is cut to 3, the string '12' counts as 12,
    // and a missing argument means 60 for Opt_04 but 0 for Opt_06. An unknown property name still
    // reaches the hook, as key 10, whereas 'AttackResult' never does.
    const Row rows[] = {
        {"me:Opt_00()", {"9 ()"}},
        {"me:Opt_04(5)", {"19 (5)", "24 ()"}},
        {"me:Opt_04()", {"19 (60)", "24 ()"}},
        {"me:Opt_05(7)", {"17 (7)"}},
        {"me:Opt_06()", {"15 (0)"}},
        {"me:Opt_06('12')", {"15 (12)"}},
        {"me:Opt_13(3)", {"16 (3, 1, 0)"}},
        {"me:Opt_57(3)", {"16 (3, 1, 1)"}},
        {"me:Opt_61(3)", {"16 (3, 1, 2)"}},
        {"me:Opt_71(3.9)", {"16 (3, 1, 3)"}},
        {"me:Opt_14(4)", {"16 (4, 0, 0)", "34 (0)"}},
        {"me:Opt_58(4)", {"16 (4, 0, 1)", "34 (0)"}},
        {"me:Opt_62(4)", {"16 (4, 0, 2)", "34 (0)"}},
        {"me:Opt_72(4)", {"16 (4, 0, 3)", "34 (0)"}},
        {"me:Opt_49(4)", {"16 (4, 0, 0)", "34 (8)"}},
        {"me:Opt_59(4)", {"16 (4, 0, 1)", "34 (8)"}},
        {"me:Opt_63(4)", {"16 (4, 0, 2)", "34 (8)"}},
        {"me:Opt_73(4)", {"16 (4, 0, 3)", "34 (8)"}},
        {"me:Opt_54(4)", {"16 (4, 0, 0)", "34 (10)"}},
        {"me:Opt_60(4)", {"16 (4, 0, 1)", "34 (10)"}},
        {"me:Opt_64(4)", {"16 (4, 0, 2)", "34 (10)"}},
        {"me:Opt_74(4)", {"16 (4, 0, 3)", "34 (10)"}},
        {"me:Opt_17(2)", {"18 (2)"}},
        {"me:Opt_23(-1)", {"22 (-1)"}},
        {"me:Opt_24(8)", {"23 (8)"}},
        {"me:Opt_25()", {"24 ()"}},
        {"me:Opt_27(1)", {"26 (1)"}},
        {"me:Opt_28(2)", {"27 (2)"}},
        {"me:Opt_29(3)", {"28 (3)"}},
        {"me:Opt_30(9)", {"29 (9, 1)"}},
        {"me:Opt_31(9)", {"29 (9, 2)"}},
        {"me:Opt_32(9)", {"29 (9, 3)"}},
        {"me:Opt_33(9)", {"29 (9, 4)"}},
        {"me:Opt_34(9)", {"29 (9, 5)"}},
        {"me:Opt_35(9)", {"29 (9, 6)"}},
        {"me:Opt_53()", {"29 (0, 7)"}},
        {"me:Opt_36(6)", {"30 (6)"}},
        {"me:Opt_43(6)", {"32 (6)"}},
        {"me:Opt_48(6)", {"33 (6)"}},
        {"me:Opt_56()", {"37 ()"}},
        {"me:Opt_67()", {"38 ()"}},
        {"me:Opt_68(11)", {"39 (11)"}},
        {"me:Opt_69()", {"40 ()"}},
        {"me:SetJoint(2, 10, -5)", {"14 (2, 10, -5)"}},
        {"me:GetProperty('Distance')", {"13 (0)"}},
        {"me:GetProperty('RivalAvater')", {"13 (9)"}},
        {"me:GetProperty('NoSuchKey')", {"13 (10)"}},
        {"me:GetProperty('AttackResult')", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        // The list only grows, so without this the calls of earlier rows would show up in the
        // comparison for this one.
        slots_.clear();
        EXPECT_EQ(Run(row.call), "");
        EXPECT_EQ(slots_, row.slots);
    }
}

// A name the method table does not know is still callable and gives a number, so a script calling
// it goes on running instead of stopping with an error. Run writes result whenever the chunk
// succeeds, so both comparisons see a fresh value.
TEST_F(AnimObjMethodsTest, AnUnregisteredMethodAnswersMinusOne) {
    float result = 0;
    EXPECT_EQ(Run("return me:NoSuchMethod(1, 2)", &result), "");
    EXPECT_FLOAT_EQ(result, -1);
    EXPECT_EQ(Run("return me:Opt_75()", &result), "");
    EXPECT_FLOAT_EQ(result, -1);
}

// A wrong self or a bad argument raises an error naming the method, and nothing happens.
TEST_F(AnimObjMethodsTest, ABadSelfOrArgumentRaisesAnErrorNamingTheMethod) {
    struct Row {
        const char* call;
        const char* error;
    };
    // Self counts as argument 1, so the first value a script writes after the colon is reported as
    // #2. Rows written with a dot pass self by hand, which is how a wrong one or none gets in. 0/0
    // and 1/0 give a NaN and an infinity, and 1e20 is finite but outside 32 bits, so it is turned
    // down by the range check instead. The texts are matched as fragments, and some stop before
    // the part that prints the value.
    const Row rows[] = {
        {"me.Opt_05({}, 1)", "Opt_05: self is not a live object of AnimObjMetaTable (got table)"},
        {"me.SetImage(newproxy(), 0)", "SetImage: self is not a live object"},
        {"me.Opt_25()", "Opt_25: self is not a live object of AnimObjMetaTable (got no value)"},
        {"me:Opt_05({})", "Opt_05: bad argument #2 (number expected, got table)"},
        {"me:Opt_05('x')", "Opt_05: bad argument #2 (number expected, got string)"},
        {"me:Opt_05(0/0)", "Opt_05: bad argument #2 (finite number expected"},
        {"me:Opt_05(1e20)", "Opt_05: bad argument #2 (-2147483648 to 2147483647 expected"},
        {"me:SetImage(-1)", "SetImage: bad argument #2 (0 to 2147483647 expected, got -1"},
        {"me:SetImage(0, 1/0)", "SetImage: bad argument #3 (finite number expected"},
        {"me:SetMoveVx(16383)", "SetMoveVx: bad argument #2 (-1 to 16382 expected"},
        {"me:SetVariable(0, 32767)", "SetVariable: bad argument #3 (-1 to 32766 expected"},
        {"me:Opt_22(65536)", "Opt_22: bad argument #2"},
        {"me:Opt_15(-1)", "Opt_15: bad argument #2 (0 to"},
        {"me:Opt_47(-5)", "Opt_47: bad argument #2 (0 to"},
        {"me:GetProperty()", "GetProperty: bad argument #2 (string expected, got no value)"},
        {"me:CreateObject({})", "CreateObject: bad argument #2 (string expected, got table)"},
        {"me:RandomSelect(1, 'a')", "RandomSelect: bad argument #3 (number expected, got string)"},
        {"me:OverrideTransition(1, 'Distance', {})", "OverrideTransition: bad argument #4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        slots_.clear();
        // The call streamed after the check runs only when the check fails, to print the actual
        // error, so a passing row executes its script once.
        EXPECT_NE(Run(row.call).find(row.error), std::string::npos) << Run(row.call);
        EXPECT_TRUE(slots_.empty());
    }
    // Checked after all rows: the refused SetImage calls must not have left a drawer behind, and
    // the refused Opt_47(-5) must not have started a slowdown.
    EXPECT_EQ(object_->DrawerCount(), 0u);
    EXPECT_EQ(application::SlowMotion::Instance().FramesLeft(), 0);
}

// A self kept past its object's end no longer reaches it.
TEST_F(AnimObjMethodsTest, ASelfKeptAfterTheObjectIsGoneRaisesAnError) {
    // Releasing the list ends the object, but the bank and its Lua state live on, so the global
    // "me" still holds the old self. From here on object_ dangles and must not be touched.
    list_ = {};
    EXPECT_NE(Run("me:Opt_05(1)").find("Opt_05: self is not a live object"), std::string::npos);
    EXPECT_TRUE(slots_.empty());
}

// A light userdata (which a native function may hand a script) is never taken for self: one
// holding any other address than an object's, which a method taking it would write through, looks
// no different from one holding a live object's address.
TEST_F(AnimObjMethodsTest, ALightUserdataIsNeverSelf) {
    lua_State* L = bank_->LuaMain();
    // Eight zeroed bytes that stand in for a foreign address. A method that took the pointer for
    // an object and wrote through it would be likely to change them, which the comparison after
    // the loop looks for.
    std::array<int32_t, 2> notAnObject{};
    for (void* address : {static_cast<void*>(notAnObject.data()), static_cast<void*>(object_)}) {
        lua_pushlightuserdata(L, address);
        lua_setglobal(L, "pointer");
        EXPECT_NE(Run("me.Opt_05(pointer, 1)").find("Opt_05: self is not a live object of AnimObjMetaTable (got userdata)"),
                  std::string::npos)
            << Run("me.Opt_05(pointer, 1)");
        EXPECT_TRUE(slots_.empty());
    }
    EXPECT_EQ(notAnObject, (std::array<int32_t, 2>{})) << "written through";
    // The counterpart to the refusals: the same method on the same object succeeds through the
    // self that the object handed out, so it was the kind of value that was refused and not the
    // object.
    EXPECT_EQ(Run("me:Opt_05(1)"), "") << "the object itself still answers";
}

// Opt_12 sets x and Opt_07 sets y, each leaving the other alone, and Opt_12 without an argument
// means 0. For the facing, Opt_11 and Opt_10 set left and right outright, while Opt_03 flips it,
// which is why it is run twice.
TEST_F(AnimObjMethodsTest, FacingAndPositionMethodsSetTheObject) {
    EXPECT_EQ(Run("me:Opt_12(40) me:Opt_07(-8)"), "");
    EXPECT_FLOAT_EQ(object_->Position().x, 40);
    EXPECT_FLOAT_EQ(object_->Position().y, -8);
    EXPECT_EQ(Run("me:Opt_12()"), "");
    EXPECT_FLOAT_EQ(object_->Position().x, 0);

    EXPECT_EQ(Run("me:Opt_11()"), "");
    EXPECT_TRUE(object_->IsFacingLeft());
    EXPECT_EQ(Run("me:Opt_03()"), "");
    EXPECT_FALSE(object_->IsFacingLeft());
    EXPECT_EQ(Run("me:Opt_03()"), "");
    EXPECT_TRUE(object_->IsFacingLeft());
    EXPECT_EQ(Run("me:Opt_10()"), "");
    EXPECT_FALSE(object_->IsFacingLeft());

    // Through the identity view a screen x of 320 is half of 640; an absent x is left alone.
    EXPECT_EQ(Run("me:Opt_41(320) me:Opt_42(-720)"), "");
    // The y of -720 comes out as -1, one whole screen height, with its sign kept.
    EXPECT_FLOAT_EQ(object_->Position().x, 0.5f);
    EXPECT_FLOAT_EQ(object_->Position().y, -1);
    EXPECT_EQ(Run("me:Opt_41()"), "");
    EXPECT_FLOAT_EQ(object_->Position().x, 0.5f);
    // For an object that faces left, Opt_46 gives the same 320 the opposite sign: -0.5 where
    // Opt_41 gave 0.5.
    EXPECT_EQ(Run("me:Opt_11() me:Opt_46(320)"), "");
    EXPECT_FLOAT_EQ(object_->Position().x, -0.5f);
}

// A fighter of side 1 standing at x -100.
class FighterAt final : public application::AnimDelegateBase {
public:
    vorlin::Vec3 Position() const override { return {-100, 0, 0}; }
};

TEST_F(AnimObjMethodsTest, Opt01TurnsTowardsTheOpposingFighterOfItsGroup) {
    FighterAt opponent;
    // The controller keeps the address of a local variable, so the delegate has to be taken off
    // again before this test returns.
    application::PlayerPort::Instance().Controller(1).SetDelegate(&opponent);
    object_->SetCollisionGroup(2);  // no side: no opponent
    EXPECT_EQ(Run("me:Opt_01()"), "");
    EXPECT_FALSE(object_->IsFacingLeft());
    // Group 0 looks at the controller of side 1. The fighter there is at -100, to the left of the
    // object, so the object turns left.
    object_->SetCollisionGroup(0);
    EXPECT_EQ(Run("me:Opt_01()"), "");
    EXPECT_TRUE(object_->IsFacingLeft());
    // A second call leaves the facing as it is, which tells this method apart from the flipping
    // Opt_03.
    EXPECT_EQ(Run("me:Opt_01()"), "");  // already facing it
    EXPECT_TRUE(object_->IsFacingLeft());
    // The player port is a shared instance that outlives the test. Leaving the pointer in place
    // would let later code call into a destroyed fighter.
    application::PlayerPort::Instance().Controller(1).SetDelegate(nullptr);
}

TEST_F(AnimObjMethodsTest, MoveAndPropertyDriversAreSetOnlyInRange) {
    object_->ChangeAction(2, false);
    // A first argument outside the range, here 11 and -1, is passed over without an error, unlike
    // a second argument outside its range, which raises one. Nothing is read back until the update
    // that follows.
    EXPECT_EQ(Run("me:SetVariable(2, 0) me:SetVariable(3, -1) me:SetVariable(11, 0) me:SetVariable(-1, 0)"), "");
    list_->Update();
    EXPECT_FLOAT_EQ(object_->Property(application::kPropScaleX), 50);
    EXPECT_FLOAT_EQ(object_->Property(application::kPropScaleY), 100);
}

TEST_F(AnimObjMethodsTest, SetImageAndSetRectMakeDrawersAndRectangles) {
    // The optional arguments only shape the drawer; one call makes one drawer as long as the hook
    // leaves the pass counter alone.
    EXPECT_EQ(Run("me:SetImage(0, 4, -4, 1, 1, 0, 3)"), "");
    EXPECT_EQ(object_->DrawerCount(), 1u);
    // A hook that changes the pass counter every time gets a bounded number of drawers.
    Hook().advanceForever = true;
    EXPECT_EQ(Run("me:SetImage(0)"), "");
    // The first drawer is still there, and the second call added 16, the point at which the object
    // stops asking a hook that keeps advancing the pass.
    EXPECT_EQ(object_->DrawerCount(), 1u + 16u);

    // The script gives a centre and half sizes, the object stores a corner and full sizes: left is
    // 10 - 5 = 5, top is 20 - 4 = 16, width is 2 * 5 = 10 and height is 2 * 4 = 8. The first
    // argument, 2, is stored as kind 3.
    EXPECT_EQ(Run("me:SetRect(2, 10, 20, 5, 4)"), "");
    ASSERT_EQ(object_->Rects().size(), 1u);
    const AnimRect& rect = object_->Rects()[0];
    EXPECT_FLOAT_EQ(rect.left, 5);
    EXPECT_FLOAT_EQ(rect.top, 16);
    EXPECT_FLOAT_EQ(rect.width, 10);
    EXPECT_FLOAT_EQ(rect.height, 8);
    EXPECT_EQ(rect.ref.kind, 3);
}

TEST_F(AnimObjMethodsTest, ChildrenAreMadeOnlyWithAChildHookAndHearOpt70DepthFirst) {
    Hook().giveChildren = false;
    // Being refused a child is not a script error: the call returns normally and the list keeps
    // its single object.
    EXPECT_EQ(Run("me:CreateEffect(0, 2, 10, 0)"), "");
    EXPECT_EQ(list_->Count(), 1u);

    Hook().giveChildren = true;
    EXPECT_EQ(Run("me:CreateObject('shot', 5, 0, true)"), "");
    ASSERT_EQ(list_->Count(), 2u);
    // A new child is linked directly behind its creator, so the next link is the shot.
    AnimObj* shot = static_cast<AnimObjLink*>(object_->Next())->Object();
    EXPECT_EQ(shot->Name(), "shot");
    EXPECT_TRUE(shot->FlagsA() & application::kAnimRefreshAttack);
    // Gives the shot a child of its own, so that the order of Opt_70 can show depth as well as
    // age.
    shot->CreateEffect(0, 2, 0, 0, 0, false, false, -1, -1);
    EXPECT_EQ(Run("me:CreateObject('missing')"), "");
    EXPECT_EQ(Run("me:CreateEffect(0, 2, 0, 0)"), "");
    // The four are the object, the shot, the shot's effect and the object's own effect. The name
    // 'missing' added nothing and raised nothing.
    ASSERT_EQ(list_->Count(), 4u);
    slots_.clear();
    EXPECT_EQ(Run("me:Opt_70()"), "");
    // Oldest child first, each before its own children.
    EXPECT_EQ(slots_, (std::vector<std::string>{"41 (shot)", "41 ()", "41 ()"}));
}

TEST_F(AnimObjMethodsTest, GetPropertyAnswersAttackResultsItselfAndAHookValueOtherwise) {
    float result = -1;
    EXPECT_EQ(Run("return me:GetProperty('IsGoodHit')", &result), "");
    EXPECT_FLOAT_EQ(result, 0);
    // Sets the result on the object itself, without the hook, so the next script can only see it
    // if these property names are answered by the object.
    object_->RaiseAttackResult(2);
    EXPECT_EQ(Run("return me:GetProperty('AttackResult') + me:GetProperty('IsGoodHit')", &result), "");
    EXPECT_FLOAT_EQ(result, 2);
    EXPECT_EQ(Run("return me:GetProperty('AttackKind')", &result), "");
    EXPECT_FLOAT_EQ(result, 30);
}

// The condition compares GetProperty of the name with the value; the hook answers key x 10.
TEST_F(AnimObjMethodsTest, AnOverrideWithAPropertyConditionAppliesOnlyWhenItHolds) {
    struct Row {
        const char* call;
        int32_t state;
    };
    // The object is in state 1 before the event, so ending in 1 means the override did not apply
    // and ending in 2 means that it did. The hook answers 30 for 'AttackKind', so 31 fails and 30
    // holds. With the value or the whole condition left out, the override applies unconditionally.
    const Row rows[] = {
        {"me:OverrideTransition(1, 'AttackKind', 31)", 1},
        {"me:OverrideTransition(1, 'AttackKind', 30)", 2},
        {"me:OverrideTransition(1, 'AttackKind')", 2},
        {"me:OverrideTransition(1)", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        // Every row gets a new object, so an override from one row cannot act in the next. The
        // update then points the global "me" at this object; until it has run, the chunk would
        // reach the previous one.
        AnimObjListPtr list = bank_->CreateObject(vorlin::VrMakeRef<SlotHook>(&slots_), "judge", false);
        list->Update();  // its behaviour plays action 1, which keeps self
        ASSERT_EQ(list->Front()->CurrentState(), 1);
        EXPECT_EQ(Run(row.call), "");
        list->Front()->PostEvent(1);
        list->Update();
        EXPECT_EQ(list->Front()->CurrentState(), row.state);
    }
}

TEST_F(AnimObjMethodsTest, RandomSelectWeighsItsArguments) {
    float result = 0;
    // The answer is the position of the chosen weight plus one, so 1 is free to mean that nothing
    // could be chosen, either because all weights are 0 or because there are none. With weights 0,
    // 0 and 5 only the third can win, which gives 4.
    EXPECT_EQ(Run("return me:RandomSelect(0, 0)", &result), "");
    EXPECT_FLOAT_EQ(result, 1);
    EXPECT_EQ(Run("return me:RandomSelect()", &result), "");
    EXPECT_FLOAT_EQ(result, 1);
    int seconds = 0;
    constexpr int kDraws = 2000;
    for (int i = 0; i < kDraws; ++i) {
        ASSERT_EQ(Run("return me:RandomSelect(1, 3)", &result), "");
        ASSERT_TRUE(result == 2 || result == 3) << result;
        seconds += result == 2;
    }
    // Weights 1 and 3 give the first a share of 1/4, so about 500 of the 2000 draws. The band of
    // 125 either way is more than six standard deviations wide (one is about 19), so an unlucky
    // run will hardly ever fail.
    EXPECT_GT(seconds, kDraws / 4 - kDraws / 16);
    EXPECT_LT(seconds, kDraws / 4 + kDraws / 16);
    EXPECT_EQ(Run("return me:RandomSelect(0, 0, 5)", &result), "");
    EXPECT_FLOAT_EQ(result, 4);
}

TEST_F(AnimObjMethodsTest, Opt47StartsHalfSpeedOnlyForLongerRequestsAndZeroStopsIt) {
    application::SlowMotion& slow = application::SlowMotion::Instance();
    EXPECT_EQ(Run("me:Opt_47(20)"), "");
    EXPECT_EQ(slow.FramesLeft(), 20);
    EXPECT_EQ(slow.Rate(), application::SlowMotion::kHalfSpeed);
    // No frame passes between the calls, so 20 frames are still left. A request for 10 is shorter
    // than that and changes nothing, while 0 is not compared and ends the slowdown at once.
    EXPECT_EQ(Run("me:Opt_47(10)"), "");
    EXPECT_EQ(slow.FramesLeft(), 20);
    EXPECT_EQ(Run("me:Opt_47(0)"), "");
    EXPECT_EQ(slow.FramesLeft(), 0);
}

TEST_F(AnimObjMethodsTest, CameraShakesZoomsAndTrackingHoldsReachTheBattleCamera) {
    application::BattleCamera& camera = application::BattleCamera::Instance();
    using Axis = application::BattleCamera::ShakeAxis;
    EXPECT_EQ(Run("me:Opt_19()"), "");
    EXPECT_TRUE(camera.Shaker(Axis::kHorizontal).IsShaking());
    EXPECT_EQ(Run("me:Opt_44(12)"), "");
    EXPECT_TRUE(camera.Shaker(Axis::kVertical).IsShaking());

    // Only "Opt_09" tells the stage's audience of the quake.
    struct Ear final : application::BattleAudienceDispatcher::Listener {
        // Collects every code in order, so the comparison below also catches a second
        // notification, not just a missing one.
        void Notify(int32_t code) override { codes.push_back(code); }
        std::vector<int32_t> codes;
    } ear;
    ear.LinkAudience();
    // Both methods run while the listener is linked, and exactly one code may arrive. Had Opt_44
    // notified as well, there would be two.
    EXPECT_EQ(Run("me:Opt_44(12) me:Opt_09(12)"), "");
    EXPECT_EQ(ear.codes, std::vector<int32_t>{application::BattleAudienceDispatcher::kQuake});
    EXPECT_EQ(Run("me:Opt_21(40)"), "");

    // Level 2 towards the other side of group 0: side 1's bit, for the frames given.
    object_->SetCollisionGroup(0);
    EXPECT_EQ(Run("me:Opt_38(25)"), "");
    object_->UpdateFacing();
    EXPECT_EQ(camera.ZoomFramesRemaining(), 25u);
    camera.Reset(0, 0, 0);
    EXPECT_EQ(Run("me:Opt_15(20) me:Opt_66()"), "");  // unbound background manager: nothing to see
}

TEST_F(AnimObjMethodsTest, CreateSoundPostsOnTheObjectsEmitter) {
    // Recording has to be on before the script runs, and the record is taken before it is switched
    // off again.
    snd::test::record(true);
    EXPECT_EQ(Run("me:CreateSound('se_hit')"), "");
    const std::vector<std::string> record = snd::test::take_record();
    snd::test::record(false);
    ASSERT_EQ(record.size(), 1u);
    // Looking backwards from position 0 makes this a test for a prefix. The emitter's number after
    // "obj=" is left out of the comparison.
    EXPECT_EQ(record[0].rfind("post se_hit obj=", 0), 0u) << record[0];
}

TEST_F(AnimObjMethodsTest, ObjectTimersAndTransitionsTakeTheirArguments) {
    // A negative count is accepted here, unlike in Opt_47 and Opt_15, which refuse anything below
    // 0.
    EXPECT_EQ(Run("me:Opt_55(-3)"), "");
    EXPECT_EQ(Run("me:Opt_08()"), "");
    EXPECT_EQ(Run("me:ChangeTransition(3)"), "");
    EXPECT_EQ(object_->TransitionState(), 3);
    // Without an argument the state falls back to 1, not to the 3 set just before.
    EXPECT_EQ(Run("me:ChangeTransition()"), "");
    EXPECT_EQ(object_->TransitionState(), 1);
    EXPECT_EQ(Run("me:OverrideTransition(1, 'Distance', 0) me:OverrideTransition(2)"), "");
    // -1 is the lowest value these two methods take, so the call checks that the limit itself is
    // still allowed.
    EXPECT_EQ(Run("me:SetMoveVx(0) me:SetMoveVy(-1)"), "");
}

}  // namespace
}  // namespace fighter_test
