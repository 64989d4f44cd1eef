// The status-line texts: the texts of each status code, sent to the UI movies as UI events, the
// credit lines (made with the empty text, which they keep), and the blinking demonstration and
// press-start lines.
#include "battle/status_text.h"

#include <cmath>
#include <cstdio>

#include "battle/battle_profile.h"
#include "battle/coin_indicator.h"
#include "ui/gfx_dispatcher.h"

namespace application {
namespace status_text {
namespace {

// Filter blocks: the kit's text-filter word, the glow radii, strength and quality, and colour.
constexpr uint32_t kFilterWord = 0x80100000;
constexpr uint32_t kCreditGlowColour = 0xFF000000;
// The top byte of this and the next constant stays zero so that a blink alpha can be ORed in; the
// credit glow above carries its own full alpha instead.
constexpr uint32_t kDemonstrationGlowRgb = 0x008000;
constexpr uint32_t kPressStartGlowRgb = 0x000000;

uikit::TextEffect Filter(uint8_t radius, uint8_t strength, uint32_t argb) {
    uikit::TextEffect effect;
    effect.flags = kFilterWord;
    effect.radius_x = effect.radius_y = radius;
    effect.strength = strength;
    effect.quality = 0xFF;
    // Zeroed one by one because effect is declared above without an initialiser.
    effect.angle_tenths = effect.distance_tw = effect.spare1 = effect.spare2 = 0;
    effect.argb = argb;
    return effect;
}

// Credit-line rectangles: the shared line, and the separate lines' tops in the battle and the
// other layouts, with the extra offset of languages from 2 on.
constexpr uikit::RectF kSharedLine{0, 540, 1280, 572};
// A separate line's bottom is its top plus this, the same height as the shared rectangle's 540 to
// 572.
constexpr float kLineHeight = 32;
constexpr float kBattleTop = 54, kOtherTop = 56, kLanguageOffset = 2;
// Both layouts are symmetric about kMiddle, where the two sides' rectangles meet: 640 - 453 = 187
// and 640 + 453 = 1093, or 540 either way for the other layout.
constexpr float kBattleLeft = 187, kBattleRight = 1093, kOtherLeft = 100, kOtherRight = 1180, kMiddle = 640;
constexpr int32_t kOffsetLanguages = 2;

// The time attack counts its rounds as 60 seconds long, whatever the round time.
constexpr float kTimeAttackRoundSeconds = 60.0f;
constexpr float kMillisecondsPerSecond = 1000.0f;

}  // namespace

// Two digits are a minimum and not a limit: 5 gives "05" and 123 gives "123". The 24-byte buffer
// holds the longest 64-bit value with its sign.
std::string TwoDigits(int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(value));
    return text;
}

std::string ChampionText(int32_t wins) {
    if (wins <= 0) return kChallenger;
    return std::string(kChampion) + " BEAT BY:" + " " + TwoDigits(wins);
}

// The eight digits are padding only; a score above 99,999,999 comes out in nine or ten digits,
// uncut.
std::string ScoreText(uint32_t score, int32_t wins) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%08u", score);
    std::string text = digits;
    if (wins > 0) text += " BEAT BY: " + TwoDigits(wins);
    return text;
}

// With 10.5 seconds left and a baseMs of 64000, elapsed is 49.5 s and the result is 49500 + 64000
// = 113500. With more than 60 seconds left elapsed is negative and is taken off baseMs.
uint32_t TimeAttackMilliseconds(int32_t remaining, int32_t baseMs) {
    const float elapsed =
        kTimeAttackRoundSeconds - static_cast<float>(remaining) / static_cast<float>(BattleProfile::kTimeOne);
    // Within +-33 million: a 16.16 time is below 32,768 s. The sum wraps as the 32-bit one does.
    const auto ms = static_cast<int64_t>(std::trunc(elapsed * kMillisecondsPerSecond)) + baseMs;
    return static_cast<uint32_t>(ms);
}

std::string TimeAttackText(std::string_view label, uint32_t milliseconds) {
    // Hundredths are cut, not rounded, and minutes do not roll over into hours: 113509 ms gives
    // 113 s and 50 hundredths, shown as 01' 53" 50, and 3600000 ms shows 60 minutes.
    const uint32_t seconds = milliseconds / 1000, hundredths = (milliseconds % 1000) / 10;
    return std::string(label) + ": " + TwoDigits(seconds / 60) + "'" + " " + TwoDigits(seconds % 60) + '"' + " " +
           TwoDigits(hundredths);
}

uikit::RectF CreditTextRect(int side, bool shared, bool battleLayout, int32_t language) {
    if (shared) return kSharedLine;
    // From language 2 on the line sits 2 units lower: the battle layout then runs from 56 to 88
    // instead of 54 to 86.
    const float top = (battleLayout ? kBattleTop : kOtherTop) + (language >= kOffsetLanguages ? kLanguageOffset : 0);
    const float left = battleLayout ? kBattleLeft : kOtherLeft, right = battleLayout ? kBattleRight : kOtherRight;
    // Side 0 takes the left half; any other value counts as the right side.
    return side == 0 ? uikit::RectF{left, top, kMiddle, top + kLineHeight} : uikit::RectF{kMiddle, top, right, top + kLineHeight};
}

uikit::TextEffect CreditLineFilter() { return Filter(0x20, 0xC8, kCreditGlowColour); }

uikit::TextEffect DemonstrationFilter(uint8_t alpha) {
    // The alpha is widened to uint32_t first, since shifting a promoted int by 24 would run into
    // its sign bit. An alpha of 0x80 gives 0x80008000.
    return Filter(0x70, 0x2D, uint32_t{alpha} << 24 | kDemonstrationGlowRgb);
}

uikit::TextEffect PressStartFilter(uint8_t alpha) { return Filter(0x70, 0x2D, uint32_t{alpha} << 24 | kPressStartGlowRgb); }

}  // namespace status_text

namespace {

using namespace status_text;

// The attract lines: colour, size, font, message, rectangle and filter.
struct AttractLine {
    // Colour without alpha: the top byte must stay zero, because MakeAttractLine and SetLineAlpha
    // OR the alpha in.
    uint32_t rgb;
    float size;
    const char* font;
    const char* messageId;
    uikit::RectF rect;
    // Takes the alpha so that the glow can be rebuilt with each blink step and vanish together
    // with the letters.
    uikit::TextEffect (*filter)(uint8_t alpha);
};
// The rectangles of both attract lines are 720 units high, so their tops of -30 and 180 shift the
// whole screen area up or down to place the text.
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
    // The line starts fully opaque in both colour and glow; UpdateBlink changes the two together
    // later.
    uikit::TextParams params;
    params.argb = uint32_t{kOpaque} << 24 | line.rgb;
    params.halign = GFX_TextDrawer::kAlignCenter;
    params.valign = 1;
    params.size = line.size;
    params.font = line.font;
    std::string text = CreditLineServices::Instance().Translate(line.messageId);
    GFX_TextDrawer::PersistentTextRef handle = GFX_TextDrawer::Entity::Instance().CreatePersistentText(text, line.rect, &params);
    // The effect and the spacing are set through the handle, so an empty one has to leave before
    // them.
    if (!handle) return handle;
    handle->Text().set_effect(line.filter(kOpaque));
    uikit::TextFormat spacing;
    spacing.has = uikit::TextFormat::kSpacing;
    spacing.spacing_tw = kAttractSpacingTwentieths;
    handle->Text().set_format(spacing);
    return handle;
}

void SetLineAlpha(uikit::PaintedText* text, const AttractLine& line, uint8_t alpha) {
    // A line that has no text object is passed over, which lets UpdateBlink call this for both
    // lines without asking which is shown.
    if (!text) return;
    text->set_color(uint32_t{alpha} << 24 | line.rgb);
    text->set_effect(line.filter(alpha));
}

// All three values are filled in, but the font name is counted only for translated texts; fixed
// words and plain scores go out with side and text alone.
void SendStateString(int side, const std::string& text, bool messageFont) {
    GFX_Value values[] = {static_cast<double>(side), text, std::string(kMessageFont)};
    BroadcastUIEvent("eventStateString", values, messageFont ? 3 : 2);
}

void SendClearStateString(int side) {
    GFX_Value value = static_cast<double>(side);
    BroadcastUIEvent("eventClearStateString", &value, 1);
}

}  // namespace

void CoinIndicator::SendSideStateText(int side) {
    const CreditLineServices& services = CreditLineServices::Instance();
    if ((side != 0 && side != 1) || !services.IsTranslatorReady()) return;
    // Until the users are built there is no state to show, so the side's text is cleared whatever
    // its state code says.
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
            // The total is rebuilt from the profile's remaining time on each call, with
            // TimeAttackBaseMs() supplying the time of the rounds before.
            SendStateString(side,
                            TimeAttackText(services.Translate(kTotalTimeId),
                                           TimeAttackMilliseconds(profile.remainingTime, TimeAttackBaseMs())),
                            true);
            break;
        case kStateSurvival:
            SendStateString(side, services.Translate(kBeatById) + ": " + TwoDigits(wins), true);
            break;
        case kStatePractice: {
            // The seconds are asked of the opposite side: side ^ 1 swaps 0 and 1, which holds only
            // because side was checked above.
            const int32_t left = profile.KeyRecordSecondsLeft(side ^ 1);
            constexpr int32_t kKeyRecord = 1;
            const bool recording = left != 0 && BattleProfile::Sides().TrainingKeyRecordMode() == kKeyRecord;
            // When nothing is being recorded an empty text is sent, rather than the clear event.
            SendStateString(side, recording ? services.Translate(kRecordingId) + ": " + TwoDigits(left) : "", true);
            break;
        }
        case kStatePracticeReplay:
            SendStateString(side, kPlaying, false);
            break;
        case kStateReplay:
            // Phase 0 sends the text, phase 1 clears it, and any other value goes back to 0
            // without sending, so the text returns on the next call. The phase is not advanced
            // here.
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
    // Checked again because this can be called without passing through SendSideStateText.
    if (side != 0 && side != 1) return;
    const BattleProfile::SideRecord& record = BattleProfile::Instance().Side(side);
    SendStateString(side, ScoreText(record.totalScore, record.winCount), false);
}

bool CoinIndicator::IsSharedCreditLine() const {
    // One side with a code above kStateCoins is enough to split the line for both sides, and so is
    // a separate coin slot.
    return sides_[0].stateCode <= kStateCoins && sides_[1].stateCode <= kStateCoins &&
           !CreditLineServices::Instance().IsSeparateCoinSlot();
}

uikit::RectF CoinIndicator::GetCreditTextRect(int side) const {
    return CreditTextRect(side, IsSharedCreditLine(), (flags_ & kBattleMode) != 0, CreditLineServices::Instance().Language());
}

void CoinIndicator::BuildCreditTextLines() {
    // Used for the alignment, while GetCreditTextRect works the sharing out again for the
    // rectangle; the state codes must not change within the loop, or the two would disagree.
    const bool shared = IsSharedCreditLine();
    for (int side = 0; side < 2; ++side) {
        uikit::TextParams params;
        params.argb = kCreditColour;
        params.font = kCreditFont;
        params.size = kCreditSize;
        params.halign = shared ? GFX_TextDrawer::kAlignCenter : side == 0 ? GFX_TextDrawer::kAlignLeft : GFX_TextDrawer::kAlignRight;
        SideCredit& record = sides_[static_cast<size_t>(side)];
        // Both sides get a text even when the line is shared; the two then have the same centred
        // rectangle.
        record.creditText = GFX_TextDrawer::Entity::Instance().CreatePersistentText("", GetCreditTextRect(side), &params);
        if (record.creditText) record.creditText->Text().set_effect(CreditLineFilter());
    }
}

void CoinIndicator::DemonstrationIndicate(bool show) {
    // The old line is dropped before a new one is made, so showing twice leaves one fresh opaque
    // line. The shown flag follows the request even if no line could be made.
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
    // A counter equal to kBlinkHalf still counts as the dark half. Both lines take the same alpha
    // and so blink in step.
    const uint8_t alpha = blinkCounter_ > kBlinkHalf ? kOpaque : 0;
    SetLineAlpha(DemonstrationText(), kDemonstrationLine, alpha);
    SetLineAlpha(PressStartText(), kPressStartLine, alpha);
}

}  // namespace application
