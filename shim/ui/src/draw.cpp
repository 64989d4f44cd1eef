// Movie display: the instance's tree drawn through the program's renderer in paint order. Shapes
// are triangle fills and 1 px line strips, bitmaps and gradients are rectangle fills with a
// bitmap style, text fields go through the text painter, blend modes bracket what they cover and
// masks use the renderer's stencil. What the renderer cannot do is left out with a warning once.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "draw_local.h"
#include "text_local.h"

namespace uikit::movie_detail {
namespace {

constexpr uint32_t kLogWarning = 0x02;
constexpr int kMaxMaskDepth = 8;
constexpr uint32_t kMaskColour = 0xFFFFFFFF;
constexpr float kPixelsPerUnit = 1.0f / gfx::kGeometryUnit;
// The text effect's units: radius in 1/16 px, distance in 1/20 px, angle in 1/10 degree.
constexpr float kEffectRadiusUnits = 16.0f;
constexpr float kEffectDistanceUnits = 20.0f;
constexpr float kEffectAngleUnits = 10.0f;
constexpr int kFullCircleTenths = 3600;
constexpr uint8_t kFullStrength = 255;

// The stage colour with the instance's background alpha; colour 0 (no background) when that
// leaves no alpha.
uint32_t BackgroundColour(const MovieInstance& instance) {
    const uint32_t stage = instance.def->contents().model.bg;
    const float alpha = std::clamp(instance.background_alpha, 0.0f, 1.0f) * static_cast<float>(stage >> 24);
    const auto a = static_cast<uint32_t>(std::lround(alpha));
    return a == 0 ? 0 : (stage & 0x00FFFFFFu) | a << 24;
}

// The world matrix for vertices in 1/16 px.
Matrix2x3 InUnits(const Matrix2x3& world) {
    Matrix2x3 units;
    units.m[0][0] = units.m[1][1] = kPixelsPerUnit;
    return world * units;
}

Matrix2x3 Scale(float sx, float sy) {
    Matrix2x3 m;
    m.m[0][0] = sx;
    m.m[1][1] = sy;
    return m;
}

// The two-colour gradient as a 256x1 (or 1x256 when vertical) RGBA image.
Ref<ImageSourceBase> MakeGradient(uint32_t from, uint32_t to, bool vertical) {
    DecodedImage image;
    image.format = ImageFormat::rgba32;
    image.w = vertical ? 1 : kGradientTexels;
    image.h = vertical ? kGradientTexels : 1;
    image.pixels.resize(static_cast<size_t>(kGradientTexels) * 4);
    const int shifts[4] = {16, 8, 0, 24};  // R, G, B, A in ARGB
    for (int i = 0; i < kGradientTexels; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(kGradientTexels - 1);
        for (int c = 0; c < 4; ++c) {
            const float a = static_cast<float>((from >> shifts[c]) & 0xFFu);
            const float b = static_cast<float>((to >> shifts[c]) & 0xFFu);
            image.pixels[static_cast<size_t>(i) * 4 + static_cast<size_t>(c)] =
                static_cast<uint8_t>(std::lround(a + (b - a) * t));
        }
    }
    return make_ref<ImageSourceBase>(std::move(image));
}

// The field's text effect: its outline as a glow round the glyphs, else its shadow as one copy
// moved by the offset; false when it has neither.
bool FieldEffect(const gfx::TextDef& field, const ColorXform& cxform, TextEffect& out) {
    out = TextEffect{};
    out.strength = kFullStrength;
    if (field.has_outline) {
        const auto radius =
            static_cast<uint8_t>(std::clamp(std::lround(field.outline_radius * kEffectRadiusUnits), 0L, 255L));
        out.radius_x = out.radius_y = radius;
        out.distance_tw = 0;
        out.argb = cxform.apply(field.outline_color);
        return true;
    }
    if (field.has_shadow) {
        out.radius_x = out.radius_y = 0;
        const float distance = std::hypot(field.shadow_dx, field.shadow_dy);
        out.distance_tw = static_cast<uint16_t>(std::min(std::lround(distance * kEffectDistanceUnits), 0xFFFFL));
        const float degrees = std::atan2(field.shadow_dy, field.shadow_dx) * 180.0f / std::numbers::pi_v<float>;
        const long tenths = std::lround(degrees * kEffectAngleUnits);
        out.angle_tenths = static_cast<uint16_t>((tenths % kFullCircleTenths + kFullCircleTenths) % kFullCircleTenths);
        out.argb = cxform.apply(field.shadow_color);
        return true;
    }
    return false;
}

// One display of one instance.
class Display {
public:
    Display(MovieInstance& instance, Renderer& renderer, const RenderSlot& slot, DrawState& state)
        : instance_(instance), renderer_(renderer), slot_(slot), state_(state) {}

    void run() {
        const Viewport& viewport = instance_.viewport;
        renderer_.set_user_matrix(Scale(viewport.scale, viewport.scale * viewport.aspect));
        renderer_.begin_display(BackgroundColour(instance_), viewport, 0.0f, instance_.def->width(), 0.0f,
                                instance_.def->height());
        if (state_.painter) text_detail::PainterAccess::enter_display(*state_.painter);
        draw_node(*instance_.root, Matrix2x3{}, ColorXform{});
        if (state_.painter) text_detail::PainterAccess::leave_display(*state_.painter);
        renderer_.end_display();
    }

private:
    // A visible node with alpha left, in its blend mode.
    void draw_node(Node& node, const Matrix2x3& parentWorld, const ColorXform& parentCxform) {
        if (!node.visible || node.removed) return;
        const ColorXform cxform = ColorXform::concat(parentCxform, LocalCxform(node));
        if (cxform.mul[3] <= 0.0f) return;
        const Matrix2x3 world = parentWorld * LocalMatrix(node);
        const bool blended = push_blend(node.blend);
        switch (node.kind) {
            case NodeKind::shape:
                draw_shape(node, world, cxform);
                break;
            case NodeKind::bitmap:
                draw_bitmap(node, world, cxform);
                break;
            case NodeKind::text:
                draw_text(node, world, cxform);
                break;
            case NodeKind::clip:
                draw_clip(node, world, cxform);
                break;
        }
        if (blended) renderer_.pop_blend();
    }

    // The clip's children in paint order, inside its mask when it has one.
    void draw_clip(Node& clip, const Matrix2x3& world, const ColorXform& cxform) {
        const Node* mask = MaskOf(clip);
        const bool masked = mask && enter_mask(*mask, world);
        for (const auto& child : clip.children) {
            if (child.get() != mask) draw_node(*child, world, cxform);
        }
        if (masked) leave_mask(*mask, world);
    }

    bool enter_mask(const Node& mask, const Matrix2x3& clipWorld) {
        if (!(state_.caps.cap_bits & RenderCaps::kStencilMasks) || maskDepth_ >= kMaxMaskDepth || !can_draw_shapes()) {
            warn_once(state_.warned_mask, "Warning: mask ignored (no stencil, or nested deeper than 8)\n");
            return false;
        }
        renderer_.begin_mask(maskDepth_ ? kMaskNest : kMaskFirst);
        draw_mask_shape(mask, clipWorld);
        renderer_.end_mask();
        ++maskDepth_;
        return true;
    }

    void leave_mask(const Node& mask, const Matrix2x3& clipWorld) {
        if (--maskDepth_ == 0) {
            renderer_.disable_mask();
            return;
        }
        renderer_.begin_mask(kMaskUnnest);
        draw_mask_shape(mask, clipWorld);
        renderer_.end_mask();
    }

    // The mask's fill in white, whatever its colours, visibility and alpha.
    void draw_mask_shape(const Node& mask, const Matrix2x3& clipWorld) {
        if (!mask.mesh || mask.mesh->indices.empty()) return;
        const Matrix2x3 world = clipWorld * LocalMatrix(mask);
        draw_fill(*mask.mesh, world, ColorXform{}, [&] { renderer_.fill_style_color(kMaskColour); });
    }

    void draw_shape(const Node& node, const Matrix2x3& world, const ColorXform& cxform) {
        if (!node.mesh || !can_draw_shapes()) return;
        const ShapeMesh& mesh = *node.mesh;
        bool matrixSet = false;
        if (node.def && node.def->kind == gfx::ObjectKind::gradient) {
            draw_gradient(*node.def, mesh, world, cxform);
            return;
        }
        if (node.has_fill && !mesh.indices.empty()) {
            draw_fill(mesh, world, cxform, [&] { renderer_.fill_style_color(node.fill); });
            matrixSet = true;
        }
        if (node.has_line && mesh.line.size() >= 2) {
            if (!matrixSet) {
                renderer_.set_matrix(InUnits(world));
                renderer_.set_cxform(cxform);
            }
            renderer_.line_style_color(node.line);
            renderer_.set_vertices(mesh.line.data(), static_cast<int>(mesh.line.size()), VertexFormat::xy16);
            renderer_.draw_line_strip(0, static_cast<int>(mesh.line.size()) - 1);
            renderer_.line_style_off();
        }
    }

    // The gradient's rectangle, its texture stretched along it.
    void draw_gradient(const gfx::DisplayObject& def, const ShapeMesh& mesh, const Matrix2x3& world,
                       const ColorXform& cxform) {
        Ref<ImageSourceBase>& image = state_.gradients[{def.color1, def.color2, def.vertical}];
        if (!image) image = MakeGradient(def.color1, def.color2, def.vertical);
        Texture* texture = image ? image->texture(renderer_) : nullptr;
        if (!texture || def.w <= 0 || def.h <= 0) return;  // tried again at the next display
        FillTexture fill;
        fill.texture = texture;
        const float along = static_cast<float>(kGradientTexels) / static_cast<float>(def.vertical ? def.h : def.w);
        fill.to_texels = def.vertical ? Matrix2x3{{{0.0f, 0.0f, 0.5f}, {0.0f, along, 0.0f}}}
                                      : Matrix2x3{{{along, 0.0f, 0.0f}, {0.0f, 0.0f, 0.5f}}};
        draw_fill(mesh, world, cxform, [&] { renderer_.fill_style_bitmap(fill); });
    }

    // The image stretched over its rectangle (the image's size unless the object gives one).
    void draw_bitmap(const Node& node, const Matrix2x3& world, const ColorXform& cxform) {
        if (node.image < 0 || !node.movie || !can_draw_shapes()) return;
        const auto& images = node.movie->contents().images;
        if (static_cast<size_t>(node.image) >= images.size() || !images[static_cast<size_t>(node.image)]) return;
        ImageSource* image = images[static_cast<size_t>(node.image)]->image();
        if (!image || image->width() <= 0 || image->height() <= 0) return;
        const int w = node.def && node.def->has_w ? node.def->w : image->width() * gfx::kGeometryUnit;
        const int h = node.def && node.def->has_h ? node.def->h : image->height() * gfx::kGeometryUnit;
        Texture* texture = image->texture(renderer_);
        if (!texture || w <= 0 || h <= 0) return;  // tried again at the next display
        ShapeMesh rect;
        const auto right = static_cast<int16_t>(std::min(w, int{INT16_MAX}));
        const auto bottom = static_cast<int16_t>(std::min(h, int{INT16_MAX}));
        rect.fill = {{0, 0}, {right, 0}, {right, bottom}, {0, bottom}};
        rect.indices = {0, 1, 2, 0, 2, 3};
        FillTexture fill;
        fill.texture = texture;
        fill.to_texels = Scale(static_cast<float>(image->width()) / static_cast<float>(right),
                               static_cast<float>(image->height()) / static_cast<float>(bottom));
        draw_fill(rect, world, cxform, [&] { renderer_.fill_style_bitmap(fill); });
    }

    // matrix, colour transform, fill style, vertices, indices, triangles, fill off.
    template <class SetStyle>
    void draw_fill(const ShapeMesh& mesh, const Matrix2x3& world, const ColorXform& cxform, const SetStyle& style) {
        renderer_.set_matrix(InUnits(world));
        renderer_.set_cxform(cxform);
        style();
        renderer_.set_vertices(mesh.fill.data(), static_cast<int>(mesh.fill.size()), VertexFormat::xy16);
        renderer_.set_indices(mesh.indices.data(), static_cast<int>(mesh.indices.size()), IndexFormat::u16);
        renderer_.draw_tri_list(0, 0, static_cast<int>(mesh.fill.size()), 0, static_cast<int>(mesh.indices.size() / 3));
        renderer_.fill_style_off();
    }

    // The field's text through the text painter, laid out again when the field changed; its
    // colours through the colour transform.
    void draw_text(Node& node, const Matrix2x3& world, const ColorXform& cxform) {
        TextState& field = *node.text;
        TextPainter* painter = text_painter();
        if (!painter) return;
        const gfx::TextDef& settings = field.settings;
        const uint32_t colour = cxform.apply(settings.color);
        if (!field.painted || field.painted_version != field.version) {
            TextParams params = painter->defaults();
            params.argb = colour;
            params.halign = settings.halign;
            params.valign = settings.valign;
            params.size = settings.size;
            params.font = settings.font;
            params.wrap = settings.wrap;
            params.multiline = settings.multiline;
            const RectF box{0.0f, 0.0f, settings.w * kPixelsPerUnit, settings.h * kPixelsPerUnit};
            field.painted = painter->create(field.shown, box, &params, field.html);
            if (!field.painted) return;
            if (settings.spacing != 0.0f) {
                TextFormat spacing;
                spacing.has = TextFormat::kSpacing;
                spacing.spacing_tw =
                    static_cast<uint16_t>(std::clamp(std::lround(settings.spacing * 20.0f), 0L, 0xFFFFL));
                field.painted->set_format(spacing);
            }
            field.painted_version = field.version;
        }
        if (!field.html) field.painted->set_color(colour);
        if (TextEffect effect; FieldEffect(settings, cxform, effect)) field.painted->set_effect(effect);
        Matrix2x3 matrix = world;
        const bool translation =
            matrix.m[0][0] == 1.0f && matrix.m[0][1] == 0.0f && matrix.m[1][0] == 0.0f && matrix.m[1][1] == 1.0f;
        if ((slot_.flags & RenderSlot::kSnapGlyphs) && translation) {
            matrix.m[0][2] = std::round(matrix.m[0][2]);
            matrix.m[1][2] = std::round(matrix.m[1][2]);
        }
        text_detail::PainterAccess::display(*field.painted, matrix);
    }

    // The instance's text painter on this renderer, made for the first field drawn; its texts find
    // fonts through the instance's font map, its movie's `font` lines and its font library.
    TextPainter* text_painter() {
        if (!state_.painter) {
            TextPainter::Setup setup;
            setup.font_map = instance_.slot_as<FontMap>(Slot::font_map);
            setup.log = instance_.slot_as<Log>(Slot::log);
            setup.movie = instance_.def;
            setup.font_library = instance_.slot_as<FontLibrary>(Slot::font_library);
            if (const auto& loader = instance_.def->contents().loader) {
                std::lock_guard lock(loader->mutex);
                setup.cache = loader->glyphs;
            }
            state_.painter = TextPainter::create(state_.renderer, std::move(setup));
            if (state_.painter) text_detail::PainterAccess::enter_display(*state_.painter);
        }
        return state_.painter.get();
    }

    bool push_blend(gfx::Blend blend) {
        if (blend == gfx::Blend::none || blend == gfx::Blend::normal) return false;
        const auto mode = static_cast<BlendMode>(blend);
        if (!(state_.caps.blend_modes & RenderCaps::blend_bit(mode))) {
            warn_once(state_.warned_blend, "Warning: blend mode not supported by the renderer, drawn as normal\n");
            return false;
        }
        renderer_.push_blend(mode);
        return true;
    }

    bool can_draw_shapes() {
        if (state_.caps.vertex_formats & RenderCaps::vertex_format_bit(VertexFormat::xy16)) return true;
        warn_once(state_.warned_vertices, "Warning: the renderer takes no 16-bit vertices, shapes not drawn\n");
        return false;
    }

    void warn_once(bool& warned, const char* text) {
        if (!warned) instance_.log(kLogWarning, "%s", text);
        warned = true;
    }

    MovieInstance& instance_;
    Renderer& renderer_;
    const RenderSlot& slot_;
    DrawState& state_;
    int maskDepth_ = 0;
};

// The instance's draw state for the renderer: made again when the render slot holds another one.
DrawState& StateFor(MovieInstance& instance, Renderer& renderer) {
    if (!instance.draw || instance.draw->renderer.get() != &renderer) {
        auto state = std::make_shared<DrawState>();
        state->renderer = Ref<Renderer>::retain(&renderer);
        renderer.caps(state->caps);
        instance.draw = std::move(state);
    }
    return *instance.draw;
}

}  // namespace

void DisplayMovie(MovieInstance& instance, Renderer& renderer, const RenderSlot& slot) {
    if (!instance.root) return;
    BusyScope busy(instance);
    Display(instance, renderer, slot, StateFor(instance, renderer)).run();
}

}  // namespace uikit::movie_detail
