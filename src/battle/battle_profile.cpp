// The battle profile: side records, game-state transitions, user bindings, match, stage and
// round set-up, and the player side's services answered from the battle rules.
#include "battle/battle_profile.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "base/installable.h"

#include "battle/coin_indicator.h"
#include "core/game_pause.h"
#include "core/online_room.h"
#include "script/script_tables.h"
#include "ui/gfx_dispatcher.h"

namespace application {
namespace {

// Both slots are constant-initialised, so they are ready before any dynamic initialiser runs and
// an early install is not overwritten later.
constinit vorlin::InstallSlot<ProfileBookKeeping> installedBookKeeping;
constinit vorlin::InstallSlot<BattleSides> installedSides;

BattleSides& Sides() { return installedSides.Get(); }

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

// The order must match the values kReady to kNameEntry, because a state indexes this table
// directly: kContinue, 2, reads "continue".
constexpr const char* kGameStateNames[BattleProfile::kGameStateCount] = {"ready", "playing", "continue", "game_over",
                                                                         "name_entry"};

// The value plus the amount, capped at the score limit.
uint32_t CappedSum(uint32_t value, uint32_t amount) {
    // The sum is formed in 64 bits, since adding a large amount in 32 bits could wrap to a small
    // number before the cap applies. 99,999,990 plus 20 gives 99,999,999.
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{value} + amount, BattleProfile::kScoreLimit));
}

// The credit line's user at the index; a negative index is a device index of the input root.
InputUser* CreditLineUserAt(int index) {
    // Only the "no device" value stops here; other negative indices go on to the lookup.
    if (index == kNoDeviceIndex) return nullptr;
    return CoinIndicator::Instance().GetUser(index);
}

}  // namespace

BattleProfile& BattleProfile::Instance() {
    static BattleProfile instance;
    return instance;
}

// The random set starts with every fighter id in ascending order. Attaching the hook here means
// that input reaches the profile only after the first call of Instance().
BattleProfile::BattleProfile() {
    for (int32_t id = 0; id < kFighterCount; ++id) randomSelectSet.push_back(id);
    InputRoot::Instance().AttachHook(*this);
}

void BattleProfile::OnInput(InputRoot&) {
    // Tested before the updates, so both sides keep the button states of the last unfrozen frame.
    if (GamePause::Instance().IsFrozen()) return;
    sides_[0].operation.Update();
    sides_[1].operation.Update();
    if (CurrentOnlineRoom().gameSyncWaitFrame) return;
}

const char* BattleProfile::GameStateName(int32_t state) {
    return state >= 0 && state < kGameStateCount ? kGameStateNames[state] : nullptr;
}

// The match is exact, including case. The -1 for an unknown name can go straight to SetGameState,
// which refuses it.
int32_t BattleProfile::GameStateByName(std::string_view name) {
    for (int32_t state = 0; state < kGameStateCount; ++state) {
        if (name == kGameStateNames[state]) return state;
    }
    return -1;
}

void BattleProfile::InstallSides(BattleSides* sides) { installedSides.Install(sides); }

void BattleProfile::InstallBookKeeping(ProfileBookKeeping* bookKeeping) { installedBookKeeping.Install(bookKeeping); }

int64_t BattleProfile::NowMicroseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Truncated to milliseconds before scaling up, so stamps are multiples of 1000: 1,234,567
    // microseconds become 1,234,000.
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() * 1000;
}

// True means that the request was valid, not that the state changed: some transitions return early
// and leave the record as it was.
bool BattleProfile::SetGameState(int side, int32_t state) {
    if ((side != 0 && side != 1) || GameStateName(state) == nullptr) return false;
    SideRecord& record = Side(side);
    const int32_t old = record.gameState;
    const bool otherPlays = Side(side ^ 1).gameState == kPlaying;
    ProfileBookKeeping& books = BookKeepingRecord();
    switch (state) {
        case kReady:
            // Only the timers depend on this test; the side becomes ready in any case.
            if ((old == kPlaying || old == kGameOver) && !ScriptTables::IsSystemMenu()) {
                books.StopTimer(kSideTimerA + side);
                books.StopTimer(kSideTimerB + side);
                books.StopLogTimer(side, kLogTimerA);
                books.StopLogTimer(side, kLogTimerB);
                books.StopTimer(side);
                books.StopLogTimer(side, kPlayLogTimer);
                // This timer is shared by both sides, so it keeps running while the other side
                // still plays.
                if (!otherPlays) books.StopTimer(kAnyonePlaysTimer);
            }
            break;
        case kPlaying: {
            // Play begins only from ready or continue. From playing, game over or name entry the
            // request is accepted without effect, so a running game keeps its stamps and scores.
            if (old != kReady && old != kContinue) return true;
            const int64_t now = NowMicroseconds();
            // A continued game closes its old play timers before the new start stamp is set, and
            // it keeps its scores and wins, which are cleared only from ready.
            if (old == kContinue) {
                books.ClearContinueStamps(side);
                books.StopTimer(side);
                books.StopLogTimer(side, kPlayLogTimer);
            }
            books.SetStartStamp(side, now);
            books.ResetPlayerLog(side, now);
            if (old == kReady && !otherPlays) books.SetPlayStartStamp(now);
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
            // The challenger is the side that joins a running game, or the empty side when one
            // player starts alone. If side 0 starts, the value is 1 and stays 1 when side 1 joins;
            // if side 1 starts first, it is 0 in both steps.
            challengerSide = otherPlays ? side : side ^ 1;
            break;
        }
        case kGameOver:
            if (old == kReady || old == kGameOver) return true;
            // Unbinding takes the user from both the profile and the player controller, so
            // SideButtonDevice then answers -1.
            BindSideUser(side, kNoDeviceIndex);
            break;
        // Continue and name entry are stored from whichever state the side was in, with no
        // bookkeeping.
        default:
            break;
    }
    record.gameState = state;
    return true;
}

void BattleProfile::BindSideUser(int side, int index) {
    InputUser* user = CreditLineUserAt(index);
    Side(side).operation.SetUser(user);
    Sides().SetInputUser(side, user);
}

int BattleProfile::SideButtonDevice(int side) const {
    const InputUser* user = Side(side).operation.User();
    if (!user) return kNoDeviceIndex;
    // A non-negative index is final, as is the index of a user without a node; otherwise the node
    // resolves the index from the user's local one.
    if (user->deviceIndex >= 0 || !user->node) return user->deviceIndex;
    return user->node->ResolveDeviceIndex(user->localIndex, user->deviceIndex);
}

void BattleProfile::InitializeArcadeGame(int user0, int user1) {
    // Users are set before the loop, which starts a side only if it has one. The controllers
    // receive them later, through InitializeStage.
    sides_[0].operation.SetUser(CreditLineUserAt(user0));
    sides_[1].operation.SetUser(CreditLineUserAt(user1));
    aiGameStage = 1;
    for (int side = 0; side < 2; ++side) {
        SideRecord& record = Side(side);
        if (record.operation.User()) SetGameState(side, kPlaying);
        // Cleared here as well, because SetGameState returns early for a side already playing and
        // is not called for a side without a user.
        record.stageScore = record.totalScore = record.battleScore = 0;
        record.winCount = 0;
        record.loseEnemyInfoA.clear();
        record.loseEnemyInfoB.clear();
    }
    sides_[0].singleBattleWins = sides_[1].singleBattleWins = 0;
    InitializeStage(false, false, 1);
}

void BattleProfile::InitializeStage(bool computer0, bool computer1, uint32_t firstRound) {
    // Round 0 becomes 1, and the limit is applied before the cast so that a huge value cannot turn
    // negative.
    round = firstRound > 1 ? static_cast<int32_t>(std::min<uint32_t>(firstRound, INT32_MAX)) : 1;
    const bool computer[2] = {computer0, computer1};
    for (int side = 0; side < 2; ++side) {
        Side(side).teamChanged = true;
        Sides().SetOperator(side, Side(side).operation.User(), computer[side]);
        Sides().InitializeGauges(side);
    }
}

// Team records come with fighter selection: until then every side's team is used up, so the
// controllers keep their fighters and only the team-changed flags clear.
void BattleProfile::InitializeRound(int32_t /*roundTime*/) {
    for (SideRecord& record : sides_) record.teamChanged = false;
    Sides().ApplyRoundHandicaps();
}

void BattleProfile::AddScore(int side, uint32_t amount) {
    SideRecord& record = Side(side);
    record.totalScore = CappedSum(record.totalScore, amount);
    record.stageScore = CappedSum(record.stageScore, amount);
}

void BattleProfile::AddBattleScore(int side, uint32_t amount) {
    SideRecord& record = Side(side);
    record.battleScore = CappedSum(record.battleScore, amount);
}

// With the challenger rule of SetGameState, this is the score of the player who was there first.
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

void BattleProfile::AdvanceAIStage() {
    // The stage number stays at the final stage once that is passed. With a final stage of 8,
    // stage 7 moves to 8, and the next call only sets the flag.
    if (aiGameStage == aiGameFinalStage) {
        aiGameStageOver = true;
    } else {
        ++aiGameStage;
    }
    sides_[0].stageScore = 0;
    sides_[1].stageScore = 0;
}

void BattleProfile::ExpireRoundTime() {
    // Cleared before the broadcast, so a listener that reads the time during the event finds 0.
    remainingTime = 0;
    BroadcastUIEvent("eventAdvanceTime", nullptr, 0);
}

}  // namespace application
