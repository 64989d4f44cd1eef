// The slot of the lockstep's answer; the neutral answer (no peer) until the layers above install one.
#include "core/lockstep_state.h"

namespace application {
namespace {

constinit vorlin::InstallSlot<LockstepState> installedState;

}  // namespace

LockstepState::~LockstepState() = default;

vorlin::InstallSlot<LockstepState>& LockstepState::Slot() { return installedState; }

}  // namespace application
