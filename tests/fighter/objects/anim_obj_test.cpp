// Animation objects: golden traces of rate, events, keep-time and holds through the object probe;
// the cases in which children end; script errors that reach the tick's caller; drivers; the
// guard category; bounded holds and keep-time walks; and drawing through the draw-order table.
#include "fighter/objects/anim_obj.h"

#include <gtest/gtest.h>
#include <lauxlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "anim_probe/anim_probe.h"
#include "battle/view/battle_camera.h"
#include "debug/cheat_flags.h"
#include "fighter/player_port.h"
#include "../fighter_fixture.h"
#include "scene/draw_order_table.h"
#include "test_folder.h"
#include "ui/gfx_text_drawer.h"

namespace fighter_test {
namespace {

namespace probe = application::anim_probe;

class AnimObjTest : public FighterTest {
protected:
    // A one-object list of the objects bank (named, or playing the action when it has no name).
    AnimObjListPtr Make(const std::string& name, int32_t action = 0) {
        if (!bank_) bank_ = LoadBank("test/objects", Fixture("objects.lua"));
        AnimObjListPtr list = bank_->CreateObject(vorlin::VrMakeRef<RecordingHook>(&calls_), name, false);
        if (action != 0 && list->Front()) list->Front()->ChangeAction(action, false);
        return list;
    }

    AnimObjBankPtr bank_;
    std::vector<std::string> calls_;
};

// Each trace file names its fixture bank and the probe's arguments on its first line.
TEST_F(AnimObjTest, TheProbeFollowsTheHandDerivedTraces) {
    for (const char* name : {"rate", "hold", "events", "keep_time", "keep_time_short"}) {
        SCOPED_TRACE(name);
        std::istringstream golden(Fixture(std::string(name) + ".trace"));
        std::string line;
        std::getline(golden, line);
        ASSERT_EQ(line.rfind("# probe ", 0), 0u);
        std::vector<std::string> arguments, expected;
        std::istringstream words(line.substr(8));
        for (std::string word; words >> word;) arguments.push_back(word);
        while (std::getline(golden, line))
            if (!line.empty() && line[0] != '#') expected.push_back(line);

        probe::ProbeOptions options;
        std::string folder, error;
        ASSERT_TRUE(probe::ParseArguments(arguments, options, folder, error)) << error;
        const std::string fixture = options.bank.substr(options.bank.find('/') + 1);
        opener_->Put(options.bank + ".lua", Fixture(fixture + ".lua"));
        opener_->Put(options.bank + ".pcs", OneImageContainer());
        ResetSlowMotion();
        std::vector<std::string> trace;
        ASSERT_TRUE(probe::RunProbe(options, trace, error)) << error;
        EXPECT_EQ(trace, expected);
    }
}

// The command-line probe reads the bank's files from a folder and prints the same trace.
TEST_F(AnimObjTest, TheProbeProgramPrintsTheTraceOfABankInAFolder) {
    const std::filesystem::path folder = gravnor_test::FreshTestFolder("anim_probe");
    std::filesystem::create_directories(folder / "test");
    std::ofstream(folder / "test" / "rate.lua") << Fixture("rate.lua");
    std::ofstream(folder / "test" / "rate.pcs", std::ios::binary) << OneImageContainer();
    std::istringstream golden(Fixture("rate.trace"));
    std::string line, expected;
    std::getline(golden, line);
    const std::string command =
        std::string(ANIM_PROBE_PROGRAM) + " --data " + folder.string() + " " + line.substr(8) + " 2>&1";
    while (std::getline(golden, line))
        if (!line.empty() && line[0] != '#') expected += line + "\n";

    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    for (char buffer[256]; fgets(buffer, sizeof buffer, pipe);) output += buffer;
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_EQ(output, expected);
    std::filesystem::remove_all(folder);
}

TEST_F(AnimObjTest, TheProbeRefusesBadArguments) {
    probe::ProbeOptions options;
    std::string folder, error;
    EXPECT_FALSE(probe::ParseArguments({"--frames", "x"}, options, folder, error));
    EXPECT_EQ(error, "--frames: bad value \"x\"");
    EXPECT_FALSE(probe::ParseArguments({"--event", "3"}, options, folder, error));
    EXPECT_FALSE(probe::ParseArguments({"--frames"}, options, folder, error));
    EXPECT_FALSE(probe::ParseArguments({"--colour", "red"}, options, folder, error));
    error.clear();
    EXPECT_FALSE(probe::ParseArguments({"--frames", "3"}, options, folder, error));
    EXPECT_EQ(error, "--bank is required");
}

// The children's ends at their tick, each case beside one that lives on. The creator plays the
// two-frame action 2; the child is made right after it, outside a tick, and ticked in one pass.
TEST_F(AnimObjTest, ChildrenEndAtTheirTickInTheirCases) {
    const auto named = [](const char* name, int32_t posted) {
        return [=](AnimObj& creator) {
            creator.CreateObject(name, 0, 0, false, false);
            AnimObj* child = static_cast<application::AnimObjLink*>(creator.Next())->Object();
            if (posted != AnimObj::kNoEvent) child->PostEvent(posted);
            return child;
        };
    };
    // An effect child with that end-spawn mode (its end effect is action 2 of the own bank),
    // whose creator then starts afresh.
    const auto restarted = [](int32_t mode) {
        return [=](AnimObj& creator) {
            creator.CreateEffect(0, 2, 0, 0, mode, false, false, 0, 2);
            creator.ChangeAction(2, false);
            return static_cast<application::AnimObjLink*>(creator.Next())->Object();
        };
    };
    struct Case {
        const char* what;
        std::function<AnimObj*(AnimObj&)> make;
        bool lives;
        size_t count;  // objects in the list after the pass
    };
    const Case cases[] = {
        {"a named child with an event posted", named("shot", 10), true, 2},
        {"a named child with nothing posted", named("shot", AnimObj::kNoEvent), false, 1},
        {"a named child whose transition leads to a negative action", named("dud", 10), false, 1},
        {"a named object that is no child, with nothing posted",
         [this](AnimObj& creator) {
             AnimObj* lone = bank_->MakeObject(vorlin::VrMakeRef<RecordingHook>(), "shot", false);
             creator.InsertAfter(*lone);
             return lone;
         },
         true, 2},
        {"an attached child whose parent is gone",
         [](AnimObj& creator) {
             creator.CreateEffect(0, 2, 0, 0, 0, true, false, -1, -1);
             AnimObj* child = static_cast<application::AnimObjLink*>(creator.Next())->Object();
             delete &creator;
             return child;
         },
         false, 0},
        {"a child of end-spawn mode 1 after a fresh start of its parent", restarted(1), false, 2},
        {"a child of end-spawn mode 0 after a fresh start of its parent", restarted(0), true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimObjListPtr list = Make("", 2);
        AnimObj* child = c.make(*list->Front());
        AnimObj::WeakProxyPtr proxy(&child->Proxy());
        list->Update();
        EXPECT_EQ(proxy->IsAlive(), c.lives);
        EXPECT_EQ(list->Count(), c.count);
    }
    // The end effect takes the place of the child that ended.
    AnimObjListPtr list = Make("", 2);
    restarted(1)(*list->Front());
    list->Update();
    AnimObj* effect = static_cast<application::AnimObjLink*>(list->Front()->Next())->Object();
    EXPECT_EQ(effect->CurrentAction(), 2);
    EXPECT_FALSE(effect->Parent());
}

// A Lua error of a step, behaviour or driver function ends that object's tick where it was raised
// (no frame advances) and reaches the tick's caller with the Lua stack as it was; the list's pass
// goes on with the next object.
TEST_F(AnimObjTest, AScriptErrorEndsTheTickAndReachesTheCallerOfTheTick) {
    struct Case {
        const char* name;
        int32_t action;
        std::function<void(AnimObj&)> prepare;
        const char* text;
    };
    const Case cases[] = {
        {"", 3, [](AnimObj&) {}, "step frame: bank test/objects, object \"\", action 3: "},
        {"faulty", 0, [](AnimObj& object) { object.PostEvent(10); },
         "behavior: bank test/objects, object \"faulty\", action 2: "},
        {"", 2, [](AnimObj& object) { object.SetPropertyDriver(application::kPropHue, 2); },
         "variable driver: bank test/objects, object \"\", action 2: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AnimObjListPtr list = Make(c.name, c.action);
        AnimObj* object = list->Front();
        c.prepare(*object);
        list->Splice(*Make("", 2));
        AnimObj* next = static_cast<application::AnimObjLink*>(object->Next())->Object();
        lua_State* L = object->Bank().LuaMain();
        const int top = lua_gettop(L);

        application::AnimScriptErrors errors;
        list->Update(errors);
        ASSERT_EQ(errors.size(), 1u);
        const std::string text = errors[0].what();
        EXPECT_NE(text.find(std::string("AnimObj script error in ") + c.text), std::string::npos) << text;
        EXPECT_NE(text.find("failed\nlua stack dump... level 1\n"), std::string::npos) << text;
        EXPECT_EQ(object->ElapsedFrames(), 0);
        EXPECT_EQ(object->CurrentState(), 1);
        EXPECT_EQ(lua_gettop(L), top);
        EXPECT_EQ(next->FramesLeft(), 1);  // ticked in the same pass
        EXPECT_EQ(list->Count(), 2u);
    }

    // An owner that keeps no errors has them reported.
    AnimObjListPtr list = Make("", 3);
    testing::internal::CaptureStderr();
    list->Update();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("lua error:\nAnimObj script error in step frame: bank test/objects"), std::string::npos) << log;
}

// Where no tick waits for the error, in the first behaviour of an object being made and in a move
// driver, it is reported and the object goes on.
TEST_F(AnimObjTest, ScriptErrorsOutsideATickAreReportedAndTheObjectGoesOn) {
    testing::internal::CaptureStderr();
    AnimObjListPtr made = Make("stillborn");
    AnimObjListPtr moved = Make("", 2);
    moved->Front()->SetVelocity({0, 3, 0});
    moved->Front()->SetMoveDrivers(2, 0);
    moved->Front()->UpdateFacing();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("lua error:\nAnimObj script error in behavior: bank test/objects, object \"stillborn\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("lua error:\nAnimObj script error in move driver"), std::string::npos) << log;
    ASSERT_EQ(made->Count(), 1u);
    EXPECT_EQ(made->Front()->CurrentAction(), 0);
    EXPECT_FLOAT_EQ(moved->Front()->Position().y, 3);  // the failed driver's axis stops; the other moves
}

// The engine reads a bank's tables raw: an "__index" the bank's script left on its globals, an
// object's definition or an action never runs, and the object plays as it does without one.
TEST_F(AnimObjTest, ABanksTablesAreReadWithoutTheirMetamethods) {
    const std::string plain = Fixture("objects.lua");
    const auto play = [&](const std::string& bank, const std::string& script) {
        bank_ = LoadBank(bank, script);
        AnimObjListPtr list = Make("shot");
        std::vector<int32_t> actions;
        for (int frame = 0; frame < 3 && list->Front(); ++frame, list->Update())
            actions.push_back(list->Front()->CurrentAction());
        return actions;
    };
    const std::vector<int32_t> expected = play("test/plain_objects", plain);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(play("test/raw_objects", plain + "\nlocal function touch() touched = true return 1 end\n"
                                               "for _, t in ipairs({objects.shot, actions[2], _G}) do\n"
                                               "  setmetatable(t, {__index = touch})\n"
                                               "end\n"),
              expected);
    lua_State* L = bank_->LuaMain();
    lua_pushstring(L, "touched");
    lua_rawget(L, LUA_GLOBALSINDEX);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

TEST_F(AnimObjTest, DriversTakeTheirVariableAndAMissingEntryAnswersNothing) {
    AnimObjListPtr list = Make("", 2);
    AnimObj* object = list->Front();
    object->SetPropertyDriver(application::kPropOpacity, 1);
    object->SetPropertyDriver(application::kPropHue, 9);  // "variables" has no entry 9
    testing::internal::CaptureStderr();
    list->Update();
    EXPECT_FLOAT_EQ(object->Property(application::kPropOpacity), 50);
    list->Update();
    EXPECT_FLOAT_EQ(object->Property(application::kPropOpacity), 51);
    EXPECT_FLOAT_EQ(object->Property(application::kPropHue), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(AnimObjTest, TheGuardCategoryIsTheFirstOfExactlyTheEightGuardEvents) {
    using application::EngineEvent;
    const EngineEvent guards[] = {EngineEvent::kSpecialGuard,    EngineEvent::kCrouchSpecialGuard,
                                  EngineEvent::kHeavyGuard,      EngineEvent::kCrouchHeavyGuard,
                                  EngineEvent::kLightGuard,      EngineEvent::kCrouchLightGuard,
                                  EngineEvent::kSmallLightGuard, EngineEvent::kCrouchSmallLightGuard};
    for (size_t i = 0; i < std::size(guards); ++i)
        application::EngineEventIds[static_cast<size_t>(guards[i])] = static_cast<int32_t>(100 + i);
    EXPECT_EQ(Make("guard")->Front()->GuardCategory(), 3);
    EXPECT_EQ(Make("looper")->Front()->GuardCategory(), 0);
}

TEST_F(AnimObjTest, OverridesApplyForOneTickAndConditionalOnesAskTheHook) {
    AnimObjListPtr list = Make("guard");
    AnimObj* object = list->Front();
    auto& hook = static_cast<RecordingHook&>(object->Hook());
    object->OverrideTransition(1, false);
    object->PostEvent(1);
    list->Update();
    EXPECT_EQ(object->CurrentState(), 2);
    EXPECT_EQ(object->CurrentEvent(), 1);

    // The override list is emptied by the tick: the same event now finds nothing.
    object->ChangeTransition(1);
    object->PostEvent(1);
    list->Update();
    EXPECT_EQ(object->TransitionState(), 1);

    hook.allowConditional = false;
    object->OverrideTransition(2, false);
    object->PostEvent(100);
    list->Update();
    EXPECT_EQ(object->TransitionState(), 1);
    hook.allowConditional = true;
    object->OverrideTransition(2, false);
    object->PostEvent(100);
    list->Update();
    EXPECT_EQ(object->TransitionState(), 2);
}

// However many overrides a pass had, the next pass starts with none, also after an override's
// condition failed and its error left the tick.
TEST_F(AnimObjTest, EveryOverrideIsEmptiedByTheTickAlsoWhenAConditionFails) {
    AnimObjListPtr list = Make("guard");
    AnimObj* object = list->Front();
    lua_State* L = object->Bank().LuaMain();
    const auto expectNoOverrideLeft = [&] {
        object->PostEvent(1);
        list->Update();
        EXPECT_EQ(object->TransitionState(), 1);
    };

    object->OverrideTransition(1, false);
    object->OverrideTransition(1, false);
    object->PostEvent(7);  // an event no override knows
    list->Update();
    expectNoOverrideLeft();

    object->OverrideTransition(1, false);
    ASSERT_EQ(luaL_loadstring(L, "error('condition failed')"), 0);
    object->OverrideTransition(1, true);
    object->PostEvent(1);
    application::AnimScriptErrors errors;
    list->Update(errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(std::string(errors[0].what()).find("override condition"), std::string::npos) << errors[0].what();
    expectNoOverrideLeft();
}

TEST_F(AnimObjTest, AnAttachedChildFollowsItsParentAndGoesWhenTheParentIsGone) {
    AnimObjListPtr list = Make("", 2);
    AnimObj* parent = list->Front();
    parent->SetPosition({10, 20, 0});
    parent->SetMirror(true);
    parent->CreateEffect(0, 2, 3, 4, 0, true, false, -1, -1);
    ASSERT_EQ(list->Count(), 2u);
    AnimObj* child = static_cast<application::AnimObjLink*>(parent->Next())->Object();
    EXPECT_TRUE(child->FlagsA() & application::kAnimAttached);
    EXPECT_FLOAT_EQ(child->GetWorldPosition().x, 10 - 3);
    EXPECT_FLOAT_EQ(child->GetWorldPosition().y, 24);
    EXPECT_TRUE(child->IsFacingLeft());

    AnimObj::WeakProxyPtr proxy(&child->Proxy());
    delete parent;
    list->Update();
    EXPECT_FALSE(proxy->IsAlive());
    EXPECT_TRUE(list->IsEmpty());
}

// A text drawer that keeps the texts queued.
class KeptTexts final : public application::GFX_TextDrawer::Entity {
public:
    void DrawText(std::string_view text, float x, float y, float, application::GFX_TextDrawer::Alignment,
                  bool) override {
        lines.push_back(std::string(text) + "@" + std::to_string(static_cast<int>(x)) + "," +
                        std::to_string(static_cast<int>(y)));
    }
    std::vector<std::string> lines;
};

TEST_F(AnimObjTest, DebugTextShowsWhileTheDeveloperSwitchIsOn) {
    KeptTexts texts;
    application::GFX_TextDrawer::Entity::Install(&texts);
    AnimObjListPtr list = Make("looper");
    AnimObj* object = list->Front();
    object->SetFlagsB(application::kAnimDebugText, true);
    object->SetCollisionGroup(1);
    list->Update();
    EXPECT_TRUE(texts.lines.empty());
    application::CheatFlags::Instance().Set(0, 0, true);
    list->Update();
    application::CheatFlags::Instance().Set(0, 0, false);
    application::GFX_TextDrawer::Entity::Install(nullptr);
    ASSERT_EQ(texts.lines.size(), 6u);
    EXPECT_EQ(texts.lines[0], "Color:0@800,150");
    EXPECT_EQ(texts.lines[1].rfind("Action:", 0), 0u);
    EXPECT_EQ(texts.lines[5].rfind("Top Event:", 0), 0u);
}

TEST_F(AnimObjTest, HoldsAndKeepTimeWalksAreBounded) {
    AnimObjListPtr list = Make("looper");
    AnimObj* object = list->Front();
    testing::internal::CaptureStderr();
    object->Proxy().SetHoldFrames(0xFFFFFFFFu);
    EXPECT_EQ(object->HoldFrames(), AnimObj::kMaxHoldFrames);
    object->SetHoldFrames(0);
    for (int frame = 0; frame < 3; ++frame) list->Update();
    object->PostEvent(10);  // keep-time into a loop of empty steps
    list->Update();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("hold of 4294967295 frames cut to 3600"), std::string::npos) << log;
    EXPECT_NE(log.find("keep-time walk cut short: bank test/objects, object \"looper\", action 5"), std::string::npos)
        << log;
    EXPECT_EQ(object->CurrentAction(), 5);
}

// The other side's fighter, facing left.
class LeftFacingFighter final : public application::AnimDelegateBase {
public:
    bool IsFacingLeft() const override { return true; }
};

TEST_F(AnimObjTest, FacingFollowsTheOtherSideMovesRunTheirDriversAndZoomRequestsReachTheCamera) {
    LeftFacingFighter opponent;
    application::PlayerPort::Instance().Controller(1).SetDelegate(&opponent);
    AnimObjListPtr list = Make("", 2);
    AnimObj* object = list->Front();
    auto& hook = static_cast<RecordingHook&>(object->Hook());
    hook.mirrorMoves = true;
    object->SetCollisionGroup(0);
    object->SetFacingRequest(2);  // the opposite way to the opponent
    object->SetMoveDrivers(1, 0);
    object->SetZoomRequest(2, 1, 30);
    object->UpdateFacing();
    EXPECT_FALSE(object->IsFacingLeft());
    EXPECT_FLOAT_EQ(object->Position().x, 2);
    application::BattleCamera& camera = application::BattleCamera::Instance();
    EXPECT_EQ(camera.ZoomFramesRemaining(), 30u);  // level 2 for 30 frames, eased in over 4
    camera.Update(false);
    EXPECT_FLOAT_EQ(camera.ZoomScale(), 1.0f + (0.75f - 1.0f) / 4);
    camera.ResetZoom();

    // The step driver asks to turn and the hook agrees: the velocity is negated from now on.
    object->UpdateFacing();
    EXPECT_FLOAT_EQ(object->Velocity().x, -3);
    EXPECT_FLOAT_EQ(object->Position().x, -1);
    object->SetFacingRequest(1);
    object->UpdateFacing();
    EXPECT_TRUE(object->IsFacingLeft());
    EXPECT_FLOAT_EQ(object->Velocity().x, -4);
    EXPECT_FLOAT_EQ(object->Position().x, 3);  // moves are scaled by the facing
    application::PlayerPort::Instance().Controller(1).SetDelegate(nullptr);
}

TEST_F(AnimObjTest, NamedSiblingsAreMatchedByPrefixWithoutTheTrailingAsterisk) {
    AnimObjListPtr list = Make("", 1);
    AnimObj* creator = list->Front();
    creator->CreateObject("shot", 5, 0, false, false);  // a named child with states, category 0 so far
    AnimObj* shot = static_cast<application::AnimObjLink*>(creator->Next())->Object();
    EXPECT_FALSE(creator->Proxy().HasNamedSibling("shot"));
    shot->SetFlagsA(application::kAnimChild, false);
    luaL_dostring(shot->Bank().LuaMain(), "actions[2].category = 3");
    shot->ChangeAction(2, false);
    EXPECT_FALSE(creator->Proxy().HasNamedSibling("shot")) << "no child";
    shot->SetFlagsA(application::kAnimChild, true);
    EXPECT_TRUE(creator->Proxy().HasNamedSibling("shot"));
    EXPECT_TRUE(creator->Proxy().HasNamedSibling("sh"));  // the given name is a prefix
    EXPECT_TRUE(creator->Proxy().HasNamedSibling("shot*"));
    EXPECT_FALSE(creator->Proxy().HasNamedSibling("shots"));
    EXPECT_FALSE(creator->Proxy().HasNamedSibling("shots*"));
    EXPECT_FALSE(shot->Proxy().HasNamedSibling("shot"));  // not itself
}

TEST_F(AnimObjTest, EventsReachOnlyObjectsWithStatesThatAreAwake) {
    AnimObjListPtr plain = Make("", 2), named = Make("looper");
    plain->Front()->Proxy().PostEvent(10);
    EXPECT_FALSE(plain->Front()->Proxy().HasPostedEvent(10));
    named->Front()->SetFlagsA(application::kAnimSleeping, true);
    named->Front()->Proxy().PostEvent(10);
    EXPECT_FALSE(named->Front()->Proxy().HasPostedEvent(10));
    named->Front()->SetFlagsA(application::kAnimSleeping, false);
    named->Front()->Proxy().PostEvent(10);
    EXPECT_TRUE(named->Front()->Proxy().HasPostedEvent(10));
}

TEST_F(AnimObjTest, AShakeAlternatesSidesAndDiesDown) {
    AnimObjListPtr list = Make("", 2);
    AnimObj* object = list->Front();
    object->SetPosition({10, 0, 0});
    object->SetShake(3, 2.0f);
    application::DrawOrderTable table;
    const float expected[] = {10 - 2.5f, 10 + 2.25f, 10 - 2.03125f, 10};
    for (float x : expected) {
        object->Draw(table);
        EXPECT_FLOAT_EQ(object->WorldMatrix().m[3][0], x);
    }
}

TEST_F(AnimObjTest, DrawItemsGoThroughTheDrawOrderTableOnePerPass) {
    AnimObjListPtr list = Make("", 4);
    AnimObj* object = list->Front();
    list->Update();
    ASSERT_EQ(object->DrawerCount(), 2u);

    application::DrawOrderTable table;
    list->Draw(table);
    device_->constantWrites.clear();
    table.Update(*application::Renderer::Instance().GetDevice());
    EXPECT_EQ(device_->Draws().size(), 2u);
    const std::vector<std::string> perDraw = {"vs matrix 0", "vs matrix 4", "vs vector 8", "ps vector 0",
                                              "ps vector 1"};
    ASSERT_GE(device_->constantWrites.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(device_->constantWrites.begin(), device_->constantWrites.begin() + 5), perDraw);

    // Far off screen the sprite is culled; an item whose object is gone draws nothing.
    device_->ClearDraws();
    table.Clear();
    object->SetPosition({1000, 0, 0});
    list->Draw(table);
    table.Update(*application::Renderer::Instance().GetDevice());
    EXPECT_TRUE(device_->Draws().empty());
    object->SetPosition({0, 0, 0});
    table.Clear();
    list->Draw(table);
    list.Reset();
    table.Update(*application::Renderer::Instance().GetDevice());
    EXPECT_TRUE(device_->Draws().empty());
}

}  // namespace
}  // namespace fighter_test
