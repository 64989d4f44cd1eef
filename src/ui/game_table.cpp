// The slot of the "game" table registrar and the neutral registrar that registers nothing.
#include "ui/game_table.h"

namespace application {
namespace {

constinit vorlin::InstallSlot<GameTableRegistrar> installedRegistrar;

}  // namespace

GameTableRegistrar::~GameTableRegistrar() = default;

// The neutral registrar: a movie without the game layer sees no "game" table.
void GameTableRegistrar::Register(LuaState& /*state*/) {}

vorlin::InstallSlot<GameTableRegistrar>& GameTableRegistrar::Slot() { return installedRegistrar; }

}  // namespace application
