// The complementary multiply-with-carry generator of lag 8 behind the game's random numbers and
// the UI kit's. Replays and online play depend on every draw being bit-exact. Not locked: each
// owner says which threads draw from it.
#pragma once

#include <cstdint>

namespace vorlin {

class VrMwcGenerator {
public:
    static constexpr int kLag = 8;
    static constexpr uint32_t kInitialCarry = 362436;
    static constexpr uint32_t kInitialIndex = 7;

    // Carry 362436 and index 7, words seeded from the seed.
    explicit VrMwcGenerator(uint32_t seed) { Seed(seed); }

    // Refills the eight words from the seed by xorshift steps; keeps the carry and the index.
    void Seed(uint32_t seed);
    // Steps to the next word and answers it.
    uint32_t Next();

    // Takes a state read from another generator (its eight words, carry and index), so that it
    // draws what that one draws next. The index is taken modulo the lag.
    void SetState(const uint32_t (&words)[kLag], uint32_t carry, uint32_t index);

    uint32_t Word(int k) const { return q_[k]; }
    uint32_t Carry() const { return c_; }
    uint32_t Index() const { return i_; }

private:
    uint32_t q_[kLag];
    uint32_t c_ = kInitialCarry;
    uint32_t i_ = kInitialIndex;
};

}  // namespace vorlin
