#include <mutex>

#include "uikit/base.h"

namespace uikit {
namespace {

std::mutex& RandomLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

KitRandom::KitRandom() { seed(1); }

void KitRandom::seed(uint32_t s) {
    std::lock_guard<std::mutex> hold(RandomLock());
    uint32_t x = s;
    for (uint32_t& word : q_) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        word = x;
    }
}

uint32_t KitRandom::next() {
    std::lock_guard<std::mutex> hold(RandomLock());
    index_ = (index_ + 1) & 7;
    uint64_t t = 716514398ull * q_[index_] + carry_;
    carry_ = static_cast<uint32_t>(t >> 32);
    uint32_t x = static_cast<uint32_t>(t) + carry_;
    if (x < carry_) {
        ++x;
        ++carry_;
    }
    q_[index_] = 0xFFFFFFFEu - x;
    return q_[index_];
}

KitRandom& kit_random() {
    static KitRandom generator;
    return generator;
}

}  // namespace uikit
