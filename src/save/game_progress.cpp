// The game-progress record.
#include "save/game_progress.h"

namespace application {

GameProgress& GameProgress::Instance() {
    static GameProgress instance;
    return instance;
}

void GameProgress::ClearSaveBuffer() { std::vector<uint8_t>().swap(saveBuffer_); }

}  // namespace application
