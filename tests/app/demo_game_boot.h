// The demo game booted in-process as the program starts it: the sound kit on the built demo data,
// the demo data serving the file-contents cache and the UI kit's loader (the movies), the game's
// services and the game scripter as the renderer's frame updater, with loads finished on request.
// The tests that play the game hold one and add their own input and probes. One boot per process:
// the scene manager and the prepared resources are process-wide.
#pragma once

#include <memory>

#include "app/layer_policies.h"
#include "assets/file_contents.h"
#include "battle_run/match_run.h"
#include "core/renderer.h"
#include "demo_data.h"
#include "game/game_scripter.h"
#include "ui/gfx_loader.h"

namespace gravnor_test {

class DemoGameBoot {
public:
    DemoGameBoot() = default;
    // Takes everything down in the reverse order and gives the kit's loader its own opener back.
    ~DemoGameBoot() {
        renderer_.SetFrameUpdater({});
        scripter_.Reset();
        if (loads_) loads_->FinishLoads();
        loads_.reset();
        renderer_.Shutdown();
        sound_.reset();
        application::FileContentsCache::Instance().SetFileOpener(nullptr);
        if (kitOpener_) application::GetGFxLoader().loader.set_slot(uikit::Slot::file_opener, kitOpener_);
    }
    DemoGameBoot(const DemoGameBoot&) = delete;
    DemoGameBoot& operator=(const DemoGameBoot&) = delete;

    // Boots the game on the renderer's device, which the caller has set.
    void Boot() {
        sound_ = std::make_unique<application::battle_run::HeadlessSound>(*renderer_.GetDevice(), GRAVNOR_DATA_DIR);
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

    bool SoundStarted() const { return sound_ && sound_->Started(); }
    // One frame of the game, its loads finished first.
    void Frame() {
        loads_->FinishLoads();
        renderer_.RenderFrame();
    }
    // One pass of the render thread's loop, its loads finished first: a frame when the renderer's
    // clock says one is due, presented or not as the frame-skip estimate decides.
    void Pass() {
        loads_->FinishLoads();
        renderer_.RenderPass();
    }

    application::Renderer& GameRenderer() { return renderer_; }
    application::GameScripter& Scripter() { return *scripter_; }

private:
    application::Renderer& renderer_ = application::Renderer::Instance();
    vorlin::VrRefCountablePtr<application::GameScripter> scripter_;
    std::unique_ptr<application::battle_run::HeadlessSound> sound_;
    std::unique_ptr<application::battle_run::HeadlessLoads> loads_;
    uikit::Ref<uikit::Object> kitOpener_;  // the kit loader's own opener, back at the end
};

}  // namespace gravnor_test
