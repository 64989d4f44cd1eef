// The demo game booted in-process as the program starts it, on the built demo data, played with
// the keyboard's keys frame by frame: for the tests of the screens a player reaches with keys.
// One boot per process: the scene manager and the prepared resources are process-wide.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "app/layer_policies.h"
#include "assets/file_contents.h"
#include "assets/pcs_sprite_draw_local.h"
#include "base/debug_log.h"
#include "battle/coin_indicator.h"
#include "battle_run/match_run.h"
#include "core/controller_settings.h"
#include "core/renderer.h"
#include "demo_data.h"
#include "device_fixtures.h"
#include "fighter/player_clut.h"
#include "game/game_scripter.h"
#include "gfx/image.h"
#include "script/script_host.h"
#include "shim/input/input.h"
#include "ui/gfx_loader.h"

namespace gravnor_test {

namespace run = application::battle_run;

// Frames a key is held, then frames after its release for the game to answer.
inline constexpr int kPressFrames = 2;
inline constexpr int kAnswerFrames = 4;
// Frames each screen may take to come, and the starts that may be needed to skip the opening.
inline constexpr int kScreenFrames = 1500;
inline constexpr int kOpeningPresses = 100;
// Player 1's start key (scan code).
inline constexpr int kPlayer1Start = 28;

inline constexpr const char* kOpeningShown =
    "rawget(SceneConfig, 'video_scene') and SceneConfig.video_scene:IsRunning()";
inline constexpr const char* kTitleShown = "KZR.IsSceneMode('title') and SceneConfig.title_scene:IsReady()";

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
        renderer_.SetDevice(std::move(front));
        application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRenderThreadStarted);
        application::PlayerClut::Instance().OnRendererEvent(application::kRenderThreadStarted);
        shim::input::SetKeySource([](shim::input::KeyStateBlock& keys) {
            keys.fill(0);
            for (int key : HeldKeys()) keys[static_cast<size_t>(key)] = 0x80;
        });
        sound_ = std::make_unique<run::HeadlessSound>(*renderer_.GetDevice(), GRAVNOR_DATA_DIR);
        const uikit::Ref<gravnor_test::MemoryOpener> opener = gravnor_test::DemoDataOpener(GRAVNOR_DATA_DIR);
        application::FileContentsCache::Instance().SetFileOpener(opener);
        uikit::Loader& kitLoader = application::GetGFxLoader().loader;
        kitOpener_ = kitLoader.get_slot(uikit::Slot::file_opener);
        kitLoader.set_slot(uikit::Slot::file_opener, opener);
        application::InstallGameServices();
        scripter_ = application::GameScripter::Create();
        renderer_.SetFrameUpdater(scripter_);
        loads_ = std::make_unique<run::HeadlessLoads>(renderer_);
    }
    ~KeyedGame() {
        shim::input::SetKeySource({});
        renderer_.SetFrameUpdater({});
        scripter_.Reset();
        loads_->FinishLoads();
        loads_.reset();
        renderer_.Shutdown();
        sound_.reset();
        application::FileContentsCache::Instance().SetFileOpener(nullptr);
        application::GetGFxLoader().loader.set_slot(uikit::Slot::file_opener, kitOpener_);
    }
    KeyedGame(const KeyedGame&) = delete;
    KeyedGame& operator=(const KeyedGame&) = delete;

    bool Started() const { return sound_->Started(); }

    void Frames(int count) {
        for (int i = 0; i < count && !scripter_->IsIdle(); ++i) {
            loads_->FinishLoads();
            renderer_.RenderFrame();
        }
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

    // Steps past the opening video (it runs in real time) with starts until the title is ready;
    // false when it does not come.
    bool SkipToTitle() {
        if (!StepUntil(kOpeningShown)) return false;
        for (int press = 0; press < kOpeningPresses && Holds(kOpeningShown); ++press) Press(kPlayer1Start);
        return StepUntil(kTitleShown);
    }

    // Steps until the Lua expression holds in the main state; false when it does not in time.
    bool StepUntil(const std::string& expression) {
        for (int frame = 0; frame < kScreenFrames && !scripter_->IsIdle(); ++frame) {
            if (scripter_->IsRunningMain() && Holds(expression)) return true;
            Frames(1);
        }
        return false;
    }

    // Why the game's scripts stopped; empty while they run.
    std::string EndLine() const { return scripter_->IsIdle() ? "the scripts stopped: " + scripter_->EndLine() : ""; }

    static bool Holds(const std::string& expression) {
        lua_State* L = application::MainLuaState->MainState();
        const int top = lua_gettop(L);
        const bool holds = luaL_dostring(L, ("return " + expression).c_str()) == 0 && lua_toboolean(L, -1);
        lua_settop(L, top);
        return holds;
    }

    gfx::Image Picture() { return gravnor_test::ReadBackBuffer(*renderer_.GetDevice()); }

private:
    // The keys the key source reports held.
    static std::set<int>& HeldKeys() {
        static std::set<int> keys;
        return keys;
    }

    application::Renderer& renderer_ = application::Renderer::Instance();
    vorlin::VrRefCountablePtr<application::GameScripter> scripter_;
    std::unique_ptr<run::HeadlessSound> sound_;
    std::unique_ptr<run::HeadlessLoads> loads_;
    uikit::Ref<uikit::Object> kitOpener_;
};

}  // namespace gravnor_test
