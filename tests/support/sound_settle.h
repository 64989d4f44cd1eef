// Waiting for the sound kit's bank operations in a test: they run on the kit's own threads, which
// a busy machine may keep waiting, so only a stuck wait ends sooner (wait_until.h).
#pragma once

#include "snd/test.h"
#include "wait_until.h"

namespace gravnor_test {

// Waits until the sound kit's queue of bank operations is idle; false (and a failure) when stuck.
inline bool SettleSound() {
    return WaitUntil("the sound kit's bank operations to end", [] { return snd::test::settle(0); });
}

}  // namespace gravnor_test
