// Tessellation of a movie's shapes, once when the tree is built: rectangles (rounded when they
// have a radius), ellipses of 12..64 segments by size, convex polygons, open polylines and
// gradient rectangles, as triangle fans and line strips in 1/16 px.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "draw_local.h"

namespace uikit::movie_detail {
namespace {

using gfx::Point16;

// One segment for about this many pixels of an ellipse's circumference.
constexpr float kPixelsPerSegment = 4.0f;

int16_t ToUnits(float units) {
    return static_cast<int16_t>(std::clamp(std::lround(units), long{INT16_MIN}, long{INT16_MAX}));
}

// Segments of a full ellipse with these radii (1/16 px).
int EllipseSegments(float rx, float ry) {
    const float circumference = 2.0f * std::numbers::pi_v<float> * std::max(rx, ry) / gfx::kGeometryUnit;
    const int wanted = static_cast<int>(std::ceil(circumference / kPixelsPerSegment));
    return std::clamp(wanted, kMinEllipseSegments, kMaxEllipseSegments);
}

// A convex outline as a triangle fan from its first point, and as a closed strip.
void ConvexMesh(const std::vector<Point16>& outline, ShapeMesh& mesh) {
    mesh.fill = outline;
    for (size_t i = 1; i + 1 < outline.size(); ++i) {
        mesh.indices.push_back(0);
        mesh.indices.push_back(static_cast<uint16_t>(i));
        mesh.indices.push_back(static_cast<uint16_t>(i + 1));
    }
    mesh.line = outline;
    if (!outline.empty()) mesh.line.push_back(outline.front());
}

// Points of an arc round (cx, cy) from angle a0 to a1 (radians), `steps` segments, ends included.
void AddArc(std::vector<Point16>& out, float cx, float cy, float rx, float ry, float a0, float a1, int steps) {
    for (int i = 0; i <= steps; ++i) {
        const float a = a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(steps);
        out.push_back(Point16{ToUnits(cx + rx * std::cos(a)), ToUnits(cy + ry * std::sin(a))});
    }
}

// The rectangle (0, 0)..(w, h), its corners rounded by r; clockwise on screen from the top left.
std::vector<Point16> RectOutline(int16_t w, int16_t h, int16_t r) {
    if (r <= 0) return {{0, 0}, {w, 0}, {w, h}, {0, h}};
    constexpr float kQuarter = std::numbers::pi_v<float> / 2.0f;
    const int steps = std::max(1, EllipseSegments(r, r) / 4);
    const float fr = r, fw = w, fh = h;
    std::vector<Point16> out;
    AddArc(out, fw - fr, fr, fr, fr, -kQuarter, 0.0f, steps);              // top right
    AddArc(out, fw - fr, fh - fr, fr, fr, 0.0f, kQuarter, steps);          // bottom right
    AddArc(out, fr, fh - fr, fr, fr, kQuarter, 2.0f * kQuarter, steps);    // bottom left
    AddArc(out, fr, fr, fr, fr, 2.0f * kQuarter, 3.0f * kQuarter, steps);  // top left
    return out;
}

std::vector<Point16> EllipseOutline(int16_t rx, int16_t ry) {
    const int segments = EllipseSegments(rx, ry);
    std::vector<Point16> out;
    AddArc(out, 0.0f, 0.0f, rx, ry, 0.0f, 2.0f * std::numbers::pi_v<float>, segments);
    out.pop_back();  // the last point is the first
    return out;
}

}  // namespace

std::shared_ptr<const ShapeMesh> TessellateShape(const gfx::DisplayObject& object) {
    auto mesh = std::make_shared<ShapeMesh>();
    switch (object.kind) {
        case gfx::ObjectKind::rect:
            ConvexMesh(RectOutline(object.w, object.h, object.radius), *mesh);
            break;
        case gfx::ObjectKind::gradient:
            ConvexMesh(RectOutline(object.w, object.h, 0), *mesh);
            break;
        case gfx::ObjectKind::ellipse:
            ConvexMesh(EllipseOutline(object.w, object.h), *mesh);
            break;
        case gfx::ObjectKind::poly:
            ConvexMesh(object.points, *mesh);
            break;
        case gfx::ObjectKind::line:
            mesh->line = object.points;
            break;
        default:
            return nullptr;
    }
    return mesh;
}

}  // namespace uikit::movie_detail
