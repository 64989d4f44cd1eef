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
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <lua.h>

#include "battle/match/team_record.h"
#include "core/game_buttons.h"
#include "core/input_root.h"
#include "save/online_play_avatar_point.h"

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

// The users who joined the credit line, as the battle profile binds them to the sides; the credit
// line installs itself once it exists, and until then the list is empty.
class ProfileUsers {
public:
    virtual ~ProfileUsers() = default;
    // The user of list entry index (0 or more); null out of range.
    virtual InputUser* ListUser(int /*index*/) const { return nullptr; }
};

// What the battle profile and the "Battle" script library ask of the two player controllers and
// the computer opponents' settings, which the fighters install. The neutral sides do nothing and
// answer zero, false or empty.
class BattleSides {
public:
    virtual ~BattleSides() = default;
    // The side's input user alone, its operator kind kept.
    virtual void SetInputUser(int /*side*/, InputUser* /*user*/) {}
    // The side's user and whether the computer drives it.
    virtual void SetOperator(int /*side*/, InputUser* /*user*/, bool /*computerDriven*/) {}
    // Battle start: the side's gauges.
    virtual void InitializeGauges(int /*side*/) {}
    // Round start: the side's controller takes the fighter, then starts it afresh (a new fighter)
    // or only resets its round state.
    virtual void LoadFighter(int /*side*/, int32_t /*fighterId*/, int32_t /*colour*/, bool /*alternative*/) {}
    virtual void StartFighter(int /*side*/, bool /*afresh*/) {}
    // Round start: the hit-rate and gauge handicaps, and the KO-seen flag cleared.
    virtual void ApplyRoundHandicaps() {}
    // While locked, the players cannot steer their fighters.
    virtual void SetControlsLocked(bool /*locked*/) {}

    // The fighters, as the "Battle" script library reaches them.
    struct Health {
        int32_t current = 0;
        int32_t maximum = 0;
    };
    // The training gauges a gauge mode sets; mode -1 pins the gauge full.
    enum class TrainingGauge { kPower, kHD, kGuard, kStun };
    // The side's key replay queue and training recording, and the recording's frame limit.
    struct KeyRecords {
        size_t queued = 0;
        size_t recorded = 0;
        size_t limit = 0;
    };
    virtual bool AreControlsLocked() const { return false; }
    // While invincible, the fighters take no damage.
    virtual bool IsInvincible() const { return false; }
    virtual void SetInvincible(bool /*on*/) {}
    virtual Health FighterHealth(int /*side*/) const { return {}; }
    virtual void SetFighterHealth(int /*side*/, int32_t /*current*/) {}
    // Full health less the versus handicap; and health regained by the round time left.
    virtual void RestoreHealth(int /*side*/) {}
    virtual void RecoverHealthAfterBattle(int /*side*/) {}
    // Queues the event id on the side's fighter.
    virtual void PostFighterEvent(int /*side*/, int32_t /*eventId*/) {}
    virtual bool IsInHitStop(int /*side*/) const { return false; }
    // The fighter's state id now, and the one its current action started in.
    virtual int32_t CurrentState(int /*side*/) const { return 0; }
    virtual int32_t ActionStartState(int /*side*/) const { return 0; }
    // The fighter stands at (x, 0, 0), mirrored when asked.
    virtual void PlaceFighter(int /*side*/, float /*x*/, std::optional<bool> /*mirrored*/) {}
    // The rank of the last hit the side received, and the hits of the combo running against it.
    virtual int32_t CurrentAttackKind(int /*side*/) const { return 0; }
    virtual uint32_t ComboAgainst(int /*side*/) const { return 0; }
    virtual bool IsComputerDriven(int /*side*/) const { return false; }
    // The side's user is on a local port the primary user holds.
    virtual bool IsPrimaryUserSide(int /*side*/) const { return false; }
    // Power x 100 into the power gauge, the HD amount x its display maximum into the HD gauge.
    virtual void AddMissionPower(int /*side*/, float /*power*/, float /*hdAmount*/) {}
    virtual void SetVersusHandicap(int /*side*/, int32_t /*level*/) {}

    // Training, trial and tutorial on the controllers.
    virtual void SetFullHealth(int /*side*/) {}
    virtual void SetQuarterHealth(int /*side*/) {}
    virtual void SetTrainingGauge(int /*side*/, TrainingGauge /*gauge*/, int32_t /*mode*/) {}
    virtual void ResetTrainingGauges(int /*side*/) {}
    virtual KeyRecords KeyRecordsOf(int /*side*/) const { return {}; }
    // Both key queues emptied; the key replay starts again from the recording.
    virtual void ClearKeyRecords(int /*side*/) {}
    virtual void RestartKeyReplay(int /*side*/) {}
    // Side 0's trial list: emptied, a step's accepted action, finished, restarted, lever grab.
    virtual void ClearTrialList() {}
    // False for a step index the list cannot hold (the list is then unchanged).
    virtual bool AddTrialEntry(int32_t /*actionId*/, bool /*hit*/, int32_t /*step*/, bool /*extra*/) { return true; }
    virtual bool IsTrialListFinished() const { return false; }
    virtual void ResetTrialList() {}
    virtual void SetTrialLeverGrab(bool /*on*/) {}
    // The tutorial steps of the side's controller.
    virtual bool IsTutorialFinished(int /*side*/) const { return false; }
    virtual void ClearTutorial(int /*side*/) {}
    virtual bool IsTutorialSideKind() const { return false; }
    virtual void SetTutorialFlags(bool /*sideKind*/, bool /*second*/, int32_t /*targetCount*/) {}
    // False for a step index the list cannot hold (the list is then unchanged).
    virtual bool AddTutorialCommand(int /*side*/, int32_t /*step*/, int32_t /*actionId*/, int32_t /*condition*/,
                                    bool /*kind*/) {
        return true;
    }

    // The computer opponents' settings.
    virtual void SetTrainingOption(std::string_view /*group*/, std::string_view /*value*/) {}
    virtual void SetTrainingSelectAction(bool /*on*/) {}
    virtual bool IsTrainingActionStand() const { return false; }
    // The key-record mode by name (0 none, 1 "key_record", 2 "key_replay", 3 "key_replay_loop").
    virtual void SetTrainingKeyRecord(std::string_view /*mode*/) {}
    virtual int32_t TrainingKeyRecordMode() const { return 0; }
    virtual void SetTrialDemoPlay(bool /*on*/) {}
    virtual bool IsTrialDemoPlay() const { return false; }
    virtual void SetTrialAIActionID(int32_t /*id*/) {}
    virtual bool IsTutorialMode() const { return false; }
    virtual void SetTutorialMode(bool /*on*/) {}
    virtual void SetTutorialAIActionID(int32_t /*id*/) {}
    virtual void SetMissionAIDifficulty(float /*difficulty*/) {}
};

// What the round timer and the team records ask of the owner settings, the online room's settings,
// the scripts, the scene roots and the fighters' palettes, which the layers above install. The
// neutral answers: 60-second rounds, a 10-minute training limit, the room's 60-second option, the
// scene roots of the scene manager, no alternative palettes and no colour-edit alternatives, the
// scripts' sound object, no rally mode, a 60-second fighter select, no versus limit, no registered
// online teams and no progress record for the trophies.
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

    // One entry of a registered team: the fighter id (-1 none), colour and alternative flag.
    struct TeamEntry {
        int32_t fighterId = -1;
        int32_t colour = 0;
        bool alternative = false;
    };
    // Owner setting "RarryMode", the fighter-select screen's seconds and "VersusLimit".
    virtual bool IsRallyMode() const { return false; }
    virtual int32_t AvatarSelectTime() const { return kNeutralAvatarSelectSeconds; }
    virtual int32_t VersusLimit() const { return 0; }
    // Entry 0 to 2 of the online team in the owner settings, or of the peer's exchanged data.
    virtual TeamEntry OnlineTeamMember(int32_t /*index*/) const { return {}; }
    virtual TeamEntry PeerTeamMember(int32_t /*index*/) const { return {}; }
    // The progress record's trophy accumulators gain the values.
    virtual void AccumulateTrophyParams(std::span<const int32_t> /*values*/) {}

    // The owner settings' default fighter-select time.
    static constexpr int32_t kNeutralAvatarSelectSeconds = 60;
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
        std::map<int16_t, OnlinePlayAvatarPoint> avatarPoints;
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
    // The installed sides and rules (the neutral ones when none is).
    static BattleSides& Sides();
    static BattleRules& Rules();
    // Installs the bookkeeping (null: none); it must outlive its use.
    static void InstallBookKeeping(ProfileBookKeeping* bookKeeping);
    // Installs the credit line's users (null: an empty list); they must outlive their use.
    static void InstallUsers(ProfileUsers* users);

    // The name of a game state, null outside 0 to 4; the state of a name, -1 for an unknown one.
    static const char* GameStateName(int32_t state);
    static int32_t GameStateByName(std::string_view name);

    // The side's new game state by the transition rules, with the bookkeeping's timers and
    // stamps; a state other than ready, playing and game over (continue, name entry or one outside
    // the names) is stored as it is. A side other than 0 or 1 changes nothing; answers whether the
    // side was 0 or 1.
    bool SetGameState(int side, int32_t state);
    // The credit line's user at the index (a negative index is a device index of the input root,
    // -1 none) drives the side and its player controller.
    void BindSideUser(int side, int index);
    // The device index of the side's user, -1 without one.
    int SideButtonDevice(int side) const;
    // A new arcade game with the users of the two indices; sides with a user start playing.
    void InitializeArcadeGame(int user0, int user1);
    // A new opponent or stage: the round number (the first round when above 1 as an unsigned
    // number, stored as its 32 bits, else 1), the controllers' operators and gauges, and the round
    // time from the settings.
    void InitializeStage(bool computer0, bool computer1, uint32_t firstRound);
    // The next round: the round number increases by 1, wrapping as a 32-bit number; answers it.
    int32_t IncrementRound();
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
    // The retired members go behind the available ones and all fight again; unless the team is
    // random, each member the side chose (not substituted) counts as a team-up choice online.
    void TeamRestoreRetiredMember(int side);
    // The retired member at the index fights next; unless the team is random, the front member
    // (id -1 without one) counts as a team-up choice online when the side chose it.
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

    // Scores, bonuses and arcade progress.
    // The KO class of a command rank: 1 for 3, 4, 8 and 9; 2 for 5 and 10; else 0.
    static int32_t KOClass(int32_t rank);
    // 1 to 5 by the side's bonus sum (above 100,000, 200,000, 300,000, 400,000).
    int32_t ArcadeClearRank(int side) const;
    // The playing sides' bonuses, completed target actions and stage scores clear; the stage
    // score leaves the total.
    void ClearBonusScores();
    // The arcade stages start over toward the final stage; the round time becomes the training
    // limit.
    void ResetAIGameStage(int32_t finalStage);
    // The side that won the match.
    int WinnerSide() const;
    // The side (0 or 1) lost to an enemy described by the two values.
    void AddLoseEnemyInfo(int side, int32_t a, int32_t b);
    // The trophy counters go into the progress record's accumulators.
    void SaveTrophyParams();
    // The human side of the arcade game.
    int ArcadeHumanSide() const { return PlayerSide(); }

    // Online avatar points.
    // The record of the side's front member (id -1 without one), created when absent.
    OnlinePlayAvatarPoint& FrontAvatarPoint(int side);
    // A command of the rank performed by the side's front member.
    void AddFrontAvatarActionByKind(int side, int32_t rank);
    void AddFrontAvatarFightCount(int side);
    // One fight of the side's front member, won or not.
    void UpdateOnlineFightCount(int side, bool winner);
    // The seconds of training key recording left on the side, never below 0.
    int32_t KeyRecordSecondsLeft(int side) const;

    std::vector<int32_t> randomSelectSet;
    int32_t round = 0;          // 1 for the first round once a stage is set up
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
    // The fighter id of the side's front member, -1 without one.
    int16_t FrontFighterId(int side) const;
    // The fighter's online record of the side counts it as a team-up choice.
    void MarkTeamUpChoice(int side, int16_t fighterId);

    std::array<SideRecord, 2> sides_{};
    bool countdownFramesLogged_ = false;
    mutable bool trainingDisplayLogged_ = false;
};

}  // namespace application
