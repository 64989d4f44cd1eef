// The practice modes on a player side: a training recording replayed mirrored after the sides
// crossed, the loop replay without a gap frame, trial steps that advance once per action, the
// tutorial's repeat counts and combo-end reset, list indices from scripts refused beyond their
// limit, and the key history of the words played.
#include <gtest/gtest.h>
#include <lauxlib.h>

#include <string>

#include "battle/match/battle_libraries.h"
#include "core/game_buttons.h"
#include "fighter/training_input.h"
#include "player_side_fixture.h"
#include "script/lua_state.h"
#include "training_dummy_fixture.h"

namespace player_side_test {
namespace {


class TrainingInputTest : public PlayerSideTest {
protected:
    void SetUp() override {
        PlayerSideTest::SetUp();
        services.running.insert("training_scene");
        // Side 1 is the dummy, steered by the player while recording; the sides stand apart.
        Side(1).SetOperator(nullptr, true);
        Side(1).ResetRoundState();
        Side(1).SetInputUser(user_.Get());
        Stand(-100, 100);
    }
    void TearDown() override {
        fighter_test::TrainingDummyOptions::GameOpponents().SetTrainingKeyRecord("");
        Side(1).SetInputUser(nullptr);
        EndTutorial();
        PlayerSideTest::TearDown();
    }

    void Stand(float side0, float side1) {
        Side(0).position = {side0, 0, 0};
        Side(1).position = {side1, 0, 0};
    }

    // The dummy's words of the next frames.
    std::vector<application::BattleInputWord> DummyWords(int frames) {
        std::vector<application::BattleInputWord> words;
        for (int i = 0; i < frames; ++i) {
            Frame();
            words.push_back(Side(1).history->WordAt(0));
        }
        return words;
    }

    application::InputUserRef user_ = MakeUser(kRightDeviceBit);
};

TEST_F(TrainingInputTest, ARecordingIsReplayedMirroredAfterTheSidesCrossed) {
    fighter_test::TrainingDummyOptions::GameOpponents().SetTrainingKeyRecord("key_record");
    Frames(3);  // the dummy faces left (its opponent stands to its left) and is told "right"
    ASSERT_EQ(3u, Side(1).recordedKeys.size());
    EXPECT_TRUE(Side(1).recordedKeys.front().facingLeft);

    const application::BattleInputWord recorded = Side(1).recordedKeys.front().word;
    Stand(100, -100);  // crossed over: the dummy faces right now
    user_->currentBits = 0;
    fighter_test::TrainingDummyOptions::GameOpponents().SetTrainingKeyRecord("key_replay");
    Side(1).RestartKeyReplay();
    const application::BattleInputWord mirrored = application::MirrorFighterInput(recorded);
    ASSERT_NE(recorded, mirrored);
    services.gameStates[1] = 1;
    EventLog log;
    EXPECT_EQ((std::vector<application::BattleInputWord>{mirrored, mirrored, mirrored, 0}), DummyWords(4));
    // The key history shows the replayed words' newly pressed bits, not the idle pad's.
    std::vector<double> shown;
    for (size_t i = 0; i < log.names.size(); ++i)
        if (log.names[i] == "AddKeyHistory" && std::get<double>(log.arguments[i][0]) == 1.0)
            shown.push_back(std::get<double>(log.arguments[i][1]));
    const application::BattleInputWord newlyPressed = mirrored & ~recorded & ~0x100000u;  // after the recording
    ASSERT_NE(0u, newlyPressed);
    EXPECT_EQ((std::vector<double>{static_cast<double>(newlyPressed), 0, 0, 0}), shown);
    EXPECT_TRUE(Side(1).keyReplayQueue.empty());
    EXPECT_EQ(3u, Side(1).recordedKeys.size());
}

TEST_F(TrainingInputTest, TheLoopReplayStartsAgainWithoutAGapFrame) {
    fighter_test::TrainingDummyOptions::GameOpponents().SetTrainingKeyRecord("key_record");
    Frames(2);
    user_->currentBits = 0;
    Frame();  // the recording is right, right, nothing
    fighter_test::TrainingDummyOptions::GameOpponents().SetTrainingKeyRecord("key_replay_loop");
    Side(1).RestartKeyReplay();
    const application::BattleInputWord r = Side(1).recordedKeys.front().word;
    ASSERT_NE(0u, r);
    EXPECT_EQ((std::vector<application::BattleInputWord>{r, r, 0, r, r, 0, r}), DummyWords(7));
    EXPECT_EQ(2u, Side(1).keyReplayQueue.size());  // refilled in the frame that took the last word
}

// Trial fixture: attack actions lie between 46 and 89; 70 to 73 are the heavy attacks.
class TrialTest : public TrainingInputTest {
protected:
    void SetUp() override {
        TrainingInputTest::SetUp();
        using application::EngineEvent;
        for (auto [event, id] : {std::pair{EngineEvent::kBackRoll, 50},
                                 {EngineEvent::kTurnAround, 90},
                                 {EngineEvent::kAttackC, 70},
                                 {EngineEvent::kAttackD, 71},
                                 {EngineEvent::kJumpAttackC, 72},
                                 {EngineEvent::kJumpAttackD, 73}})
            application::EngineEventIds[static_cast<size_t>(event)] = id;
        services.running.insert("trial_battle_bg_scene");
    }
    int32_t Position() { return Side(0).trial.position; }
};

TEST_F(TrialTest, EachActionAdvancesTheTrialOnce) {
    PlayerController& player = Side(0);
    ASSERT_TRUE(player.AddTrialEntry(60, false, 0, false));
    ASSERT_TRUE(player.AddTrialEntry(60, false, 1, false));
    ASSERT_TRUE(player.AddTrialEntry(62, true, 2, false));
    ASSERT_TRUE(player.AddTrialEntry(63, false, 3, false));  // step 3 accepts either 63 or 64
    ASSERT_TRUE(player.AddTrialEntry(64, false, 3, false));
    ASSERT_TRUE(player.AddTrialEntry(70, false, 4, true));
    EventLog log;

    player.CheckTrialStep(60, false, false, true);
    EXPECT_EQ(1, Position());
    player.CheckTrialStep(60, false, false, true);  // the same start again: not armed
    EXPECT_EQ(1, Position());
    player.trial.startArmed = true;  // re-armed as a new action begins
    player.CheckTrialStep(60, false, false, true);
    EXPECT_EQ(2, Position());
    player.CheckTrialStep(62, false, false, true);  // a start where a hit is wanted
    EXPECT_EQ(2, Position());
    player.CheckTrialStep(62, true, false, false);
    EXPECT_EQ(3, Position());
    player.CheckTrialStep(64, false, false, true);
    EXPECT_EQ(4, Position());
    player.CheckTrialStep(70, false, false, true);  // a heavy attack must match the extra flag
    EXPECT_EQ(4, Position());
    player.CheckTrialStep(70, false, true, true);
    EXPECT_EQ(5, Position());
    EXPECT_TRUE(player.trial.IsFinished());
    EXPECT_EQ(std::vector<std::string>(5, "eventNextTrialEvent"), log.names);

    player.RestartTrial(false);  // complete: only a forced restart goes back
    EXPECT_EQ(5, Position());
    player.RestartTrial(true);
    EXPECT_EQ(0, Position());
    EXPECT_EQ("eventRestartTrialEvent", log.names.back());
}

TEST_F(TrialTest, OnlyAHumanSideInTheTrialSceneAdvancesAndAHaltWaitsForTheOpeningHit) {
    PlayerController& player = Side(0);
    ASSERT_TRUE(player.AddTrialEntry(60, true, 0, true));
    ASSERT_TRUE(player.AddTrialEntry(61, true, 1, true));
    player.CheckTrialStep(89, true, true, false);  // outside the attack range
    player.CheckTrialStep(46, true, true, false);
    EXPECT_EQ(0, Position());
    services.running.erase("trial_battle_bg_scene");
    player.CheckTrialStep(60, true, true, false);
    EXPECT_EQ(0, Position());
    services.running.insert("trial_battle_bg_scene");
    Side(1).AddTrialEntry(60, true, 0, true);
    Side(1).CheckTrialStep(60, true, true, false);  // the computer's side
    EXPECT_EQ(0, Side(1).trial.position);

    player.trial.Clear();  // as the trial list is cleared: halted until the opening hit
    player.trialHalt = true;
    ASSERT_TRUE(player.AddTrialEntry(60, true, 0, true));
    ASSERT_TRUE(player.AddTrialEntry(61, true, 1, true));
    player.CheckTrialStep(60, true, false, false);  // halted: a hit without the extra flag waits
    EXPECT_TRUE(player.trialHalt);
    player.CheckTrialStep(60, true, true, false);  // the opening hit restarts and counts
    EXPECT_FALSE(player.trialHalt);
    EXPECT_EQ(1, Position());
}

TEST_F(TrainingInputTest, ListIndicesBeyondTheLimitAreRefused) {
    PlayerController& player = Side(0);
    for (int32_t index : {-1, 256, 1 << 30}) {
        EXPECT_FALSE(player.AddTrialEntry(60, false, index, false)) << index;
        EXPECT_FALSE(player.AddTutorialCommand(index, 60, 0, false)) << index;
    }
    EXPECT_TRUE(player.trial.steps.empty());
    EXPECT_TRUE(player.tutorial.steps.empty());
    EXPECT_TRUE(player.AddTrialEntry(60, false, 255, false));
    EXPECT_TRUE(player.AddTutorialCommand(255, 60, 0, false));
    EXPECT_EQ(256u, player.trial.steps.size());
    EXPECT_EQ(256u, player.tutorial.steps.size());
}

TEST_F(TrainingInputTest, ATutorialStepNeedsItsCountOfMatchesAndAComboEndResetsTheAttacker) {
    PlayerController& player = Side(0);
    ASSERT_TRUE(player.AddTutorialCommand(0, 60, 0, true));
    ASSERT_TRUE(player.AddTutorialCommand(1, 61, 7, true));  // only under condition 7
    player.tutorial.targetCount = 3;
    player.tutorial.countsHits = true;

    player.CheckTutorialStep(60, true, true);  // the tutorial does not run yet
    EXPECT_EQ(0, player.tutorial.repeatCount);
    application::TutorialProgress::SetRunning(true);
    player.CheckTutorialStep(60, false, true);  // a started action where hits count
    player.CheckTutorialStep(60, true, false);  // another kind
    EXPECT_EQ(0, player.tutorial.repeatCount);
    for (int i = 0; i < 3; ++i) player.CheckTutorialStep(60, true, true);
    EXPECT_EQ(1, player.tutorialPosition);
    EXPECT_EQ(0, player.tutorial.repeatCount);
    player.CheckTutorialStep(61, true, true);
    EXPECT_EQ(0, player.tutorial.repeatCount);
    player.tutorial.condition = 7;
    player.CheckTutorialStep(61, true, true);
    EXPECT_EQ(1, player.tutorial.repeatCount);

    // The combo against side 1 ends: side 0's progress starts over.
    Side(1).comboCount = 2;
    Side(1).comboEndHitCount = 2;
    Frame();
    EXPECT_EQ(0, player.tutorialPosition);
    EXPECT_EQ(0, player.tutorial.repeatCount);
}

TEST_F(TrainingInputTest, TheKeyHistoryShowsTheBitsNewlyPressedInThePlayedWords) {
    services.gameStates[0] = 1;
    Side(0).SetInputUser(user_.Get());
    EventLog log;
    Frame();
    const application::BattleInputWord first = Side(0).history->WordAt(0);
    Frame();  // held
    user_->currentBits = 0;
    Frame();
    std::vector<double> shown;
    for (size_t i = 0; i < log.names.size(); ++i) {
        if (log.names[i] != "AddKeyHistory") continue;
        EXPECT_EQ(0.0, std::get<double>(log.arguments[i][0]));
        shown.push_back(std::get<double>(log.arguments[i][1]));
    }
    ASSERT_NE(0u, first);
    EXPECT_EQ((std::vector<double>{static_cast<double>(first & ~0x100000u), 0, 0}), shown);
    Side(0).SetInputUser(nullptr);
}

// The "Battle" library's trial and tutorial functions on the real controllers.
class PracticeLibraryTest : public TrialTest {
protected:
    void SetUp() override {
        TrialTest::SetUp();
        application::InstallPlayerPort();
        state_ = application::LuaState::Create();
        ASSERT_TRUE(state_);
        L = state_->MainState();
        state_->RegisterLibrary("Battle", application::kBattleLibraryEntries);
    }
    // The script error of the code, empty when it ran.
    std::string ErrorOf(const std::string& code) {
        std::string error;
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, 0);
        return error;
    }
    bool Answer(const std::string& expression) {
        EXPECT_EQ("", ErrorOf("answer = " + expression));
        lua_getglobal(L, "answer");
        const bool answer = lua_toboolean(L, -1);
        lua_settop(L, 0);
        return answer;
    }

    vorlin::VrRefCountablePtr<application::LuaState> state_;
    lua_State* L = nullptr;
};

TEST_F(PracticeLibraryTest, TrialListsBuiltByScriptRefuseHugeIndicesAndFinishOnTheLastStep) {
    EXPECT_EQ("", ErrorOf("Battle.ClearTrialList() Battle.AddTrialList(60, true, 0, true) Battle.AddTrialList(61, true, 1)"));
    for (const char* index : {"256", "-1", "1e9"})
        EXPECT_NE("", ErrorOf(std::string("Battle.AddTrialList(60, true, ") + index + ")")) << index;
    EXPECT_EQ(2u, Side(0).trial.steps.size());
    Side(0).CheckTrialStep(60, true, true, false);  // the opening hit ends the halt and counts
    Side(0).trial.hitArmed = true;
    EXPECT_FALSE(Answer("Battle.IsFinishedTrialList()"));
    Side(0).CheckTrialStep(61, true, false, false);
    EXPECT_TRUE(Answer("Battle.IsFinishedTrialList()"));
    EXPECT_EQ("", ErrorOf("Battle.ResetTrialList()"));
    EXPECT_EQ(0, Position());
    EXPECT_FALSE(Side(0).trialHalt);
}

TEST_F(PracticeLibraryTest, TutorialStepsBuiltByScriptCountOnTheSideTheFlagsName) {
    EXPECT_EQ("", ErrorOf("Battle.ClearTutorialData() Battle.SetTutorialFlgData(true, true, 2)"
                          " Battle.SetTutorialCommandData(0, 60, 0, true) Battle.TutorialModePlay(true)"));
    EXPECT_NE("", ErrorOf("Battle.SetTutorialCommandData(1e9, 60)"));
    EXPECT_TRUE(Side(0).tutorial.steps.empty());  // the side kind hands the commands to side 1
    ASSERT_EQ(1u, Side(1).tutorial.steps.size());
    Side(1).tutorial.countsHits = true;
    Side(1).tutorial.targetCount = 2;
    EXPECT_FALSE(Answer("Battle.IsFinishedTutorialMission()"));
    Side(1).CheckTutorialStep(60, true, true);
    Side(1).CheckTutorialStep(60, true, true);
    EXPECT_TRUE(Answer("Battle.IsFinishedTutorialMission()"));
    EXPECT_EQ("", ErrorOf("Battle.ClearTutorialData()"));
    EXPECT_TRUE(Side(1).tutorial.steps.empty());
    EXPECT_FALSE(Answer("Battle.TutorialModePlay(false)"));
}

}  // namespace
}  // namespace player_side_test
