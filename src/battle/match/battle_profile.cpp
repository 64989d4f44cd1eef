// The battle profile: side records, game-state transitions, user bindings, match, stage and
// round set-up, the round timer, the team operations and the random fighter pick.
#include "battle/match/battle_profile.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "base/debug_log.h"
#include "base/installable.h"
#include "base/monotonic_clock.h"

#include "battle/match/scene_mode.h"
#include "core/game_pause.h"
#include "core/lockstep_state.h"
#include "debug/cheat_flags.h"
#include "scene/scene_manager.h"
#include "script/game_random.h"
#include "script/script_number.h"
#include "script/script_tables.h"
#include "ui/gfx_dispatcher.h"

namespace application {
namespace {

// Constant initialisation makes the four slots ready before any dynamic initialiser runs, so
// another file's static set-up may already call the Install functions.
constinit vorlin::InstallSlot<ProfileBookKeeping> installedBookKeeping;
constinit vorlin::InstallSlot<ProfileUsers> installedUsers;
constinit vorlin::InstallSlot<BattleSides> installedSides;
constinit vorlin::InstallSlot<BattleRules> installedRules;

BattleRules& Rules() { return BattleProfile::Rules(); }

ProfileBookKeeping& BookKeepingRecord() { return installedBookKeeping.Get(); }

// The bookkeeping's timer numbers: a side's play timer is its side number, timer 2 runs while
// anyone plays, timers 11 + side and 13 + side are the side's further play timers.
constexpr int kAnyonePlaysTimer = 2;
constexpr int kSideTimerA = 11;
constexpr int kSideTimerB = 13;
// The side's log timers: 0 play, 2 and 3 further ones.
constexpr int kPlayLogTimer = 0;
constexpr int kLogTimerA = 2;
constexpr int kLogTimerB = 3;

constexpr const char* kGameStateNames[BattleProfile::kGameStateCount] = {"ready", "playing", "continue", "game_over",
                                                                         "name_entry"};

// The value plus the amount, capped at the score limit.
uint32_t CappedSum(uint32_t value, uint32_t amount) {
    // The sum is taken in 64 bits, so two large 32-bit values cannot wrap round to a small score
    // before the cap applies.
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{value} + amount, BattleProfile::kScoreLimit));
}

// The credit line's user at the index; a negative index is a device index of the input root.
InputUser* CreditLineUserAt(int index) {
    // Tested before the sign, so the "no device" value gives no user instead of being looked up in
    // the input root.
    if (index == kNoDeviceIndex) return nullptr;
    if (index < 0) return InputRoot::Instance().GetUser(index).Get();
    return installedUsers.Get().ListUser(index);
}

// The scene roots of the training and the tutorial scenes.
constexpr const char* kTrainingSceneRoot = "training_scene";
constexpr const char* kTutorialSceneRoot = "tutorial_infomation_scene";
// The developer switch that stops the round timer.
constexpr int kStopRoundTimeByte = 0;
constexpr int kStopRoundTimeBit = 7;
// The seconds of a round by the online room's round-time option; other options give 60.
constexpr int32_t kOnlineRoundTimes[] = {45, 60, 75, 99};
constexpr int32_t kOnlineDefaultRoundTime = 60;
// The scene modes in which a round without a time limit still counts down.
constexpr const char* kAlwaysTimedModes[] = {"timeattack", "survival", "replay"};
constexpr int32_t kSecondsPerMinute = 60;
constexpr float kMillisecondsPerSecond = 1000.0f;

// An online game runs: a game with the linked peer is under way.
bool IsOnlineGame() { return LockstepState::Slot().Get().IsPeerGameOn(); }

bool IsTrainingScene() { return Rules().HasSceneRoot(kTrainingSceneRoot); }

bool IsTrainingOrTutorialScene() { return IsTrainingScene() || Rules().HasSceneRoot(kTutorialSceneRoot); }

// The seconds of a round for the online room's option.
int32_t OnlineRoundTime(int32_t option) {
    // Checked before the table is read: option 2 gives 75 seconds, while -1 or 4 falls back to 60.
    const bool listed = option >= 0 && option < static_cast<int32_t>(std::size(kOnlineRoundTimes));
    return listed ? kOnlineRoundTimes[option] : kOnlineDefaultRoundTime;
}

}  // namespace

// A match in either of the scene manager's two root lists is enough.
bool BattleRules::HasSceneRoot(std::string_view name) const {
    SceneManager& scenes = SceneManager::Instance();
    const std::string root(name);
    return FindSceneRoot(scenes.Roots(false), root) || FindSceneRoot(scenes.Roots(true), root);
}

void BattleRules::PostSoundEvent(const char* event) { PostScriptSoundEvent(event); }

BattleProfile& BattleProfile::Instance() {
    static BattleProfile instance;
    return instance;
}

// The random set starts as the whole roster, ids 0 to kFighterCount - 1, so a pick works before
// any set is installed. The hook is attached last, when the set is already filled.
BattleProfile::BattleProfile() {
    for (int32_t id = 0; id < kFighterCount; ++id) randomSelectSet.push_back(id);
    InputRoot::Instance().AttachHook(*this);
}

// A freeze stops the sides' operations and the timer alike. Waiting for the peer holds back only
// the timer, so the operations still update. The timer moves by at most one step per call.
void BattleProfile::OnInput(InputRoot&) {
    if (GamePause::Instance().IsFrozen()) return;
    sides_[0].operation.Update();
    sides_[1].operation.Update();
    if (LockstepState::Slot().Get().IsWaitingForPeer()) return;
    CountDown();
}

const char* BattleProfile::GameStateName(int32_t state) {
    return state >= 0 && state < kGameStateCount ? kGameStateNames[state] : nullptr;
}

// The match is exact and case-sensitive. An unknown name gives -1, which SetGameState would store
// like any other unnamed state, so callers have to test for it.
int32_t BattleProfile::GameStateByName(std::string_view name) {
    for (int32_t state = 0; state < kGameStateCount; ++state) {
        if (name == kGameStateNames[state]) return state;
    }
    return -1;
}

void BattleProfile::InstallSides(BattleSides* sides) { installedSides.Install(sides); }

void BattleProfile::InstallRules(BattleRules* rules) { installedRules.Install(rules); }

BattleSides& BattleProfile::Sides() { return installedSides.Get(); }

BattleRules& BattleProfile::Rules() { return installedRules.Get(); }

void BattleProfile::InstallBookKeeping(ProfileBookKeeping* bookKeeping) { installedBookKeeping.Install(bookKeeping); }

void BattleProfile::InstallUsers(ProfileUsers* users) { installedUsers.Install(users); }

// Answers false only for a side other than 0 or 1. A transition that is refused also answers true
// and leaves the state as it was, so the result does not tell whether the state changed. The new
// state is stored last, because the bookkeeping depends on the old one.
bool BattleProfile::SetGameState(int side, int32_t state) {
    if (side != 0 && side != 1) return false;
    SideRecord& record = Side(side);
    const int32_t old = record.gameState;
    const bool otherPlays = Side(side ^ 1).gameState == kPlaying;
    ProfileBookKeeping& books = BookKeepingRecord();
    switch (state) {
        case kReady:
            // The condition guards only the timers: coming from any other state, or in the system
            // menu, the side still becomes ready. The shared timer keeps running while the other
            // side plays.
            if ((old == kPlaying || old == kGameOver) && !ScriptTables::IsSystemMenu()) {
                books.StopTimer(kSideTimerA + side);
                books.StopTimer(kSideTimerB + side);
                books.StopLogTimer(side, kLogTimerA);
                books.StopLogTimer(side, kLogTimerB);
                books.StopTimer(side);
                books.StopLogTimer(side, kPlayLogTimer);
                if (!otherPlays) books.StopTimer(kAnyonePlaysTimer);
            }
            break;
        case kPlaying: {
            // Play starts only from ready or continue. A side in game over or name entry has to be
            // made ready first.
            if (old != kReady && old != kContinue) return true;
            const int64_t now = vorlin::MonotonicMicroseconds();
            // The play timers of the interrupted game are closed before the new start is stamped
            // below.
            if (old == kContinue) {
                books.ClearContinueStamps(side);
                books.StopTimer(side);
                books.StopLogTimer(side, kPlayLogTimer);
            }
            // One clock reading serves all the stamps, so the side, its log and the shared play
            // start agree to the microsecond.
            books.SetStartStamp(side, now);
            books.ResetPlayerLog(side, now);
            // Only the first side to start from ready stamps the shared start; a second player who
            // joins later does not move it.
            if (old == kReady && !otherPlays) books.SetPlayStartStamp(now);
            // A continued game skips this block and so keeps its scores, wins and bonuses.
            if (old == kReady) {
                record.stageScore = record.totalScore = record.battleScore = 0;
                record.winCount = 0;
                record.healthBonus = record.timeBonus = record.perfectBonus = record.chainBonus = 0;
                record.bestComboScore = 0;
                record.singleBattleWins = 0;
                record.loseEnemyInfoA.clear();
                record.loseEnemyInfoB.clear();
                record.startInfoFlag = false;
            }
            // The side that joins a running game is the challenger; a side that starts alone makes
            // the other one the challenger. Side 1 joining side 0 gives 1, and side 0 starting
            // alone also gives 1. GetDecidingScore reads the side opposite this one.
            challengerSide = otherPlays ? side : side ^ 1;
            break;
        }
        case kGameOver:
            // Leaving early here also keeps the user bound, since the unbinding below is skipped.
            if (old <= kReady || old == kGameOver) return true;
            BindSideUser(side, kNoDeviceIndex);
            break;
        default:  // continue, name entry and states outside the names are stored as they are
            break;
    }
    record.gameState = state;
    return true;
}

// The side's operation and its controller must share one user, so both are set together. An index
// that yields no user unbinds both.
void BattleProfile::BindSideUser(int side, int index) {
    InputUser* user = CreditLineUserAt(index);
    Side(side).operation.SetUser(user);
    Sides().SetInputUser(side, user);
}

int BattleProfile::SideButtonDevice(int side) const {
    const InputUser* user = Side(side).operation.User();
    if (!user) return kNoDeviceIndex;
    // An index of 0 or more is final. A negative one is resolved through the user's node, or
    // returned unchanged when there is no node.
    if (user->deviceIndex >= 0 || !user->node) return user->deviceIndex;
    return user->node->ResolveDeviceIndex(user->localIndex, user->deviceIndex);
}

// The users go into the operations first, because the loop starts play only for a side that has
// one. The controllers receive them at the end, through SetOperator in InitializeStage.
void BattleProfile::InitializeArcadeGame(int user0, int user1) {
    sides_[0].operation.SetUser(CreditLineUserAt(user0));
    sides_[1].operation.SetUser(CreditLineUserAt(user1));
    aiGameStage = 1;
    for (int side = 0; side < 2; ++side) {
        SideRecord& record = Side(side);
        if (record.operation.User()) SetGameState(side, kPlaying);
        // Cleared again here because SetGameState does so only on a start from ready; a side that
        // was already playing, was continuing or has no user would otherwise keep its old scores.
        record.stageScore = record.totalScore = record.battleScore = 0;
        record.winCount = 0;
        record.loseEnemyInfoA.clear();
        record.loseEnemyInfoB.clear();
        record.team.Clear();
    }
    sides_[0].singleBattleWins = sides_[1].singleBattleWins = 0;
    InitializeStage(false, false, 1);
}

void BattleProfile::InitializeStage(bool computer0, bool computer1, uint32_t firstRound) {
    // Rounds count from 1, so a first round of 0 also gives 1.
    round = firstRound > 1 ? static_cast<int32_t>(firstRound) : 1;
    const bool computer[2] = {computer0, computer1};
    for (int side = 0; side < 2; ++side) {
        // Makes the first InitializeRound of the stage start the fighters afresh instead of only
        // resetting them.
        Side(side).teamChanged = true;
        Sides().SetOperator(side, Side(side).operation.User(), computer[side]);
        Sides().InitializeGauges(side);
    }
    // -1 asks for the rules' own round time.
    SetupRoundTime(-1);
}

int32_t BattleProfile::IncrementRound() {
    // Added as unsigned, so stepping past the largest round number wraps instead of being
    // undefined signed overflow.
    round = static_cast<int32_t>(static_cast<uint32_t>(round) + 1);
    return round;
}

// A side with a fighter left puts its front member in its controller, started afresh when the team
// changed since the last round and only reset otherwise; a used-up side keeps its fighter.
void BattleProfile::InitializeRound(int32_t requestedTime) {
    SetupRoundTime(requestedTime);
    for (int side = 0; side < 2; ++side) {
        SideRecord& record = Side(side);
        const TeamRecord& team = record.team;
        if (team.count != team.frontIndex) {
            const TeamMember& front = team.members[team.frontIndex];
            Sides().LoadFighter(side, front.fighterId, front.colour, front.alternative);
            Sides().StartFighter(side, record.teamChanged);
        }
        // Cleared even for a used-up side, so the next round is a plain reset unless a team
        // operation sets the flag again.
        record.teamChanged = false;
    }
    // Comes after the loop, so both sides' fighters are loaded and started before handicaps are
    // applied.
    Sides().ApplyRoundHandicaps();
}

void BattleProfile::LockControls(bool locked) { Sides().SetControlsLocked(locked); }

// Raises the total and the stage score, each capped on its own. The battle score is kept apart and
// grows through AddBattleScore or AddScoreAndWin.
void BattleProfile::AddScore(int side, uint32_t amount) {
    SideRecord& record = Side(side);
    record.totalScore = CappedSum(record.totalScore, amount);
    record.stageScore = CappedSum(record.stageScore, amount);
}

void BattleProfile::AddBattleScore(int side, uint32_t amount) {
    SideRecord& record = Side(side);
    record.battleScore = CappedSum(record.battleScore, amount);
}

int64_t BattleProfile::GetDecidingScore() const { return Side(challengerSide == 0 ? 1 : 0).totalScore; }

void BattleProfile::AddScoreAndWin(int side, uint32_t amount) {
    SideRecord& record = Side(side);
    for (uint32_t* score : {&record.stageScore, &record.totalScore, &record.battleScore})
        *score = CappedSum(*score, amount);
    ++record.winCount;
}

void BattleProfile::SetAIStageProgress(int32_t stage, int32_t finalStage) {
    aiGameStage = stage;
    aiGameFinalStage = finalStage;
    aiGameStageOver = false;
}

// On the final stage the number stays put and the over flag is raised instead, so repeated calls
// there change nothing further. The stage scores restart either way; the totals carry on.
void BattleProfile::AdvanceAIStage() {
    if (aiGameStage == aiGameFinalStage) {
        aiGameStageOver = true;
    } else {
        ++aiGameStage;
    }
    sides_[0].stageScore = 0;
    sides_[1].stageScore = 0;
}

// Zero time alone does not end the round: IsRoundTimeOver also needs the countdown to be on and
// the timer not frozen.
void BattleProfile::ExpireRoundTime() {
    remainingTime = 0;
    BroadcastUIEvent("eventAdvanceTime", nullptr, 0);
}

void BattleProfile::SetCountdownFrames(int64_t frames) {
    if (frames > 0) {
        // The step is the fraction of a second that one CountDown call removes, rounded down. If
        // kTimeOne is 65536, 60 frames give 1092, and 60 such steps take off 65520, slightly less
        // than a second.
        timeStep = static_cast<int32_t>(kTimeOne / frames);
        return;
    }
    timeStep = 0;
    // The warning appears once per profile, however often a bad value is set.
    if (countdownFramesLogged_) return;
    countdownFramesLogged_ = true;
    vorlin::DebugLog(vorlin::kLogWarning) << "BattleProfile: battle_countdown_frame is not a positive number; "
                                             "the round timer does not count down.\n";
}

// Reads GameParams.Player.battle_countdown_frame. A missing table or a value that is not numeric
// leaves 0, which SetCountdownFrames turns into a stopped timer with a warning.
void BattleProfile::ReadCountdownFrames(lua_State* state) {
    const int top = lua_gettop(state);
    int frames = 0;
    lua_getglobal(state, "GameParams");
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, "Player");
        if (lua_istable(state, -1)) {
            lua_getfield(state, -1, "battle_countdown_frame");
            if (lua_isnumber(state, -1)) frames = ToIntegerPart(lua_tonumber(state, -1));
        }
    }
    // Drops whatever was pushed, one to three values depending on how far the lookup got, so the
    // caller's stack is left balanced.
    lua_settop(state, top);
    SetCountdownFrames(frames);
}

// Leaves the countdown switched off, so countDownOn has to be set again after every call before
// time runs. Training and tutorial scenes take precedence over an online game, and both override
// the requested time.
void BattleProfile::SetupRoundTime(int32_t requested) {
    countDownOn = false;
    const bool trainingOrTutorial = IsTrainingOrTutorialScene();
    const bool online = IsOnlineGame();
    int32_t time = requested == -1 ? Rules().BattleRoundTime() : requested;
    if (trainingOrTutorial) {
        const SideRecord& human = Side(PlayerSide());
        // Before the human side's first win the time is the training limit in minutes, so a limit
        // of 10 gives 600 seconds. After a win it resumes from roundTime, which
        // SetTrainingPlayTime may have set to the seconds left, but never below the minimum.
        time = human.winCount != 0 ? std::max(roundTime, kTrainingMinimumRestart)
                                   : Rules().TrainingLimit() * kSecondsPerMinute;
        // Kept as the full length against which GetRoundTimeCount scales the training display.
        roundTime = time;
    } else if (online) {
        time = OnlineRoundTime(Rules().OnlineRoundTimeOption());
    }
    // Whole seconds sit in the upper 16 bits and the fraction in the lower: 99 seconds become
    // 6488064. Times up to 32767 seconds stay positive.
    remainingTime = static_cast<int32_t>(static_cast<uint32_t>(time) << 16);
    timerFrozen = false;
    // An online round is never frozen here, even when the rules' round time is 0.
    if (online && !trainingOrTutorial) return;
    const bool alwaysTimed =
        std::ranges::any_of(kAlwaysTimedModes, [](const char* mode) { return IsSceneModeByName(mode); });
    // The test reads the rules' time, not the requested one: with a rule of 0, a requested 30
    // seconds is set but stays frozen outside the listed modes.
    if (!alwaysTimed) timerFrozen = Rules().BattleRoundTime() == 0 || trainingOrTutorial;
}

void BattleProfile::CountDown() {
    if (GamePause::Instance().IsHoldRunning() || !countDownOn || timerFrozen) return;
    if (CheatFlags::Instance().Test(kStopRoundTimeByte, kStopRoundTimeBit) || remainingTime <= 0) return;
    // The shown count is compared before and after the step, so the event and the sound go out
    // only when the number changes, not on every call. A round of 99 shows 98 after its first
    // step, because the fraction is cut off.
    const int32_t before = GetRoundTimeCount();
    // Stopping at exactly 0 matters, because IsRoundTimeOver compares with 0.
    remainingTime = std::max(remainingTime - timeStep, 0);
    const int32_t count = GetRoundTimeCount();
    if (count == before) return;
    BroadcastUIEvent("eventAdvanceTime", nullptr, 0);
    if (count < kCountDownSoundFrom) Rules().PostSoundEvent("se_battle_time_count");
}

// Gives whole seconds, except in the training scene, where it gives the share of the play time
// that is left, scaled to kTrainingDisplayFull. With a play time of 600 seconds, 300 left show
// half of the full value.
int32_t BattleProfile::GetRoundTimeCount() const {
    const int32_t seconds = std::max(remainingTime, 0) >> 16;
    if (!IsTrainingScene()) return seconds;
    // Guards the division below. The message is logged once, as this runs repeatedly during the
    // countdown.
    if (roundTime == 0) {
        if (!trainingDisplayLogged_) {
            trainingDisplayLogged_ = true;
            vorlin::DebugLog(vorlin::kLogWarning) << "BattleProfile: the training play time is 0; the timer shows 0.\n";
        }
        return 0;
    }
    // Multiplied in 64 bits before dividing, which avoids both overflow and the loss of the
    // fraction.
    return static_cast<int32_t>(int64_t{seconds} * kTrainingDisplayFull / roundTime);
}

bool BattleProfile::IsRoundTimeOver() const {
    // While the peer is awaited the round cannot end, even with the time at 0.
    if (LockstepState::Slot().Get().IsWaitingForPeer()) return false;
    return remainingTime == 0 && countDownOn && !timerFrozen;
}

int32_t BattleProfile::GetBattleTime(int32_t totalSeconds) const {
    const uint32_t total = static_cast<uint32_t>(totalSeconds == 0 ? Rules().TrainingLimit() : totalSeconds);
    // The time passed is the total less the time left: a total of 99 with 98.5 seconds left gives
    // 0.5, which becomes 500 milliseconds below.
    const float left = static_cast<float>(static_cast<double>(total) - remainingTime / static_cast<double>(kTimeOne));
    const auto elapsed = static_cast<int64_t>(left * kMillisecondsPerSecond);
    return static_cast<int32_t>(static_cast<uint32_t>(elapsed));
}

void BattleProfile::SetTrainingPlayTime() {
    // Keeps the whole seconds and drops the fraction. SetupRoundTime picks the value up once the
    // human side has a win.
    roundTime = static_cast<int16_t>(static_cast<uint32_t>(remainingTime) >> 16);
}

uint32_t BattleProfile::GetTrainingModePlayTime() const {
    // Part minutes are dropped: 119 seconds give 1.
    return static_cast<uint32_t>(roundTime) / static_cast<uint32_t>(kSecondsPerMinute);
}

}  // namespace application

namespace application {

void BattleProfile::TeamAppendMember(int32_t fighterId, int side, int32_t colour, bool undecided, bool alternative) {
    if (side != 0 && side != 1) return;
    // A negative colour becomes the side number, so the two sides differ by default. An undecided
    // colour then overrides any given one with a per-side placeholder.
    if (colour < 0) colour = side;
    if (undecided) colour = TeamRecord::kUndecidedColourBase + side;
    TeamRecord& team = Side(side).team;
    // An id outside the roster, or one the team already holds, is replaced by a random pick. The
    // range is tested first, so Find sees only valid ids.
    const bool substitute = fighterId < 0 || fighterId >= kFighterCount || team.Find(fighterId) >= 0;
    if (substitute) fighterId = PickRandomAvatar(team);
    const int32_t index = team.Append(fighterId, static_cast<uint32_t>(colour), undecided);
    if (index < 0) return;
    // Remembered so that the restore functions do not record a fighter the player did not pick.
    team.members[static_cast<size_t>(index)].substituted = substitute;
    // An undecided member skips the colour settlement; a later UpdateTeamChange can resolve it.
    if (!undecided) UpdateTeamChange(side, static_cast<uint32_t>(index), static_cast<uint32_t>(colour), alternative);
}

void BattleProfile::UpdateTeamChange(int side, uint32_t member, uint32_t colour, bool alternative) {
    // The member is checked against the array's capacity, not the team's count, so a slot not yet
    // in use passes and is told apart below.
    if ((side != 0 && side != 1) || member >= TeamRecord::kMaxMembers) {
        vorlin::DebugLog(vorlin::kLogWarning) << "BattleProfile: team change of a side or member out of range.\n";
        return;
    }
    // Colours wrap at kColourCount. The shades from kStandardColourCount up are the edit colours,
    // which follow their own path in the steps below.
    const int32_t shade = static_cast<int32_t>(colour % TeamRecord::kColourCount);
    const bool editColour = shade >= TeamRecord::kStandardColourCount;
    TeamRecord& own = Side(side).team;
    TeamRecord& other = Side(side ^ 1).team;
    const int32_t id =
        own.frontIndex > 0 && own.frontIndex <= own.count ? own.members[own.frontIndex - 1].fighterId : -1;
    TeamMember& chosen = own.members[member];
    const bool present = member < own.count;
    // Step 1: the alternative palette only where the fighter has a distinct one.
    const bool tested = alternative && (editColour || Rules().HasDistinctAlternativePalette(id, shade));
    // Step 2: clashes with the other side.
    bool ownChangedByEdit = false;
    // True when only this side is being played. The other side's team is then the one asked to
    // change colour, and this side's only if the member's colour is still undecided.
    const bool humanVersusComputer = Side(side).gameState == kPlaying && Side(side ^ 1).gameState != kPlaying;
    if (humanVersusComputer) {
        if (chosen.colourUndecided) own.ResolveColour(id, shade, tested);
        other.ResolveColour(id, shade, false);
    } else if (editColour && std::any_of(other.members.begin(), other.members.begin() + other.count,
                                         [&](const TeamMember& m) { return m.fighterId == id && m.colour == shade; })) {
        ownChangedByEdit = own.ResolveColour(id, shade + TeamRecord::kStandardColourCount, tested);
    } else if (other.FindExact(tested, id, shade) >= 0) {
        own.ResolveColour(id, shade + TeamRecord::kStandardColourCount, tested);
    } else {
        // An unused slot counts as colour 0 instead of supplying whatever it last held.
        const int32_t held = present ? chosen.colour : 0;
        const bool ownHasIt = std::any_of(own.members.begin(), own.members.begin() + own.count,
                                          [&](const TeamMember& m) { return m.fighterId == id && m.colour == held; });
        if (ownHasIt && chosen.colourUndecided) own.ResolveColour(id, shade, false);
    }
    // Step 3: the member's alternative flag.
    if (!editColour) {
        chosen.alternative = tested;
    } else if (ownChangedByEdit) {
        // The member keeps its flag in this case; the screen is only told what it is.
        const GFX_Value values[] = {static_cast<double>(side), chosen.alternative};
        BroadcastUIEvent("NodeEventIsAlternativeColor", values, 2);
    } else {
        const int device = SideButtonDevice(side);
        const bool fromPeer = IsCustomNodeDevice(device);
        // Edit colours are numbered from 0 here, so the first shade after the standard ones asks
        // for entry 0. The device tells whether the setting belongs to the linked peer.
        chosen.alternative = Rules().ColourEditAlternative(id, shade - TeamRecord::kStandardColourCount, fromPeer);
    }
    // Steps 4 and 5: the selection screen, and the statistics for a standard colour.
    const GFX_Value sideValue = static_cast<double>(side);
    BroadcastUIEvent("NodeEventCharaSelExcludeColor", &sideValue, 1);
    // The empty-team test also protects the next line, where count - 1 would wrap round for an
    // unsigned 0.
    if (Side(side).gameState != kPlaying || Rules().IsRandomSelectedCharacter() || id < 0 || own.count == 0) return;
    const int32_t lastColour = own.members[own.count - 1].colour;
    if (lastColour < TeamRecord::kStandardColourCount) Rules().CountSelection(id, lastColour);
}

void BattleProfile::TeamDisband(int side) {
    Side(side).team.Clear();
    Side(side).avatarPoints.clear();
    (vorlin::DebugLog(vorlin::kLogOnline) << "BattleProfile::TeamDisband() clear online avatars.").WriteHex(side)
        << "\n";
}

// Brings every retired member back. The ones still waiting move to the front and the retired ones
// go behind: A B C with A retired becomes B C A, with B next to fight.
void BattleProfile::TeamRestoreRetiredMember(int side) {
    TeamRecord& team = Side(side).team;
    team.RotateRetiredBehind();
    team.frontIndex = 0;
    Side(side).teamChanged = true;
    if (team.randomTeam) return;
    for (uint32_t i = 0; i < std::min(team.count, TeamRecord::kMaxMembers); ++i) {
        // Substitutes are left out, so only fighters the player chose are recorded.
        if (!team.members[i].substituted) MarkTeamUpChoice(side, team.members[i].fighterId);
    }
}

// Brings one retired member back as the new front. With A B C D, front index 2 and index 0, the
// rotation gives B A C D and the front index drops to 1: B stays retired and A fights next. An
// index that is not retired leaves the order alone, but the team still counts as changed.
void BattleProfile::TeamRestoreRetiredMemberAt(int side, uint32_t index) {
    TeamRecord& team = Side(side).team;
    if (index < team.frontIndex && team.frontIndex <= TeamRecord::kMaxMembers) {
        std::rotate(team.members.begin() + index, team.members.begin() + index + 1,
                    team.members.begin() + team.frontIndex);
        --team.frontIndex;
    }
    Side(side).teamChanged = true;
    if (team.randomTeam) return;
    // The front is checked first, so the array is read only when a front member exists.
    if (!team.HasFrontMember() || !team.members[team.frontIndex].substituted)
        MarkTeamUpChoice(side, FrontFighterId(side));
}

// Retiring only moves the front index; the member stays in the array, which is what lets the
// restore functions bring it back. With nobody left nothing changes, not even the changed flag.
void BattleProfile::TeamRetireFrontMember(int side) {
    TeamRecord& team = Side(side).team;
    if (team.count == team.frontIndex) return;
    team.frontIndex = std::min(team.count, team.frontIndex + 1);
    Side(side).teamChanged = true;
}

void BattleProfile::TeamRetireAllMembers(int side) {
    TeamRecord& team = Side(side).team;
    if (team.count == team.frontIndex) return;
    team.frontIndex = team.count;
    Side(side).teamChanged = true;
}

void BattleProfile::TeamRemoveRetiredMembers(int side) {
    TeamRecord& team = Side(side).team;
    // Has to come before the count shrinks, because shrinking cuts from the end. A B C with A
    // retired becomes B C A, and a count of 2 then drops A.
    team.RotateRetiredBehind();
    team.count -= std::min(team.frontIndex, team.count);
    team.frontIndex = 0;
}

int32_t BattleProfile::TeamMemberAvatar(int side, uint32_t index) const {
    const TeamRecord& team = Side(side).team;
    return index < team.count ? team.members[index].fighterId : -1;
}

// An index past the team gives 0, which is also a real colour, so the result alone does not show
// whether the member exists.
int32_t BattleProfile::TeamMemberColor(int side, uint32_t index) const {
    const TeamRecord& team = Side(side).team;
    return index < team.count ? team.members[index].colour : 0;
}

int32_t BattleProfile::TeamAvailableMemberAvatar(int side, uint32_t n) const {
    const TeamRecord& team = Side(side).team;
    // Counts from the front member, so n = 1 is the one after it. Limiting n keeps a huge value
    // from wrapping the sum back onto a valid index; past the end the answer is -1.
    return TeamMemberAvatar(side, team.frontIndex + std::min(n, TeamRecord::kMaxMembers));
}

// Both ids are reduced to their base fighter, so variants of one fighter count as the same.
// Retired members are searched too.
bool BattleProfile::TeamContainsColour(int side, int32_t fighterId, int32_t colour) const {
    const TeamRecord& team = Side(side).team;
    const int32_t base = TeamRecord::BaseFighter(fighterId);
    return std::any_of(team.members.begin(), team.members.begin() + team.count, [&](const TeamMember& m) {
        return TeamRecord::BaseFighter(m.fighterId) == base && m.colour == colour;
    });
}

int32_t BattleProfile::TeamMembersLeft(int side) const {
    const TeamRecord& team = Side(side).team;
    // The smaller of the two is subtracted, so a front index beyond the count gives 0 instead of a
    // wrapped number.
    return static_cast<int32_t>(team.count - std::min(team.frontIndex, team.count));
}

void BattleProfile::InstallRandomSelectAvatarSet(const std::vector<int32_t>& ids) {
    randomSelectSet = ids;
    // Only ids outside the roster go. Duplicates stay and make their fighter likelier, since the
    // pick is by position.
    std::erase_if(randomSelectSet, [](int32_t id) { return id < 0 || id >= kFighterCount; });
    // An empty result falls back to the whole roster, so the set always has something to pick
    // from.
    if (!randomSelectSet.empty()) return;
    for (int32_t id = 0; id < kFighterCount; ++id) randomSelectSet.push_back(id);
}

// Moves the ids not on the team to the front of the set, then picks among them. With the set 0 1 2
// 3 and a team of 0 and 2, the order becomes 3 1 2 0 and the choice is between 3 and 1. The set
// stays reordered, so later picks depend on earlier ones as well as on the random number.
int32_t BattleProfile::PickRandomAvatar(const TeamRecord& team) {
    std::vector<int32_t>& set = randomSelectSet;
    size_t front = 0;
    size_t back = set.size();
    while (true) {
        while (front < back && team.Find(set[front]) < 0) ++front;
        while (front < back && team.Find(set[back - 1]) >= 0) --back;
        if (front >= back) break;
        std::swap(set[front++], set[--back]);
    }
    // With every id already on the team the answer is fighter 0. This avoids a remainder by zero
    // and draws no random number.
    if (front == 0) return 0;
    return set[GameRandomA().Next() % front];
}

}  // namespace application
