// The list of singletons made before the first frame, filled at static initialisation and run once.
#include "core/startup_singletons.h"

#include <cstddef>
#include <vector>

namespace application {
namespace {

std::vector<StartupFunction>& StartupSingletonList() {
    static std::vector<StartupFunction> list;
    return list;
}

}  // namespace

StartupSingletonRegistration::StartupSingletonRegistration(StartupFunction function) {
    StartupSingletonList().push_back(function);
}

void RunStartupSingletons() {
    std::vector<StartupFunction>& list = StartupSingletonList();
    // A function may register further ones; they run in the same pass.
    for (std::size_t i = 0; i < list.size(); ++i) list[i]();
    list.clear();
    list.shrink_to_fit();
}

int StartupSingletonCount() { return static_cast<int>(StartupSingletonList().size()); }

}  // namespace application
