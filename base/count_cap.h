// A count that data can multiply each frame (captions shown at once, objects alive, texts queued
// for a frame), held under a named cap: what the cap refuses is left out, and the first refusal
// says so in one line; the ones after it say nothing, however many frames they go on.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace vorlin {

class CountCap {
public:
    // `what` names the count in the line, e.g. "video subtitles video/opening_en.lua: captions shown
    // at once".
    CountCap(std::string what, size_t cap) : what_(std::move(what)), cap_(cap) {}

    // Whether one more fits beside the `count` there are: false at the cap, the first time with
    // the line "WHAT: the cap of CAP is reached; more are left out".
    bool Admits(size_t count);
    size_t Cap() const { return cap_; }

private:
    std::string what_;
    size_t cap_;
    bool said_ = false;
};

}  // namespace vorlin
