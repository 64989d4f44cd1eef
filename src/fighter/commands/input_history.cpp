// One side's battle input history.
#include "fighter/commands/input_history.h"

#include <algorithm>

namespace application {

vorlin::VrRefCountablePtr<InputHistory> InputHistory::Create() {
    return vorlin::VrRefCountablePtr<InputHistory>(new InputHistory(), vorlin::kAdoptRef);
}

void InputHistory::Push(BattleInputWord word) {
    // Stepping the index down keeps age 0 at index_ and older words above it; from 0 the mask
    // wraps -1 to 4095, overwriting the oldest word.
    index_ = (index_ - 1) & (kLength - 1);
    words_[index_] = word;
}

BattleInputWord InputHistory::ChangedAt(int64_t age) const {
    if (age > kLength - 2) return WordAt(age);
    // Releases show as well as presses: 0b01 after 0b11 gives 0b10.
    return WordAt(age) ^ WordAt(age + 1);
}

int32_t InputHistory::CountDirectionChanges(int32_t n) const {
    int32_t changes = 0;
    int32_t last = std::min(n, kLength);
    // Compares neighbouring pairs, so n words yield at most n - 1 changes, and n below 2 yields 0.
    for (int32_t age = 1; age < last; ++age) {
        if ((WordAt(age) ^ WordAt(age - 1)) & kDirectionBits) ++changes;
    }
    return changes;
}

void InputHistory::Clear() {
    words_.fill(0);
    index_ = 0;
}

}  // namespace application
