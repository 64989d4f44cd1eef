// Lower script limits for tests, through the kit's override of the limits new instances take.
#include "uikit/testing/movie_limits.h"

#include "../src/script_local.h"

namespace uikit::testing {

// Only reads the limits in force: nothing is overridden until a setter runs, though the destructor
// drops the override in either case.
MovieLimits::MovieLimits() {
    const script_detail::ScriptLimits kit = script_detail::CurrentScriptLimits();
    heap_bytes_ = kit.heap_bytes;
    steps_ = kit.steps_per_entry;
    depth_ = kit.max_depth;
}

MovieLimits::~MovieLimits() { script_detail::OverrideScriptLimits(nullptr); }

MovieLimits& MovieLimits::heap_bytes(size_t bytes) {
    heap_bytes_ = bytes;
    apply();
    return *this;
}

MovieLimits& MovieLimits::steps_per_entry(uint32_t steps) {
    steps_ = steps;
    apply();
    return *this;
}

MovieLimits& MovieLimits::max_depth(int depth) {
    depth_ = depth;
    apply();
    return *this;
}

// Every setter ends here and sends all three limits together, so they add up: max_depth(5) after
// heap_bytes(100000) still carries the 100000 bytes.
void MovieLimits::apply() {
    const script_detail::ScriptLimits limits{heap_bytes_, steps_, depth_};
    script_detail::OverrideScriptLimits(&limits);
}

}  // namespace uikit::testing
