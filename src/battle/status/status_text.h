// The texts of the credit and status line, as plain functions of the values they show: the
// champion and score forms of a side's status, the time-attack total time, the credit lines'
// rectangles and the text filters of the lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "uikit/text.h"

namespace application::status_text {

// Fixed words of the status.
inline constexpr const char* kChampion = "CHAMPION";
inline constexpr const char* kChallenger = "CHALLENGER";
inline constexpr const char* kPlaying = "PLAYING";
// Message ids.
inline constexpr const char* kTotalTimeId = "UZA_TOTAL_TIME";
inline constexpr const char* kBeatById = "UZA_BEAT_BY";
inline constexpr const char* kRecordingId = "UZA_RECORDING";
inline constexpr const char* kReplayId = "UZA_REPLAY";
inline constexpr const char* kDemonstrationId = "UZA_DEMONSTRATION";
inline constexpr const char* kPressStartId = "PRESS_START";
// The font name sent with the translated status texts.
inline constexpr const char* kMessageFont = "$font_message";

// The value in at least two digits (eight for scores), with leading zeros.
std::string TwoDigits(int64_t value);
// "CHAMPION BEAT BY: 03" after wins, else "CHALLENGER".
std::string ChampionText(int32_t wins);
// "00001234", followed by " BEAT BY: 12" after wins.
std::string ScoreText(uint32_t score, int32_t wins);
// The time-attack total in milliseconds: the elapsed part of a 60-second round (60 less the
// 16.16 fixed-point seconds left, in single precision, truncated to milliseconds) plus the time of
// the rounds before, read as an unsigned number.
uint32_t TimeAttackMilliseconds(int32_t remaining, int32_t baseMs);
// label + ": " + minutes' seconds" hundredths, each in two digits: "TOTAL TIME: 01' 53\" 50".
std::string TimeAttackText(std::string_view label, uint32_t milliseconds);
// The credit line's rectangle for a side on the 1280 x 720 screen.
uikit::RectF CreditTextRect(int side, bool shared, bool battleLayout, int32_t language);

// The text filters of the credit lines and of the demonstration and press-start lines, the
// attract lines' with the alpha of their blink.
uikit::TextEffect CreditLineFilter();
uikit::TextEffect DemonstrationFilter(uint8_t alpha);
uikit::TextEffect PressStartFilter(uint8_t alpha);

}  // namespace application::status_text
