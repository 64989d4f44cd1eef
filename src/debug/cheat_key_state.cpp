// The developer cheat-key state.
#include "debug/cheat_key_state.h"

namespace application {

CheatKeyState& CheatKeyState::Instance() {
    static CheatKeyState instance;
    return instance;
}

}  // namespace application
