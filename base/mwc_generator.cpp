// The multiply-with-carry steps and the xorshift seeding of the words.
#include "base/mwc_generator.h"

namespace vorlin {
namespace {

constexpr uint64_t kMultiplier = 716514398;  // 0x2AB5245E
constexpr uint32_t kComplementBase = 0xFFFFFFFE;

}  // namespace

void VrMwcGenerator::Seed(uint32_t seed) {
    uint32_t x = seed;
    // x runs on from word to word, so each word follows from the one before; a seed of 0 yields
    // eight zero words.
    for (uint32_t& word : q_) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        word = x;
    }
}

void VrMwcGenerator::SetState(const uint32_t (&words)[kLag], uint32_t carry, uint32_t index) {
    for (int k = 0; k < kLag; ++k) q_[k] = words[k];
    c_ = carry;
    i_ = index & (kLag - 1);
}

uint32_t VrMwcGenerator::Next() {
    i_ = (i_ + 1) & (kLag - 1);
    uint64_t t = kMultiplier * q_[i_] + c_;
    c_ = static_cast<uint32_t>(t >> 32);
    uint32_t x = static_cast<uint32_t>(t) + c_;
    // A sum below one of its addends has wrapped past 32 bits; the overflow is added to both x and
    // c_.
    if (x < c_) {
        ++x;
        ++c_;
    }
    q_[i_] = kComplementBase - x;
    return q_[i_];
}

}  // namespace vorlin
