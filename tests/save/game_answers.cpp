// The save tests run with the game's answers to what saved data asks above it, installed as the
// game installs them: the credit line's auto-save switch and the battle the replay steps reach.
#include <gtest/gtest.h>

#include "game/credit_line_auto_save.h"
#include "game/game_replay_battle.h"

namespace {

class GameAnswers final : public ::testing::Environment {
public:
    void SetUp() override {
        application::AutoSaveSwitch::Slot().Install(&autoSave_);
        application::ReplayBattle::Slot().Install(&battle_);
    }
    void TearDown() override {
        application::ReplayBattle::Slot().Install(nullptr);
        application::AutoSaveSwitch::Slot().Install(nullptr);
    }

private:
    application::CreditLineAutoSave autoSave_;
    application::GameReplayBattle battle_;
};

[[maybe_unused]] const ::testing::Environment* const gameAnswers =
    ::testing::AddGlobalTestEnvironment(new GameAnswers);

}  // namespace
