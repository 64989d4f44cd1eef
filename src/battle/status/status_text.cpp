// The texts of the credit and status line as plain functions: the status forms, the time-attack
// total, the credit lines' rectangles and the lines' text filters.
#include "battle/status/status_text.h"

#include <cmath>
#include <cstdio>

#include "battle/match/battle_profile.h"

namespace application {
namespace status_text {
namespace {

// Filter blocks: the kit's text-filter word, the glow radii, strength and quality, and colour.
constexpr uint32_t kFilterWord = 0x80100000;
constexpr uint32_t kCreditGlowColour = 0xFF000000;
constexpr uint32_t kDemonstrationGlowRgb = 0x008000;
constexpr uint32_t kPressStartGlowRgb = 0x000000;

uikit::TextEffect Filter(uint8_t radius, uint8_t strength, uint32_t argb) {
    uikit::TextEffect effect;
    effect.flags = kFilterWord;
    effect.radius_x = effect.radius_y = radius;
    effect.strength = strength;
    effect.quality = 0xFF;
    effect.angle_tenths = effect.distance_tw = effect.spare1 = effect.spare2 = 0;
    effect.argb = argb;
    return effect;
}

// Credit-line rectangles: the shared line, and the separate lines' tops in the battle and the
// other layouts, with the extra offset of languages from 2 on.
constexpr uikit::RectF kSharedLine{0, 540, 1280, 572};
constexpr float kLineHeight = 32;
constexpr float kBattleTop = 54, kOtherTop = 56, kLanguageOffset = 2;
constexpr float kBattleLeft = 187, kBattleRight = 1093, kOtherLeft = 100, kOtherRight = 1180, kMiddle = 640;
constexpr int32_t kOffsetLanguages = 2;

// The time attack counts its rounds as 60 seconds long, whatever the round time.
constexpr float kTimeAttackRoundSeconds = 60.0f;
constexpr float kMillisecondsPerSecond = 1000.0f;

}  // namespace

std::string TwoDigits(int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(value));
    return text;
}

std::string ChampionText(int32_t wins) {
    if (wins <= 0) return kChallenger;
    return std::string(kChampion) + " BEAT BY:" + " " + TwoDigits(wins);
}

std::string ScoreText(uint32_t score, int32_t wins) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%08u", score);
    std::string text = digits;
    if (wins > 0) text += " BEAT BY: " + TwoDigits(wins);
    return text;
}

uint32_t TimeAttackMilliseconds(int32_t remaining, int32_t baseMs) {
    const float elapsed =
        kTimeAttackRoundSeconds - static_cast<float>(remaining) / static_cast<float>(BattleProfile::kTimeOne);
    // Within +-33 million: a 16.16 time is below 32,768 s. The sum wraps as the 32-bit one does.
    const auto ms = static_cast<int64_t>(std::trunc(elapsed * kMillisecondsPerSecond)) + baseMs;
    return static_cast<uint32_t>(ms);
}

std::string TimeAttackText(std::string_view label, uint32_t milliseconds) {
    const uint32_t seconds = milliseconds / 1000, hundredths = (milliseconds % 1000) / 10;
    return std::string(label) + ": " + TwoDigits(seconds / 60) + "'" + " " + TwoDigits(seconds % 60) + '"' + " " +
           TwoDigits(hundredths);
}

uikit::RectF CreditTextRect(int side, bool shared, bool battleLayout, int32_t language) {
    if (shared) return kSharedLine;
    const float top = (battleLayout ? kBattleTop : kOtherTop) + (language >= kOffsetLanguages ? kLanguageOffset : 0);
    const float left = battleLayout ? kBattleLeft : kOtherLeft, right = battleLayout ? kBattleRight : kOtherRight;
    return side == 0 ? uikit::RectF{left, top, kMiddle, top + kLineHeight} : uikit::RectF{kMiddle, top, right, top + kLineHeight};
}

uikit::TextEffect CreditLineFilter() { return Filter(0x20, 0xC8, kCreditGlowColour); }

uikit::TextEffect DemonstrationFilter(uint8_t alpha) {
    return Filter(0x70, 0x2D, uint32_t{alpha} << 24 | kDemonstrationGlowRgb);
}

uikit::TextEffect PressStartFilter(uint8_t alpha) { return Filter(0x70, 0x2D, uint32_t{alpha} << 24 | kPressStartGlowRgb); }

}  // namespace status_text
}  // namespace application
