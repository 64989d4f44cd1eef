// The input tree's nodes: their counted users, the users' vibration and the neighbours' answers.
#include "core/input_node.h"

namespace application {

InputNeighbours& GetInputNeighbours() {
    static InputNeighbours neighbours;
    return neighbours;
}

void InputUser::Vibrate(InputUser* user, int32_t pattern) {
    if (!user || !user->node) return;
    const auto enabled = GetInputNeighbours().vibrationEnabled;
    if (enabled && enabled()) user->node->Vibrate(pattern, user->localIndex);
}

InputNode::~InputNode() {
    for (auto& entry : users_) entry.second->node = nullptr;
}

InputUserRef InputNode::GetUser(int localIndex) {
    // The unsigned cast folds both bounds into one test: -1 becomes a huge value and fails it just
    // as an index past the end does.
    if (static_cast<unsigned>(localIndex) >= static_cast<unsigned>(UserCount())) return {};
    auto found = users_.find(localIndex);
    if (found != users_.end()) return found->second;
    // Both of a new user's words start from this one reading, so a button already held does not
    // look newly pressed.
    InputUserRef user(new InputUser(this, localIndex, Buttons(localIndex)), vorlin::kAdoptRef);
    users_.emplace(localIndex, user);
    return user;
}

void InputNode::PollUsers() {
    for (auto& [index, user] : users_) {
        // This copy must come first, since the next line overwrites the word. Users nobody has
        // requested are not in the map.
        user->previousBits = user->currentBits;
        user->currentBits = Buttons(index);
        user->connected = IsConnected(index);
        user->deviceKind = DeviceKind(index);
    }
}

}  // namespace application
