// The demo game booted in-process as the program starts it, on the built demo data, played with
// the keyboard's keys frame by frame: for the tests of the screens a player reaches with keys.
// One boot per process: the scene manager and the prepared resources are process-wide.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "assets/pcs_sprite_draw_local.h"
#include "base/debug_log.h"
#include "battle/status/coin_indicator.h"
#include "core/controller_settings.h"
#include "demo_game_boot.h"
#include "device_fixtures.h"
#include "fighter/objects/player_clut.h"
#include "gfx/image.h"
#include "main_lua.h"
#include "test_folder.h"
#include "script/script_host.h"
#include "shim/input/input.h"

namespace gravnor_test {

// Frames a key is held, then frames after its release for the game to answer.
inline constexpr int kPressFrames = 2;
inline constexpr int kAnswerFrames = 4;
// Frames each screen may take to come, and the starts that may be needed to skip the opening.
inline constexpr int kScreenFrames = 1500;
inline constexpr int kOpeningPresses = 100;
// The players' default keys (scan codes): player 1's on the arrows and the digits, player 2's on
// the letters.
enum DefaultKey : int {
    kPlayer1Start = 28,  // Enter
    kBackspace = 14,     // player 1's select
    kUp = 200,
    kDown = 208,
    kLeft = 203,
    kRight = 205,
    kLightPunch = 8,  // 7
    kHeavyPunch = 9,  // 8
    kLightKick = 10,  // 9
    kHeavyKick = 11,  // 0
    kPlayer2Start = 18,       // E
    kPlayer2HeavyPunch = 31,  // S
};

inline constexpr const char* kOpeningShown =
    "rawget(SceneConfig, 'video_scene') and SceneConfig.video_scene:IsRunning()";
// The title is shown with its logo, when the game has one, and reads the starts.
inline constexpr const char* kTitleShown =
    "KZR.IsSceneMode('title') and SceneConfig.title_scene:IsReady() and "
    "(rawget(SceneConfig, 'title_logo_scene') or SceneConfig.title_scene):IsReady()";
inline constexpr const char* kMenuShown = "KZR.IsSceneMode('main') and Menu.page == 'menu'";
// The options page reads keys (a new language starts the menu's screen afresh, no page shown).
inline constexpr const char* kOptionsShown = "Menu.page == 'options'";
// The character select runs, and the result screen is ready.
inline constexpr const char* kSelectShown =
    "rawget(SceneConfig, 'chara_select_scene') and SceneConfig.chara_select_scene:IsRunning()";
inline constexpr const char* kResultShown =
    "rawget(SceneConfig, 'result_scene') and SceneConfig.result_scene:IsReady()";
// The main menu's entries, in order from its first.
enum MenuEntry : int {
    kVersusComputer,
    kVersusPlayers,
    kTraining,
    kRecords,
    kReplays,
    kOnline,
    kRankings,
    kOptions,
    kExit,
};

// The game booted in-process as the program starts it, on the built demo data, with nothing saved
// read or written; one frame at a time, its loads finished first.
class KeyedGame {
public:
    explicit KeyedGame(std::unique_ptr<vorlin::VrDevice> front) {
        vorlin::VrDebuggerLog::Instance().SetMask(vorlin::kLogScriptError);
        // Nothing saved is read, so the key bindings are what a first start without saved data
        // loads: the defaults.
        application::CoinIndicator::Instance().SetAutoSave(false);
        application::ControllerSettings::Instance().SetDefaultKeys();
        game_.GameRenderer().SetDevice(std::move(front));
        application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRenderThreadStarted);
        application::PlayerClut::Instance().OnRendererEvent(application::kRenderThreadStarted);
        shim::input::SetKeySource(HeldKeySource());
        game_.Boot();
    }
    ~KeyedGame() {
        shim::input::SetKeySource({});
        game_.GameRenderer().SetClock({});
    }
    KeyedGame(const KeyedGame&) = delete;
    KeyedGame& operator=(const KeyedGame&) = delete;

    bool Started() const { return game_.SoundStarted(); }

    void Frames(int count) {
        for (int i = 0; i < count && !game_.Scripter().IsIdle(); ++i) passEvery_ ? game_.Pass() : game_.Frame();
    }

    // From now on each frame is one pass of the render thread's loop on a clock that moves the
    // milliseconds a pass: longer than a frame, every pass renders a frame and the frame-skip
    // estimate leaves frames unpresented, as on a machine whose presents are slow.
    void PassEvery(uint64_t milliseconds) {
        passEvery_ = milliseconds;
        game_.GameRenderer().SetClock([this] { return clock_ += passEvery_; });
    }

    // Presses the key as a player does: held for a few frames, then the game's answer.
    void Press(int key) {
        Hold(key);
        Frames(kPressFrames);
        Release(key);
        Frames(kAnswerFrames);
    }
    void Hold(int key) { HeldKeys().insert(key); }
    void Release(int key) { HeldKeys().erase(key); }
    // From now on the keyboard is read as in the running game, from the key events SDL takes;
    // false goes back to the keys held with Hold.
    void ReadKeyEvents(bool on) { shim::input::SetKeySource(on ? shim::input::KeySource() : HeldKeySource()); }

    // Steps past the opening video (it runs in real time) with starts until the title is ready;
    // false when it does not come.
    bool SkipToTitle() {
        if (!StepUntil(kOpeningShown)) return false;
        for (int press = 0; press < kOpeningPresses && Holds(kOpeningShown); ++press) Press(kPlayer1Start);
        return StepUntil(kTitleShown);
    }

    // From the title: the first player's start opens the main menu, whose entry is chosen with
    // down and light punch; false when the menu does not come.
    bool ChooseOnMenu(MenuEntry entry) {
        Press(kPlayer1Start);
        return ChooseEntry(entry);
    }
    // Chooses the entry once the main menu is shown, its cursor on the first entry; false when the
    // menu does not come.
    bool ChooseEntry(MenuEntry entry) {
        if (!StepUntil(kMenuShown)) return false;
        for (int step = 0; step < entry; ++step) Press(kDown);
        Press(kLightPunch);
        return true;
    }

    // Steps until the Lua expression holds in the main state; false when it does not within the
    // frames.
    bool StepUntil(const std::string& expression, int frames = kScreenFrames) {
        for (int frame = 0; frame < frames && !game_.Scripter().IsIdle(); ++frame) {
            if (game_.Scripter().IsRunningMain() && Holds(expression)) return true;
            Frames(1);
        }
        return false;
    }

    // Why the game's scripts stopped; empty while they run.
    std::string EndLine() { return game_.Scripter().IsIdle() ? "the scripts stopped: " + game_.Scripter().EndLine() : ""; }

    static bool Holds(const std::string& expression) { return MainLuaHolds(expression); }

    gfx::Image Picture() { return gravnor_test::ReadBackBuffer(*game_.GameRenderer().GetDevice()); }

private:
    // The keys the key source reports held.
    static std::set<int>& HeldKeys() {
        static std::set<int> keys;
        return keys;
    }
    // The key source that reports them.
    static shim::input::KeySource HeldKeySource() {
        return [](shim::input::KeyStateBlock& keys) {
            keys.fill(0);
            for (int key : HeldKeys()) keys[static_cast<size_t>(key)] = 0x80;
        };
    }

    DemoGameBoot game_;
    uint64_t passEvery_ = 0;
    uint64_t clock_ = 0;
};

// Saves the picture as NAME.png into a fresh test folder of that name when a check of the test
// failed, and says where.
inline void KeepPictureWhenFailed(const gfx::Image& picture, const std::string& folder, const std::string& name) {
    if (!::testing::Test::HasFailure()) return;
    const auto saved = FreshTestFolder(folder) / (name + ".png");
    gfx::WritePngFile(picture, saved.string());
    ADD_FAILURE() << "the frame drawn is in " << saved;
}

}  // namespace gravnor_test
