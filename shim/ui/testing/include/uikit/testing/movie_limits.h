// Lower script limits for tests: while a MovieLimits lives, movie instances made take its heap,
// instruction and nesting limits instead of the kit's, so that a test reaches them quickly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace uikit::testing {

class MovieLimits {
public:
    // Starts from the kit's limits; the setters lower one each. Only one may live at a time.
    MovieLimits();
    ~MovieLimits();
    MovieLimits(const MovieLimits&) = delete;
    MovieLimits& operator=(const MovieLimits&) = delete;

    // Bytes of each instance's Lua heap.
    MovieLimits& heap_bytes(size_t bytes);
    // VM instructions of one entry call into a movie's script.
    MovieLimits& steps_per_entry(uint32_t steps);
    // Nesting of entries and external calls.
    MovieLimits& max_depth(int depth);

private:
    void apply();

    size_t heap_bytes_;
    uint32_t steps_;
    int depth_;
};

}  // namespace uikit::testing
