// One press is one step in the menus however the frames run: the game booted in-process on OpenGL
// offscreen with the owner's frame-rate method 0 (the frame-skip estimate always on), stepped pass
// by pass through the render thread's own loop on a clock that moves 50 ms a pass, so that the
// estimate leaves two frames of three unpresented (the catch-up of a
// machine whose presents are slow). In the main menu, the options and the character select a key
// held for one frame, a few frames or just under the repeat's delay moves the cursor (or the
// colour) once; held on, it repeats after 16 frames and then every 4, counted in game frames.
// Checked where a fault would show: the UI events of each step the page sends its movie.
#include <gtest/gtest.h>

#include <string>

#include "core/renderer.h"
#include "keyed_game.h"
#include "ui_event_ear.h"

namespace {

using gravnor_test::KeyedGame;
using enum gravnor_test::DefaultKey;
using enum gravnor_test::MenuEntry;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
// A pass on the slow machine: three frames' time, so the estimate settles at 20 presented a second.
constexpr uint64_t kSlowPassMilliseconds = 50;

// Frames a key is held and the steps it makes: one edge, then the repeat after 16 frames and
// every 4 frames after that.
struct Hold {
    int frames;
    int steps;
};
constexpr Hold kHolds[] = {{1, 1}, {3, 1}, {16, 1}, {17, 2}, {29, 5}};

// A page, the key that steps it and the UI event of each step (for the select, side 0's).
struct Page {
    const char* name;
    int key;
    const char* event;
};

// The steps of the page's event while the key is held for the frames and let go.
int Steps(KeyedGame& game, gravnor_test::UIEventEar& ear, const Page& page, int frames) {
    ear.Take();
    game.Hold(page.key);
    game.Frames(frames);
    game.Release(page.key);
    game.Frames(gravnor_test::kAnswerFrames);
    int steps = 0;
    for (const gravnor_test::HeardEvent& event : ear.Take())
        if (event.name == page.event && (event.name != "eventCharaSelCursor" || event.values.at(0) == "0")) ++steps;
    return steps;
}

// Frames of the renderer's last estimate that were drawn but not presented, over a few frames.
int UnpresentedOf(KeyedGame& game, int frames) {
    int unpresented = 0;
    for (int i = 0; i < frames; ++i) {
        game.Frames(1);
        unpresented += application::Renderer::Instance().GetSkipCount() >= 1.0f ? 1 : 0;
    }
    return unpresented;
}

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(Press, OnePressIsOneStepAndAHeldKeyRepeatsInGameFramesWhileFramesGoUnpresented) {
    auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    ASSERT_NE(front->Platform(), nullptr);
    KeyedGame game(std::move(front));
    ASSERT_TRUE(game.Started());
    gravnor_test::UIEventEar ear({"eventMenuCursor", "eventMenuOptions", "eventCharaSelCursor"});
    ASSERT_TRUE(game.SkipToTitle()) << "no title" << game.EndLine();
    // The owner's frame-rate method 0: the frame-skip estimate runs in every game, not only online.
    ASSERT_TRUE(KeyedGame::Holds(
        "(function() OwnerSetting.SetFrameRateMethod(0) return OwnerSetting.FrameRateMethod() == 0 end)()"));
    game.PassEvery(kSlowPassMilliseconds);
    EXPECT_GE(UnpresentedOf(game, 30), 15) << "the slow passes leave frames unpresented";

    // Each page from the title: the menu, the options, the character select against the computer.
    struct Visit {
        Page page;
        gravnor_test::MenuEntry entry;
        const char* shown;
    };
    const Visit visits[] = {
        {{"main menu", kDown, "eventMenuCursor"}, kVersusComputer, gravnor_test::kMenuShown},
        {{"options", kDown, "eventMenuOptions"}, kOptions, "Menu.page == 'options'"},
        {{"character select", kUp, "eventCharaSelCursor"}, kVersusComputer, gravnor_test::kSelectShown},
    };
    for (const Visit& visit : visits) {
        SCOPED_TRACE(visit.page.name);
        ASSERT_TRUE(game.StepUntil(gravnor_test::kTitleShown)) << "no title" << game.EndLine();
        if (visit.shown == gravnor_test::kMenuShown) {
            game.Press(kPlayer1Start);
        } else {
            ASSERT_TRUE(game.ChooseOnMenu(visit.entry)) << game.EndLine();
        }
        ASSERT_TRUE(game.StepUntil(visit.shown)) << "the page does not show" << game.EndLine();
        game.Frames(gravnor_test::kAnswerFrames);
        for (const Hold& hold : kHolds)
            EXPECT_EQ(Steps(game, ear, visit.page, hold.frames), hold.steps) << "held " << hold.frames << " frames";
        // Back to the title: each page goes back to the menu, the menu to the title.
        for (int back = 0; back < 3 && !KeyedGame::Holds(gravnor_test::kTitleShown); ++back) {
            game.Press(kHeavyPunch);
            game.StepUntil(gravnor_test::kTitleShown, 120);
        }
    }
}

}  // namespace
