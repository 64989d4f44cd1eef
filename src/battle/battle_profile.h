// The battle profile: the process-wide record of a match as the game rules see it. For each side:
// whether a human plays it and in which game state, the input user that drives it, its scores,
// win counts, bonuses and team; for the match: the round number, the round timer, the arcade
// stage counter and the intrusion values, the trophy counters, the set random fighters are drawn
// from and the stage background's name. As an input hook it refreshes both sides' button states
// once per frame after input polling and counts the round timer down.
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <lua.h>

#include "battle/team_record.h"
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
    // While locked, the players cannot steer their fighters.
    virtual void SetControlsLocked(bool /*locked*/) {}
};

// What the round timer and the team records ask of the owner settings, the online room's settings,
// the scripts, the scene roots and the fighters' palettes, which the layers above install. The
// neutral answers: 60-second rounds, a 10-minute training limit, the room's 60-second option, the
// scene roots of the scene manager, no alternative palettes and no colour-edit alternatives, the
// scripts' sound object.
class BattleRules {
public:
    virtual ~BattleRules() = default;
    // Owner setting "BattleRoundTime": whole seconds of a round, 0 for rounds without a limit.
    virtual int32_t BattleRoundTime() const { return 60; }
    // Owner setting "TrainingLimit": minutes of the training and tutorial play time.
    virtual int32_t TrainingLimit() const { return 10; }
    // The round-time option of the online room's settings.
    virtual int32_t OnlineRoundTimeOption() const { return 1; }
    // Whether a scene root of the name is in either scene-root list of the scene manager.
    virtual bool HasSceneRoot(std::string_view name) const;
    // Whether the palettes hold an alternative palette for the fighter in the colour that differs
    // from its primary one.
    virtual bool HasDistinctAlternativePalette(int32_t /*fighterId*/, int32_t /*colour*/) const { return false; }
    // The alternative flag kept with the fighter's colour-edit slot (0 to 4): from the peer's
    // colour-edit data when fromPeer, else from the owner settings.
    virtual bool ColourEditAlternative(int32_t /*fighterId*/, int32_t /*slot*/, bool /*fromPeer*/) const {
        return false;
    }
    // The script flag "IsRandomSelectedCharacter".
    virtual bool IsRandomSelectedCharacter() const { return false; }
    // The arcade statistics count one selection of the fighter in the standard colour.
    virtual void CountSelection(int32_t /*fighterId*/, int32_t /*colour*/) {}
    // Posts the sound event on the scripts' sound object.
    virtual void PostSoundEvent(const char* event);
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
    static constexpr int32_t kFighterCount = TeamRecord::kFighterCount;
    // One second of the round timer in 16.16 fixed point.
    static constexpr int32_t kTimeOne = 65536;
    // The displayed count that the training scene scales its play time to.
    static constexpr int32_t kTrainingDisplayFull = 99;
    // The least round time a training or tutorial round restarts with after a win.
    static constexpr int32_t kTrainingMinimumRestart = 180;
    // Below this displayed count each new second sounds.
    static constexpr int32_t kCountDownSoundFrom = 10;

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
        TeamRecord team;
    };

    // Built on first use; it then joins the input root's hooks.
    static BattleProfile& Instance();
    ~BattleProfile() override = default;

    // Once per frame: nothing while paused; both sides' button states step; nothing more while
    // the online lockstep waits for the peer; then the round timer counts down.
    void OnInput(InputRoot& root) override;

    // Installs the player sides (null: none); they must outlive their use.
    static void InstallSides(BattleSides* sides);
    // Installs the rules' answers (null: the neutral ones); they must outlive their use.
    static void InstallRules(BattleRules* rules);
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
    // A new opponent or stage: round number, the controllers' operators and gauges, and the
    // round time from the settings.
    void InitializeStage(bool computer0, bool computer1, uint32_t firstRound);
    // A new round of the requested seconds (-1: the settings' time): the controllers load their
    // front fighters and start or reset their round, then the round handicaps apply and the
    // KO-seen flag clears.
    void InitializeRound(int32_t roundTime);
    // The player sides' controls lock on or off.
    void LockControls(bool locked);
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

    // The timer's step per counted frame from the frames that make one displayed second. A count
    // of 0 or below stops the count-down (step 0), logged once.
    void SetCountdownFrames(int64_t frames);
    // The same from GameParams.Player.battle_countdown_frame of the state (a number or a numeric
    // string, truncated; anything else counts as 0); the stack is left as it was.
    void ReadCountdownFrames(lua_State* state);
    // The round's time: the training and tutorial play time, the online room's option, else the
    // requested seconds (-1: the owner setting); the count-down stops until the scripts start it,
    // and the round is untimed where the rules freeze it.
    void SetupRoundTime(int32_t requested);
    // One frame of the count-down: a new displayed second tells the UI and sounds from 9 to 0.
    void CountDown();
    // The displayed count in whole seconds; in the training scene scaled to 99 over the play time
    // (0 when the play time is 0, logged once).
    int32_t GetRoundTimeCount() const;
    // The time is out and counted out; never while the online lockstep waits for the peer.
    bool IsRoundTimeOver() const;
    // Elapsed milliseconds of a play time of the total seconds (0: the training limit).
    int32_t GetBattleTime(int32_t totalSeconds) const;
    // The training play time: the whole seconds left become the round time; the round time in
    // whole minutes.
    void SetTrainingPlayTime();
    uint32_t GetTrainingModePlayTime() const;

    // A new member of the side's team in the colour (negative: the side's own colour; undecided:
    // the undecided marker); a fighter outside the set or already in the team becomes a random
    // pick. A decided colour then goes through the team-change update.
    void TeamAppendMember(int32_t fighterId, int side, int32_t colour, bool undecided, bool alternative);
    // The member of the side takes its colour: clashes with the other side move to another colour,
    // the alternative flag is decided and the selection screen and statistics hear of it. A member
    // index above 2 changes nothing; the colour is reduced to the colour count.
    void UpdateTeamChange(int side, uint32_t member, uint32_t colour, bool alternative);
    // The side's team is cleared.
    void TeamDisband(int side);
    // The retired members go behind the available ones and all fight again.
    void TeamRestoreRetiredMember(int side);
    // The retired member at the index fights next.
    void TeamRestoreRetiredMemberAt(int side, uint32_t index);
    // The front member, or every member, has fought.
    void TeamRetireFrontMember(int side);
    void TeamRetireAllMembers(int side);
    // The retired members leave the team.
    void TeamRemoveRetiredMembers(int side);
    // The member's fighter id (-1) and colour (0), or those of the n-th available member (-1).
    int32_t TeamMemberAvatar(int side, uint32_t index) const;
    int32_t TeamMemberColor(int side, uint32_t index) const;
    int32_t TeamAvailableMemberAvatar(int side, uint32_t n) const;
    // The side's team has the fighter (alternative versions count) in the colour.
    bool TeamContainsColour(int side, int32_t fighterId, int32_t colour) const;
    // The team members not yet retired.
    int32_t TeamMembersLeft(int side) const;
    // The random-select set becomes the ids that name fighters, or every fighter when none does.
    void InstallRandomSelectAvatarSet(const std::vector<int32_t>& ids);
    // A random fighter the team does not hold, drawn from the game generator; 0 when there is
    // none. The set is reordered so that those candidates come first.
    int32_t PickRandomAvatar(const TeamRecord& team);

    std::vector<int32_t> randomSelectSet;
    int32_t round = 1;
    int32_t remainingTime = 0;  // 16.16 fixed point seconds
    int32_t roundLength = 0;    // 16.16 fixed point seconds the current round started with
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
    bool countdownFramesLogged_ = false;
    mutable bool trainingDisplayLogged_ = false;
};

}  // namespace application
