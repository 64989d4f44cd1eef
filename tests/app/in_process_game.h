// The game booted in-process as the program starts it (its sound kit, services and game scripter,
// the built demo data, nothing saved read or written) on a device the test gives, playing one seeded match of
// the battle runner through its own frames. One boot per process: the scene manager and the
// prepared resources are process-wide.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "assets/pcs_sprite_draw_local.h"
#include "base/debug_log.h"
#include "battle/status/coin_indicator.h"
#include "battle_run/match_run.h"
#include "demo_game_boot.h"
#include "fighter/objects/player_clut.h"

namespace gravnor_test {

class InProcessMatch {
public:
    InProcessMatch(std::unique_ptr<vorlin::VrDevice> front, const application::battle_run::MatchOptions& options)
        : probe_(options) {
        vorlin::VrDebuggerLog::Instance().SetMask(0);
        application::CoinIndicator::Instance().SetAutoSave(false);
        game_.GameRenderer().SetDevice(std::move(front));
    }
    InProcessMatch(const InProcessMatch&) = delete;
    InProcessMatch& operator=(const InProcessMatch&) = delete;

    // Boots the game on the demo data; call after the device's own set-up.
    void Boot() {
        game_.Boot();
        ASSERT_TRUE(game_.SoundStarted());
    }

    // What the render thread's start gives the game on a device that draws pictures: the sprites'
    // vertex buffers and the palettes. Call before Boot.
    void StartRenderResources() {
        application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRenderThreadStarted);
        application::PlayerClut::Instance().OnRendererEvent(application::kRenderThreadStarted);
    }

    // One frame of the game, its loads finished first; the match's probe goes in once the game's
    // main script runs. False once the match has ended or the game went idle.
    bool Step() {
        if (probe_.HasEnded() || game_.Scripter().IsIdle()) return false;
        game_.Frame();
        if (!probe_.IsInstalled() && game_.Scripter().IsRunningMain()) {
            std::string error;
            if (!probe_.Install(error)) ADD_FAILURE() << "the match probe did not go in: " << error;
        }
        return true;
    }

    application::battle_run::MatchProbe& Probe() { return probe_; }
    application::Renderer& GameRenderer() { return game_.GameRenderer(); }

private:
    // The probe outlives the game, which goes down first.
    application::battle_run::MatchProbe probe_;
    DemoGameBoot game_;
};

}  // namespace gravnor_test
