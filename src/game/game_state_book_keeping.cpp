// The game states' moves on the bookkeeping record: its timers and the players' play logs, on the
// record's own clock.
#include "game/game_state_book_keeping.h"

#include "save/book_keeping.h"

namespace application {
namespace {

bool IsPlayer(int player) { return player >= 0 && player < BookKeeping::kPlayers; }

}  // namespace

void GameStateBookKeeping::StopTimer(int timer) { BookKeeping::Instance().StopTimer(timer); }

void GameStateBookKeeping::StopLogTimer(int player, int item) { BookKeeping::Instance().StopLogTimer(player, item); }

// The player's log starts anew with its "playTime" (on the record's clock, the profile's).
void GameStateBookKeeping::ResetPlayerLog(int player, int64_t) {
    BookKeeping::Instance().StartLogTimer(player, BookKeeping::kPlayTimeItem);
}

// The side's play timer is the timer of its number.
void GameStateBookKeeping::SetStartStamp(int player, int64_t) {
    if (IsPlayer(player)) BookKeeping::Instance().StartTimer(player);
}

void GameStateBookKeeping::SetPlayStartStamp(int64_t) {
    BookKeeping::Instance().StartTimer(BookKeeping::kOperatingTimer);
}

// A challenger joins: the side's challenger timers stop uncounted.
void GameStateBookKeeping::ClearContinueStamps(int player) {
    if (!IsPlayer(player)) return;
    BookKeeping& books = BookKeeping::Instance();
    books.ClearTimer(BookKeeping::kChallengerHumanTimer + player);
    books.ClearTimer(BookKeeping::kChallengerCpuTimer + player);
}

}  // namespace application
