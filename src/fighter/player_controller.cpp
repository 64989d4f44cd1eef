// One side's battle record: construction and round set-up, the input step, the gauge step, the
// setters and the side's UI events; the rules step (knock-out, hit stop, command matching, guard
// action, the training dummy's own actions, push-back and delayed events) with the judgement of
// each matched command; and the practice modes' entries, the key replay's restart and the key
// history the training and replay screens show.
#include "fighter/player_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/debug_log.h"
#include "battle/match/battle_profile.h"
#include "core/game_pause.h"
#include "core/lockstep_state.h"
#include "debug/cheat_flags.h"
#include "fighter/commands/command_table_factory.h"
#include "fighter/computer_opponents.h"
#include "fighter/game_params.h"
#include "fighter/player_side_services.h"
#include "script/in_use_guard.h"
#include "script/named_event.h"
#include "script/script_number.h"
#include "script/script_tables.h"

namespace application {
namespace {

constexpr float kStageLimit = 789.0f;
constexpr float kEdgeEpsilon = 1.1920929e-7f;
constexpr float kPushBackThreshold = 0.125f;
constexpr uint32_t kScoreLimit = 99'999'999;
constexpr int32_t kStylePostFighter = 14;
// The score-board row that shows the dummy's stun.
constexpr double kStunRow = 5;
// The versus handicap levels that cost health at round start, and what they cost.
constexpr int32_t kVersusHealthCost[] = {500, 250};

// Scene roots and modes the steps ask about.
constexpr const char* kTrainingScene = "training_scene";
constexpr const char* kReplayInfoScene = "replay_battle_info_scene";
constexpr const char* kTutorialScene = "tutorial_infomation_scene";
constexpr const char* kTrialScene = "trial_battle_bg_scene";

PlayerSideServices& Services() { return PlayerSideServices::Instance(); }
const PlayerParams& Params() { return GamePlayerParams(); }

bool IsAdvanceLocked() { return GamePause::Instance().IsSceneAdvanceLocked(); }

// An online game under way: a game with the linked peer.
bool IsOnlineGame() { return LockstepState::Slot().Get().IsPeerGameOn(); }

// The cheat flag bits: byte 0 bits 5 (HD refills) and 6 (power refills; commands then cost no power).
bool IsAutoFullHD() { return CheatFlags::Instance().Test(0, 5); }
bool IsAutoFullPower() { return CheatFlags::Instance().Test(0, 6); }

void RequestOn(AnimDelegateBase* fighter, EngineEvent event) {
    if (fighter) fighter->PostEvent(EngineEventId(event));
}

// The battle order of the side's fighter from its members left: 3 -> 1, 2 -> 2, otherwise 3.
int BattleOrderIndex(int32_t membersLeft) { return membersLeft == 3 ? 0 : membersLeft == 2 ? 1 : 2; }

// The entry of a per-fighter list, or the fallback for a fighter outside it.
float PerFighterOr(const PlayerParams::PerFighter<std::optional<float>>& table, int32_t id, float fallback) {
    return IsFighterId(id) && table[static_cast<size_t>(id)] ? *table[static_cast<size_t>(id)] : fallback;
}

// Frames in hit stop that count towards the command windows at most.
constexpr int32_t kHitStopWindowLimit = 12;
// Backward lever bits of the newest word: facing right, and mirrored.
constexpr BattleInputWord kBackBits = 0x38;
constexpr BattleInputWord kBackBitsMirrored = 0x83;
constexpr int kCancelStateKind = 3;
// The HD a cancel command needs outside CC mode.
constexpr float kCancelHD = 50;
constexpr float kPowerUnit = 100;
// The fighter that walks where others dash and back-step, and the one whose advance lock does
// not arm the training dummy's guard action.
constexpr int32_t kWalkingFighter = 25;
constexpr int32_t kNoGuardActionOpponent = 30;
// The event a walking fighter performs in place of a back step.
constexpr char16_t kWalkBackName[] = u"後退";
// Developer switch: the fighters' debug text (byte 0 bit 0).
bool IsDebugTextOn() { return CheatFlags::Instance().Test(0, 0); }

int32_t Id(EngineEvent event) { return EngineEventId(event); }

// The computer opponents, installed above the player side.
const ComputerOpponents& Opponents() { return ComputerOpponents::Slot().Get(); }

// The training dummy's settings as the computer opponents keep them.
const TrainingSettings& Dummy() { return Opponents().Training(); }

// The dummy acts on its own: its action option is not "PLAYER" and no key record runs.
bool DummyActsAlone() { return !Dummy().actionPlayer && Dummy().keyRecordMode == 0; }

// A bit of the battle word that the key history leaves out.
constexpr BattleInputWord kKeyHistoryHiddenBit = 0x100000;

// The attack range and heavy attacks of the event table.
TrialActionRules TrialRules(const AnimDelegateBase* fighter) {
    TrialActionRules rules;
    rules.lowerBound = EngineEventId(EngineEvent::kBackRoll) - 4;
    rules.upperBound = EngineEventId(EngineEvent::kTurnAround) - 1;
    rules.extraActions = {EngineEventId(EngineEvent::kAttackC), EngineEventId(EngineEvent::kAttackD),
                          EngineEventId(EngineEvent::kJumpAttackC), EngineEventId(EngineEvent::kJumpAttackD)};
    rules.stateKind = fighter ? fighter->ActionCategory() : 0;
    return rules;
}

}  // namespace

PlayerController::PlayerController(int side, ControllerPort& port)
    : history(InputHistory::Create()),
      side_(side),
      port_(port),
      nearDistance_(Params().defaultDistanceNearAttack),
      nearDistanceD_(Params().defaultDistanceNearAttackD) {}

// An opponent the side lets go of goes once no opponent's turn runs: the turn may be its own.
void PlayerController::ReleaseOpponent(vorlin::VrRefCountablePtr<AI> ai) {
    DestroyWhenFree(InUse::kOpponents, [ai = std::move(ai)] {});
}

// A computer-driven side loses its AI until the next round start makes a fresh one.
void PlayerController::SetOperator(InputUser* user, bool computerDriven) {
    operation_.SetUser(user);
    userBound_ = false;
    computerDriven_ = computerDriven;
    if (computerDriven) ReleaseOpponent(std::exchange(ai_, {}));
}

// The rules' binding stands even without a user: the side then plays nothing.
void PlayerController::SetInputUser(InputUser* user) {
    operation_.SetUser(user);
    userBound_ = true;
}

// An id outside 0 to 37 loads no fighter: no command table and the default distances and maxima.
void PlayerController::LoadCommandTable(int32_t fighterId, int32_t colour, bool alternativeColour) {
    colourSlot_ = colour < 0 ? side_ : colour;
    alternative = alternativeColour;
    if (!IsFighterId(fighterId)) {
        if (fighterId != kNoFighter) {
            vorlin::DebugLog(vorlin::kLogAlways)
                << "player side " << std::to_string(side_) << ": no fighter " << std::to_string(fighterId) << "\n";
        }
        fighterId = kNoFighter;
    }
    fighterId_ = fighterId;
    commandTable_ = fighterId == kNoFighter ? vorlin::VrRefCountablePtr<CommandTable>()
                                            : CommandTableFactory::Instance().Build(fighterId);
    const PlayerParams& params = Params();
    nearDistance_ = PerFighterOr(params.distanceNearAttack, fighterId, params.defaultDistanceNearAttack);
    nearDistanceD_ = PerFighterOr(params.distanceNearAttackD, fighterId, params.defaultDistanceNearAttackD);
    const int32_t guardBase =
        ToIntegerPart(PerFighterOr(params.guardHardiness, fighterId, params.defaultGuardHardiness));
    if (guardBase > 0) guardGauge.baseMaximum = guardBase;
    guardGauge.Reset();
    const int32_t stunBase = ToIntegerPart(params.defaultStunHardiness);
    if (stunBase > 0) stunGauge.baseMaximum = stunBase;
    stunGauge.Reset();
    comboCount = shownComboCount = comboEndHitCount = 0;
    comboFinishCountdown = kIdle;
    BuildStyleCoefficients();
}

// One pair per level: the longer list decides the count, a shorter one repeats its last value.
void PlayerController::BuildStyleCoefficients() {
    styleCoefficients.clear();
    if (!IsFighterId(fighterId_)) return;
    const std::vector<float>& attack = Params().styleChangeAttackPowerCoef[static_cast<size_t>(fighterId_)];
    const std::vector<float>& armour = Params().styleChangeArmorPowerCoef[static_cast<size_t>(fighterId_)];
    StyleCoefficients pair;
    for (size_t i = 0; i < std::max(attack.size(), armour.size()); ++i) {
        if (i < attack.size()) pair.attack = attack[i];
        if (i < armour.size()) pair.armour = armour[i];
        styleCoefficients.push_back(pair);
    }
}

// Battle start: HD and power gauges empty, recovery rules from the game parameters, training
// cleared; side 0 tells the services (a replay the last battle left running ends there).
void PlayerController::InitializeGauges() {
    const PlayerParams& params = Params();
    hdGauge = HDGauge{};
    hdGauge.consumeSpeed = params.ccPowerConsumeSpeed;
    powerGauge = PowerGauge{};
    guardGauge.recoverySpeed = params.guardHardinessRecoverySpeed;
    guardGauge.recoveryInterval = std::max(params.guardHardinessRecoveryInterval, 0);
    stunGauge.recoverySpeed = params.stunHardinessRecoverySpeed;
    stunGauge.recoveryInterval = std::max(params.stunHardinessRecoveryInterval, 0);
    stunGauge.blockTime = params.stunBlockTime;
    trainingPower = trainingHDRatio = 0;
    powerPin = hdPin = guardPin = stunPin = false;
    tutorialPosition = 0;
    trialHalt = leverGrab = false;
    if (IsOnlineGame()) port_.SetSideIndex(0);
    if (side_ == 0) Services().OnBattleStart();
}

// Round start: the battle order's HD ceiling and stock limit; stocks and the bar carry over.
void PlayerController::StartRound() {
    const int order = BattleOrderIndex(Services().MembersLeft(side_));
    hdGauge.SetRoundMaximum(Params().maxCCPowerBattleOrder[static_cast<size_t>(order)]);
    powerGauge.stockLimit =
        static_cast<uint32_t>(std::max(Params().maxSkillPowerStockBattleOrder[static_cast<size_t>(order)], 0));
    powerGauge.stocks = std::min(powerGauge.stocks, powerGauge.stockLimit);
    RestoreHealth();
    ResetRoundState();
    trainingHDRatio = trainingPower = 0;
    styleLevel = 0;
    styleTimer = 0;
    powerPin = hdPin = guardPin = stunPin = false;
}

// Full health; in versus a handicap of -2 or -1 costs 500 or 250.
void PlayerController::RestoreHealth() {
    health.current = health.maximum;
    if (Services().IsSceneMode("versus") && (versusHandicap == -2 || versusHandicap == -1)) {
        health.Damage(kVersusHealthCost[versusHandicap + 2]);
    }
}

// Clears the round: history, hardiness gauges, combo, hit stop, timers; an active HD gauge empties.
void PlayerController::ResetRoundState() {
    history->Clear();
    guardGauge.Reset();
    stunGauge.Reset();
    comboCount = shownComboCount = comboEndHitCount = 0;
    comboFinishCountdown = kIdle;
    if (hdGauge.active) {
        hdGauge.value = 0;
        hdGauge.lock = 0;
        hdGauge.active = false;
    }
    pushBackVelocity = 0;
    hitStopFrames = hitStopSubCounter = framesInHitStop = pushBackHold = 0;
    longestHitStop = 0;
    delayedEvents.clear();
    throwProtection = {};
    groundedPush = guardAction = bound = chipKO = comboHold = mashRecovery = false;
    currentAttackKind = 0;
    currentAttackIds = {};
    commandTimers = {};
    hitActionRepeat = secondHitActionCounter = gaugeLidCount = frameCounter = 0;
    bestCombo = 0;
    comboMark = -1;
    hit = {};
    delayedEvents.clear();
    if (!Services().IsSceneRunning(kTrainingScene) && !Services().IsSceneRunning(kTrialScene)) {
        powerPin = hdPin = guardPin = stunPin = false;
    }
    ReleaseOpponent(
        std::exchange(ai_, computerDriven_ ? Opponents().CreateOpponent(side_) : vorlin::VrRefCountablePtr<AI>()));
    PlaceAvatarAtRoundStart();
    shownHDRatio = hdGauge.Ratio();
    shownCCMode = hdGauge.active;
    shownPower = powerGauge.Shown();
    styleLevel = 0;
    styleTimer = 0;
    PostUIEvent(ui_event::kComboFinish);
}

// Side 0 stands left of the centre facing right, side 1 right of it facing left.
void PlayerController::PlaceAvatarAtRoundStart() {
    const float distance = Params().distanceRoundStart;
    position = {side_ == 0 ? -distance : distance, 0, 0};
    facingLeft = side_ != 0;
    if (!delegate_) return;
    delegate_->SetPosition(position);
    delegate_->SetMirrored(facingLeft);
    if (!IsFighterId(fighterId_)) return;
    char state[8];
    std::snprintf(state, sizeof state, "f_%02X", static_cast<unsigned>(fighterId_));
    delegate_->SetSoundSwitch("character", state);
}

// The share of the round time left picks the amount; the steps are logged under bit 31.
void PlayerController::RecoverHealthAfterBattle() {
    vorlin::DebugLogStream log = vorlin::DebugLog(vorlin::kLogWarning);
    const int32_t left = Services().RoundTimeCount();
    log << "PlayerController::RecoverHealthAfterBattle() " << std::to_string(left) << "\n";
    if (left == 0) return;
    int32_t initial = 0;
    if (IsOnlineGame()) {
        static constexpr int32_t kOnlineRoundTimes[] = {45, 60, 75, 99};
        const int32_t choice = Services().OnlineRoundTimeChoice();
        initial = choice >= 0 && choice < 4 ? kOnlineRoundTimes[choice] : 60;
        log << "Initial Round Time online " << std::to_string(initial) << "\n";
    } else if (Services().IsSceneMode("replay")) {
        initial = Services().ReplayRoundTime();
        log << "Intial Round Time replay " << std::to_string(initial) << "\n";
    } else {
        initial = Services().OwnerRoundTime();
        log << "Initial Round Time owner setting " << std::to_string(initial) << "\n";
    }
    const PlayerParams& params = Params();
    int32_t amount = params.recoveryHealthValue[0];
    if (initial != 0) {
        const int64_t rate = int64_t{left} * 100 / initial;
        for (size_t i = 0; i < params.recoveryHealthRate.size(); ++i) {
            if (rate < params.recoveryHealthRate[i]) amount = params.recoveryHealthValue[i + 1];
        }
    }
    log << "Fighter Health Up Value " << std::to_string(amount) << "\n";
    if (health.current < 0) return;
    const int64_t regained = std::min<int64_t>(int64_t{health.current} + amount, health.maximum);
    health.current = regained < 1 ? 0 : static_cast<int32_t>(regained);
}

// Where the opponent stands decides; on one spot, or in state kind 5, the copied facing does.
bool PlayerController::IsInputMirrored() const {
    const int stateKind = delegate_ ? delegate_->ActionCategory() : 0;
    if (stateKind != kNoMirrorStateKind) {
        const float dx = port_.GetOpponentOffset(side_, position).x;
        if (dx != 0) return dx < 0;
    }
    return facingLeft;
}

// The style level's pair with the bosses' handicaps; the armour answered as a divisor (at most 100).
StyleCoefficients PlayerController::GetStyleCoefficients() const {
    StyleCoefficients pair;
    if (!styleCoefficients.empty())
        pair = styleCoefficients[std::min<size_t>(styleLevel, styleCoefficients.size() - 1)];
    PlayerSideServices& services = Services();
    const bool finalBoss = (fighterId_ == 25 || fighterId_ == 26) && !services.IsSceneMode("survival");
    const bool stageBoss =
        (fighterId_ == 24 || fighterId_ == 31 || fighterId_ == 37) && !services.IsSceneRunning(kTrainingScene) &&
        (services.IsSceneMode("arcade") || services.IsSceneMode("online") || services.IsSceneMode("online_arcade"));
    if (computerDriven_ && (finalBoss || stageBoss)) {
        pair.attack *= Params().aiBossAttackHandicap;
        pair.armour *= Params().aiBossArmorHandicap;
    }
    constexpr float kArmourDivisorLimit = 100;
    pair.armour = pair.armour <= 0 ? kArmourDivisorLimit : std::min(1 / pair.armour, kArmourDivisorLimit);
    return pair;
}

bool PlayerController::IsPrimaryUserSide() const {
    constexpr int kLocalPorts = 4;
    const int port = Services().SideUserDevice(side_);
    return port >= 0 && port < kLocalPorts && port == Services().PrimaryUserIndex();
}

void PlayerController::Vibrate() const {
    constexpr int32_t kHitPattern = 2;
    if (Services().IsDemonstrationShown()) return;
    if (InputUser* user = operation_.User()) InputUser::Vibrate(user, kHitPattern);
}

// A negative duration ends the style; fighter 14 shows its level.
void PlayerController::RaiseStyleLevel(int32_t duration) {
    if (duration < 0) {
        styleLevel = 0;
        styleTimer = 0;
        return;
    }
    if (styleCoefficients.size() < 2) return;
    styleLevel = std::min<uint32_t>(styleLevel + 1, static_cast<uint32_t>(styleCoefficients.size() - 1));
    if (styleLevel == 0) return;
    styleTimer = duration;
    if (fighterId_ == kStylePostFighter) {
        const GFX_Value level = static_cast<double>(styleLevel);
        PostUIEvent(ui_event::kSpecialItemNum, &level, 1);
    }
}

// One level down; reaching 0 ends the timer.
void PlayerController::LowerStyleLevel() {
    if (styleLevel == 0) return;
    if (--styleLevel == 0) styleTimer = 0;
    if (fighterId_ == kStylePostFighter) {
        const GFX_Value level = static_cast<double>(styleLevel);
        PostUIEvent(ui_event::kSpecialItemNum, &level, 1);
    }
}

// ---- The input step ----

// A side whose user the battle rules have not bound yet plays with the port's user of its side,
// so a pad that arrives late still plays; one they bound to nobody plays nothing.
BattleInputWord PlayerController::UserWord() const {
    if (operation_.User() || userBound_) return operation_.GetFighterInput();
    return port_.UserOperations(side_).GetFighterInput();
}

BattleInputWord PlayerController::TakeReplayKey() {
    const ReplayKey key = keyReplayQueue.front();
    keyReplayQueue.pop_front();
    return key.facingLeft != IsInputMirrored() ? MirrorFighterInput(key.word) : key.word;
}

void PlayerController::RecordKey(BattleInputWord word, bool training) {
    const ReplayKey key{word, IsInputMirrored()};
    const size_t limit = training ? static_cast<size_t>(std::max(Params().keyRecordLimitFrame, 0)) : kReplayPairLimit;
    if (!training) ++replayPairCount;
    if (keyReplayQueue.size() < limit) keyReplayQueue.push_back(key);
    if (recordedKeys.size() < limit) recordedKeys.push_back(key);
}

// The queues and the count start over (a replay round begins or is dropped).
void PlayerController::ClearReplayQueues() {
    keyReplayQueue.clear();
    recordedKeys.clear();
    replayPairCount = 0;
}

// The input step: choose the frame's word, record it, push it into the history, then idle, guard-action and mash
// checks.
void PlayerController::UpdateInput() {
    PlayerSideServices& services = Services();
    const bool training = services.IsSceneRunning(kTrainingScene);
    const bool trial = services.IsSceneMode("trial");
    const bool replayInfo = services.IsSceneRunning(kReplayInfoScene);
    const ComputerOpponents& opponents = Opponents();
    const int keyMode = opponents.TrainingKeyRecordMode();
    const bool demoPlays = trial && services.IsSceneRunning(kTrialScene) && opponents.IsTrialDemoPlay();
    if (ai_) ai_->GetInput();
    const bool lockRepeats = IsAdvanceLocked() && !(delegate_ && delegate_->IsHoldImmune());

    BattleInputWord word = 0;
    bool recordable = true;
    if (lockRepeats) {
        word = history->WordAt(0);
        recordable = false;
    } else if (training && computerDriven_ && (keyMode == 2 || keyMode == 3)) {
        if (!keyReplayQueue.empty()) word = TakeReplayKey();
        if (keyMode == 3 && keyReplayQueue.empty() && !recordedKeys.empty()) RestartKeyReplay();
    } else if (services.IsSceneMode("replay")) {
        if (!keyReplayQueue.empty() && services.IsReplayPlaying()) {
            word = TakeReplayKey();
            if (side_ == 0) services.OnReplayPair(true);
        }
    } else if (!computerDriven_) {
        if (!demoPlays) word = UserWord();
    } else if (ai_) {
        const bool playerSteers = (training && opponents.IsTrainingPlayerControl()) || keyMode == 1;
        word = playerSteers ? UserWord() : ai_->CurrentInput();
    }

    if (recordable) {
        if (training && computerDriven_ && keyMode == 1) {
            RecordKey(word, true);
        } else if (services.IsReplayRecording() && !services.IsSceneMode("replay") &&
                   !LockstepState::Slot().Get().IsWaitingForPeer()) {
            RecordKey(word, false);
            if (side_ == 0) services.OnReplayPair(false);
        }
    }

    history->Push(word);

    if ((services.GameState(side_) == PlayerSideServices::kGameStatePlaying && training) || replayInfo) {
        PostKeyHistory(word);
    }

    const bool dummyHolds =
        computerDriven_ && training &&
        (opponents.IsTrainingDash() || opponents.IsTrainingSelectActionArmed());
    if ((word & 0xFFFF) == 0 && !dummyHolds && !(!computerDriven_ && demoPlays)) {
        RequestOn(delegate_, EngineEvent::kIdle);
    }

    guardAction = guardAction || IsInGuardActionRange();

    float rate = 1.0f;
    if (delegate_ && delegate_->ActionCategory() == kMashStateKind && mashRecovery) {
        const int32_t changes = history->CountDirectionChanges(kMashWindow);
        rate = std::min(1.0f + static_cast<float>(changes) / 10.0f, kMashRateLimit);
    }
    if (delegate_) delegate_->SetRate(rate);
}

// ---- The gauge step ----

void PlayerController::ScoreComboEnd() {
    const int attacker = side_ ^ 1;
    PlayerSideServices& services = Services();
    const uint64_t product = uint64_t{static_cast<uint32_t>(std::max(Params().scoreCombo, 0))} * comboCount;
    const uint32_t score = static_cast<uint32_t>(std::min<uint64_t>(product, kScoreLimit));
    const uint32_t single = static_cast<uint32_t>(std::max(Params().scoreCombo, 0));
    const bool bothPlay = services.GameState(0) == PlayerSideServices::kGameStatePlaying &&
                          services.GameState(1) == PlayerSideServices::kGameStatePlaying;
    if (bothPlay && score > single) {
        services.AddBattleScore(attacker, score);
    } else if (services.GameState(attacker) == PlayerSideServices::kGameStatePlaying && score > single) {
        services.AddScore(attacker, score);
    }
    services.RaiseBestComboScore(attacker, score);
    if (comboFinishCountdown == kIdle) comboFinishCountdown = static_cast<int32_t>(comboFinishDelay);
    comboCount = 0;
    comboEndHitCount = 0;
    PlayerController& other = port_.Controller(attacker);
    if (TutorialProgress::IsRunning()) other.tutorial.ResetUnlessDone(other.tutorialPosition);
    if (!computerDriven_ && other.computerDriven_ && !pendingMissionName.empty()) {
        ScriptTables::IncrementAIGameMissionResult(pendingMissionName.c_str());
    }
    pendingMissionName.clear();
}

void PlayerController::TransferCornerPush() {
    if (pushBackHold != 0 || std::fabs(pushBackVelocity) <= kPushBackThreshold) return;
    const float x = position.x + pushBackVelocity;
    const float clamped = std::clamp(x, -kStageLimit, kStageLimit);
    if (std::fabs(clamped - x) <= kEdgeEpsilon) return;
    RequestOn(delegate_, EngineEvent::kStageEdgeHit);
    if (!groundedPush) return;
    PlayerController& other = port_.Controller(side_ ^ 1);
    const float passed = -pushBackVelocity;
    if (std::fabs(passed) > std::fabs(other.pushBackVelocity)) {
        if ((delegate_ && delegate_->IsHoldImmune()) || !IsAdvanceLocked()) other.pushBackVelocity = passed;
        pushBackVelocity = 0;
    }
    groundedPush = false;
}

void PlayerController::PostPowerAndHD() {
    const float shown = powerGauge.Shown();
    if (powerPin || (IsAutoFullPower() && shown == 0)) powerGauge.Fill();
    if (const float now = powerGauge.Shown(); now != shownPower) {
        shownPower = now;
        const GFX_Value value = static_cast<double>(now);
        PostUIEvent(ui_event::kPowerGauge, &value, 1);
    }
    if (hdPin || IsAutoFullHD()) hdGauge.Add(hdGauge.roundMaximum);
    if (!IsAdvanceLocked()) hdGauge.Tick();
    if (hdGauge.active != shownCCMode) {
        shownCCMode = hdGauge.active;
        const GFX_Value value = shownCCMode;
        PostUIEvent(ui_event::kCCMode, &value, 1);
    }
    if (const float ratio = hdGauge.Ratio(); ratio != shownHDRatio) {
        shownHDRatio = ratio;
        const GFX_Value values[] = {static_cast<double>(ratio), !hdGauge.active};
        PostUIEvent(ui_event::kCCGauge, values, 2);
    }
}

// The gauge step, in its fixed order.
void PlayerController::UpdateGauges() {
    comboHold = comboHold || comboCount > 0;
    if (health.current < 0) port_.SetKOSeen(true);
    if (comboEndHitCount > 0 && comboEndHitCount >= comboCount) ScoreComboEnd();
    if (hitActionRepeat != 0) {
        if (delegate_ && delegate_->AttackResult() == 2) RequestOn(delegate_, EngineEvent::kHit);
        --hitActionRepeat;
    }
    if (delegate_ && delegate_->IsHoldImmune() && !IsAdvanceLocked()) delegate_->SetHoldImmune(false);
    if (guardGauge.Update(false)) PostUIEvent(ui_event::kGuardChanged);
    stunGauge.Update(comboHold);
    const double stun = std::floor(stunGauge.value);
    if (Services().IsSceneMode("replay")) {
        const GFX_Value values[] = {side_ == 1 ? 1.0 : 0.0, kStunRow, stun};
        PostUIEvent(ui_event::kReplayScoreBoard, values, 3);
    } else if (side_ == 1) {
        const GFX_Value values[] = {kStunRow, stun};
        PostUIEvent(ui_event::kTrainingScoreBoard, values, 2);
    }
    comboHold = false;
    if (comboFinishCountdown != kIdle && --comboFinishCountdown == 0) PostUIEvent(ui_event::kComboFinish);
    TransferCornerPush();
    PostPowerAndHD();
    if (hitStopFrames == 0 && !IsAdvanceLocked() && gaugeLidCount > 0 && --gaugeLidCount == 0) {
        const GFX_Value open = true;
        PostUIEvent(ui_event::kPowerLid, &open, 1);
        PostUIEvent(ui_event::kCCLid, &open, 1);
    }
    if (!IsAdvanceLocked() || (delegate_ && delegate_->IsHoldImmune())) {
        for (int32_t& counter : throwProtection) counter -= counter != 0 ? 1 : 0;
    }
    for (int32_t& timer : commandTimers) timer -= timer != 0 ? 1 : 0;
    secondHitActionCounter -= secondHitActionCounter != 0 ? 1 : 0;
    frameCounter -= frameCounter != 0 ? 1 : 0;
    if (styleTimer != 0 && --styleTimer == 0) styleLevel = 0;
}

// ---- Setters ----

void PlayerController::SetFullHealth() {
    health.current = health.maximum;
    PostUIEvent(ui_event::kHpChanged);
}

// A quarter of the health left (1000 becomes 250).
void PlayerController::SetQuarterHealth() {
    const int32_t h = std::max(health.current, 0);
    const int32_t quarter = std::min(h - 3 * (h / 4), health.maximum);
    health.current = quarter < 0 ? -1 : quarter;
    PostUIEvent(ui_event::kHpChanged);
}

void PlayerController::DrainHealth() {
    health.current = health.maximum < 0 ? -1 : 0;
    PostUIEvent(ui_event::kHpChanged);
}

void PlayerController::Kill() {
    health.current = -1;
    PostUIEvent(ui_event::kHpChanged);
}

void PlayerController::FillPowerGauge() {
    powerGauge.Fill();
    trainingPower = -1;
}

// The value takes the share clamped to 0..1; the training ratio keeps it unclamped.
void PlayerController::SetHDGaugePercentF(float percent) {
    const float share = percent / 100;
    hdGauge.value = hdGauge.roundMaximum * std::clamp(share, 0.0f, 1.0f);
    hdGauge.lock = 0;
    hdGauge.active = false;
    trainingHDRatio = share;
}

// The ratio scales the maximum; 0 leaves an empty gauge that never counts as broken.
void PlayerController::SetGuardGaugePercent(int32_t percent) {
    guardGauge.ratio = std::max(static_cast<float>(percent) / 100, 0.0f);
    guardGauge.Reset();
    PostUIEvent(ui_event::kGuardChanged);
}

// A fixed maximum (0 goes back to base x ratio); the gauge refills.
void PlayerController::SetStunValue(int32_t value) {
    stunGauge.fixedMaximum = std::max(value, 0);
    stunGauge.Reset();
}

// Training restart: health full, power and HD gauges by the training settings, hardiness reset.
void PlayerController::ResetTrainingGauges() {
    health.current = health.maximum;
    if (trainingPower == -1) {
        FillPowerGauge();
        powerPin = true;
    } else {
        powerGauge.fraction = 0;
        powerGauge.stocks = 0;
        powerPin = false;
        if (trainingPower != 0) powerGauge.Add(trainingPower);
    }
    hdGauge.lock = 0;
    hdGauge.active = false;
    hdGauge.value = hdGauge.roundMaximum * std::clamp(trainingHDRatio, 0.0f, 1.0f);
    guardGauge.Reset();
    stunGauge.Reset();
}

// Shutting the lids from open tells the UI.
void PlayerController::SetGaugeLidCount(int32_t frames) {
    if (gaugeLidCount == 0) {
        const GFX_Value shut = false;
        PostUIEvent(ui_event::kPowerLid, &shut, 1);
        PostUIEvent(ui_event::kCCLid, &shut, 1);
    }
    gaugeLidCount = frames;
}

// ---- UI events ----

// The name is the format expanded with the argument, at most 255 characters.
void PlayerController::BindUIEvent(const char* format, int argument) {
    char name[kUIEventNameLimit];
    std::snprintf(name, sizeof name, format, argument);
    uiEvents_[format] = name;
}

std::string PlayerController::BoundUIEvent(const char* format) const {
    const auto found = uiEvents_.find(std::string_view(format));
    return found == uiEvents_.end() ? std::string() : found->second;
}

void PlayerController::PostUIEvent(const char* format, const GFX_Value* values, int count) const {
    const auto found = uiEvents_.find(std::string_view(format));
    if (found != uiEvents_.end()) BroadcastUIEvent(found->second.c_str(), values, count);
}

// A drive cancel (message 4) of a human against the computer counts as a mission result.
void PlayerController::PostMessageAnimation(int32_t message) const {
    constexpr int32_t kDriveCancelMessage = 4;
    const bool own = message >= 3 && message <= 7;
    const int banner = own ? side_ : side_ ^ 1;
    if (message == kDriveCancelMessage && !computerDriven_ &&
        port_.Controller(side_ ^ 1).IsComputerDriven()) {
        ScriptTables::IncrementAIGameMissionResult("drive_cancel");
    }
    const GFX_Value value = static_cast<double>(message);
    BroadcastUIEvent(banner == 0 ? "Player1MessageAnimationStart" : "Player2MessageAnimationStart", &value, 1);
}

// ---- The rules step ----

bool PlayerController::IsTrainingDummy() const {
    return computerDriven_ && Services().IsSceneRunning(kTrainingScene) && Dummy().actionSet;
}

void PlayerController::UpdateRules() {
    if (health.current < 0) KnockOut();
    const bool plays = StepHitStop();
    if (plays) StepControls();
    if (computerDriven_) {
        const ComputerOpponents& opponents = Opponents();
        if (opponents.IsTrainingBackStep()) RequestOn(delegate_, EngineEvent::kNormalBS);
        if (opponents.IsTrainingDash()) RequestOn(delegate_, EngineEvent::kDash);
    }
    if (!(delegate_ && delegate_->WasSkipped())) longestHitStop = 0;
    StepPushBack();
    for (const int32_t event : TakeDueEvents(delayedEvents)) {
        if (delegate_) delegate_->PostEvent(event);
    }
}

// The KO actions every frame while health is below 0, and the running combo scored; with the
// debug text on, the opponent's total score starts again from 0.
void PlayerController::KnockOut() {
    PlayerController& opponent = port_.Controller(side_ ^ 1);
    if (delegate_) delegate_->SetSoundSwitch("dead_or_alive", "dead");
    RequestOn(delegate_, chipKO ? EngineEvent::kChipKO : EngineEvent::kHeavyAttackKO);
    RequestOn(opponent.delegate_, EngineEvent::kKnockedOut);
    ScoreComboEnd();
    if (IsDebugTextOn()) BattleProfile::Instance().Side(side_ ^ 1).totalScore = 0;
}

// Answers whether the fighter plays this frame; a held frame holds the body's own hit stop.
bool PlayerController::StepHitStop() {
    if (hitStopFrames <= 0) {
        longestHitStop = std::max<uint32_t>(longestHitStop, static_cast<uint32_t>(std::min(framesInHitStop, kHitStopWindowLimit)));
        framesInHitStop = 0;
        return true;
    }
    --hitStopFrames;
    ++framesInHitStop;
    if (hitStopSubCounter > 0) {
        --hitStopSubCounter;
        return true;
    }
    if (delegate_) delegate_->HoldHitStop();
    return false;
}

// Locked controls idle the fighter; otherwise the commands and the guard action.
void PlayerController::StepControls() {
    if (port_.AreControlsLocked()) {
        const bool demoSide = !computerDriven_ && Services().IsSceneRunning(kTrialScene) && Opponents().IsTrialDemoPlay();
        if (!demoSide) {
            RequestOn(delegate_, EngineEvent::kIdle);
            RequestOn(delegate_, EngineEvent::kNeutral);
        }
    } else {
        const bool mirrored = IsInputMirrored();
        if (commandTable_ && history) {
            commandTable_->MatchAll(*this, *history, mirrored, static_cast<int32_t>(longestHitStop));
        }
        bool active = guardAction;
        if (IsTrainingDummy() && !Dummy().actionPlayer && port_.AdvanceLockCountdown() > 0 &&
            port_.Controller(side_ ^ 1).FighterId() != kNoGuardActionOpponent) {
            active = true;
        }
        if (active) {
            const BattleInputWord back = mirrored ? kBackBitsMirrored : kBackBits;
            if (history && (history->WordAt(0) & back)) RequestOn(delegate_, EngineEvent::kGuardAction);
        } else {
            RequestOn(delegate_, EngineEvent::kGuardActionEnd);
        }
        guardAction = false;
    }
    binding = BindingRecord{};
}

// The push-back velocity moves the fighter along the stage, then decays.
void PlayerController::StepPushBack() {
    const bool frozen = delegate_ && delegate_->IsHoldImmune();
    if (!frozen && GamePause::Instance().IsSceneAdvanceLocked()) return;
    if (pushBackHold > 0) {
        --pushBackHold;
    } else if (std::fabs(pushBackVelocity) > kPushBackThreshold && delegate_) {
        vorlin::Vec3 at = delegate_->Position();
        at.x = std::clamp(at.x + pushBackVelocity, -kStageLimit, kStageLimit);
        delegate_->SetPosition(at);
    }
    pushBackVelocity *= GamePlayerParams().hitbackParam;
}

void PlayerController::QueueDelayedEvent(int32_t event, int32_t frames) {
    delayedEvents.push_back({event, std::max(frames, 0)});
}

// ---- Debug text ----

void PlayerController::DrawDebugText() {
    debugText_.clear();
    if (!IsDebugTextOn()) return;
    const vorlin::Vec3 now = delegate_ ? delegate_->Position() : position;
    char text[256];
    std::snprintf(text, sizeof(text),
                  "bpos(%.1f,%.1f) epos(%.1f,%.1f)\ncombo:%u stun:%.1f\nchar mode:%u %d\n"
                  " damage[%d] c_damage[%d] point[%d]\n",
                  position.x, position.y, now.x, now.y, comboCount, stunGauge.value, styleLevel, styleTimer,
                  hit.lastDamage, hit.lastComboDamage, hit.lastPointValue);
    debugText_ = text;
}

// ---- Commands ----

bool PlayerController::IsDriveCancel(int32_t rank) const {
    return rank > kCancelRankFloor && delegate_ && delegate_->ActionCategory() == kCancelStateKind &&
           !delegate_->IsTransitionPending();
}

// Only an attacking opponent (state kind 1 or 3) that is not turning to category 1 or 2 and may be
// answered by a guard action is measured; otherwise the guard-action flag answers.
bool PlayerController::IsInGuardActionRange() const {
    const AnimDelegateBase* opponent = port_.Controller(side_ ^ 1).Delegate();
    if (!opponent) return guardAction;
    const int kind = opponent->ActionCategory();
    const int pending = opponent->TransitionState();
    const bool turning = opponent->IsTransitionPending() && (pending == 1 || pending == 2);
    if ((kind == 1 || kind == 3) && !turning && !opponent->IsStealth()) {
        const float dx = port_.GetOpponentOffset(side_, position).x;
        return std::fabs(dx) < GamePlayerParams().distanceGuardAction;
    }
    return guardAction;
}

bool PlayerController::IsInAdvanceLockWindow() const {
    return port_.AdvanceLockCountdown() > 0 && currentAttackKind == 10;
}

// Whether the entry's condition kind holds now; kinds outside 1 to 11 set none.
bool PlayerController::MeetsCondition(const CommandEntryRecord& entry) const {
    const float lever = leverValue;
    switch (entry.condition) {
        case 1: return delegate_ && delegate_->HasPostedEvent(Id(EngineEvent::kLanding));
        case 2: return delegate_ && delegate_->HasPostedEvent(Id(EngineEvent::kScreenEdgeHit));
        case 3: return commandTimers[0] > 0;
        case 4: return commandTimers[1] > 0;
        case 5: return lever < 0;
        case 6: return lever > 0;
        case 7: return lever != 0 && ((lever < 0) == facingLeft);
        case 8: return (delegate_ ? delegate_->Position().y : position.y) >= static_cast<float>(entry.conditionParam1);
        case 9: return styleLevel > 0;
        case 10: return hdGauge.active;
        case 11: return styleLevel == 0;
        default: return true;
    }
}

// Each test below refuses the entry silently; the last step requests it.
void PlayerController::OnCommand(const CommandEntryRecord& entry) {
    PlayerController& opponent = port_.Controller(side_ ^ 1);
    if (opponent.health.current < 0 || !MeetsCondition(entry)) return;
    const int32_t mode = Id(EngineEvent::kModeActivate);
    const int32_t cancelMode = Id(EngineEvent::kCancelModeActivate);
    const bool isMode = entry.event == mode || entry.event == cancelMode;
    if (gaugeLidCount > 0 && (entry.commandRank > 0 || isMode)) return;
    const bool cancel = IsDriveCancel(entry.commandRank);
    if (cancel && entry.skillGroup != 0 && entry.skillGroup == currentSkillGroup &&
        entry.commandRank <= CancelRankOfAttackKind(currentAttackKind)) {
        return;
    }
    const float powerNeeded = entry.needPower > 0 ? static_cast<float>(entry.needPower) / kPowerUnit : 0.0f;
    if (!IsAutoFullPower() && powerNeeded > powerGauge.fraction / kPowerUnit + static_cast<float>(powerGauge.stocks)) return;
    float hdNeeded = !hdGauge.active && cancel ? kCancelHD : 0.0f;
    if (entry.needCounterPower > 0) hdNeeded += static_cast<float>(entry.needCounterPower);
    if (hdGauge.value < hdNeeded) return;
    if (isMode && hdGauge.active) return;
    if (!entry.objectName.empty() && delegate_ && delegate_->HasNamedSibling(entry.objectName)) return;
    if (!PassesTrainingFilters(entry.event)) return;
    int32_t event = entry.event;
    if (fighterId_ == kWalkingFighter) {
        if (event == Id(EngineEvent::kDash)) event = Id(EngineEvent::kWalkForward);
        else if (event == Id(EngineEvent::kNormalBS)) event = NamedEvent::GetInstance().GetId(kWalkBackName);
    }
    if (delegate_) delegate_->PostEvent(event);
}

// The training, tutorial and trial limits on what a side may perform.
bool PlayerController::PassesTrainingFilters(int32_t event) const {
    if (IsTrainingDummy() && DummyActsAlone()) {
        if (event == Id(EngineEvent::kNormalBS) && !Dummy().actionBackStep) return false;
        if (event == Id(EngineEvent::kNeutral) && (Dummy().actionDash || Dummy().selectActionArmed)) return false;
        if (event == Id(EngineEvent::kWalkForward) && Dummy().guardOn) return false;
    }
    PlayerSideServices& services = Services();
    const bool tutorialOrTrial = services.IsSceneRunning(kTutorialScene) || services.IsSceneRunning(kTrialScene);
    if (computerDriven_ && tutorialOrTrial && event == Id(EngineEvent::kNormalBS)) return false;
    if (!computerDriven_ && Opponents().IsTrialDemoPlay() &&
        (event == Id(EngineEvent::kNeutral) || event == Id(EngineEvent::kCrouchInOut))) {
        return false;
    }
    return true;
}

// ---- Practice entries ----

void PlayerController::RestartKeyReplay() { keyReplayQueue = recordedKeys; }

bool PlayerController::AddTrialEntry(int32_t action, bool hit, int32_t index, bool extra) {
    return trial.AddEntry(action, hit, index, extra);
}

// A halted trial starts on the first connecting extra action at the start; only a human side in
// the trial scene advances.
void PlayerController::CheckTrialStep(int32_t action, bool hit, bool extra, bool start) {
    if (trialHalt) {
        if (trial.position == 0 && hit && extra) RestartTrial(true);
        if (trialHalt) return;
    }
    if (!PlayerSideServices::Instance().IsSceneRunning(kTrialScene) || computerDriven_) return;
    if (trial.Advance(action, hit, extra, start, TrialRules(delegate_))) PostUIEvent(ui_event::kNextTrial);
}

void PlayerController::RestartTrial(bool force) {
    if (!force && !trial.IsIncomplete()) return;
    trial.Restart();
    PostUIEvent(ui_event::kRestartTrial);
    trialHalt = leverGrab = false;
}

bool PlayerController::AddTutorialCommand(int32_t index, int32_t action, int32_t condition, bool kind) {
    return tutorial.AddCommand(index, action, condition, kind);
}

void PlayerController::CheckTutorialStep(int32_t action, bool hit, bool kind) {
    if (!TutorialProgress::IsRunning() || hit != tutorial.countsHits) return;
    tutorial.Count(tutorialPosition, action, kind);
}

// The bits pressed since the previous word of the history; call after the word was pushed.
void PlayerController::PostKeyHistory(BattleInputWord word) {
    const BattleInputWord pressed = word & ~history->WordAt(1) & ~kKeyHistoryHiddenBit;
    const GFX_Value values[] = {static_cast<double>(side_), static_cast<double>(pressed)};
    PostUIEvent(ui_event::kAddKeyHistory, values, 2);
}

}  // namespace application
