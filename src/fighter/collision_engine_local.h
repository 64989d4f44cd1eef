// The collision engine's own geometry: strict overlap, the intersection and the overlap width of
// two contact rectangles.
#pragma once

#include <algorithm>

#include "fighter/collision_engine.h"

namespace application::collision_detail {

struct Rect {
    float x, y, width, height;
};

inline Rect RectOf(const CollisionContact& c) { return {c.x, c.y, c.width, c.height}; }

// Overlap on both axes, with touching edges not counting.
inline bool Overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

inline Rect RectIntersection(const Rect& a, const Rect& b) {
    const float x = std::max(a.x, b.x);
    const float y = std::max(a.y, b.y);
    return {x, y, std::min(a.x + a.width, b.x + b.width) - x, std::min(a.y + a.height, b.y + b.height) - y};
}

inline float OverlapWidth(const Rect& a, const Rect& b) {
    return std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
}

}  // namespace application::collision_detail
