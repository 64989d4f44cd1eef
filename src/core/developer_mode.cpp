// The developer switch's state.
#include "core/developer_mode.h"

#include <atomic>

namespace application {
namespace {

constinit std::atomic<bool> developerMode{false};

}  // namespace

bool IsDeveloperMode() { return developerMode.load(std::memory_order_acquire); }

void SetDeveloperMode(bool on) { developerMode.store(on, std::memory_order_release); }

}  // namespace application
