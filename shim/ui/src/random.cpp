// The kit's random generator: the foundation's multiply-with-carry generator under one lock.
#include <mutex>

#include "uikit/base.h"

namespace uikit {
namespace {

std::mutex& RandomLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

void KitRandom::seed(uint32_t s) {
    std::lock_guard<std::mutex> hold(RandomLock());
    generator_.Seed(s);
}

uint32_t KitRandom::next() {
    std::lock_guard<std::mutex> hold(RandomLock());
    return generator_.Next();
}

KitRandom& kit_random() {
    static KitRandom generator;
    return generator;
}

}  // namespace uikit
