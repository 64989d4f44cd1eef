// The stand-alone text painter and its texts: making, measuring and drawing texts inside one
// display bracket of the program's renderer, glyphs from the glyph cache, the glow effect first.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "text_local.h"

namespace uikit {
namespace {

using text_detail::CharStyle;
using text_detail::DrawnQuads;
using text_detail::QuadBatch;
using text_detail::GlyphGlow;
using text_detail::GlyphSlot;
using text_detail::PainterCore;
using text_detail::PlacedGlyph;
using text_detail::TextModel;

constexpr uint32_t kLogWarning = 0x02;
constexpr uint8_t kOpaque = 255;

// Characters [from, to) of the model, to -1 meaning the end, clamped to the text.
std::pair<size_t, size_t> Range(const TextModel& model, int from, int to) {
    size_t n = model.chars.size();
    size_t begin = std::min(static_cast<size_t>(std::max(from, 0)), n);
    size_t end = to < 0 ? n : std::min(static_cast<size_t>(to), n);
    return {begin, std::max(begin, end)};
}

uint32_t WithAlpha(uint32_t argb, float alpha) {
    auto a = static_cast<uint32_t>(std::clamp(alpha, 0.0f, 255.0f) + 0.5f);
    return (argb & 0x00FFFFFFu) | (a << 24);
}

// Quads for every glyph of the model (or for its glow, given one) with its own colour, or the one
// colour when given, moved by (dx, dy), added to the batches one texture at a time; false when a
// glyph could not be cached now and was left out.
bool AddGlyphs(PainterCore& core, const TextModel& model, float dx, float dy, const uint32_t* colour,
               const GlyphGlow* glow, std::vector<QuadBatch>& batches) {
    bool complete = true;
    std::vector<std::pair<GlyphSlot, const PlacedGlyph*>> slots;
    slots.reserve(model.glyphs.size());
    for (const PlacedGlyph& glyph : model.glyphs) {
        GlyphSlot slot;
        if (!core.cache.find(glyph.face, glyph.glyph, glyph.px, slot, glow)) complete = false;
        else if (slot.texture >= 0) slots.emplace_back(slot, &glyph);
    }
    core.cache.flush();
    for (int texture = 0; texture < core.cache.texture_count(); ++texture) {
        QuadBatch batch{texture, {}};
        for (const auto& [slot, glyph] : slots) {
            if (slot.texture != texture) continue;
            float l = std::round(glyph->x + dx) + slot.left;
            float t = std::round(glyph->baseline + dy) - slot.top;
            batch.quads.push_back(BitmapQuad{l, t, l + slot.w, t + slot.h, slot.u0, slot.v0, slot.u1, slot.v1,
                                             colour ? *colour : glyph->argb});
        }
        if (!batch.quads.empty()) batches.push_back(std::move(batch));
    }
    return complete;
}

// The effect's quads under the glyphs: a glow of its colour round each glyph (laid together once,
// in the glyph cache, and drawn as one quad a glyph), or one copy moved by the effect's distance.
// No effect given, none.
bool AddEffect(PainterCore& core, const TextModel& model, const TextEffect* effect, std::vector<QuadBatch>& batches) {
    if (!effect) return true;
    const TextEffect& e = *effect;
    const float alpha = static_cast<float>(e.argb >> 24);
    if (e.strength == 0 || alpha == 0.0f) return true;
    const uint32_t colour = WithAlpha(e.argb, alpha * std::min(1.0f, 4.0f * e.strength / 255.0f));
    const float angle = static_cast<float>(e.angle_tenths) / 10.0f * std::numbers::pi_v<float> / 180.0f;
    const float distance = static_cast<float>(e.distance_tw) / 20.0f;
    const float cx = distance * std::cos(angle), cy = distance * std::sin(angle);
    const float radius = static_cast<float>(std::max(e.radius_x, e.radius_y)) / 16.0f;
    if (radius == 0.0f) return AddGlyphs(core, model, cx, cy, &colour, nullptr, batches);
    const GlyphGlow glow{radius, static_cast<uint8_t>(colour >> 24)};
    if (glow.alpha == 0) return true;
    const uint32_t opaque = WithAlpha(colour, kOpaque);
    return AddGlyphs(core, model, cx, cy, &opaque, &glow, batches);
}

// The model's quads, effect first (null: none): kept while the model, the effect and the glyph
// cache's slots stay as they were, made again otherwise (and every time while a glyph cannot be
// cached).
bool SameEffect(const DrawnQuads& drawn, const TextEffect* effect) {
    return drawn.effectSet == (effect != nullptr) &&
           (!effect || std::memcmp(&drawn.effect, effect, sizeof *effect) == 0);
}

bool QuadsHold(PainterCore& core, const TextModel& model, const TextEffect* effect) {
    return model.drawn.valid && model.drawn.cacheGeneration == core.cache.generation() &&
           SameEffect(model.drawn, effect);
}

const std::vector<QuadBatch>& Batches(PainterCore& core, TextModel& model, const TextEffect* effect) {
    DrawnQuads& drawn = model.drawn;
    if (QuadsHold(core, model, effect)) {
        for (const QuadBatch& batch : drawn.batches) core.cache.mark_used(batch.texture);
        return drawn.batches;
    }
    drawn.batches.clear();
    const bool effectComplete = AddEffect(core, model, effect, drawn.batches);
    const bool glyphsComplete = AddGlyphs(core, model, 0.0f, 0.0f, nullptr, nullptr, drawn.batches);
    drawn.valid = effectComplete && glyphsComplete;
    drawn.effectSet = effect != nullptr;
    drawn.effect = effect ? *effect : TextEffect{};
    drawn.cacheGeneration = core.cache.generation();
    return drawn.batches;
}

// The characters of plain text or HTML in the model's base look, parsed into `parsed`; false when
// the model has these characters and looks already (it then keeps its layout and quads).
bool ParseNewCharacters(const TextModel& model, std::string_view text, bool html, TextModel& parsed) {
    const CharStyle base = text_detail::base_style(model.params);
    html ? text_detail::parse_html(text, base, parsed) : text_detail::parse_plain(text, base, parsed);
    return parsed.chars != model.chars || parsed.styles != model.styles;
}

void TakeCharacters(TextModel& model, TextModel&& parsed) {
    model.chars = std::move(parsed.chars);
    model.styles = std::move(parsed.styles);
    model.laidOut = false;
}

}  // namespace

// ---- TextPainter -----------------------------------------------------------------------------

TextPainter::TextPainter(std::shared_ptr<PainterCore> core) : core_(std::move(core)) {}

TextPainter::~TextPainter() = default;

Ref<TextPainter> TextPainter::create(Ref<Renderer> renderer, Setup setup) {
    if (!renderer) return nullptr;
    auto core = std::make_shared<PainterCore>(std::move(renderer), std::move(setup));
    return Ref<TextPainter>::adopt(new (std::nothrow) TextPainter(std::move(core)));
}

const TextParams& TextPainter::defaults() const { return core_->defaults; }

void TextPainter::set_defaults(const TextParams& params) { core_->defaults = params; }

SizeF TextPainter::measure(std::string_view text, const TextParams* params, bool html) {
    const TextParams& used = params ? *params : core_->defaults;
    std::optional<text_detail::TextKey> key = text_detail::text_key(text, html, used, RectF{});
    if (const SizeF* known = key ? core_->measured.find(*key) : nullptr) return *known;
    TextModel model;
    model.params = used;
    CharStyle base = text_detail::base_style(model.params);
    html ? text_detail::parse_html(text, base, model) : text_detail::parse_plain(text, base, model);
    const SizeF size = text_detail::measure_model(*core_, model);
    if (key) core_->measured.add(std::move(*key), size);
    return size;
}

// A text asked as one of the recent texts shares that text's model; a new text has no effect
// until given one either way.
Ref<PaintedText> TextPainter::create(std::string_view text, const RectF& rect, const TextParams* params, bool html) {
    const TextParams& used = params ? *params : core_->defaults;
    std::optional<text_detail::TextKey> key = text_detail::text_key(text, html, used, rect);
    std::shared_ptr<TextModel> model;
    if (const std::shared_ptr<TextModel>* known = key ? core_->laidOut.find(*key) : nullptr) {
        model = *known;
    } else {
        model = std::make_shared<TextModel>();
        model->params = used;
        model->rect = rect;
        CharStyle base = text_detail::base_style(model->params);
        html ? text_detail::parse_html(text, base, *model) : text_detail::parse_plain(text, base, *model);
        text_detail::layout(*core_, *model);
        model->key = key;
        if (key) core_->laidOut.add(std::move(*key), model);
    }
    return Ref<PaintedText>::adopt(new (std::nothrow) PaintedText(core_, std::move(model)));
}

void TextPainter::begin_display(const Viewport& viewport) {
    if (core_->inDisplay) return;
    core_->renderer->begin_display(0, viewport, 0.0f, static_cast<float>(viewport.width), 0.0f,
                                   static_cast<float>(viewport.height));
    text_detail::PainterAccess::enter_display(*this);
}

void TextPainter::end_display() {
    if (!core_->inDisplay) return;
    core_->renderer->end_display();
    text_detail::PainterAccess::leave_display(*this);
}

int TextPainter::cache_texture_count() const { return core_->cache.texture_count(); }

// ---- PaintedText -----------------------------------------------------------------------------

PaintedText::PaintedText(std::shared_ptr<PainterCore> core, std::shared_ptr<TextModel> model)
    : core_(std::move(core)), model_(std::move(model)) {}

PaintedText::~PaintedText() = default;

// A changed text no longer looks as it was asked, so it goes back to no recent text.
TextModel& PaintedText::Own() {
    if (model_.use_count() > 1) model_ = std::make_shared<TextModel>(*model_);
    model_->key.reset();
    return *model_;
}

void PaintedText::set_text(std::string_view text) {
    TextModel parsed;
    if (ParseNewCharacters(*model_, text, false, parsed)) TakeCharacters(Own(), std::move(parsed));
}

void PaintedText::set_html(std::string_view html) {
    TextModel parsed;
    if (ParseNewCharacters(*model_, html, true, parsed)) TakeCharacters(Own(), std::move(parsed));
}

void PaintedText::set_color(uint32_t argb, int from, int to) {
    auto [begin, end] = Range(*model_, from, to);
    const bool whole = from <= 0 && to < 0;
    bool changes = whole && model_->params.argb != argb;
    for (size_t i = begin; i < end && !changes; ++i) changes = model_->styles[i].argb != argb;
    if (!changes) return;  // a text given its own colour again keeps its layout and quads
    TextModel& model = Own();
    for (size_t i = begin; i < end; ++i) model.styles[i].argb = argb;
    if (whole) model.params.argb = argb;
    model.laidOut = false;
}

void PaintedText::set_font(std::string_view name) {
    TextModel& model = Own();
    for (CharStyle& style : model.styles) style.font = name;
    model.params.font = name;
    model.laidOut = false;
}

void PaintedText::set_align(int halign, int valign) {
    TextModel& model = Own();
    model.params.halign = halign;
    model.params.valign = valign;
    model.laidOut = false;
}

void PaintedText::set_wrap(bool wrap) {
    TextModel& model = Own();
    model.params.wrap = wrap;
    model.laidOut = false;
}

void PaintedText::set_multiline(bool multiline) {
    TextModel& model = Own();
    model.params.multiline = multiline;
    model.laidOut = false;
}

void PaintedText::set_rect(const RectF& rect) {
    TextModel& model = Own();
    model.rect = rect;
    model.laidOut = false;
}

void PaintedText::set_format(const TextFormat& format, int from, int to) {
    TextModel& model = Own();
    auto [begin, end] = Range(model, from, to);
    for (size_t i = begin; i < end; ++i) {
        CharStyle& style = model.styles[i];
        if (format.has & TextFormat::kSize) style.size = format.size_tw / 20.0f;
        if (format.has & TextFormat::kSpacing) style.spacing = format.spacing_tw / 20.0f;
        if (format.has & TextFormat::kColour) style.argb = format.argb;
        if (format.has & TextFormat::kFont) style.font = format.font;
    }
    model.laidOut = false;
}

void PaintedText::set_effect(const TextEffect& effect) {
    effect_ = effect;
    effectSet_ = true;
}

const TextEffect& PaintedText::effect() const { return effect_; }

RectF PaintedText::rect() const { return model_->rect; }

size_t PaintedText::length() const { return model_->chars.size(); }

RectF PaintedText::laid_out_bounds() {
    text_detail::layout(*core_, *model_);
    return model_->bounds;
}

void PaintedText::display() { text_detail::PainterAccess::display(*this, Matrix2x3{}); }

namespace text_detail {

void PainterAccess::enter_display(TextPainter& painter) {
    PainterCore& core = *painter.core_;
    if (core.inDisplay) return;
    core.cache.begin_display();
    core.measured.next_display();
    core.laidOut.next_display();
    core.inDisplay = true;
}

void PainterAccess::leave_display(TextPainter& painter) { painter.core_->inDisplay = false; }

void PainterAccess::display(PaintedText& text, const Matrix2x3& matrix) {
    PainterCore& core = *text.core_;
    TextModel& model = *text.model_;
    if (!core.inDisplay) {
        if (!core.warnedOutside && core.log)
            core.log->log(kLogWarning, "Warning: text displayed outside a display bracket\n");
        core.warnedOutside = true;
        return;
    }
    const TextEffect* effect = text.effectSet_ ? &text.effect_ : nullptr;
    text_detail::layout(core, model);
    const bool made = !QuadsHold(core, model, effect);
    const std::vector<QuadBatch>& batches = Batches(core, model, effect);
    if (made && model.drawn.valid && model.key) core.laidOut.add(*model.key, text.model_);
    for (const QuadBatch& batch : batches) {
        core.renderer->draw_bitmaps(batch.quads.data(), static_cast<int>(batch.quads.size()), 0,
                                    static_cast<int>(batch.quads.size()), core.cache.texture(batch.texture), matrix);
    }
}

}  // namespace text_detail

}  // namespace uikit
