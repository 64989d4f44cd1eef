// One press is one step in the menus however the frames run: the game booted in-process on OpenGL
// offscreen with the owner's frame-rate method 0 (the frame-skip estimate always on), stepped pass
// by pass through the render thread's own loop on a clock that moves 50 ms a pass, so that the
// estimate leaves two frames of three unpresented (the catch-up of a
// machine whose presents are slow). In the main menu, the options and the character select a key
// held for one frame, a few frames or just under the repeat's delay moves the cursor (or the
// colour) once; held on, it repeats after 16 frames and then every 4, counted in game frames.
// The same pages read the keyboard as the running game does, from SDL's key events: a tap whose
// press and release are both taken after a stall (no frame ran between them) is one step, the
// window system's repeats of a held key are no presses, and a key held through its events repeats
// in game frames. Checked where a fault would show: the UI events of each step the page sends its
// movie.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <sstream>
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

// A page, the key that steps it (its code and SDL's) and the UI event of each step (for the
// select, side 0's).
struct Page {
    const char* name;
    int key;
    SDL_Scancode scancode;
    const char* event;
};

// The steps of the page's event heard since the last call, after the game's answer.
int StepsHeard(KeyedGame& game, gravnor_test::UIEventEar& ear, const Page& page) {
    game.Frames(gravnor_test::kAnswerFrames);
    int steps = 0;
    for (const gravnor_test::HeardEvent& event : ear.Take())
        if (event.name == page.event && (event.name != "eventCharaSelCursor" || event.values.at(0) == "0")) ++steps;
    return steps;
}

// The steps of the page's event while the key is held for the frames and let go.
int Steps(KeyedGame& game, gravnor_test::UIEventEar& ear, const Page& page, int frames) {
    ear.Take();
    game.Hold(page.key);
    game.Frames(frames);
    game.Release(page.key);
    return StepsHeard(game, ear, page);
}

// What happens to the page's key, read from SDL's key events, in order: "down", "up" and "repeat"
// (the window system's repeat of a held key) are events queued as the window's event pump takes
// them, a number is that many frames. Events queued with no frame between them came in one stall.
struct KeyEvents {
    const char* what;
    const char* script;
    int steps;
};
constexpr KeyEvents kKeyEvents[] = {
    {"a tap taken after a stall", "down up", 1},
    {"a tap of a few frames", "down 3 up", 1},
    {"a tap whose repeats and release come after a stall", "down 2 repeat repeat repeat up", 1},
    {"a key held 17 frames", "down 17 up", 2},
    {"a key held 29 frames with repeats", "down 10 repeat 10 repeat 9 up", 5},
};

// Queues a key event of the scan code as the window's event pump takes it.
void QueueKey(SDL_Scancode scancode, Uint32 type, bool repeat) {
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = scancode;
    SDL_PushEvent(&event);
}

// The steps of the page's event while the key's events and frames run as the script says.
int StepsOfEvents(KeyedGame& game, gravnor_test::UIEventEar& ear, const Page& page, const char* script) {
    ear.Take();
    std::istringstream words(script);
    for (std::string word; words >> word;) {
        if (word == "down" || word == "repeat") {
            QueueKey(page.scancode, SDL_KEYDOWN, word == "repeat");
        } else if (word == "up") {
            QueueKey(page.scancode, SDL_KEYUP, false);
        } else {
            game.Frames(std::stoi(word));
        }
    }
    const int steps = StepsHeard(game, ear, page);
    SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);  // taken: nothing else reads them here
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
        {{"main menu", kDown, SDL_SCANCODE_DOWN, "eventMenuCursor"}, kVersusComputer, gravnor_test::kMenuShown},
        {{"options", kDown, SDL_SCANCODE_DOWN, "eventMenuOptions"}, kOptions, "Menu.page == 'options'"},
        {{"character select", kUp, SDL_SCANCODE_UP, "eventCharaSelCursor"}, kVersusComputer,
         gravnor_test::kSelectShown},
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
        game.ReadKeyEvents(true);
        for (const KeyEvents& events : kKeyEvents)
            EXPECT_EQ(StepsOfEvents(game, ear, visit.page, events.script), events.steps) << events.what;
        game.ReadKeyEvents(false);
        // Back to the title: each page goes back to the menu, the menu to the title.
        for (int back = 0; back < 3 && !KeyedGame::Holds(gravnor_test::kTitleShown); ++back) {
            game.Press(kHeavyPunch);
            game.StepUntil(gravnor_test::kTitleShown, 120);
        }
    }
}

}  // namespace
