// The battle profile: the process-wide record of a match as the game rules see it. For each side:
// whether a human plays it and in which game state, the input user that drives it, its scores,
// win counts and bonuses; for the match: the round number, the round timer's fields, the arcade
// stage counter and the intrusion values, the trophy counters and the stage background's name.
// As an input hook it refreshes both sides' button states once per frame after input polling.
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_buttons.h"
#include "core/input_tree.h"

namespace application {

// The arcade bookkeeping's timers and stamps as the game states move them. Times are 64-bit
// microseconds. The saved-data layer installs the real record; until then nothing is kept.
class ProfileBookKeeping {
public:
    virtual ~ProfileBookKeeping() = default;
    virtual void StopTimer(int /*timer*/) {}
    virtual void StopLogTimer(int /*player*/, int /*timer*/) {}
    // The player's play-log record starts anew at the time.
    virtual void ResetPlayerLog(int /*player*/, int64_t /*start*/) {}
    virtual void SetStartStamp(int /*player*/, int64_t /*now*/) {}
    virtual void SetPlayStartStamp(int64_t /*now*/) {}
    virtual void ClearContinueStamps(int /*player*/) {}
};

// What the battle profile asks of the two player controllers, which the fighters install. The
// neutral sides do nothing.
class BattleSides {
public:
    virtual ~BattleSides() = default;
    // The side's input user alone, its operator kind kept.
    virtual void SetInputUser(int /*side*/, InputUser* /*user*/) {}
    // The side's user and whether the computer drives it.
    virtual void SetOperator(int /*side*/, InputUser* /*user*/, bool /*computerDriven*/) {}
    // Battle start: the side's gauges.
    virtual void InitializeGauges(int /*side*/) {}
    // Round start: the hit-rate and gauge handicaps, and the KO-seen flag cleared.
    virtual void ApplyRoundHandicaps() {}
};

class BattleProfile final : public InputHook {
public:
    // The game states of a side, the names Lua's GameState reads and writes.
    static constexpr int32_t kReady = 0;      // nobody plays the side
    static constexpr int32_t kPlaying = 1;    // a human plays the side
    static constexpr int32_t kContinue = 2;   // at the continue offer
    static constexpr int32_t kGameOver = 3;   // the side's game ended
    static constexpr int32_t kNameEntry = 4;  // the player enters a name
    static constexpr int32_t kGameStateCount = 5;
    static constexpr uint32_t kScoreLimit = 99'999'999;
    static constexpr int32_t kTrophyCounterCount = 13;
    static constexpr int32_t kFighterCount = 38;

    struct SideRecord {
        int32_t gameState = kReady;
        UserOperation operation;
        int32_t uiCurrentAvatar = 0;
        int32_t uiCurrentColor = 0;
        uint32_t stageScore = 0;
        uint32_t totalScore = 0;
        uint32_t battleScore = 0;
        int32_t winCount = 0;
        bool teamChanged = true;
        bool startInfoFlag = false;
        int32_t healthBonus = 0;
        int32_t timeBonus = 0;
        int32_t perfectBonus = 0;
        int32_t chainBonus = 0;
        uint32_t bestComboScore = 0;
        int32_t singleBattleWins = 0;
        int32_t completedTargetActions = 0;
        int32_t coinOpButtonMap = 0;
        std::array<int32_t, 3> rememberedAvatars{};
        std::vector<int32_t> loseEnemyInfoA;
        std::vector<int32_t> loseEnemyInfoB;
    };

    // Built on first use; it then joins the input root's hooks.
    static BattleProfile& Instance();
    ~BattleProfile() override = default;

    // Once per frame: nothing while paused; both sides' button states step; nothing more while
    // the online lockstep waits for the peer.
    void OnInput(InputRoot& root) override;

    // Installs the player sides (null: none); they must outlive their use.
    static void InstallSides(BattleSides* sides);
    // Installs the bookkeeping (null: none); it must outlive its use.
    static void InstallBookKeeping(ProfileBookKeeping* bookKeeping);
    // Now for the bookkeeping: a monotonic clock's milliseconds, in microseconds.
    static int64_t NowMicroseconds();

    // The name of a game state, null outside 0 to 4; the state of a name, -1 for an unknown one.
    static const char* GameStateName(int32_t state);
    static int32_t GameStateByName(std::string_view name);

    // The side's new game state by the transition rules, with the bookkeeping's timers and
    // stamps. A side other than 0 or 1, or a state outside 0 to 4, changes nothing; answers
    // whether the state was accepted.
    bool SetGameState(int side, int32_t state);
    // The credit line's user at the index (a negative index is a device index of the input root,
    // -1 none) drives the side and its player controller.
    void BindSideUser(int side, int index);
    // The device index of the side's user, -1 without one.
    int SideButtonDevice(int side) const;
    // A new arcade game with the users of the two indices; sides with a user start playing.
    void InitializeArcadeGame(int user0, int user1);
    // A new opponent or stage: round number, the controllers' operators and gauges.
    void InitializeStage(bool computer0, bool computer1, uint32_t firstRound);
    // A new round: the controllers load their front fighters and start or reset their round,
    // then the round handicaps apply and the KO-seen flag clears.
    void InitializeRound(int32_t roundTime);
    bool IsHumanVersusHuman() const { return sides_[0].gameState == kPlaying && sides_[1].gameState == kPlaying; }

    // Side 0 or 1.
    SideRecord& Side(int side) { return sides_[static_cast<size_t>(side & 1)]; }
    const SideRecord& Side(int side) const { return sides_[static_cast<size_t>(side & 1)]; }

    // The arcade score of the side grows on the stage and the total score, capped.
    void AddScore(int side, uint32_t amount);
    // The side's versus battle score grows, capped.
    void AddBattleScore(int side, uint32_t amount);
    // The score that decides the congratulations rank: the total score of the side that is not
    // the challenger side.
    int64_t GetDecidingScore() const;
    // The side a player operates: side 0 while it plays, else side 1.
    int PlayerSide() const { return sides_[0].gameState == kPlaying ? 0 : 1; }
    // Developer key: the side gains the amount on each score, up to the limit, and one win.
    void AddScoreAndWin(int side, uint32_t amount);
    // The arcade stage and the final stage; the final stage is not passed yet.
    void SetAIStageProgress(int32_t stage, int32_t finalStage);
    // Developer key: the opponents move on one stage, or pass the final one; both sides' stage
    // scores clear.
    void AdvanceAIStage();
    // The round time runs out at once; the UI hears "eventAdvanceTime".
    void ExpireRoundTime();

    std::vector<int32_t> randomSelectSet;
    int32_t round = 1;
    int32_t remainingTime = 0;  // 16.16 fixed point seconds
    int32_t timeStep = 0;
    int32_t roundTime = 0;
    int32_t challengerSide = 0;
    int32_t aiGameStage = 1;
    int32_t aiGameFinalStage = 0;
    bool countDownOn = false;
    bool aiGameStageOver = false;
    int32_t specialIntrudeId = 0;
    int32_t totalTargetActions = 0;
    int32_t arcadeRank = 0;
    bool specialKOPossible = true;
    std::array<int32_t, kTrophyCounterCount> trophyCounters{};
    std::string battleBgName;
    bool timerFrozen = false;

private:
    BattleProfile();

    std::array<SideRecord, 2> sides_{};
};

}  // namespace application
