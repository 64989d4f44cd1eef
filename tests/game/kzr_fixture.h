// A main Lua state with KZR registered, the process-wide objects its entries reach put back to
// their start, and Lua checks that report the failing assertion.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "battle/match/battle_profile.h"
#include "battle/status/coin_indicator.h"
#include "core/game_pause.h"
#include "core/input_node.h"
#include "debug/cheat_flags.h"
#include "fake_input_node.h"
#include "fighter/objects/slow_motion.h"
#include "fighter/player_port.h"
#include "game/kzr_library.h"
#include "main_state_fixture.h"
#include "save/owner_setting.h"
#include "scene/fade_controller.h"
#include "sound/wwise_integrator.h"
#include "ui/gfx_dispatcher.h"

namespace script_test {

using gravnor_test::FakeInputNode;

// Records every UI event it hears.
class UIEventLog final : public application::GFX_dispatcherHook {
public:
    // Joining happens at construction, so create the log before running the script whose events it
    // should hear.
    UIEventLog() { JoinUIEvents(); }
    struct Event {
        std::string name;
        std::vector<application::GFX_Value> values;
    };
    void Dispatch(const char* name, const application::GFX_Value* values, int count) override {
        // Copies the name and the half-open range from values to values + count, so an event can
        // be read after the caller's array is gone. A count of 2 stores values[0] and values[1]; a
        // count of 0 stores an empty list.
        events.push_back({name, std::vector<application::GFX_Value>(values, values + count)});
    }
    std::vector<Event> events;
};

class KZRTest : public MainStateTest {
protected:
    // The base runs first because registration dereferences state_. A failed ASSERT_TRUE here
    // makes GoogleTest skip the test body, but TearDown still runs.
    void SetUp() override {
        MainStateTest::SetUp();
        ResetWorld();
        ASSERT_TRUE(application::RegisterKZRLibrary(*state_, &scripter_));
    }
    void TearDown() override {
        // These objects outlive the fixture, so they are reset on the way out too, for later tests
        // in the process that don't use this fixture.
        ResetWorld();
        MainStateTest::TearDown();
    }

    // Runs the Lua checks; a failed assert or error is reported with its message.
    void Check(const char* code) { EXPECT_EQ("", ErrorOf(code)) << code; }

    // Makes `count` users of one node join the credit line, in order.
    FakeInputNode& JoinUsers(int count) {
        // Kept in a member so that NextFrame can poll the same node after this call returns.
        node_ = vorlin::VrRefCountablePtr<FakeInputNode>(new FakeInputNode(count), vorlin::kAdoptRef);
        for (int k = 0; k < count; ++k) {
            application::InputUserRef user = node_->GetUser(k);
            // Index and connection are filled in before the user joins. With a count of 2, the
            // users get device indices 0 and 1 and join in that order.
            user->deviceIndex = k;
            user->connected = true;
            application::CoinIndicator::Instance().JoinUser(user.Get());
        }
        return *node_;
    }
    // Reads the node's reports into its users and steps the line's bindings.
    void NextFrame() {
        // Needs an earlier JoinUsers, since node_ starts out null. Polling comes first so that the
        // line's update works from this frame's input.
        node_->PollUsers();
        application::CoinIndicator::Instance().UpdateUsers();
    }

    int scripter_ = 0;
    vorlin::VrRefCountablePtr<FakeInputNode> node_;

private:
    // Static because it touches no fixture member, only process-wide objects, so it doesn't depend
    // on the Lua state or on registration.
    static void ResetWorld() {
        using namespace application;
        CoinIndicator& line = CoinIndicator::Instance();
        line.ClearUsers();
        line.SetAutoSave(true);
        line.PleaseWait(0);
        line.ShowCredits(false);
        line.SetBattleMode(false);
        line.SetResultSceneMode(false);
        line.SetFreePlay(false);
        line.SetSceneMode(0);
        line.SetPauseMenuOpen(false);
        line.SetReplaySave(false);
        line.SetCoinVisibleMode(false);
        line.DemonstrationIndicate(false);
        line.PressStartIndicate(false);
        line.Side(0) = line.Side(1) = {};
        for (int side = 0; side < 2; ++side) BattleProfile::Instance().Side(side).gameState = BattleProfile::kReady;
        // Not all zeroes: the byte at index 2 starts as 1, so clearing the array would give a
        // different start.
        CheatFlags::Instance().bytes = {0, 0, 1, 0};
        GamePause& pause = GamePause::Instance();
        pause.SetHoldFrames(0);
        pause.Cancel();
        SlowMotion::Instance().Reset();
        FadeController::Instance().Start({0, 0, 0}, {0, 0, 0}, 0);
        BattleProfile& profile = BattleProfile::Instance();
        profile.Side(0) = profile.Side(1) = {};
        profile.SetAIStageProgress(0, 0);
        OwnerSetting& settings = OwnerSetting::Instance();
        // The volumes are listed by hand, so one added to the enum must be added here or its value
        // carries over between tests.
        for (OwnerSetting::Volume volume :
             {OwnerSetting::Volume::kBgm, OwnerSetting::Volume::kAmbience, OwnerSetting::Volume::kVoice,
              OwnerSetting::Volume::kSe, OwnerSetting::Volume::kVoiceChat}) {
            settings.SetVolume(volume, OwnerSetting::kVolumeMax);
        }
        settings.SetFreePlay(false);
        settings.SetRallyMode(false);
        for (int side = 0; side < 2; ++side) {
            PlayerController& controller = PlayerPort::Instance().Controller(side);
            // The controller outlives the test, so it must not keep pointing at a delegate the
            // test owned.
            controller.SetDelegate(nullptr);
            // Each gauge is replaced whole, so a field added to it later is reset as well.
            controller.health = HealthGauge{};
            controller.powerGauge = PowerGauge{};
            controller.hdGauge = HDGauge{};
        }
    }
};

}  // namespace script_test
