// The battle profile's game-state transitions, scores and stage set-up; the scene mode table.
#include "battle/match/battle_profile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/monotonic_clock.h"
#include "battle/match/scene_mode.h"
#include "battle/status/coin_indicator.h"

namespace {

using application::BattleProfile;

// The profile is a process-wide singleton, so whatever one test leaves in it reaches the next. The
// fixture resets it before and after each test, but only the two sides, the challenger and the
// round. Installed book-keeping and side listeners are not covered, so a test that installs one
// has to remove it itself.
class BattleProfileTest : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        BattleProfile& profile = BattleProfile::Instance();
        // The assignment runs from right to left: side 1 takes a default record and side 0 then
        // copies it.
        profile.Side(0) = profile.Side(1) = {};
        profile.challengerSide = 0;
        // Tests start from round 1, although a newly built profile holds round 0.
        profile.round = 1;
    }
    BattleProfile& profile = BattleProfile::Instance();
};

// Each row: the side's old state, the asked state, the state after and whether the scores clear.
struct Transition {
    int32_t from;
    int32_t to;
    int32_t after;
    bool scoresClear;
};

TEST_F(BattleProfileTest, GameStateTransitionsFollowTheTableAndRefuseWhatItRefuses) {
    constexpr int32_t R = BattleProfile::kReady, P = BattleProfile::kPlaying, C = BattleProfile::kContinue,
                      G = BattleProfile::kGameOver, N = BattleProfile::kNameEntry;
    // O and U are states outside the names: stored as they are; game over from U (below ready) is
    // refused.
    constexpr int32_t O = 7, U = -1;
    // Only the first row, ready to playing, clears the scores; playing entered from continue keeps
    // them. A refused request leaves the old state, as in game over to playing, which stays game
    // over.
    const Transition table[] = {
        {R, P, P, true},  {C, P, P, false}, {P, P, P, false}, {G, P, G, false}, {N, P, N, false},
        {R, G, R, false}, {G, G, G, false}, {P, G, G, false}, {C, G, G, false}, {N, G, G, false},
        {P, R, R, false}, {G, R, R, false}, {P, C, C, false}, {R, N, N, false}, {G, C, C, false},
        {R, O, O, false}, {P, U, U, false}, {U, G, U, false}, {O, R, R, false}, {N, O, O, false},
    };
    for (const Transition& row : table) {
        BattleProfile::SideRecord& side = profile.Side(0);
        // The old state is written directly, so each row starts there without passing through the
        // transition rules under test.
        side.gameState = row.from;
        side.totalScore = side.stageScore = 700;
        side.winCount = 3;
        // True comes back even for a row that is refused, such as ready to game over. The result
        // therefore does not tell whether the state moved; the state itself has to be read.
        EXPECT_TRUE(profile.SetGameState(0, row.to));
        EXPECT_EQ(row.after, side.gameState) << row.from << " -> " << row.to;
        EXPECT_EQ(row.scoresClear ? 0u : 700u, side.totalScore) << row.from << " -> " << row.to;
        EXPECT_EQ(row.scoresClear ? 0 : 3, side.winCount) << row.from << " -> " << row.to;
    }
}

// Records the bookkeeping calls as text.
class Books final : public application::ProfileBookKeeping {
public:
    void StopTimer(int timer) override { calls.push_back("timer " + std::to_string(timer)); }
    // The player and the timer are joined with a dot, so "log 1.2" is player 1, timer 2.
    void StopLogTimer(int player, int timer) override {
        calls.push_back("log " + std::to_string(player) + "." + std::to_string(timer));
    }
    void ResetPlayerLog(int player, int64_t start) override {
        calls.push_back("reset " + std::to_string(player));
        stamps.push_back(start);
    }
    void SetStartStamp(int player, int64_t now) override {
        calls.push_back("start " + std::to_string(player));
        stamps.push_back(now);
    }
    void SetPlayStartStamp(int64_t now) override {
        calls.push_back("play start");
        stamps.push_back(now);
    }
    void ClearContinueStamps(int player) override { calls.push_back("continue " + std::to_string(player)); }
    std::vector<std::string> calls;
    // Only the calls that carry a time add an entry here, so an index into this list need not
    // match the same index in calls.
    std::vector<int64_t> stamps;
};

TEST_F(BattleProfileTest, GameStatesMoveTheBookKeepingTimersWithAMonotonicNow) {
    Books books;
    // The profile is handed the address of a local object, so the null install at the end must run
    // before the test returns.
    BattleProfile::InstallBookKeeping(&books);
    profile.SetGameState(1, BattleProfile::kPlaying);
    EXPECT_EQ((std::vector<std::string>{"start 1", "reset 1", "play start"}), books.calls);
    ASSERT_EQ(3u, books.stamps.size());
    // Entry 0 comes from the side's start stamp and entry 2 from the play start. Their equality
    // shows that both events carry the same time.
    EXPECT_EQ(books.stamps[0], books.stamps[2]);
    EXPECT_EQ(0, books.stamps[0] % 1000);  // milliseconds, in microseconds
    EXPECT_LE(books.stamps[0], vorlin::MonotonicMicroseconds());

    books.calls.clear();
    // Side 1 is still playing from the step above. Setting side 0 directly records no call, so the
    // list below holds only what the move from continue to playing causes.
    profile.Side(0).gameState = BattleProfile::kContinue;
    profile.SetGameState(0, BattleProfile::kPlaying);  // the other side plays: no play start
    EXPECT_EQ((std::vector<std::string>{"continue 0", "timer 0", "log 0.0", "start 0", "reset 0"}), books.calls);

    books.calls.clear();
    profile.SetGameState(1, BattleProfile::kReady);
    // Timer 2 is absent because side 0 is still playing; it stops only when the last playing side
    // leaves.
    EXPECT_EQ((std::vector<std::string>{"timer 12", "timer 14", "log 1.2", "log 1.3", "timer 1", "log 1.0"}),
              books.calls);
    books.calls.clear();
    profile.SetGameState(0, BattleProfile::kReady);  // nobody plays any more: timer 2 stops too
    // Only the last entry is compared, since side 0's own timers are stopped before the shared
    // one.
    EXPECT_EQ("timer 2", books.calls.back());
    BattleProfile::InstallBookKeeping(nullptr);
}

TEST_F(BattleProfileTest, OutOfRangeSidesChangeNothingAndOnlyTheFiveStatesHaveNames) {
    profile.Side(0).gameState = BattleProfile::kPlaying;
    // Valid sides are 0 and 1, so 2 is the first index past the end and -1 checks the lower bound.
    EXPECT_FALSE(profile.SetGameState(2, BattleProfile::kReady));
    EXPECT_FALSE(profile.SetGameState(-1, BattleProfile::kReady));
    EXPECT_EQ(BattleProfile::kPlaying, profile.Side(0).gameState);
    EXPECT_EQ(BattleProfile::kReady, profile.Side(1).gameState);
    // The names cover states 0 to 4. A missing name is a null pointer here, while a failed lookup
    // by name gives -1.
    EXPECT_EQ(nullptr, BattleProfile::GameStateName(5));
    EXPECT_STREQ("name_entry", BattleProfile::GameStateName(4));
    EXPECT_EQ(3, BattleProfile::GameStateByName("game_over"));
    // The lookup is case-sensitive, so a capital letter is enough to miss.
    EXPECT_EQ(-1, BattleProfile::GameStateByName("Playing"));
}

// The profile as it is built, before any script touched it (a fresh process).
TEST(BattleProfileConstruction, FieldsStartAsBuiltWithRoundZero) {
    // The threadsafe style runs the test binary afresh for the child process, so the singleton is
    // built there untouched by earlier tests. The fast style would only fork and inherit their
    // changes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child passes its verdict back as an exit code, because an expectation that failed inside
    // it would not be counted by the parent.
    EXPECT_EXIT(
        {
            const BattleProfile& built = BattleProfile::Instance();
            const bool asBuilt = built.round == 0 && built.aiGameStage == 1 && built.aiGameFinalStage == 0 &&
                                 built.challengerSide == 0 && built.specialKOPossible && !built.countDownOn &&
                                 built.battleBgName.empty() && built.randomSelectSet.size() == 38 &&
                                 built.Side(0).teamChanged && built.Side(1).gameState == BattleProfile::kReady;
            std::exit(asBuilt ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(BattleProfileTest, TheSideThatJoinsAgainstAPlayerIsTheChallenger) {
    EXPECT_TRUE(profile.SetGameState(0, BattleProfile::kPlaying));
    EXPECT_EQ(1, profile.challengerSide);  // side 0 starts alone: the other side would challenge
    EXPECT_TRUE(profile.SetGameState(1, BattleProfile::kPlaying));
    EXPECT_EQ(1, profile.challengerSide);
    EXPECT_TRUE(profile.IsHumanVersusHuman());

    // The value is moved away from 1 so that a repeated assignment by the next call would show.
    profile.challengerSide = 0;
    EXPECT_TRUE(profile.SetGameState(1, BattleProfile::kPlaying));  // already playing: nothing changes
    EXPECT_EQ(0, profile.challengerSide);
}

TEST_F(BattleProfileTest, ScoresAreCappedAndTheDecidingScoreIsTheNonChallengersTotal) {
    profile.Side(1).totalScore = 99'999'990;
    profile.AddScore(1, 25);
    // 99,999,990 plus 25 would be 100,000,015, so the total stops at the cap.
    EXPECT_EQ(99'999'999u, profile.Side(1).totalScore);
    // The stage score gains the full 25, not just the 9 points that still fitted into the total.
    EXPECT_EQ(25u, profile.Side(1).stageScore);
    // The largest 32-bit amount is added to a score of zero, and the cap still applies.
    profile.AddBattleScore(0, 0xFFFFFFFFu);
    EXPECT_EQ(99'999'999u, profile.Side(0).battleScore);

    profile.Side(0).totalScore = 5;
    profile.challengerSide = 0;
    // With side 0 as challenger the capped total of side 1 decides; swapping the challenger below
    // selects side 0's 5 instead.
    EXPECT_EQ(99'999'999, profile.GetDecidingScore());
    profile.challengerSide = 1;
    EXPECT_EQ(5, profile.GetDecidingScore());
}

// Records what the profile asks of the player sides.
class Sides final : public application::BattleSides {
public:
    void SetInputUser(int side, application::InputUser* user) override {
        calls.push_back("user " + std::to_string(side) + (user ? " set" : " none"));
    }
    // Only the human or computer choice is recorded; the user passed along is ignored.
    void SetOperator(int side, application::InputUser*, bool computer) override {
        calls.push_back("operator " + std::to_string(side) + (computer ? " computer" : " human"));
    }
    void InitializeGauges(int side) override { calls.push_back("gauges " + std::to_string(side)); }
    void ApplyRoundHandicaps() override { calls.push_back("handicaps"); }
    std::vector<std::string> calls;
};

TEST_F(BattleProfileTest, AStageStartsAtRoundOneUnlessALaterRoundIsGiven) {
    Sides sides;
    BattleProfile::InstallSides(&sides);
    // Above 1 as an unsigned number the first round is stored as its 32 bits: -1 from a script is
    // round -1.
    for (const auto& [first, round] : {std::pair<uint32_t, int32_t>{0, 1},
                                       {1, 1},
                                       {3, 3},
                                       {0xFFFFFFFFu, -1},
                                       {0x80000000u, INT32_MIN},
                                       {0x7FFFFFFFu, INT32_MAX}}) {
        // The two flags say whether side 0 and side 1 are run by the computer, which is why the
        // calls below read human for 0 and computer for 1.
        profile.InitializeStage(false, true, first);
        EXPECT_EQ(round, profile.round) << first;
    }
    // The last row left the round at INT32_MAX, so this step depends on the order of the table.
    EXPECT_EQ(INT32_MIN, profile.IncrementRound());  // the round number wraps as 32 bits
    // The loop set up six stages, so only the first four entries, those of the first stage, are
    // compared.
    EXPECT_EQ((std::vector<std::string>{"operator 0 human", "gauges 0", "operator 1 computer", "gauges 1"}),
              std::vector<std::string>(sides.calls.begin(), sides.calls.begin() + 4));
    EXPECT_TRUE(profile.Side(0).teamChanged);
    sides.calls.clear();
    // Starting a round clears the team-changed flag on both sides and applies the handicaps once.
    profile.InitializeRound(-1);
    EXPECT_FALSE(profile.Side(0).teamChanged);
    EXPECT_FALSE(profile.Side(1).teamChanged);
    profile.SetGameState(0, BattleProfile::kPlaying);
    profile.SetGameState(0, BattleProfile::kGameOver);  // the side's user goes
    // Entering playing adds no entry here; the user is removed only by the move to game over.
    EXPECT_EQ((std::vector<std::string>{"handicaps", "user 0 none"}), sides.calls);
    BattleProfile::InstallSides(nullptr);
}

// ---- Scene mode ----

TEST(SceneMode, NamesSetAndTestTheModeByTheTable) {
    // The scene mode lives in this shared singleton, so the test sets it to 0 first instead of
    // relying on what ran before.
    application::CoinIndicator& line = application::CoinIndicator::Instance();
    line.SetSceneMode(0);
    EXPECT_TRUE(application::IsSceneModeByName(""));
    EXPECT_FALSE(application::IsSceneModeByName("Arcade"));  // in no row: false even at 0

    // Both names stand for mode 8, so after setting either one, the test by the other name is true
    // as well.
    for (const char* name : {"online", "invited_room"}) {
        application::SetSceneModeByName(name);
        EXPECT_EQ(8, line.SceneMode()) << name;
        EXPECT_TRUE(application::IsSceneModeByName("online")) << name;
        EXPECT_TRUE(application::IsSceneModeByName("invited_room")) << name;
    }
    application::SetSceneModeByName("Arcade");
    // An unknown name leaves the current mode as it was instead of resetting it to 0.
    EXPECT_EQ(8, line.SceneMode());
    application::SetSceneModeByName("option");
    EXPECT_EQ(18, line.SceneMode());
    application::SetSceneModeByName("");
    EXPECT_EQ(0, line.SceneMode());
    // Adding or removing a row in the table means changing this count too.
    EXPECT_EQ(23u, application::SceneModeTable().size());
}

TEST(SceneMode, TheLastEqualRowSetsAndTheFirstEqualRowTests) {
    const application::SceneModeRow rows[] = {{"x", 3}, {"y", 4}, {"x", 7}};
    EXPECT_EQ(7, application::ModeAfterSetting(rows, "x", 0));
    // The last argument is the current mode, which is returned when no row has the name.
    EXPECT_EQ(5, application::ModeAfterSetting(rows, "z", 5));
    EXPECT_TRUE(application::ModeMatches(rows, "x", 3));
    // Setting "x" gives 7, yet testing "x" compares with 3. A name repeated with different modes
    // would therefore fail its own test right after being set, so row order matters.
    EXPECT_FALSE(application::ModeMatches(rows, "x", 7));
    EXPECT_FALSE(application::ModeMatches(rows, "z", 0));
}

}  // namespace
