// The training dummy's settings as the menu scripts set them and the player controller asks,
// and the opponents' difficulty.
#include <gtest/gtest.h>

#include "ai_fixture.h"
#include "battle/match/battle_libraries.h"
#include "battle/match/battle_profile.h"
#include "debug/cheat_flags.h"
#include "fighter/ai/ai_requests.h"
#include "fighter/hit_results.h"

namespace ai_test {
namespace {

using application::TrainingSettings;

// Each (category, value) pair sets its flags and leaves the other categories alone.
TEST_F(AITest, TrainingOptionsSetTheirFlagsByCategory) {
    // The rows run in order on one factory, so each starts from the flags the earlier rows left.
    // That gives the lower-case "dash" row its meaning: DASH set actionDash six rows before, and
    // the false here shows both that a later ACTION choice drops it and that values match by exact
    // case.
    struct Case {
        const char* category;
        const char* value;
        // A pointer to member lets each row pick the flag to read, so one option can appear twice
        // to check two flags: GUARD with CRASH must leave guardOn false and guardCrash true.
        bool TrainingSettings::*flag;
        bool set;
    } cases[] = {
        {"ACTION", "B_STEP", &TrainingSettings::actionBackStep, true},
        {"ACTION", "DASH", &TrainingSettings::actionDash, true},
        {"ACTION", "FORWARD", &TrainingSettings::actionForward, true},
        {"ACTION", "BACK", &TrainingSettings::actionBack, true},
        {"ACTION", "STAND", &TrainingSettings::actionStand, true},
        {"ACTION", "CROUCH", &TrainingSettings::actionCrouch, true},
        {"ACTION", "PLAYER", &TrainingSettings::actionPlayer, true},
        {"ACTION", "dash", &TrainingSettings::actionDash, false},
        {"ACTION", "DASH", &TrainingSettings::actionSet, true},
        {"ACTION", "CPU", &TrainingSettings::actionSet, false},
        {"GUARD", "ONE_HIT_GUARD", &TrainingSettings::guardOneHitOrAll, true},
        {"GUARD", "ALL_GUARD", &TrainingSettings::guardOneHitOrAll, true},
        {"GUARD", "GUARD", &TrainingSettings::guardOneHitOrAll, false},
        {"GUARD", "RANDOM_GUARD", &TrainingSettings::guardOn, true},
        {"GUARD", "ONE_GUARD_JUMP", &TrainingSettings::guardOn, true},
        {"GUARD", "CRASH", &TrainingSettings::guardOn, false},
        {"GUARD", "CRASH", &TrainingSettings::guardCrash, true},
        {"GUARD", "GUARD_CANCEL_ATTACK", &TrainingSettings::guardCancelAttack, true},
        {"GUARD", "GUARD_CANCEL_SHIFT", &TrainingSettings::guardCancelShift, true},
        {"COUNTER_HIT", "ONE_ATTACK", &TrainingSettings::counterHitOneAttack, true},
        {"COUNTER_HIT", "RANDOM", &TrainingSettings::counterHitRandom, true},
        {"COUNTER_HIT", "RANDOM", &TrainingSettings::counterHitOneAttack, false},
        {"PASSIVE_MOVE", "ON", &TrainingSettings::passiveMove, true},
        {"PASSIVE_MOVE", "OFF", &TrainingSettings::passiveMove, false},
    };
    for (const Case& c : cases) {
        factory.SetTrainingOption(c.category, c.value);
        // Only the row's own flag is compared; the message adds the pair because the loop gives no
        // other hint of which row failed.
        EXPECT_EQ(c.set, factory.Training().*c.flag) << c.category << " " << c.value;
    }
    factory.SetTrainingOption("ACTION", "B_STEP");
    factory.SetTrainingOption("GUARD", "CRASH");
    EXPECT_TRUE(factory.Training().actionBackStep);
    // STUN sets neither of the flags checked next, yet its value still reaches the script table
    // TrainingModeOption under its category name, beside the GUARD value stored earlier.
    factory.SetTrainingOption("STUN", "ON");
    EXPECT_TRUE(factory.Training().actionBackStep);
    EXPECT_TRUE(factory.Training().guardCrash);
    EXPECT_EQ("CRASH", Text("TrainingModeOption.GUARD"));
    EXPECT_EQ("ON", Text("TrainingModeOption.STUN"));
}

// Every training question needs the training scene and a set ACTION; CPU clears every ACTION
// flag.
TEST_F(AITest, TrainingQuestionsHoldOnlyInTheTrainingScene) {
    factory.SetTrainingOption("ACTION", "DASH");
    // The DASH flag is already set at this point; the answer is no because the training scene
    // flag, the first argument of SetSceneFlags, is still off.
    EXPECT_FALSE(factory.IsTrainingDash());
    factory.SetSceneFlags(true, false);
    EXPECT_TRUE(factory.IsTrainingDash());
    // A key record in progress silences the dash question although the ACTION option has not
    // changed.
    factory.SetTrainingKeyRecord("key_record");
    EXPECT_FALSE(factory.IsTrainingDash());
    factory.SetTrainingKeyRecord("");
    factory.SetTrainingOption("ACTION", "CPU");
    EXPECT_FALSE(factory.Training().actionDash);
    EXPECT_FALSE(factory.IsTrainingDash());

    factory.SetTrainingOption("ACTION", "PLAYER");
    factory.SetTrainingOption("COUNTER_HIT", "RANDOM");
    EXPECT_TRUE(factory.IsTrainingPlayerControl());
    EXPECT_TRUE(factory.IsTrainingRandomCounterHit());
    factory.SetTrainingSelectAction(true);
    EXPECT_TRUE(factory.IsTrainingSelectActionArmed());
    // Choosing a GUARD option is enough to end the armed answer, with the scene and the PLAYER
    // action left as they were.
    factory.SetTrainingOption("GUARD", "GUARD");
    EXPECT_FALSE(factory.IsTrainingSelectActionArmed());
    // The PLAYER option stays set, so the refusal that follows comes from the scene flag alone.
    factory.SetSceneFlags(false, false);
    EXPECT_FALSE(factory.IsTrainingPlayerControl());

    // Demo play depends on the second scene flag, the trial one, and not on the training flag.
    factory.SetTrialDemoPlay(true);
    EXPECT_FALSE(factory.IsTrialDemoPlay());
    factory.SetSceneFlags(false, true);
    EXPECT_TRUE(factory.IsTrialDemoPlay());
}

TEST_F(AITest, TheSelectedActionAndTheKeyRecordModeAreLookedUpByName) {
    factory.SetTrainingOption("SELECT", "JUMP");
    EXPECT_TRUE(factory.IsTrainingAction("JUMP"));
    EXPECT_FALSE(factory.IsTrainingAction("FORWARD"));
    EXPECT_FALSE(factory.IsTrainingAction("GUARD"));
    // An unknown action name is ignored and the earlier selection, JUMP, stays in force.
    factory.SetTrainingOption("SELECT", "SIDEWAYS");
    EXPECT_TRUE(factory.IsTrainingAction("JUMP"));

    factory.SetTrainingKeyRecord("key_replay");
    EXPECT_TRUE(factory.IsTrainingKeyRecord("key_replay"));
    EXPECT_EQ(2, factory.TrainingKeyRecordMode());
    // The mode remains 2, the number key_replay gave.
    factory.SetTrainingKeyRecord("key_rewind");
    EXPECT_EQ(2, factory.TrainingKeyRecordMode());
    factory.SetTrainingKeyRecord("");
    EXPECT_EQ(0, factory.TrainingKeyRecordMode());
    EXPECT_TRUE(factory.IsTrainingKeyRecord(""));
    EXPECT_FALSE(factory.IsTrainingKeyRecord("key_rewind"));
}

TEST_F(AITest, BeforeTheEnvironmentExistsTrainingOptionsChangeNothing) {
    AIFactory unprepared;
    // Armed before the option call, so that the last check can tell whether the ignored call
    // disturbs it; arming itself needs no environment.
    unprepared.SetTrainingSelectAction(true);
    unprepared.SetTrainingOption("ACTION", "DASH");
    EXPECT_FALSE(unprepared.Training().actionSet);
    EXPECT_FALSE(unprepared.Training().actionDash);
    EXPECT_TRUE(unprepared.Training().selectActionArmed);
}

// The "Battle" library's training, trial and mission entries reach the game's opponents through
// the port's battle sides.
TEST_F(AITest, TheBattleLibrarySetsTheGameOpponentsTrainingOptions) {
    application::InstallPlayerPort();
    // A reference to shared opponents: what the script sets below outlives the test unless it is
    // put back at the end.
    AIFactory& game = GameOpponents();
    const application::TrainingSettings savedTraining = game.Training();
    const float savedMission = game.missionDifficulty;
    state_->RegisterLibrary("Battle", application::kBattleLibraryEntries);
    // Empties the Lua stack of whatever registration left on it before the script runs.
    lua_settop(L, 0);
    // A fatal assertion, because the checks below read the globals stand and replay, which exist
    // only if the script ran to its end.
    ASSERT_EQ("", ErrorOf("Battle.SetTrainingAIOption('ACTION', 'STAND') stand = Battle.IsTrainingActionStand() "
                          "Battle.SetTrainingKeyRecord('key_replay') replay = Battle.IsTrainingKeyRecord('key_replay') "
                          "Battle.SetTrialAIActionID(7) Battle.SetTutorialAIActionID(9) "
                          "Battle.SetMissionAiDifficulty(1)"));
    EXPECT_EQ("true", Text("tostring(stand)"));
    EXPECT_EQ("true", Text("tostring(replay)"));
    EXPECT_EQ(7, game.trialActionId);
    EXPECT_EQ(9, game.tutorialActionId);
    // Mission level 1 becomes 0.25, which a float holds exactly, so equality is fair; the next
    // check shows that it replaces the computed difficulty.
    EXPECT_EQ(0.25f, game.missionDifficulty);
    EXPECT_EQ(0.25f, application::GetNormalizedAIDifficulty());
    game.SetTrainingOption("ACTION", "CPU");
    game.SetTrainingKeyRecord("");
    game.trialActionId = game.tutorialActionId = 0;
    game.missionDifficulty = savedMission;
    // savedTraining is a copy taken before the script ran. The cleanup selects CPU instead of
    // assigning the copy back, which restores the ACTION state only if no ACTION was set
    // beforehand.
    EXPECT_FALSE(savedTraining.actionSet);
}

// Hit handling reads the training dummy's options from the game's opponents.
TEST_F(AITest, HitHandlingReadsTheDummysOptionsFromTheGameOpponents) {
    AIFactory& game = GameOpponents();
    // Taken before the options are set and kept throughout, so the answers must follow the
    // factory's current state.
    const application::TrainingDummySettings& dummy = AIFactory::DummySettings();
    game.SetTrainingOption("ACTION", "STAND");
    game.SetTrainingOption("GUARD", "ALL_GUARD");
    game.SetTrainingOption("COUNTER_HIT", "RANDOM");
    game.trialActionId = 2;
    EXPECT_TRUE(dummy.IsActionOptionSet());
    EXPECT_TRUE(dummy.IsGuardOption("ALL_GUARD"));
    EXPECT_TRUE(dummy.IsGuardOption("ONE_HIT_GUARD")) << "the two share one flag";
    EXPECT_FALSE(dummy.IsGuardOption("CRASH"));
    EXPECT_TRUE(dummy.IsCounterHitOption("RANDOM"));
    EXPECT_FALSE(dummy.IsCounterHitOption("ONE_ATTACK"));
    // A name that is no known option answers no instead of failing.
    EXPECT_FALSE(dummy.IsGuardOption("NO_SUCH_OPTION"));
    EXPECT_EQ(dummy.TrialActionId(), 2);
    game.SetTrainingOption("ACTION", "CPU");
    game.SetTrainingOption("GUARD", "NONE");
    game.SetTrainingOption("COUNTER_HIT", "NONE");
    game.trialActionId = 0;
    EXPECT_FALSE(dummy.IsActionOptionSet());
}

// The game's factory and switches, put back after each case.
class DifficultyTest : public AITest {
protected:
    void SetUp() override {
        AITest::SetUp();
        AIFactory& game = AIFactory::Instance();
        // Filled by position, so the values must keep the order of Saved's members, and must be
        // read before the lines below overwrite them.
        saved_ = {game.missionDifficulty, game.IsTrainingModeActive(), game.IsTrialDummyActive(),
                  application::BattleProfile::Instance().aiGameStage};
        game.missionDifficulty = AIFactory::kNoMissionDifficulty;
        game.SetSceneFlags(false, false);
        // State 0 would fix the difficulty at 1.0; together with the cleared mission value and
        // scene flags, this lets the computed value through.
        services.gameStates[0] = 1;
    }
    // The difficulty source, cheat flag and test-mode request are dropped here as well, so a case
    // that stops midway cannot pass them to the next one.
    void TearDown() override {
        AIFactory& game = AIFactory::Instance();
        game.missionDifficulty = saved_.mission;
        game.SetSceneFlags(saved_.training, saved_.trial);
        game.SetOwnerDifficultySource(nullptr);
        application::BattleProfile::Instance().aiGameStage = saved_.stage;
        application::CheatFlags::Instance().Set(1, 6, false);
        application::ClearTestModeAIDifficultyRequest();
        AITest::TearDown();
    }

    struct Saved {
        float mission;
        bool training;
        bool trial;
        int32_t stage;
    } saved_{};
};

// At namespace scope so that the captureless lambda can read it, and a row can change the answer
// without installing the source again.
uint32_t ownerDifficulty = 2;

TEST_F(DifficultyTest, TheDifficultyComesFromTheSettingsAndTheStageUnlessOverridden) {
    AIFactory& game = AIFactory::Instance();
    game.SetOwnerDifficultySource([] { return ownerDifficulty; });
    // The expected values follow owner / 4 + stage / 6 - 1/2, held between 0 and 1, with stage 0
    // counted as 1. Owner 4 at stage 1 gives 1 + 1/6 - 1/2 = 2/3; owner 0 at stage 1 gives -1/3,
    // so 0; owner 4 at stage 6 gives 3/2, so 1.
    struct Case {
        uint32_t owner;
        int32_t stage;
        float value;
    } cases[] = {
        {2, 1, 1.0f / 6}, {2, 4, 4.0f / 6}, {4, 1, 0.5f + 1.0f / 6}, {0, 1, 0}, {2, 0, 1.0f / 6}, {4, 6, 1},
    };
    for (const Case& c : cases) {
        ownerDifficulty = c.owner;
        application::BattleProfile::Instance().aiGameStage = c.stage;
        EXPECT_NEAR(c.value, application::GetNormalizedAIDifficulty(), 1e-6) << c.owner << " " << c.stage;
    }
    // These settings give 2/3, which differs from both 0.25 and 1.0, so the checks below can tell
    // an override from the computed value. Each override is removed before the next, to test one
    // cause at a time.
    ownerDifficulty = 4;
    application::BattleProfile::Instance().aiGameStage = 1;
    EXPECT_NEAR(0.5f + 1.0f / 6, Number("ai.NormalizedDifficulty()"), 1e-6);

    game.missionDifficulty = 0.25f;
    EXPECT_EQ(0.25f, application::GetNormalizedAIDifficulty());
    game.missionDifficulty = AIFactory::kNoMissionDifficulty;

    application::CheatFlags::Instance().Set(1, 6, true);
    EXPECT_EQ(1.0f, application::GetNormalizedAIDifficulty());
    application::CheatFlags::Instance().Set(1, 6, false);

    game.SetSceneFlags(true, false);
    EXPECT_EQ(1.0f, application::GetNormalizedAIDifficulty());
    game.SetSceneFlags(false, false);

    services.gameStates[0] = 0;
    EXPECT_EQ(1.0f, application::GetNormalizedAIDifficulty());
    // The request brings the computed 2/3 back while the game state is still 0; renderer event 0
    // then withdraws it.
    application::RequestTestModeAIDifficulty();
    EXPECT_NEAR(0.5f + 1.0f / 6, application::GetNormalizedAIDifficulty(), 1e-6);
    game.OnRendererEvent(0);
    EXPECT_FALSE(application::IsTestModeAIDifficultyRequested());
}

TEST_F(DifficultyTest, WithoutSettingsTheOwnerDifficultyIsTheDefault) {
    application::BattleProfile::Instance().aiGameStage = 1;
    // No source is installed here, so the default takes the owner's place in the same sum. The
    // expectation leaves out the limits of 0 and 1, so with stage 1 it fits whole defaults from 2
    // (1/6) to 5 (11/12); 1 would give -1/12.
    EXPECT_NEAR(AIFactory::kDefaultOwnerDifficulty * 0.25f + 1.0f / 6 - 0.5f,
                application::GetNormalizedAIDifficulty(), 1e-6);
}

}  // namespace
}  // namespace ai_test
