// One side's battle input history: the newest 4096 battle input words in a ring, read by age
// (0 = the newest frame). The player controller records a word every battle frame; the command
// table matches its patterns against it.
#pragma once

#include <array>
#include <cstdint>

#include "base/ref_countable.h"
#include "core/game_buttons.h"

namespace application {

class InputHistory final : public vorlin::VrRefCountable<InputHistory, vorlin::VrAtomicInt> {
public:
    static constexpr int32_t kLength = 4096;
    // The direction byte of the battle input word.
    static constexpr BattleInputWord kDirectionBits = 0xFF;

    // A history with one count, every word 0 and the index 0.
    static vorlin::VrRefCountablePtr<InputHistory> Create();

    // Records the newest word: written at (index - 1) mod 4096, which becomes the index.
    void Push(BattleInputWord word);
    // The word of the age; ages below 0 or of 4096 and more read as 0.
    BattleInputWord WordAt(int64_t age) const {
        return age >= 0 && age < kLength ? words_[(index_ + age) & (kLength - 1)] : 0;
    }
    // The bits that changed at the age: word(age) XOR word(age + 1); above 4094 the word alone.
    BattleInputWord ChangedAt(int64_t age) const;
    // Over the newest n words, how often the direction byte differs from the next newer word's.
    int32_t CountDirectionChanges(int32_t n) const;
    // Every word 0 and the index 0.
    void Clear();

    int32_t Index() const { return index_; }

private:
    InputHistory() = default;

    std::array<BattleInputWord, kLength> words_{};
    int32_t index_ = 0;
};

}  // namespace application
