// The computer opponents as the player side sees them: the battle's per-side words for them and
// the neutral answers that stand until the opponents' factory is installed.
#include "fighter/computer_opponents.h"

#include <array>

namespace application {
namespace {

std::array<AISideState, 2> sides;
vorlin::InstallSlot<ComputerOpponents> opponentsSlot;

}  // namespace

AISideState& AISide(int side) { return sides[static_cast<size_t>(side & 1)]; }

const TrainingSettings& ComputerOpponents::Training() const {
    static const TrainingSettings none;
    return none;
}

vorlin::InstallSlot<ComputerOpponents>& ComputerOpponents::Slot() { return opponentsSlot; }

}  // namespace application
