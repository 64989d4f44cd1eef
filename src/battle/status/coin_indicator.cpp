// The credit and status line: its users and their bindings, the primary user, the per-frame tick
// with the side status codes and the side starts, coin handling and the line's switches, and the
// status-line texts: each status code's text sent to the UI movies, the credit lines (made with the
// empty text, which they keep) and the blinking demonstration and press-start lines.
#include "battle/status/coin_indicator.h"

#include <optional>
#include <utility>

#include "base/installable.h"
#include "battle/match/battle_profile.h"
#include "battle/status/status_text.h"
#include "core/game_pause.h"
#include "script/script_tables.h"
#include "ui/gfx_dispatcher.h"
#include "ui/translator.h"

namespace application {
namespace {

// constinit has the slot set up before dynamic initialisation, so a static object of another
// source file can install or ask for services without depending on initialisation order.
constinit vorlin::InstallSlot<CreditLineServices> installedServices;

// Scene modes the status depends on (the values of scene_mode.cpp's table).
constexpr int32_t kModeTitle = 1;
constexpr int32_t kModeArcade = 4;
constexpr int32_t kModePractice = 7;
constexpr int32_t kModeOnline = 8;
constexpr int32_t kModeReplay = 9;
constexpr int32_t kModeTimeAttack = 13;
constexpr int32_t kModeSurvival = 14;
constexpr int32_t kModeOnlineArcade = 21;
constexpr int32_t kModeOnlinePractice = 22;

// Device bits that pick the primary user on the title: start, and the light-kick button that also
// serves as ok.
constexpr uint32_t kDeviceBitStart = 0x1000;
// UpdatePrimaryUserAndStarts accepts either bit on the title, while the restart of a continuing
// side takes start alone.
constexpr uint32_t kDeviceBitOk = 0x1;

// Key-record modes that replay the recorded keys.
constexpr int kKeyReplay = 2;
constexpr int kKeyReplayLoop = 3;

constexpr const char* kCoinSound = "se_coin_in";

// The operands widen to int, so the cast brings the result back to one byte. Clearing 0x08 in 0x09
// gives 0x01; the other bits keep their values.
uint8_t WithBits(uint8_t flags, uint8_t bits, bool on) {
    return static_cast<uint8_t>(on ? flags | bits : flags & ~bits);
}

// Guards the two-entry sides_ array, for which any other value would be out of range.
bool IsValidSide(int side) { return side == 0 || side == 1; }

}  // namespace

bool CreditLineServices::IsTranslatorReady() const { return Translator::Instance().IsReady(); }

// Callers get an empty string both before the translator is ready and for an id without a
// translation, so the two cases look alike to them.
std::string CreditLineServices::Translate(std::string_view id) const {
    Translator& translator = Translator::Instance();
    std::optional<std::string> text = translator.IsReady() ? translator.ProtectedConvertMessageID(id) : std::nullopt;
    return text ? *std::move(text) : std::string();
}

CreditLineServices& CreditLineServices::Instance() { return installedServices.Get(); }

void CreditLineServices::Install(CreditLineServices* services) { installedServices.Install(services); }

// The object is built on the first call, and its constructor registers it with the input root and
// the battle profile. Until something calls Instance(), neither of them knows it.
CoinIndicator& CoinIndicator::Instance() {
    static CoinIndicator instance;
    return instance;
}

CoinIndicator::CoinIndicator() {
    InputRoot::Instance().AttachHook(*this);
    BattleProfile::InstallUsers(this);
}

// ---- The tick --------------------------------------------------------------------------------

void CoinIndicator::OnInput(InputRoot& root) {
    // The frame that builds the list does not tick; ticks begin with the next one. ShowCredits and
    // ShowCredit clear this flag, so the branch also serves later rebuilds.
    if (!(flags_ & kUsersBuilt)) {
        if (root.IsReady()) BuildUserList([&root](int device) { return root.GetUser(device).Get(); });
    } else {
        Tick();
    }
    // Comes after the tick so that a primary user bound during it takes its first step in the same
    // frame.
    UpdateUsers();
}

void CoinIndicator::BuildUserList(const std::function<InputUser*(int device)>& userOfDevice) {
    users_.clear();
    for (int device = 0; device < kJoiningDevices; ++device) {
        // A device without a user leaves no gap in the list: with users on devices 0 and 2 only,
        // they become entries 0 and 1.
        if (InputUser* user = userOfDevice(device)) JoinUser(user);
    }
    flags_ |= kUsersBuilt;
    BuildCreditTextLines();
}

void CoinIndicator::Tick() {
    // Lines asked for before the drawer had a font are made once it has one.
    const bool font = GFX_TextDrawer::Entity::Instance().HasFont();
    // Side 0 stands for both here, because BuildCreditTextLines makes the two lines in one pass.
    // If a requested rebuild happens without a font, the request is still cleared, and the missing
    // line brings the rebuild back once a font exists.
    if ((flags_ & kRebuildLines) || (font && !sides_[0].creditText)) {
        BuildCreditTextLines();
        flags_ = WithBits(flags_, kRebuildLines, false);
    }
    // The shown flag remembers the wish while the handle is empty, so creation is tried again each
    // tick until it succeeds.
    if (font && demonstrationShown_ && !demoText_) DemonstrationIndicate(true);
    if (font && pressStartShown_ && !pressStartText_) PressStartIndicate(true);
    // A pause stops the starts, the wait count and the blink counter; the status codes are still
    // worked out and the texts still sent.
    const bool paused = GamePause::Instance().IsFrozen();
    if (!paused) {
        UpdatePrimaryUserAndStarts();
        // The flag takes the count from before the decrement, so a wait covers exactly the frames
        // asked for. PleaseWait(2) gives two ticks with the flag on, the second of which leaves
        // the counter at 0, and the third tick turns it off.
        flags_ = WithBits(flags_, kPleaseWaitActive, waitCounter_ != 0);
        if (waitCounter_ != 0) --waitCounter_;
    }
    for (int side = 0; side < 2; ++side) {
        SideCredit& record = sides_[static_cast<size_t>(side)];
        // Hidden sides get a code too, since TryStartSide and IsSharedCreditLine read it whether
        // or not the side is shown.
        record.stateCode = ComputeSideState(side);
        // A hidden side keeps its old lastCoins and lastCredits, so a coin put in meanwhile counts
        // as a new arrival when the side is shown again.
        if (!record.visible || !coinVisibleMode_) {
            if (record.creditText) record.creditText->Text().set_text("");
            continue;
        }
        const uint32_t coins = GetUserCoins(side), credits = GetUserCredits(side);
        if (record.stateCode != kStateTimeAttack && record.stateCode != kStateSurvival) {
            AdvanceMessagePhase(record, coins, credits);
        }
        // Stored only after AdvanceMessagePhase, which finds new coins by comparing against the
        // previous counts.
        record.lastCoins = coins;
        record.lastCredits = credits;
        // A shared line needs both codes at 3 or below, and SendSideStateText sends nothing for
        // those. During side 0's pass, side 1's code is still that of the previous tick.
        SendSideStateText(IsSharedCreditLine() ? 0 : side);
    }
    UpdateBlink();
    // The counter runs from 0 to 119 and moves on only after UpdateBlink and AdvanceMessagePhase
    // have used this frame's value.
    if (!paused) blinkCounter_ = (blinkCounter_ + 1) % kBlinkFrames;
}

void CoinIndicator::UpdateUsers() {
    // The primary user has a binding of its own beside the one in the list, so the same user may
    // be stepped through both.
    primary_.Update();
    for (UserOperation& binding : users_) binding.Update();
}

// The phase runs 0, 1, 2 and round again, moving at counter 0 and 60 and at once when coins or
// credits rise. A rise makes the next move at 0 be skipped, so the new phase is not cut short: a
// coin at counter 100 in phase 0 gives phase 1, which stays through 0 and becomes 2 at 60. The
// move at 60 is never skipped. Falling counts, as when credits are spent, do nothing.
void CoinIndicator::AdvanceMessagePhase(SideCredit& side, uint32_t coins, uint32_t credits) const {
    auto next = [&side] { side.messagePhase = (side.messagePhase + 1) % 3; };
    if (blinkCounter_ == 0) {
        if (!side.coinArrived) next();
        side.coinArrived = false;
    }
    if (blinkCounter_ == kBlinkHalf) {
        next();
        side.coinArrived = false;
    }
    if (side.lastCoins < coins || side.lastCredits < credits) {
        next();
        side.coinArrived = true;
    }
}

// The side's game state decides first and the scene mode second. The side number doubles as the
// list index for coins and credits, so side 1 reads list entry 1.
int32_t CoinIndicator::ComputeSideState(int side) const {
    if (!IsValidSide(side)) return kStateNothing;
    const BattleProfile& profile = BattleProfile::Instance();
    const CreditLineServices& services = CreditLineServices::Instance();
    const int32_t state = profile.Side(side).gameState;
    const int32_t mode = SceneMode();
    const bool free = services.IsFreePlay();
    const uint32_t coins = GetUserCoins(side), credits = GetUserCredits(side);
    switch (state) {
        case BattleProfile::kPlaying: {
            if (mode == kModePractice || mode == kModeOnlinePractice) {
                // Practice has one status line, carried by side 0, which also shows the key
                // recording of the other side.
                if (side == 1) return kStateNothing;
                const int32_t keys = BattleProfile::Sides().TrainingKeyRecordMode();
                return keys == kKeyReplay || keys == kKeyReplayLoop ? kStatePracticeReplay : kStatePractice;
            }
            if (mode == kModeReplay) return kStateReplay;
            if (mode == kModeTimeAttack) return kStateTimeAttack;
            if (mode == kModeSurvival) return kStateSurvival;
            // side ^ 1 is the opposite side. When both play, the profile's challengerSide gets the
            // challenger code and the other side the champion code.
            if (profile.Side(side ^ 1).gameState == BattleProfile::kPlaying) {
                return profile.challengerSide == side ? kStateChallenger : kStateChampion;
            }
            return kStateSolo;
        }
        case BattleProfile::kContinue:
            // A continuing side looks at coins before credits, and an idle side the other way
            // round. With one coin and one credit, this gives kStateCoins, while the default case
            // below gives kStateCredits.
            return free ? kStateFreePlay : coins > 0 ? kStateCoins : credits > 0 ? kStateCredits : kStateNoCredit;
        case BattleProfile::kGameOver:
            return kStateGameOver;
        default:
            if (mode == kModePractice || mode == kModeTimeAttack || mode == kModeSurvival) return kStateNothing;
            // Both tests are needed: on the last frame of a wait the counter is already 0 but the
            // flag is on, and a wait asked for since the last tick has a counter but no flag yet.
            if ((flags_ & kPleaseWaitActive) || waitCounter_ > 0) return kStatePleaseWait;
            return free ? kStateFreePlay : credits > 0 ? kStateCredits : coins > 0 ? kStateCoins : kStateNoCredit;
    }
}

void CoinIndicator::UpdatePrimaryUserAndStarts() {
    // Without a primary user, only the title screen is watched; with one, only the restarts below.
    // PrimaryUserRelease leads back to the first case.
    if (primaryIndex_ < 0) {
        if (SceneMode() != kModeTitle) return;
        for (const UserOperation& binding : users_) {
            const InputUser* user = binding.User();
            if (!user) continue;
            // Keeps the bits that are down now and were not before, so a button held since an
            // earlier screen does not choose a user: previous 0x0001 and current 0x1001 give
            // 0x1000.
            const uint32_t pressed = user->currentBits & ~user->previousBits;
            if (pressed & (kDeviceBitStart | kDeviceBitOk)) {
                // The primary user is list entry 0, whichever entry pressed.
                primary_.SetUser(GetUser(0));
                primaryIndex_ = 0;
                return;
            }
        }
        return;
    }
    const int32_t mode = SceneMode();
    if (pauseMenu_ || (mode != kModeArcade && mode != kModeOnline && mode != kModeOnlineArcade)) return;
    BattleProfile& profile = BattleProfile::Instance();
    for (int side = 0; side < 2; ++side) {
        const int device = profile.SideButtonDevice(side);
        // The device number is used as a list index below. A negative one must not reach GetUser,
        // which would then ask the input root instead of the list.
        if (device < 0 || device >= kJoiningDevices) continue;
        const InputUser* user = GetUser(device);
        // Start counts while held, not just when pressed. A successful start takes the side out of
        // kContinue, so holding the button does not start it again.
        if (user && (user->currentBits & kDeviceBitStart) && profile.Side(side).gameState == BattleProfile::kContinue) {
            TryStartSide(side, device);
        }
    }
}

// Everything is checked before anything changes, and the node, the statistics and the rebuild
// follow only once the profile has taken the new state.
bool CoinIndicator::TryStartSide(int side, int userIndex) {
    InputUser* user = IsValidSide(side) && userIndex >= 0 ? GetUser(userIndex) : nullptr;
    if (!user) return false;
    SideCredit& record = sides_[static_cast<size_t>(side)];
    const int32_t code = record.stateCode;
    const bool waiting = (flags_ & kPleaseWaitActive) || waitCounter_ > 0;
    // The stored code is the one from the last time it was worked out, which inside a tick means
    // the previous frame. Codes 0 to 4 pass, 7 and above mean the side is already in play, and
    // game over passes only when no wait is running.
    if (code == kStatePleaseWait || code >= kStateSolo || (code == kStateGameOver && waiting)) return false;
    BattleProfile& profile = BattleProfile::Instance();
    profile.SetGameState(side, BattleProfile::kPlaying);
    // Reading the state back shows whether the profile took the change; if not, no play start is
    // counted.
    if (profile.Side(side).gameState != BattleProfile::kPlaying) return false;
    // The user's node hears that its user started; its answer is not needed.
    if (user->node) static_cast<void>(user->node->IsLocalUser(user->localIndex));
    CreditLineServices::Instance().CountPlayStart(side);
    // Worked out at once so that a second call in the same frame sees the new code. In arcade with
    // the other side idle it is kStateSolo, which is refused above.
    record.stateCode = ComputeSideState(side);
    // Leaving codes 0 to 3 ends the shared line, so alignment and rectangle have to be made anew.
    // Tick has already passed its rebuild step when it gets here, so the next tick does it.
    flags_ |= kRebuildLines;
    return true;
}

// ---- Coins -----------------------------------------------------------------------------------

void CoinIndicator::OnCoinInserted(int, int side, int chute, int count) {
    PostScriptSoundEvent(kCoinSound);
    // Numbers the counters 0 to 3: side 1 with chute 0 is counter 2, and with chute 1 counter 3. A
    // coin for another side value still plays the sound but is not counted.
    if (IsValidSide(side)) CreditLineServices::Instance().CountCoins(2 * side + (chute & 1), count);
}

void CoinIndicator::OnServiceCoin(int, int) {
    PostScriptSoundEvent(kCoinSound);
    CreditLineServices::Instance().CountServiceCoin();
}

uint32_t CoinIndicator::GetUserCoins(int index) const {
    // Negative indices are turned away here because GetUser would answer them with a user of the
    // input root, whose coins belong to no side.
    const InputUser* user = index >= 0 ? GetUser(index) : nullptr;
    return user && user->node ? static_cast<uint32_t>(user->node->CoinCount(user->localIndex)) : 0;
}

uint32_t CoinIndicator::GetUserCredits(int index) const {
    const InputUser* user = index >= 0 ? GetUser(index) : nullptr;
    return user && user->node ? static_cast<uint32_t>(user->node->CreditCount(user->localIndex)) : 0;
}

// ---- Users -----------------------------------------------------------------------------------

void CoinIndicator::JoinUser(InputUser* user) {
    // The binding is made in place and then given its user. Growing the vector may move its
    // elements, so a reference from Binding() must not be kept across a join.
    users_.emplace_back();
    users_.back().SetUser(user);
}

// kUsersBuilt stays set, so the list remains empty until BuildUserList runs again or ShowCredits
// or ShowCredit asks for a rebuild.
void CoinIndicator::ClearUsers() {
    users_.clear();
    PrimaryUserRelease();
}

InputUser* CoinIndicator::GetUser(int index) const {
    if (index < 0) return InputRoot::Instance().GetUser(index).Get();
    return ListUser(index);
}

InputUser* CoinIndicator::ListUser(int index) const {
    return index < UserCount() ? Binding(index).User() : nullptr;
}

void CoinIndicator::SetPrimaryUserID(int n) {
    // An index of -1 is ignored too; dropping the primary user takes PrimaryUserRelease.
    if (n < 0 || n >= UserCount()) return;
    primaryIndex_ = n;
    primary_.SetUser(Binding(n).User());
}

void CoinIndicator::PrimaryUserRelease() {
    primaryIndex_ = -1;
    primary_.SetUser(GetUser(-1));
}

// ---- Switches --------------------------------------------------------------------------------

void CoinIndicator::PleaseWait(uint32_t frames) {
    // Overlapping waits do not add up, the longer one wins: with 30 frames left, a request for 10
    // changes nothing and one for 60 sets 60. Ending the wait leaves kPleaseWaitActive on until
    // the next unpaused tick.
    if (frames == 0) {
        waitCounter_ = 0;
    } else if (waitCounter_ < frames) {
        waitCounter_ = frames;
    }
}

void CoinIndicator::ShowCredits(bool visible) {
    sides_[0].visible = sides_[1].visible = visible;
    // Clearing the flag makes OnInput build the list again instead of ticking. The primary user's
    // index and binding are left as they are.
    flags_ = WithBits(flags_, kUsersBuilt, false);
}

bool CoinIndicator::ShowCredit(int side, bool visible) {
    if (!IsValidSide(side)) return false;
    sides_[static_cast<size_t>(side)].visible = visible;
    flags_ = WithBits(flags_, kUsersBuilt, false);
    return true;
}

void CoinIndicator::ResetIndicateTiming() {
    for (SideCredit& side : sides_) {
        side.coinArrived = false;
        side.messagePhase = 0;
    }
}

void CoinIndicator::SetBattleMode(bool on) {
    // Switching on clears the result-scene bit; switching off leaves that bit alone. The battle
    // bit is read when the credit rectangles are worked out, so lines already made keep their
    // place until they are rebuilt.
    flags_ = on ? WithBits(WithBits(flags_, kBattleMode, true), kResultSceneMode, false)
                : WithBits(flags_, kBattleMode, false);
}

void CoinIndicator::SetResultSceneMode(bool on) { flags_ = WithBits(flags_, kResultSceneMode, on); }

// ComputeSideState asks CreditLineServices about free play, so this bit does not change the status
// codes.
void CoinIndicator::SetFreePlay(bool on) { flags_ = WithBits(flags_, kFreePlay, on); }

void CoinIndicator::RequestCreditLineRebuild() { flags_ |= kRebuildLines; }

// ---- The status-line texts -------------------------------------------------------------------

namespace {

using namespace status_text;

// The attract lines: colour, size, font, message, rectangle and filter.
struct AttractLine {
    // Holds no alpha: the top byte is filled in when the line is made and again at each blink
    // step.
    uint32_t rgb;
    float size;
    const char* font;
    const char* messageId;
    uikit::RectF rect;
    // A function rather than a finished effect, because the effect has to be made again for each
    // alpha value.
    uikit::TextEffect (*filter)(uint8_t alpha);
};
constexpr AttractLine kDemonstrationLine{0xFFFF00, 35, "$font_message", kDemonstrationId, {0, -30, 1280, 690},
                                         &DemonstrationFilter};
constexpr AttractLine kPressStartLine{0xFFFFFF, 30, "$matis", kPressStartId, {0, 180, 1280, 900}, &PressStartFilter};
// Letter spacing of the attract lines, in twentieths of a point (7.5 points).
constexpr uint16_t kAttractSpacingTwentieths = 150;
// The credit lines' look.
constexpr uint32_t kCreditColour = 0xFFFFFFFF;
constexpr float kCreditSize = 15;
constexpr const char* kCreditFont = "$CreditFont";
constexpr uint8_t kOpaque = 255;

// A new attract line, or an empty handle without a font.
GFX_TextDrawer::PersistentTextRef MakeAttractLine(const AttractLine& line) {
    uikit::TextParams params;
    // The uint32_t keeps the shift unsigned; as a plain int, 255 << 24 would not fit. Colour
    // 0xFFFF00 becomes 0xFFFFFF00.
    params.argb = uint32_t{kOpaque} << 24 | line.rgb;
    params.halign = GFX_TextDrawer::kAlignCenter;
    params.valign = 1;
    params.size = line.size;
    params.font = line.font;
    std::string text = CreditLineServices::Instance().Translate(line.messageId);
    GFX_TextDrawer::PersistentTextRef handle = GFX_TextDrawer::Entity::Instance().CreatePersistentText(text, line.rect, &params);
    if (!handle) return handle;
    handle->Text().set_effect(line.filter(kOpaque));
    uikit::TextFormat spacing;
    spacing.has = uikit::TextFormat::kSpacing;
    spacing.spacing_tw = kAttractSpacingTwentieths;
    handle->Text().set_format(spacing);
    return handle;
}

// Colour and effect carry separate alpha values and must change together, or the effect would stay
// visible when the letters vanish. A null text is a line that is not up, so UpdateBlink can pass
// its pointers unchecked.
void SetLineAlpha(uikit::PaintedText* text, const AttractLine& line, uint8_t alpha) {
    if (!text) return;
    text->set_color(uint32_t{alpha} << 24 | line.rgb);
    text->set_effect(line.filter(alpha));
}

void SendStateString(int side, const std::string& text, bool messageFont) {
    GFX_Value values[] = {static_cast<double>(side), text, std::string(kMessageFont)};
    // The font name is always in the array, but the count of 2 leaves it out of the event.
    BroadcastUIEvent("eventStateString", values, messageFont ? 3 : 2);
}

void SendClearStateString(int side) {
    GFX_Value value = static_cast<double>(side);
    BroadcastUIEvent("eventClearStateString", &value, 1);
}

}  // namespace

void CoinIndicator::SendSideStateText(int side) {
    const CreditLineServices& services = CreditLineServices::Instance();
    // Until the translator is ready nothing is sent, not even the texts that need no translation.
    if ((side != 0 && side != 1) || !services.IsTranslatorReady()) return;
    if (!(flags_ & kUsersBuilt)) {
        SendClearStateString(side);
        return;
    }
    SideCredit& record = Side(side);
    const BattleProfile& profile = BattleProfile::Instance();
    const int32_t wins = profile.Side(side).winCount;
    switch (record.stateCode) {
        case kStateSolo:
            SendScoreStateText(side);
            break;
        case kStateChampion:
            SendStateString(side, ChampionText(wins), false);
            break;
        case kStateChallenger:
            SendStateString(side, kChallenger, false);
            break;
        case kStateTimeAttack:
            SendStateString(side,
                            TimeAttackText(services.Translate(kTotalTimeId),
                                           TimeAttackMilliseconds(profile.remainingTime, TimeAttackBaseMs())),
                            true);
            break;
        case kStateSurvival:
            SendStateString(side, services.Translate(kBeatById) + ": " + TwoDigits(wins), true);
            break;
        case kStatePractice: {
            // The recorded keys belong to the opposite side, so side 0's line counts down side 1's
            // recording.
            const int32_t left = profile.KeyRecordSecondsLeft(side ^ 1);
            constexpr int32_t kKeyRecord = 1;
            const bool recording = left != 0 && BattleProfile::Sides().TrainingKeyRecordMode() == kKeyRecord;
            // When nothing is being recorded an empty text is sent, which takes the place of the
            // last countdown.
            SendStateString(side, recording ? services.Translate(kRecordingId) + ": " + TwoDigits(left) : "", true);
            break;
        }
        case kStatePracticeReplay:
            SendStateString(side, kPlaying, false);
            break;
        case kStateReplay:
            // Phase 0 sends the text and phase 1 clears it. Phase 2 sends nothing and falls back
            // to 0, so the text returns on the next frame and the three phases look like a plain
            // on and off.
            if (record.messagePhase == 0) {
                SendStateString(side, services.Translate(kReplayId), true);
            } else if (record.messagePhase == 1) {
                SendClearStateString(side);
            } else {
                record.messagePhase = 0;
            }
            break;
        default:  // codes 0 to 6 send nothing
            break;
    }
}

void CoinIndicator::SendScoreStateText(int side) {
    if (side != 0 && side != 1) return;
    const BattleProfile::SideRecord& record = BattleProfile::Instance().Side(side);
    SendStateString(side, ScoreText(record.totalScore, record.winCount), false);
}

bool CoinIndicator::IsSharedCreditLine() const {
    // Codes 2 and 0 share a line; 2 and 7 do not, and neither do two sides on free play, whose
    // code is 4.
    return sides_[0].stateCode <= kStateCoins && sides_[1].stateCode <= kStateCoins &&
           !CreditLineServices::Instance().IsSeparateCoinSlot();
}

uikit::RectF CoinIndicator::GetCreditTextRect(int side) const {
    return CreditTextRect(side, IsSharedCreditLine(), (flags_ & kBattleMode) != 0, CreditLineServices::Instance().Language());
}

void CoinIndicator::BuildCreditTextLines() {
    const bool shared = IsSharedCreditLine();
    for (int side = 0; side < 2; ++side) {
        uikit::TextParams params;
        params.argb = kCreditColour;
        params.font = kCreditFont;
        params.size = kCreditSize;
        // A shared line centres both texts; otherwise side 0 is aligned left and side 1 right.
        // GetCreditTextRect asks about sharing again and gets the same answer, as no code changes
        // in between.
        params.halign = shared ? GFX_TextDrawer::kAlignCenter : side == 0 ? GFX_TextDrawer::kAlignLeft : GFX_TextDrawer::kAlignRight;
        SideCredit& record = sides_[static_cast<size_t>(side)];
        // Replaces the side's earlier line. The handle may come back empty, hence the test before
        // the effect is set, and Tick tries again later.
        record.creditText = GFX_TextDrawer::Entity::Instance().CreatePersistentText("", GetCreditTextRect(side), &params);
        if (record.creditText) record.creditText->Text().set_effect(CreditLineFilter());
    }
}

void CoinIndicator::DemonstrationIndicate(bool show) {
    // The old line goes first, so showing twice never leaves two. The shown flag is set even if no
    // text can be made, which is what lets Tick make it later.
    demoText_.Reset();
    demonstrationShown_ = show;
    if (show) demoText_ = MakeAttractLine(kDemonstrationLine);
}

void CoinIndicator::PressStartIndicate(bool show) {
    pressStartText_.Reset();
    pressStartShown_ = show;
    if (show) pressStartText_ = MakeAttractLine(kPressStartLine);
}

void CoinIndicator::UpdateBlink() {
    // A hard switch, not a fade: alpha is 0 for counter values 0 to 60 and 255 for 61 to 119.
    const uint8_t alpha = blinkCounter_ > kBlinkHalf ? kOpaque : 0;
    SetLineAlpha(DemonstrationText(), kDemonstrationLine, alpha);
    SetLineAlpha(PressStartText(), kPressStartLine, alpha);
}

}  // namespace application
