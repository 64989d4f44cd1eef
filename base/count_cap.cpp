// A capped count: the refusal and its one line.
#include "base/count_cap.h"

#include "base/debug_log.h"

namespace vorlin {

bool CountCap::Admits(size_t count) {
    if (count < cap_) return true;
    if (!said_) {
        said_ = true;
        DebugLog(kLogAlways) << what_ << ": the cap of " << std::to_string(cap_) << " is reached; more are left out\n";
    }
    return false;
}

}  // namespace vorlin
