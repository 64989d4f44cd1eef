// Insides of movie display: a shape's tessellated geometry (made once when the tree is built, in
// 1/16 px as vertex format 1 sends it), and what an instance keeps between displays (the
// renderer's capabilities, the gradient images, the text painter and the warnings given).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "gfx_model.h"
#include "movie_tree.h"
#include "uikit/image.h"
#include "uikit/render.h"
#include "uikit/text.h"

namespace uikit::movie_detail {

// Ellipses (and the corners of rounded rectangles, a quarter each) take this many segments.
inline constexpr int kMinEllipseSegments = 12;
inline constexpr int kMaxEllipseSegments = 64;

// A shape as the renderer draws it: a fill of triangles (rect, ellipse, poly, gradient) and a
// line strip (the closed outline of a filled kind, or the open polyline of a `line`).
struct ShapeMesh {
    std::vector<gfx::Point16> fill;  // vertices of the fill
    std::vector<uint16_t> indices;   // its triangles, three indices each
    std::vector<gfx::Point16> line;  // vertices of the strip, the first repeated at the end when closed
};

// Gradient textures are this many texels long, one texel across.
inline constexpr int kGradientTexels = 256;

// What an instance keeps between displays on one renderer. Textures a renderer lets go are made
// again at their next use: images check their texture, the painter's glyph cache hears the
// renderer's event.
struct DrawState {
    Ref<Renderer> renderer;  // the renderer these were made for
    RenderCaps caps;         // read once, when the state is made
    // Gradient images by (colour 1, colour 2, vertical).
    std::map<std::tuple<uint32_t, uint32_t, bool>, Ref<ImageSourceBase>> gradients;
    Ref<TextPainter> painter;  // made for the first text field
    bool warned_mask = false, warned_blend = false, warned_vertices = false;
};

}  // namespace uikit::movie_detail
