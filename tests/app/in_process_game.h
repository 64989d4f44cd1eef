// The game booted in-process as the program starts it (its sound kit, services and game scripter,
// the built demo data, nothing saved read or written) on a device the test gives, playing one seeded match of
// the battle runner through its own frames. One boot per process: the scene manager and the
// prepared resources are process-wide.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/layer_policies.h"
#include "assets/file_contents.h"
#include "base/debug_log.h"
#include "battle/coin_indicator.h"
#include "battle_run/match_run.h"
#include "core/renderer.h"
#include "demo_data.h"
#include "game/game_scripter.h"
#include "ui/gfx_loader.h"

namespace gravnor_test {

class InProcessMatch {
public:
    InProcessMatch(std::unique_ptr<vorlin::VrDevice> front, const application::battle_run::MatchOptions& options)
        : probe_(options) {
        vorlin::VrDebuggerLog::Instance().SetMask(0);
        application::CoinIndicator::Instance().SetAutoSave(false);
        renderer_.SetDevice(std::move(front));
    }
    ~InProcessMatch() {
        renderer_.SetFrameUpdater({});
        scripter_.Reset();
        if (loads_) loads_->FinishLoads();
        loads_.reset();
        renderer_.Shutdown();
        sound_.reset();
        application::FileContentsCache::Instance().SetFileOpener(nullptr);
        if (kitOpener_) application::GetGFxLoader().loader.set_slot(uikit::Slot::file_opener, kitOpener_);
    }
    InProcessMatch(const InProcessMatch&) = delete;
    InProcessMatch& operator=(const InProcessMatch&) = delete;

    // Boots the game on the demo data; call after the device's own set-up.
    void Boot() {
        // The sound kit reads the demo's banks from the built data folder, as the program does.
        sound_ = std::make_unique<application::battle_run::HeadlessSound>(*renderer_.GetDevice(), GRAVNOR_DATA_DIR);
        ASSERT_TRUE(sound_->Started());
        // The demo data serves the file-contents cache and the UI kit's loader (the movies).
        const uikit::Ref<MemoryOpener> opener = DemoDataOpener(GRAVNOR_DATA_DIR);
        application::FileContentsCache::Instance().SetFileOpener(opener);
        uikit::Loader& kitLoader = application::GetGFxLoader().loader;
        kitOpener_ = kitLoader.get_slot(uikit::Slot::file_opener);
        kitLoader.set_slot(uikit::Slot::file_opener, opener);
        application::InstallGameServices();
        scripter_ = application::GameScripter::Create();
        renderer_.SetFrameUpdater(scripter_);
        loads_ = std::make_unique<application::battle_run::HeadlessLoads>(renderer_);
    }

    // One frame of the game, its loads finished first; the match's probe goes in once the game's
    // main script runs. False once the match has ended or the game went idle.
    bool Step() {
        if (probe_.HasEnded() || scripter_->IsIdle()) return false;
        loads_->FinishLoads();
        renderer_.RenderFrame();
        if (!probe_.IsInstalled() && scripter_->IsRunningMain()) {
            std::string error;
            if (!probe_.Install(error)) ADD_FAILURE() << "the match probe did not go in: " << error;
        }
        return true;
    }

    application::battle_run::MatchProbe& Probe() { return probe_; }
    application::Renderer& GameRenderer() { return renderer_; }

private:
    application::Renderer& renderer_ = application::Renderer::Instance();
    application::battle_run::MatchProbe probe_;
    vorlin::VrRefCountablePtr<application::GameScripter> scripter_;
    std::unique_ptr<application::battle_run::HeadlessSound> sound_;
    std::unique_ptr<application::battle_run::HeadlessLoads> loads_;
    uikit::Ref<uikit::Object> kitOpener_;  // the kit loader's own opener, back at the end
};

}  // namespace gravnor_test
