// KZR: the table and its guard, the argument conventions, and each family of entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "battle/view/battle_camera.h"
#include "core/controller_settings.h"
#include "core/io_job_queue.h"
#include "counting_job.h"
#include "debug/disp_memory_info.h"
#include "engine/device.h"
#include "fake_platform_device.h"
#include "fighter/objects/player_clut.h"
#include "game/script_loads.h"
#include "kzr_fixture.h"
#include "online/steam_replay_uploader.h"
#include "online/trophy.h"
#include "save/contents_storage.h"
#include "save/storage_services.h"
#include "script/named_event.h"
#include "snd/test.h"
#include "sound_kit.h"
#include "test_folder.h"
#include "ui/gfx_text_drawer.h"

namespace script_test {
namespace {

using application::GFX_Value;

// The sound kit running over an empty folder for one test, recording its calls.
class RecordingSoundKit {
public:
    // folder_ is declared before kit_, so it already holds the fresh folder when the kit is built
    // from it. Recording is switched on last, after the kit has started, so a test's record begins
    // with the test's own calls.
    RecordingSoundKit() : folder_(gravnor_test::FreshTestFolder("kzr-sound")), kit_(folder_, {}) {
        EXPECT_TRUE(kit_.Started());
        snd::test::record(true);
    }
    // Recording is stopped first, then the lines nobody asked for are taken and dropped. Without
    // that they would turn up in the record of the next test that uses the kit.
    ~RecordingSoundKit() {
        snd::test::record(false);
        snd::test::take_record();
        std::filesystem::remove_all(folder_);
    }

    // The parameter lines the kit recorded since the last call ("param <name>=<value> obj=all ms=0
    // linear").
    static std::vector<std::string> TakeParameterLines() {
        std::vector<std::string> lines;
        // Taking the record also empties it, so a second call returns only what was recorded after
        // the first. Lines of other kinds are lost here as well, not kept for later. The loop
        // variable is a non-const reference so that matching lines can be moved out rather than
        // copied.
        for (std::string& line : snd::test::take_record())
            if (line.starts_with("param ")) lines.push_back(std::move(line));
        return lines;
    }

private:
    // Must stay above kit_: members are initialised in declaration order and the kit's constructor
    // reads this path.
    std::filesystem::path folder_;
    gravnor_test::TestSoundKit kit_;
};

// ---- the table ----

TEST_F(KZRTest, HoldsTheNativeEntriesTheClosuresAndTheFiveFields) {
    // Walks the whole table with pairs, counting functions and collecting everything else by key.
    // The total must be exactly 174, so adding or removing an entry means changing the sum here.
    // The last assertion requires getmetatable to give back KZR itself.
    Check(R"(
        local functions, others = 0, {}
        for key, value in pairs(KZR) do
            if type(value) == "function" then functions = functions + 1 else others[key] = value end
        end
        assert(functions == 168 + 6, "functions: " .. functions)
        assert(others.ContinueService == -1 and others.IsRandomSelectedCharacter == false)
        assert(others.IsSystemMenu == false and type(others.AIGameMissionResult) == "table")
        assert(others.AIGameMissionUIText == "AIGameMissionUIText")
        assert(getmetatable(KZR) == KZR)
    )");
}

// lua_getupvalue pushes the upvalue and returns null when the index does not exist, so the ASSERT
// proves there is a first upvalue before the top of the stack is read as a pointer. That pointer
// must be the address of the fixture's own scripter.
TEST_F(KZRTest, SixClosuresCarryTheScripterAsTheirFirstUpvalue) {
    for (const char* name : {"GameResourcesPrepare", "GameResourcesIsReady", "PlayerClutPrepare", "PlayerClutIsReady",
                             "ApplyOwnerSetting", "ApplyGameProgress"}) {
        lua_getglobal(L, "KZR");
        lua_getfield(L, -1, name);
        ASSERT_TRUE(lua_iscfunction(L, -1)) << name;
        ASSERT_NE(nullptr, lua_getupvalue(L, -1, 1)) << name;
        EXPECT_EQ(static_cast<void*>(&scripter_), lua_touserdata(L, -1)) << name;
        // Drops the table, the function and the upvalue together, so each pass starts from an
        // empty stack.
        lua_settop(L, 0);
    }
    // The counterexample: FadeOut has a first upvalue too, but it is not the scripter. This shows
    // that the pointer found in the loop is particular to those six entries and not shared by the
    // whole table.
    lua_getglobal(L, "KZR");
    lua_getfield(L, -1, "FadeOut");
    ASSERT_NE(nullptr, lua_getupvalue(L, -1, 1));
    EXPECT_NE(static_cast<void*>(&scripter_), lua_touserdata(L, -1));
    lua_settop(L, 0);
}

// Lua calls __newindex only for a key the table does not hold yet. A store to ContinueService
// therefore goes straight in, while NoSuchField and the integer key 1 raise the error. The rawget
// at the end looks past metamethods to confirm that the refused store left nothing behind.
TEST_F(KZRTest, RefusesNewKeysButTakesStoresToItsOwn) {
    EXPECT_NE(ErrorOf("KZR.NoSuchField = 1").find("KZRlib __newindex."), std::string::npos);
    EXPECT_NE(ErrorOf("KZR[1] = false").find("KZRlib __newindex."), std::string::npos);
    Check(R"(
        KZR.ContinueService = 3
        assert(KZR.ContinueService == 3)
        KZR.AIGameMissionUIText = "mission"
        assert(KZR.AIGameMissionUIText == "mission")
        assert(rawget(KZR, "NoSuchField") == nil)
    )");
}

// select("#", ...) counts the returned values, so 0 means that the entry returned nothing at all.
// A returned nil would count as 1 and fail.
TEST_F(KZRTest, SharedAnswersAndEntriesThatReturnNothing) {
    Check(R"(
        for _, name in ipairs({"IsCoinOperation", "IsPS3", "IsXbox360", "IsPS3BootByInvitation",
                               "IsChatRestriction", "IsDebugMode", "GameRegionIsNA", "IsOKButtonFlip"}) do
            assert(KZR[name]() == false, name)
        end
        assert(KZR.IsDiscBootGame() == true and KZR.BookKeepingIsReady() == true)
        assert(select("#", KZR.ApplyGameProgress()) == 0)
        assert(select("#", KZR.EnumContents()) == 0)
        assert(KZR.GameProgressGalleryArtCount() == 113)
        assert(KZR.GameProgressGalleryMovieCount() == 21)
        assert(KZR.GameProgressCustomIconCount() == 183)
    )");
}

// Uses a bare state of its own rather than the fixture, because the number has to be in the global
// before registration is tried. Registration must then answer false and leave the Lua stack
// balanced.
TEST(KZRRegistration, AGlobalInTheWayIsLoggedAndRefused) {
    auto state = application::LuaState::Create();
    lua_State* L = state->MainState();
    lua_pushnumber(L, 5);
    lua_setglobal(L, "KZR");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(application::RegisterKZRLibrary(*state, nullptr));
    // Ends the capture begun above. gtest allows only one stderr capture at a time, so one left
    // open would break the next test that starts its own.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, lua_gettop(L));
}

// ---- argument conventions ----

TEST_F(KZRTest, OptionalIntegersAreCheckedAndTruncated) {
    // A table and a non-numeric string are errors, but a string that reads as a number is accepted
    // by Lua's usual conversion. A nil argument raises no error.
    EXPECT_NE(ErrorOf("KZR.PleaseWait({})").find("number expected, got table"), std::string::npos);
    EXPECT_NE(ErrorOf("KZR.SetPrimaryUserID('x')").find("number expected, got string"), std::string::npos);
    Check(R"(
        KZR.PleaseWait("12.9")
        KZR.PleaseWait(nil)
    )");
    // "12.9" is cut to 12, not rounded to 13. The nil call after it does not lower the counter,
    // because a shorter wait never replaces a longer one unless it is zero.
    EXPECT_EQ(12u, application::CoinIndicator::Instance().WaitCounter());
}

// ---- presentation ----

TEST_F(KZRTest, FadesCoverClearAndReportTheirEnd) {
    const application::FadeController& fade = application::FadeController::Instance();
    // A negative length ends the fade at once, so no Step is needed before the screen counts as
    // covered.
    Check("KZR.FadeOut(-5); assert(KZR.FadeIsEnd() and KZR.FadeIsEnd(false) and KZR.IsFadeOut())");
    EXPECT_EQ(1.0f, fade.CurrentValue()[1]);

    // Passing true to FadeIsEnd asks about the end of a fade in, and false about the end of a fade
    // out. While the two frames are still running, the call without an argument answers false as
    // well.
    Check("KZR.FadeIn(2); assert(not KZR.FadeIsEnd() and not KZR.IsFadeOut())");
    // One Step is one frame, so two of them finish FadeIn(2).
    application::FadeController::Instance().Step();
    application::FadeController::Instance().Step();
    Check("assert(KZR.FadeIsEnd(true) and not KZR.FadeIsEnd(false))");

    // Colour components are clamped to the range 0 to 1 and missing ones are 0: red 2 becomes 1,
    // green -1 becomes 0, and the omitted blue is 0. All 30 frames are still left because nothing
    // has stepped the fade since.
    Check("KZR.FadeOut(30, 2, -1)");
    EXPECT_EQ((application::FadeController::Value{1, 0, 0}), fade.Colour());
    EXPECT_EQ(30, fade.FramesLeft());
    Check("KZR.FadeWhite(0); assert(KZR.FadeIsEnd(false))");
    EXPECT_EQ((application::FadeController::Value{1, 1, 1}), fade.Colour());
    EXPECT_EQ((application::FadeController::Value{1, 1, 0}), fade.CurrentValue());
}

// The longer of the running and the requested time wins: 100 frames stay 100 when 60 are asked
// for, while 10 are raised to 60. A request of zero ends the slow motion, a negative length acts
// like zero, and a missing one counts as 1.
TEST_F(KZRTest, SlowMotionNeverShortensARunningOneExceptWithZero) {
    application::SlowMotion& slow = application::SlowMotion::Instance();
    struct Case {
        int framesLeft;
        const char* call;
        int expected;
    };
    const Case cases[] = {
        {100, "KZR.SlowMotion(60)", 100}, {10, "KZR.SlowMotion(60)", 60}, {100, "KZR.SlowMotion(0)", 0},
        {0, "KZR.SlowMotion()", 1},       {5, "KZR.SlowMotion(-3)", 0},   {5, "KZR.SlowMotionReset()", 0},
    };
    for (const Case& c : cases) {
        // Start sets the counter outright, even to a lower value, so a case does not depend on
        // what the one before it left.
        slow.Start(c.framesLeft, 0x10000);
        Check(c.call);
        EXPECT_EQ(c.expected, slow.FramesLeft()) << c.call;
    }
    // Read once after the loop, so it checks the rate left by the last case, SlowMotionReset.
    EXPECT_EQ(application::SlowMotion::kHalfSpeed, slow.Rate());
}

TEST_F(KZRTest, UIEventPassesItsValuesToEveryListener) {
    // Declaring a log is enough to make it listen, so both must exist before the first event is
    // sent. Two of them are used to show that one listener does not use the event up.
    UIEventLog first, second;
    Check("KZR.UIEvent('eventOnly')");
    Check("KZR.UIEvent(42, true, 1.5, 'text', {}, nil)");
    for (const UIEventLog* log : {&first, &second}) {
        ASSERT_EQ(2u, log->events.size());
        EXPECT_EQ("eventOnly", log->events[0].name);
        EXPECT_TRUE(log->events[0].values.empty());
        EXPECT_EQ("42", log->events[1].name);
        // The first argument is the name, so the number 42 arrives as "42" and is not among the
        // values. A table and a nil both become std::monostate. The trailing nil still counts,
        // which makes five values and not four.
        EXPECT_EQ((std::vector<GFX_Value>{true, 1.5, std::string("text"), std::monostate{}, std::monostate{}}),
                  log->events[1].values);
    }
    EXPECT_NE(ErrorOf("KZR.UIEvent()").find("string expected"), std::string::npos);
}

// A fighter that records the events posted to it.
class RecordingFighter final : public application::AnimDelegateBase {
public:
    int ActionCategory() const override { return category; }
    // Keeps the ids in order of arrival, so a test can compare the whole list and also notice an
    // event too many.
    void PostEvent(int32_t id) override { posted.push_back(id); }
    int category = 0;
    std::vector<int32_t> posted;
};

TEST_F(KZRTest, PostFighterEventPostsTheActionsEventToTheSidesFighter) {
    using application::EngineEvent;
    // The id table is global to the process, so a copy is kept and put back at the end. The two
    // ids set below differ so that the log tells which action was posted.
    auto saved = application::EngineEventIds;
    application::EngineEventIds[static_cast<size_t>(EngineEvent::kVerticalJump)] = 11;
    application::EngineEventIds[static_cast<size_t>(EngineEvent::kWalkForward)] = 12;
    RecordingFighter fighters[2];
    for (int side = 0; side < 2; ++side)
        application::PlayerPort::Instance().Controller(side).SetDelegate(&fighters[side]);

    // Side 1 gets the jump id and side 0 the walk id. The middle call names no action and posts
    // nothing, which is why side 0 is expected to hold 12 alone.
    Check("KZR.PostFighterEvent(1, 'JUMP'); KZR.PostFighterEvent(0); KZR.PostFighterEvent(0, 'FORWARD')");
    // Before the event names are bound an action has no event: nothing is posted.
    Check("KZR.PostFighterEvent(0, 'START_HD_MODE')");
    EXPECT_EQ((std::vector<int32_t>{12}), fighters[0].posted);
    EXPECT_EQ((std::vector<int32_t>{11}), fighters[1].posted);

    // A name outside the list of actions is a script error, unlike a listed action that has no
    // event bound, which is silently ignored. A side other than 0 or 1 is an error too, so it
    // never reaches a controller.
    EXPECT_NE(ErrorOf("KZR.PostFighterEvent(0, 'DASH')").find("invalid option 'DASH'"), std::string::npos);
    for (const char* call : {"KZR.PostFighterEvent(2, 'JUMP')", "KZR.PostFighterEvent(-1, 'JUMP')"})
        EXPECT_NE(ErrorOf(call).find("side must be 0 or 1"), std::string::npos) << call;
    application::EngineEventIds = saved;
}

// A side without a fighter takes the event nowhere: not to the other side's fighter either.
TEST_F(KZRTest, PostFighterEventWithoutAFighterDoesNothing) {
    application::EngineEventIds[static_cast<size_t>(application::EngineEvent::kVerticalJump)] = 11;
    RecordingFighter other;
    application::PlayerPort::Instance().Controller(0).SetDelegate(nullptr);
    application::PlayerPort::Instance().Controller(1).SetDelegate(&other);
    Check("KZR.PostFighterEvent(0, 'JUMP')");
    EXPECT_TRUE(other.posted.empty());
    // The same action sent to side 1 does arrive. This proves that the event was bound all along
    // and that the silence before came from the missing fighter on side 0.
    Check("KZR.PostFighterEvent(1, 'JUMP')");
    EXPECT_EQ((std::vector<int32_t>{11}), other.posted);
    // The port outlives this test while the fighter is a local, so the pointer is taken out before
    // the fighter is destroyed. The id is reset below for the same reason: the table is shared.
    application::PlayerPort::Instance().Controller(1).SetDelegate(nullptr);
    application::EngineEventIds[static_cast<size_t>(application::EngineEvent::kVerticalJump)] = -1;
}

// Records the coloured texts queued.
class RecordingDrawer final : public application::GFX_TextDrawer::Entity {
public:
    struct Text {
        std::string text;
        float x, y, size;
        uint32_t argb;
        application::GFX_TextDrawer::Alignment alignment;
        // Lets the test compare whole lists of texts. The floats are compared exactly, which works
        // because the expected positions and sizes are whole numbers.
        bool operator==(const Text&) const = default;
    };
    // The text is copied into a string because a string_view does not own its characters, and the
    // list is read only after the script has finished.
    void DrawColoredText(std::string_view text, float x, float y, float size, uint32_t argb,
                         application::GFX_TextDrawer::Alignment alignment) override {
        texts.push_back({std::string(text), x, y, size, argb, alignment});
    }
    std::vector<Text> texts;
};

TEST_F(KZRTest, SystemMenuDisplayColoursAndAlignsItsText) {
    using application::GFX_TextDrawer;
    RecordingDrawer drawer;
    GFX_TextDrawer::Entity::Install(&drawer);
    // The arguments are text, x, y, size, a flag for red and the alignment. "20" converts to 20,
    // while "x", nil and a table become 0 instead of raising an error. A false or nil flag gives
    // white. Alignment 1 is centre and 2 is right, and the unknown 5 falls back to left.
    Check(R"(
        KZR.SystemMenuDisplay("menu", 10, "20", 24, true, 1)
        KZR.SystemMenuDisplay(7, "x", nil, {}, false, 2)
        KZR.SystemMenuDisplay("left", 1, 2, 3, nil, 5)
    )");
    // The drawer is a local, so it is uninstalled before it goes out of scope. What it recorded
    // can still be compared afterwards.
    GFX_TextDrawer::Entity::Install(nullptr);
    EXPECT_EQ((std::vector<RecordingDrawer::Text>{
                  {"menu", 10, 20, 24, 0xFFFF0000u, GFX_TextDrawer::kAlignCenter},
                  {"7", 0, 0, 0, 0xFFFFFFFFu, GFX_TextDrawer::kAlignRight},
                  {"left", 1, 2, 3, 0xFFFFFFFFu, GFX_TextDrawer::kAlignLeft},
              }),
              drawer.texts);
}

TEST_F(KZRTest, CameraAndMaskPaletteTakeTheirValues) {
    // Reads the tracker afresh on each call and returns plain numbers, so the same lambda serves
    // before and after a reset.
    const auto trackerAt = [] {
        const vorlin::Vec3& p = application::BattleCamera::Instance().MainTracker().position;
        return std::array<float, 3>{p.x, p.y, p.z};
    };
    // The position is cut toward zero, so -40.7 becomes -40; rounding down would give -41. Only x
    // is set, and y and z are 0.
    Check("KZR.CameraReset(-40.7)");
    EXPECT_EQ((std::array<float, 3>{-40, 0, 0}), trackerAt());
    Check("KZR.CameraZeroReset()");
    EXPECT_EQ((std::array<float, 3>{0, 0, 0}), trackerAt());
    const auto maskOf = [](int fighter, int part) {
        const auto entries = application::PlayerClut::Instance().CustomizeMaskEntries(fighter, part);
        return std::vector<uint32_t>(entries.begin(), entries.end());
    };
    // A missing third argument stores the value 0. The entry then holds one zero, which is
    // different from a cleared entry, which holds nothing.
    Check("KZR.ClearCustomizeMaskPalette(); KZR.SetCustomizeMaskPalette(1, 2); KZR.SetCustomizeMaskPalette(4, 5, 6)");
    EXPECT_EQ(std::vector<uint32_t>{0}, maskOf(1, 2));
    EXPECT_EQ(std::vector<uint32_t>{6}, maskOf(4, 5));
    // Values that would reach outside the table or a palette are script errors and change nothing.
    for (const char* code : {"KZR.SetCustomizeMaskPalette(38, 0, 0)", "KZR.SetCustomizeMaskPalette(-1, 0, 0)",
                             "KZR.SetCustomizeMaskPalette(0, 24, 0)", "KZR.SetCustomizeMaskPalette(0, -1, 0)",
                             "KZR.SetCustomizeMaskPalette(0, 0, 256)", "KZR.SetCustomizeMaskPalette(0, 0, -1)"})
        EXPECT_NE(std::string::npos, ErrorOf(code).find("out of range")) << code;
    // The two calls with a bad third argument name fighter 0 and part 0, both valid. That entry
    // being still empty shows that the value is checked before anything is stored.
    EXPECT_TRUE(maskOf(0, 0).empty());
    Check("KZR.ClearCustomizeMaskPalette()");
    EXPECT_TRUE(maskOf(1, 2).empty());
}

// ---- game flow ----

TEST_F(KZRTest, PauseCancelAndSceneAdvanceLockDecideTheHold) {
    application::GamePause& pause = application::GamePause::Instance();
    UIEventLog log;
    pause.SetHoldFrames(8);
    // Gives the cancel something to undo: GamePauseCancel has to end this slow motion and the
    // cheat pause, and start the hold.
    application::SlowMotion::Instance().Start(50, 0x10000);
    Check("KZR.CheatPause(true); KZR.GamePauseCancel(); assert(not KZR.CheatPause())");
    EXPECT_TRUE(pause.IsHoldRunning());
    EXPECT_EQ(0, application::SlowMotion::Instance().FramesLeft());

    // The lock suspends the running hold. Calling SceneAdvanceLock without an argument releases
    // it, and the hold runs again.
    Check("KZR.SceneAdvanceLock(true)");
    EXPECT_FALSE(pause.IsHoldRunning());
    EXPECT_TRUE(pause.IsSceneAdvanceLocked());
    Check("KZR.SceneAdvanceLock()");
    EXPECT_TRUE(pause.IsHoldRunning());
    // Exactly two events are expected, true and then false, in step with taking and releasing the
    // lock.
    ASSERT_EQ(2u, log.events.size());
    EXPECT_EQ("NodeEventScenePause", log.events[0].name);
    EXPECT_EQ((std::vector<GFX_Value>{true}), log.events[0].values);
    EXPECT_EQ((std::vector<GFX_Value>{false}), log.events[1].values);
    Check("assert(KZR.GamePauseIsReplyFrame() == false)");
}

TEST_F(KZRTest, SceneModeAndPauseMenuByName) {
    // A mode name that is not known is ignored, so "arcade" stays in force, and "invited_room"
    // also answers to "online". IsOpenPauseMenu only reads when called with no argument. With one
    // it sets the state first, and an explicit nil counts as an argument and closes the menu.
    Check(R"(
        KZR.SetSceneMode("arcade")
        assert(KZR.IsSceneMode("arcade") and not KZR.IsSceneMode("story"))
        KZR.SetSceneMode("no_such_mode")
        assert(KZR.IsSceneMode("arcade") and not KZR.IsSceneMode("no_such_mode"))
        KZR.SetSceneMode("invited_room")
        assert(KZR.IsSceneMode("online"))
        assert(KZR.IsOpenPauseMenu() == false)
        assert(KZR.IsOpenPauseMenu(1) == true and KZR.IsOpenPauseMenu() == true)
        assert(KZR.IsOpenPauseMenu(nil) == false)
        assert(KZR.IsTrainingSelectAction("guard") == false)
    )");
}

using gravnor_test::CountingJob;

// An installed set of loads: cancelling marks it.
class ScriptLoadSet final : public application::ScriptLoads {
public:
    void CancelPending() override { ++cancels; }
    int cancels = 0;
};

// LoadCancel reaches the installed set and nothing else; LoadIsPending sees IO jobs and banks.
TEST_F(KZRTest, LoadCancelCancelsTheInstalledSetOnly) {
    application::IOJobQueue& queue = application::IOJobQueue::Instance();
    // The test needs an idle queue. A job left by an earlier test would make the first
    // LoadIsPending true and could be the one that FetchAndRun takes further down.
    ASSERT_EQ(0, queue.GetOutstandingCount());
    Check("assert(KZR.LoadIsPending() == false)");

    // A load outside the set is stalled in the queue (no IO thread takes it).
    int runs = 0;
    queue.Enqueue(std::make_unique<CountingJob>(&runs));
    ScriptLoadSet own;
    application::ScriptLoads::Install(&own);
    // The pending answer stays true across the cancel, because the queued job does not belong to
    // the installed set.
    Check("assert(KZR.LoadIsPending() == true); KZR.LoadCancel(); assert(KZR.LoadIsPending() == true)");
    // The set is a local, so it must not stay installed after the test.
    application::ScriptLoads::Install(nullptr);
    EXPECT_EQ(1, own.cancels);

    // The load outside the set was not dropped: it still runs.
    EXPECT_TRUE(queue.FetchAndRun());
    EXPECT_EQ(1, runs);
    Check("assert(KZR.LoadIsPending() == false)");

    // Sets the count of pending bank loads by hand instead of loading a bank. The count is shared,
    // so it goes back to 0 below; otherwise LoadIsPending would stay true for later tests.
    application::WwiseBank::PendingLoads().store(1);
    Check("assert(KZR.LoadIsPending() == true)");
    application::WwiseBank::PendingLoads().store(0);
}

TEST_F(KZRTest, VersionClockAndInputError) {
    Check("assert(KZR.GetVersion() == '')");
    // The version is read from the global KZR_VERSION on each call, so a script can set it at run
    // time. If the global is missing or is not a table, the answer is an empty string and not an
    // error.
    Check("KZR_VERSION = {version = '1.00'}; assert(KZR.GetVersion() == '1.00')");
    Check("KZR_VERSION = 3; assert(KZR.GetVersion() == '')");
    // The value is the seconds part of the clock, a whole number from 0 to 59, so the test checks
    // only its range and form.
    Check("local s = KZR.GetTimeSeconds(); assert(s >= 0 and s <= 59 and s == math.floor(s))");
    Check("assert(KZR.IsNoRecoverError() == false)");
    // A process-wide flag that drives IsNoRecoverError directly. It is cleared again below so that
    // other tests do not start with an input error.
    application::InputDeviceError = true;
    Check("assert(KZR.IsNoRecoverError() == true)");
    application::InputDeviceError = false;
}

// The device type is the kind of the first player's pad slot: none, a joystick or a controller.
TEST_F(KZRTest, DeviceTypeFollowsTheFirstPlayersPadSlot) {
    application::ControllerSettings& bindings = application::ControllerSettings::Instance();
    Check("assert(KZR.GetDeviceType() == 0)");
    bindings.OnDeviceConnected(u"stick", application::kInputDeviceJoystickPad, 0);
    Check("assert(KZR.GetDeviceType() == 2)");
    bindings.OnDeviceConnected(u"pad", application::kInputDeviceControllerPad, 1);
    Check("assert(KZR.GetDeviceType() == 2)");  // the second player's slot is not asked
    // The stick has to leave slot 0 before the pad is connected there. The answer then goes from
    // 2, a joystick, to 3, a controller.
    bindings.OnDeviceRemoved(u"stick", application::kInputDeviceJoystickPad, 0);
    bindings.OnDeviceConnected(u"pad", application::kInputDeviceControllerPad, 0);
    Check("assert(KZR.GetDeviceType() == 3)");
    // Both slots are emptied because the settings are shared with the other tests, and the check
    // at the start of this one relies on finding no device.
    bindings.OnDeviceRemoved(u"pad", application::kInputDeviceControllerPad, 0);
    bindings.OnDeviceRemoved(u"pad", application::kInputDeviceControllerPad, 1);
    Check("assert(KZR.GetDeviceType() == 0)");
}

// ---- users ----

TEST_F(KZRTest, UserButtonsAreTestedOnlyForUsersOfTheList) {
    FakeInputNode& node = JoinUsers(2);
    node.devices[1].bits = 0x1;  // battle_lk: ok
    NextFrame();
    // Without a third argument UserOperation wants a press that is new in this frame; with true it
    // accepts a button that is merely held. Indices outside the list answer false.
    // SetPrimaryUserID returns the user now in charge, so the refused 9 and -4 both give 1. After
    // the release the id is -1 and the primary queries answer false.
    Check(R"(
        assert(KZR.UserOperation("ok", 1) == true and KZR.UserOperation("ok", 1, true) == true)
        assert(KZR.UserOperation("ok") == false)
        assert(KZR.UserOperation("ok", 5) == false and KZR.UserOperation("ok", -1) == false)
        assert(KZR.AnyUserOperation("battle_lk") == true and KZR.AnyUserOperation("up") == false)
        assert(KZR.UserOperationRepeatUD(7) == false and KZR.UserOperationRepeatLR(-2) == false)
        assert(KZR.PrimaryUserOperation("ok") == false)
        assert(KZR.SetPrimaryUserID(1) == 1 and KZR.PrimaryUserOperation("ok", true) == true)
        assert(KZR.SetPrimaryUserID(9) == 1 and KZR.SetPrimaryUserID(-4) == 1)
        assert(KZR.GetPrimaryUserID() == 1 and KZR.UserIsStarted() == true)
        KZR.PrimaryUserRelease()
        assert(KZR.GetPrimaryUserID() == -1 and KZR.UserIsStarted() == false)
        assert(KZR.PrimaryUserOperation("ok", true) == false)
        assert(KZR.GetNodeCount() == 1)
    )");
    // The bits are left as they were, so in this frame the button is held but no longer newly
    // pressed. That is the one difference between the two answers below.
    NextFrame();
    Check("assert(KZR.UserOperation('ok', 1) == false and KZR.UserOperation('ok', 1, true) == true)");
}

TEST_F(KZRTest, CheckInputReadsThePanelWordOfUserZeroOrOne) {
    FakeInputNode& node = JoinUsers(1);
    node.devices[0].bits = 0x4 | 0x100;  // shot3 and right
    NextFrame();
    // With the same bits down, "shot3" matches for a second argument of 2 but not for 1 or 3,
    // while "right" is found without one.
    Check(R"(
        assert(KZR.CheckInput("shot3", 2) == true)
        assert(KZR.CheckInput("right") == true and KZR.CheckInput("left") == false)
        assert(KZR.CheckInput("kick") == false)
        assert(KZR.CheckInput("shot3", 1) == false)
        assert(KZR.CheckInput("shot3", 3) == false)
    )");
    // Leaving the name out is a script error, whereas a name that finds no match just answers
    // false.
    EXPECT_NE(ErrorOf("KZR.CheckInput()").find("string expected"), std::string::npos);
}

TEST_F(KZRTest, DeviceQueriesOfAUser) {
    FakeInputNode& node = JoinUsers(2);
    Check(R"(
        assert(KZR.GetUserOperationFromDevice() == -1)
        assert(KZR.GetUserOperationFromDevice(1, 2) == 7)
        assert(KZR.GetUserOperationFromDevice(2) == -1)
        assert(KZR.UserHasInput(0) == true and KZR.UserHasInput(2) == false)
    )");
    // Two keys are down on the second user's device and the lower code, 0x20, is the one reported,
    // although 0x41 was set first.
    node.devices[1].keys[0x41] = 0x80;
    node.devices[1].keys[0x20] = 0x80;
    Check("assert(KZR.GetUserOperationFromDevice() == 0x20)");
    // The user stays in the list but loses the device, and that alone makes UserHasInput answer
    // false.
    node.GetUser(0)->deviceIndex = application::kNoDeviceIndex;
    Check("assert(KZR.UserHasInput(0) == false)");
}

TEST_F(KZRTest, TestModeInputAndSignIn) {
    // No user joins in this test, yet both sign-in queries answer true. Scripts therefore cannot
    // use them to tell whether somebody is playing.
    Check(R"(
        assert(KZR.IsTestModeInput("ok", 3, true) == false)
        assert(KZR.PrimaryUserIsLogin() == true and KZR.PrimaryGuestUserIsLogin() == true)
        assert(KZR.PrimaryUserIsLoginStateChanged() == false and KZR.LoginUIIsBusy() == false)
        assert(KZR.IsSystemUIShown() == false)
        assert(select("#", KZR.LoginUIStart()) == 0)
    )");
}

// ---- credit line ----

TEST_F(KZRTest, WaitCounterAndCreditDisplays) {
    application::CoinIndicator& line = application::CoinIndicator::Instance();
    // A shorter wait does not replace a longer one, so 10 survives the request for 5. Zero clears
    // the counter, and only then can the default of 1, used when the argument is missing, take
    // effect.
    Check("KZR.PleaseWait(10); KZR.PleaseWait(5)");
    EXPECT_EQ(10u, line.WaitCounter());
    Check("KZR.PleaseWait(0)");
    EXPECT_EQ(0u, line.WaitCounter());
    Check("KZR.PleaseWait()");
    EXPECT_EQ(1u, line.WaitCounter());

    struct Case {
        const char* call;
        bool side0, side1;
    };
    // The cases build on each other, so their order matters. After both sides are shown, the
    // second hides side 1 only, the third hides both, and the fourth shows side 1 alone. The last
    // must leave exactly that state, since it names a side that does not exist.
    const Case cases[] = {
        {"KZR.CoinVisible(true)", true, true},  {"KZR.CoinVisible(false, 1)", true, false},
        {"KZR.CoinVisible()", false, false},    {"KZR.CoinVisible(true, 1)", false, true},
        {"KZR.CoinVisible(0, 2)", false, true},  // no side 2: refused
    };
    for (const Case& c : cases) {
        Check(c.call);
        EXPECT_EQ(c.side0, line.Side(0).visible) << c.call;
        EXPECT_EQ(c.side1, line.Side(1).visible) << c.call;
        EXPECT_EQ(0, line.Flags() & application::CoinIndicator::kUsersBuilt) << c.call;
    }
    // Puts side 1 in the middle of a message with a coin just arrived, so that the reset has
    // something to clear.
    line.Side(1).messagePhase = 2;
    line.Side(1).coinArrived = true;
    Check("KZR.ResetConinIndicateTiming()");
    EXPECT_EQ(0, line.Side(1).messagePhase);
    EXPECT_FALSE(line.Side(1).coinArrived);
}

TEST_F(KZRTest, LineModesAndIndications) {
    application::CoinIndicator& line = application::CoinIndicator::Instance();
    // The two modes exclude each other: turning battle mode on drops the result mode. The flags
    // are compared whole, so no other bit may be set either.
    Check("KZR.SetResultSceneIndecate(true); KZR.SetBattleIndecate(true)");
    EXPECT_EQ(application::CoinIndicator::kBattleMode, line.Flags());
    // Switching battle mode off when it is no longer active must not disturb the result mode that
    // was just set.
    Check("KZR.SetResultSceneIndecate(1); KZR.SetBattleIndecate(false)");
    EXPECT_EQ(application::CoinIndicator::kResultSceneMode, line.Flags());
    // For these two entries a missing argument and an explicit nil both mean show; only a real
    // false hides the line.
    Check("KZR.DemonstrationIndicate(); KZR.PressStartIndicate(nil)");
    EXPECT_TRUE(line.IsDemonstrationShown() && line.IsPressStartShown());
    Check("KZR.DemonstrationIndicate(false); KZR.PressStartIndicate(false); KZR.CoinVisibleMode(true)");
    EXPECT_FALSE(line.IsDemonstrationShown() || line.IsPressStartShown());
    EXPECT_TRUE(line.IsCoinVisibleMode());
    Check("KZR.CoinVisibleMode()");
    EXPECT_TRUE(line.IsCoinVisibleMode());
}

TEST_F(KZRTest, CoinsCreditsAndSwitchesOfTheUsersDevices) {
    Check("assert(KZR.PushedTestSwitch() == false and KZR.IsCoinJamming() == false)");
    Check("assert(KZR.GetPlayerCoin(0) == 0 and KZR.GetPlayerCredit() == 0)");
    // Joining users is what gives the queries devices to ask. Before this point every answer was 0
    // or false, with no error.
    FakeInputNode& node = JoinUsers(2);
    node.devices[1].coins = 3;
    node.devices[1].credits = 2;
    // The index may be a numeric string. One outside the list, or a table, gives 0 and does not
    // stop the script.
    Check(R"(
        assert(KZR.GetPlayerCoin(1) == 3 and KZR.GetPlayerCredit("1") == 2)
        assert(KZR.GetPlayerCoin(7) == 0 and KZR.GetPlayerCoin({}) == 0 and KZR.GetPlayerCredit(-1) == 0)
        assert(KZR.PushedTestSwitch() == false)
    )");
    // The switch is set on one device and the coin jam on the other, which shows that each query
    // looks at both devices and not just the first.
    node.devices[1].testSwitch = true;
    node.devices[0].coinJam = true;
    Check("assert(KZR.PushedTestSwitch() == true and KZR.IsCoinJamming() == true)");
}

TEST_F(KZRTest, AutomaticStartNeedsCreditsUnlessInRallyMode) {
    FakeInputNode& node = JoinUsers(1);
    // Only the first user has a credit and nobody is on side 1, so the first AutoGameStart can
    // start side 0 alone.
    node.devices[0].credits = 1;
    application::BattleProfile& profile = application::BattleProfile::Instance();
    constexpr int32_t kPlaying = application::BattleProfile::kPlaying;
    Check("KZR.AutoGameStart()");
    EXPECT_EQ(kPlaying, profile.Side(0).gameState);
    EXPECT_NE(kPlaying, profile.Side(1).gameState);  // no user of list entry 1
    // In rally mode credits are not asked for, so side 1 starts although it has neither a user nor
    // a credit.
    application::OwnerSetting::Instance().SetRallyMode(true);
    Check("KZR.AutoGameStart(); assert(KZR.ArcadeGameStart(3, 0) == true)");
    EXPECT_EQ(kPlaying, profile.Side(1).gameState);
}

// ---- saved data and storage ----

TEST_F(KZRTest, ApplyOwnerSettingSetsTheFiveVolumesInOrder) {
    using Volume = application::OwnerSetting::Volume;
    const RecordingSoundKit sound;
    application::OwnerSetting& settings = application::OwnerSetting::Instance();
    // The five values all differ, so a volume sent to the wrong parameter shows up. They are set
    // with music first, yet the kit is expected to receive ambience first: the order comes from
    // ApplyOwnerSetting and not from here.
    settings.SetVolume(Volume::kBgm, 0);
    settings.SetVolume(Volume::kAmbience, 3);
    settings.SetVolume(Volume::kSe, 7);
    settings.SetVolume(Volume::kVoice, 20);
    settings.SetVolume(Volume::kVoiceChat, 11);
    settings.SetFreePlay(true);
    settings.SetSeparateCoinSlot(true);
    settings.SetCoinModes(2, 5);
    Check("assert(select('#', KZR.ApplyOwnerSetting()) == 0)");
    application::InputRoot& input = application::InputRoot::Instance();
    EXPECT_TRUE(input.SeparateCoinSlot());
    EXPECT_EQ((std::pair<int32_t, int32_t>{2, 5}), input.GetCoinMode());
    EXPECT_EQ(
        RecordingSoundKit::TakeParameterLines(),
        (std::vector<std::string>{
            "param volume_parameter_ambience=3 obj=all ms=0 linear", "param volume_parameter_bgm=0 obj=all ms=0 linear",
            "param volume_parameter_se=7 obj=all ms=0 linear", "param volume_parameter_voice=20 obj=all ms=0 linear",
            "param volume_parameter_voicechat=11 obj=all ms=0 linear"}));
    // Masks out the other flags of the credit line, so only the free play bit is compared.
    const auto freePlayBit = [] {
        return application::CoinIndicator::Instance().Flags() & application::CoinIndicator::kFreePlay;
    };
    EXPECT_EQ(application::CoinIndicator::kFreePlay, freePlayBit());
    // The second round switches everything back, to show that applying the settings also clears
    // what an earlier call had set.
    settings.SetFreePlay(false);
    settings.SetSeparateCoinSlot(false);
    settings.SetCoinModes(0, 0);
    Check("KZR.ApplyOwnerSetting()");
    EXPECT_EQ(0, freePlayBit());
    EXPECT_FALSE(input.SeparateCoinSlot());

    // The mode is set on the input directly and not through the owner settings, so the zeros below
    // can only come from DenyCoinIn.
    input.SetCoinMode(2, 5);
    Check("KZR.DenyCoinIn()");
    EXPECT_EQ((std::pair<int32_t, int32_t>{0, 0}), input.GetCoinMode());
}

// What the listed save files say: the class of the set (the listing is emptied by it), and the
// space a save still needs.
TEST_F(KZRTest, SaveFileEntriesAndSizes) {
    // Calls an entry that takes no arguments and returns its one number. lua_call leaves that
    // number above the KZR table, so it is read first and then both are popped. The stack is level
    // again for the next call.
    const auto call = [this](const char* function) {
        lua_getglobal(L, "KZR");
        lua_getfield(L, -1, function);
        lua_call(L, 0, 1);
        const lua_Number answer = lua_tonumber(L, -1);
        lua_pop(L, 2);
        return answer;
    };
    const auto list = [](const std::vector<std::string>& names) {
        for (const std::string& name : names) application::SaveFileEntryList::Instance().push_back({name, 0});
    };
    struct Case {
        std::vector<std::string> names;
        int exists;
        int needKB;
    };
    // The columns are the listed files, the class and the KB still needed. Nothing listed is class
    // 0, profile and progress are 1, the same with a replay is 2, and an incomplete pair is 3. The
    // need is 1 KB unless both profile and progress are there.
    const Case cases[] = {
        {{}, 0, 1},
        {{"gravnor/profile.dat", "gravnor/progress.bin"}, 1, 0},
        {{"gravnor/profile.dat", "gravnor/progress.bin", "gravnor/replay00.inf"}, 2, 0},
        {{"gravnor/profile.dat"}, 3, 1},
    };
    for (const Case& c : cases) {
        list(c.names);
        EXPECT_EQ(c.exists, call("IsExistSaveFileEntry")) << c.names.size();
        EXPECT_EQ(0, call("IsExistSaveFileEntry")) << "the listing is used up";
        // The query above used the listing up, so the same names have to be listed again before
        // the size is asked for.
        list(c.names);
        EXPECT_EQ(c.needKB, call("GetNeedSaveSize")) << c.names.size();
    }
    Check("assert(KZR.GetReplayDataSize() == 716 and KZR.ContentsInstallSize() == 0)");
}

TEST_F(KZRTest, AutoSaveFollowsTheDeviceAndTheFreeSpace) {
    application::StorageDeviceInfo& device = application::StorageDeviceInfo::Instance();
    device.SetFreeSpaceQuery([] { return std::optional<uint64_t>(0); });
    // With no free space IsAutoSave answers false although the script has just turned it on, and
    // IsEnableInstall answers 1, which here means no.
    Check("KZR.SetAutoSave(true); assert(KZR.IsEnableInstall() == 1 and KZR.IsAutoSave() == false)");
    // 3 TiB free: more KB than a signed 32-bit count holds, and still enough.
    device.SetFreeSpaceQuery([] { return std::optional<uint64_t>(uint64_t{3} << 40); });
    Check("assert(KZR.IsEnableInstall() == 0 and KZR.IsAutoSave() == true)");
    // An empty function removes the query. The entries below must then report a usable device, and
    // auto save reads true even after SetAutoSave(false).
    device.SetFreeSpaceQuery({});
    Check(R"(
        KZR.SetAutoSave(false)
        assert(KZR.SelectDeviceUI_IsSelected() == 0 and KZR.IsAutoSave() == true)
        assert(KZR.IsReadyDevice() == 0 and KZR.GetDeviceInfoStatus() == 0)
        assert(KZR.IsEnableSaveReplay() == false)
        KZR.SetEnableSaveReplay(); assert(KZR.IsEnableSaveReplay() == true)
        KZR.SetDisableSaveReplay(); assert(KZR.IsEnableSaveReplay() == false)
        assert(KZR.IsEnableDevice() == true and KZR.GetStorageStatus() == 0 and KZR.ContentsIsReady() == true)
        assert(KZR.OwnerSettingIsReady() == true and KZR.GameProgressIsReady() == true)
        KZR.ContentsInstall(); KZR.ContentsInstall("dlc"); KZR.DeleteSaveData(); KZR.GetDeviceState()
    )");
}

// ---- trophies and replay upload ----

// Records the achievement events.
class RecordingTrophy final : public application::Trophy_base {
public:
    // Answers true for each request, so the entries see it as accepted, and the pair is kept for
    // comparison.
    bool Unlock(int32_t event, int32_t value) override {
        requests.emplace_back(event, value);
        return true;
    }
    bool IsBusy() const override { return busy; }
    int32_t Status() const override { return status; }
    std::vector<std::pair<int32_t, int32_t>> requests;
    bool busy = false;
    int32_t status = 0;
};

TEST_F(KZRTest, TrophyEntriesRequestTheirCodeAndValue) {
    RecordingTrophy trophy;
    application::Trophy_base::Install(&trophy);
    struct Case {
        const char* call;
        int32_t code, value;
    };
    // Each entry has its own code, and some drop the script's argument:
    // UnlockTrophysForMainMenu(5) and UnlockTrophysForTimeAttack(2) both send -1.
    // UnlockTrophysForBattleResult sends 0 when no value is given, and 6.9 is cut to 6.
    const Case cases[] = {
        {"UnlockTrophysForMainMenu(5)", 1, -1},
        {"UnlockTrophysForArcadeBattleResult(4)", 2, 4},
        {"UnlockTrophysForBattleResult()", 3, 0},
        {"UnlockTrophysForBattleResult(2)", 3, 2},
        {"UnlockTrophysForOnlineBattleResult(1)", 4, 1},
        {"UnlockTrophysForArcadeClear(6.9)", 5, 6},
        {"UnlockTrophysForTutorialClear(3)", 6, 3},
        {"UnlockTrophysForArcadeSpecialIntrude(8)", 7, 8},
        {"UnlockTrophysForTimeAttack(2)", 8, -1},
        {"UnlockTrophysForSurvival(30)", 9, 30},
        {"UnlockTrophysForTrial()", 10, -1},
        {"UnlockTrophysForStoryClear()", 11, -1},
        {"UnlockTrophysForStoryChapterOpen()", 12, -1},
        {"UnlockTrophysForOnlineCrateRoom()", 13, -1},
        {"UnlockTrophysForCreateCustomizeColor()", 14, -1},
        {"UnlockTrophysForCustomizeProfile()", 15, -1},
        {"CheatUnlockTrophy()", 16, -1},
        {"InstallTrophy()", 18, 0},
        {"GetDiskSpaceTrophy()", 19, 0},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the comparison also fails if an entry sends more than one
        // request.
        trophy.requests.clear();
        std::string code = "assert(select('#', KZR." + std::string(c.call) + ") == 0)";
        Check(code.c_str());
        EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{c.code, c.value}}), trophy.requests) << c.call;
    }
    trophy.requests.clear();
    // While the service is busy a request is dropped, not queued. The status is left at
    // kBusyStatus for the rest of the test, so the change of GetTrophyStatus from 0 to 1 comes
    // from the busy flag alone.
    trophy.busy = true;
    trophy.status = application::Trophy::kBusyStatus;
    Check("KZR.CheatUnlockTrophy(); assert(KZR.IsReadyTrophy() == false and KZR.GetTrophyStatus() == 0)");
    EXPECT_TRUE(trophy.requests.empty());
    trophy.busy = false;
    Check("assert(KZR.IsReadyTrophy() == true and KZR.GetTrophyStatus() == 1 and KZR.ChkTrophyFreeSize() == true)");
    EXPECT_NE(ErrorOf("KZR.UnlockTrophysForSurvival('many')").find("number expected"), std::string::npos);
    application::Trophy_base::Install(nullptr);
}

TEST_F(KZRTest, ReplayUploadStateIsReadAndCleared) {
    // The state stays at -1 until FinalizeReplayUpload resets it to 0; reading it with
    // CheckReplayUpload does not clear it.
    Check(R"(
        KZR.BeginReplayUpload()
        assert(KZR.CheckReplayUpload() == -1)
        KZR.FinalizeReplayUpload()
        assert(KZR.CheckReplayUpload() == 0)
    )");
}

// ---- developer switches ----

TEST_F(KZRTest, SwitchesSetTheirBitOnlyWhenGivenAnArgument) {
    struct Row {
        const char* name;
        int byte, bit;
    };
    // Each row gives the switch's place in the flag bytes. CheatBGMMute, for example, is byte 1,
    // bit 2, so setting it must give the bytes 0, 4, 0, 0.
    const Row rows[] = {
        {"CheatAvatarInfo", 0, 0},    {"CheatUndead", 0, 2},         {"CheatCollision", 0, 3},
        {"CheatReticle", 0, 4},       {"CheatMaxHD", 0, 5},          {"CheatMaxSkill", 0, 6},
        {"CheatStopRoundTime", 0, 7}, {"CheatMemoryInfoView", 1, 0}, {"CheatAudienceMute", 1, 1},
        {"CheatBGMMute", 1, 2},       {"CheatSEMute", 1, 3},         {"CheatVoiceMute", 1, 4},
        {"CheatAIInfo", 1, 5},        {"CheatMAXAI", 1, 6},          {"CheatSafeArea", 1, 7},
    };
    application::CheatFlags& flags = application::CheatFlags::Instance();
    for (const Row& row : rows) {
        flags.bytes = {0, 0, 0, 0};
        // Without an argument a switch only reads. The 0 turns it on, because in Lua only nil and
        // false are false.
        std::string code = "local f = KZR." + std::string(row.name) +
                           "\nassert(f() == false); assert(f(0) == true); assert(f() == true)";
        Check(code.c_str());
        std::array<uint8_t, 4> expected = {};
        expected[static_cast<size_t>(row.byte)] = static_cast<uint8_t>(1u << row.bit);
        // All four bytes are compared, so a switch that also touched a neighbouring bit would
        // fail.
        EXPECT_EQ(expected, flags.bytes) << row.name;
        // An explicit nil is an argument, so it turns the switch off where an empty call would
        // only have read it.
        code = "assert(KZR." + std::string(row.name) + "(nil) == false)";
        Check(code.c_str());
    }
    flags.bytes = {0, 0, 1, 0};
    Check("assert(KZR.CheatPauseIndicate() == true and KZR.CheatPauseIndicate(false) == false)");
    // The cheat pause is kept in GamePause and not in the flag bytes, which is why it is checked
    // there and has no row in the table.
    Check("assert(KZR.CheatPause(1) == true)");
    EXPECT_TRUE(application::GamePause::Instance().IsCheatPaused());
}

TEST_F(KZRTest, MuteSwitchesSetTheirParameterAndResetLeavesIt) {
    // Unmuting sends the owner's volume again, so 13 is what the second line below must show. The
    // third call in the script only reads and must send nothing.
    application::OwnerSetting::Instance().SetVolume(application::OwnerSetting::Volume::kSe, 13);
    const RecordingSoundKit sound;
    Check("KZR.CheatSEMute(true); KZR.CheatSEMute(false); KZR.CheatSEMute()");
    EXPECT_EQ(RecordingSoundKit::TakeParameterLines(),
              (std::vector<std::string>{"param volume_parameter_se=0 obj=all ms=0 linear",
                                        "param volume_parameter_se=13 obj=all ms=0 linear"}));

    // The reset leaves the music mute on, so the single line is the one sent by the mute itself.
    Check("KZR.CheatBGMMute(true); KZR.CheatOptionsReset(); assert(KZR.CheatBGMMute() == true)");
    EXPECT_EQ(RecordingSoundKit::TakeParameterLines(),
              std::vector<std::string>{"param volume_parameter_bgm=0 obj=all ms=0 linear"});
    // Here the reset does clear the switch, but it sends no volume. The one line with 0 is still
    // the last thing the kit was told.
    Check("KZR.CheatSEMute(true); KZR.CheatOptionsReset(); assert(KZR.CheatSEMute() == false)");
    EXPECT_EQ(RecordingSoundKit::TakeParameterLines(),
              std::vector<std::string>{"param volume_parameter_se=0 obj=all ms=0 linear"})
        << "still muted";
}

TEST_F(KZRTest, OptionsResetKeepsMusicMuteAndTheStatusOverlay) {
    application::CheatFlags& flags = application::CheatFlags::Instance();
    // Almost every bit starts on. Byte 1 keeps only 0x04, the music mute. Byte 2 starts as 0xFE
    // and ends as 1, so its lowest bit is switched on by the reset and not just kept. Byte 3 loses
    // only its two lowest bits.
    flags.bytes = {0xFF, 0xFF, 0xFE, 0xFF};
    Check("KZR.CheatOptionsReset()");
    EXPECT_EQ((std::array<uint8_t, 4>{0, 0x04, 1, 0xFC}), flags.bytes);
}

TEST_F(KZRTest, RankingScoreUpCapsEachScoreAndCountsAWin) {
    application::BattleProfile& profile = application::BattleProfile::Instance();
    application::BattleProfile::SideRecord& side0 = profile.Side(0);
    application::BattleProfile::SideRecord& side1 = profile.Side(1);
    // A side in the continue state gets no points and no win, so side 0 must still be at zero
    // after the first call.
    side0.gameState = application::BattleProfile::kContinue;
    // Each score gains 10,000,000 and stops at 99,999,999. 95,000,000 would pass the cap,
    // 89,999,999 lands exactly on it, and 0xFFFFFFFF would wrap to a small number if the sum were
    // made in 32 bits without a check.
    side1.stageScore = 95'000'000;
    side1.totalScore = 0xFFFFFFFFu;
    side1.battleScore = 89'999'999;
    Check("KZR.CheatRankingScoreUp()");
    EXPECT_EQ(99'999'999u, side1.stageScore);
    EXPECT_EQ(99'999'999u, side1.totalScore);
    EXPECT_EQ(99'999'999u, side1.battleScore);
    EXPECT_EQ(1, side1.winCount);
    EXPECT_EQ(0u, side0.stageScore + side0.totalScore + side0.battleScore);

    side0.gameState = application::BattleProfile::kPlaying;
    Check("KZR.CheatRankingScoreUp()");
    EXPECT_EQ(10'000'000u, side0.stageScore);
    EXPECT_EQ(10'000'000u, side0.totalScore);
    EXPECT_EQ(10'000'000u, side0.battleScore);
    EXPECT_EQ(1, side0.winCount);
}

TEST_F(KZRTest, AIStageMovesOnUntilTheFinalStage) {
    application::BattleProfile& profile = application::BattleProfile::Instance();
    // Starts at stage 1 with 2 as the final stage. The first call moves to stage 2 and clears both
    // stage scores. The second cannot go further, so it keeps the number and sets the over flag.
    profile.SetAIStageProgress(1, 2);
    profile.Side(0).stageScore = profile.Side(1).stageScore = 500;
    Check("KZR.CheatIncrementAIStage()");
    EXPECT_EQ(2, profile.aiGameStage);
    EXPECT_FALSE(profile.aiGameStageOver);
    EXPECT_EQ(0u, profile.Side(0).stageScore + profile.Side(1).stageScore);
    Check("KZR.CheatIncrementAIStage()");
    EXPECT_EQ(2, profile.aiGameStage);
    EXPECT_TRUE(profile.aiGameStageOver);
}

TEST_F(KZRTest, BattleCheatsActOnTheControllers) {
    application::PlayerPort& port = application::PlayerPort::Instance();
    UIEventLog log;
    // The cheat fills the gauge up to this limit, so it has to be above 0 for the effect to show.
    // Calling it with false leaves the gauges empty.
    port.Controller(0).powerGauge.stockLimit = port.Controller(1).powerGauge.stockLimit = 2;
    Check("KZR.CheatMaxSkill(false)");
    EXPECT_EQ(0u, port.Controller(0).powerGauge.stocks);
    Check("KZR.CheatMaxSkill(true)");
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(2u, port.Controller(side).powerGauge.stocks);
        EXPECT_EQ(100.0f, port.Controller(side).powerGauge.fraction);
    }

    // The kill leaves -1 and the near death leaves 0, so 0 still counts as alive here. The three
    // UI events must come in the order of the calls.
    Check("KZR.CheatKill2P(); KZR.CheatNearDeath1P(); KZR.CheatRoundTimeOver()");
    EXPECT_EQ(-1, port.Controller(1).health.current);
    EXPECT_EQ(0, port.Controller(0).health.current);
    std::vector<std::string> names;
    for (const UIEventLog::Event& event : log.events) names.push_back(event.name);
    EXPECT_EQ((std::vector<std::string>{"eventP2HpChanged", "eventP1HpChanged", "eventAdvanceTime"}), names);
}

// The single step lets exactly one decision through the cheat pause; both memory entries take a
// snapshot.
TEST_F(KZRTest, StepPauseAndMemorySnapshots) {
    application::GamePause& pause = application::GamePause::Instance();
    pause.SetCheatPause(true);
    // The pause is decided when the renderer reports the end of drawing, so IsFrozen is meaningful
    // only after this event.
    pause.OnRendererEvent(application::kAfterDraw);
    EXPECT_TRUE(pause.IsFrozen());
    Check("KZR.CheatStepPause()");
    pause.OnRendererEvent(application::kAfterDraw);
    EXPECT_FALSE(pause.IsFrozen()) << "the stepped frame advances";
    pause.OnRendererEvent(application::kAfterDraw);
    EXPECT_TRUE(pause.IsFrozen()) << "one step, one frame";

    // The snapshot count belongs to a shared object, so the test compares it with the number found
    // before its own two calls.
    const uint32_t before = application::DispMemoryInfo::CreateEntity().SnapshotCount();
    Check("KZR.CheatMemoryRecode(); KZR.SetNowMemory()");
    EXPECT_EQ(before + 2, application::DispMemoryInfo::CreateEntity().SnapshotCount());
}

// A platform device that records display-mode requests.
class DisplayModeDevice final : public gravnor_test::FakePlatformDevice {
public:
    void RequestDisplayMode(bool fullScreen) override { requests.push_back(fullScreen); }
    std::vector<bool> requests;
};

class DisplayModeFactory final : public vorlin::platform::DeviceFactoryBase {
public:
    std::unique_ptr<vorlin::platform::DeviceBase> CreateDevice() override {
        auto device = std::make_unique<DisplayModeDevice>();
        // The plain pointer is kept because ownership goes to the caller on return. It may be used
        // only while that owner is alive.
        made = device.get();
        return device;
    }
    DisplayModeDevice* made = nullptr;
};

TEST_F(KZRTest, FlipDisplayModeAsksThePlatformDevice) {
    Check("KZR.FlipDisplayMode(1)");  // no device: nothing to ask
    // Declared before the device that takes it, so the factory is destroyed after it.
    DisplayModeFactory factory;
    vorlin::VrDevice device(factory);
    ASSERT_NE(factory.made, nullptr);
    Check(R"(
        KZR.FlipDisplayMode(1)
        KZR.FlipDisplayMode(0)
        KZR.FlipDisplayMode("2.5")
        KZR.FlipDisplayMode({})
    )");
    // The argument is read as a number: 1 and "2.5" are not zero and ask for full screen, while 0
    // and a table ask for a window. The call made before the device existed left no request
    // behind.
    EXPECT_EQ(factory.made->requests, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace script_test
