// The process-wide text drawer: the slot holding the installed drawer, the kit drawer's queues,
// its frame-begin rotation and its per-frame drawing through the UI back-end, the painter it
// makes on a font movie, and the scenes' debug labels drawn through it.
#include "ui/gfx_text_drawer.h"

#include <cmath>

#include "base/installable.h"
#include "core/game_pause.h"
#include "engine/device.h"
#include "scene/scene_text.h"
#include "ui/gfx_loader.h"
#include "ui/gfx_translator.h"

namespace application {
namespace {

// Constant-initialised, so it is usable before any other static object is constructed. Instance
// and Install both go through it.
constinit vorlin::InstallSlot<GFX_TextDrawer::Entity> installedDrawer;

// The drawer's default text parameters: opaque white, 20 points, the system menu font.
constexpr uint32_t kDefaultColour = 0xFFFFFFFF;
constexpr float kDefaultSize = 20.0f;
constexpr const char* kSystemMenuFont = "$SystemMenuFont";
// Sizes in text formats are twentieths of a point.
constexpr float kTwentieths = 20.0f;

// The scenes' debug labels, drawn by whichever text drawer is installed.
class SceneTextOnDrawer final : public SceneText {
public:
    // The drawer is looked up on each call, not stored, so the labels follow a later Install.
    bool HasFont() const override { return GFX_TextDrawer::Entity::Instance().HasFont(); }
    void DrawLabel(std::string_view text, float x, float y, float size) override {
        GFX_TextDrawer::Entity::Instance().DrawText(text, x, y, size, GFX_TextDrawer::kAlignLeft, false);
    }
};

bool IsPaused() { return GamePause::Instance().IsFrozen(); }

// Sets the font of the whole text through a format, so that later formats of ranges keep it.
void SetWholeFont(uikit::PaintedText& text, const char* font) {
    // Only the font is flagged in the format, which leaves the text's size and other attributes
    // alone.
    uikit::TextFormat format;
    format.has = uikit::TextFormat::kFont;
    format.font = font;
    text.set_format(format);
}

}  // namespace

GFX_TextDrawer::Entity& GFX_TextDrawer::Entity::Instance() { return installedDrawer.Get(); }

void GFX_TextDrawer::Entity::Install(Entity* drawer) { installedDrawer.Install(drawer); }

void InstallSceneTextDrawer() {
    // Static because the slot keeps a bare pointer to it.
    static SceneTextOnDrawer drawer;
    SceneText::Install(&drawer);
}

GFX_TextDrawer::KitEntity& InstallKitTextDrawer(Renderer& renderer) {
    static GFX_TextDrawer::KitEntity drawer;
    static bool attached = false;
    // The flag keeps repeated calls from attaching again, so only the first call's renderer gets
    // the hook. If the hook ran twice at one paused frame begin, its second swap would undo the
    // first and the kept texts would not show.
    if (!attached) renderer.AttachHook(drawer, kFrameBegin);
    attached = true;
    GFX_TextDrawer::Entity::Install(&drawer);
    return drawer;
}

void GFX_TextDrawer::SetTextFontSize(uikit::PaintedText& text, float size) {
    uikit::TextFormat format;
    format.has = uikit::TextFormat::kSize;
    // 12.5 points become 250. Fractions of a twentieth are cut off, so 10.99 points give 219. The
    // result has to fit 16 bits, so the size must be non-negative and below 3276.8 points.
    format.size_tw = static_cast<uint16_t>(static_cast<int>(size * kTwentieths));
    text.set_format(format);
}

// Works byte by byte, so UTF-8 sequences pass through unchanged. The input must be raw text: an
// ampersand that already begins an entity is escaped again, turning &amp; into &amp;amp;.
std::string GFX_TextDrawer::EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c; break;
        }
    }
    return out;
}

// ---- The kit drawer --------------------------------------------------------------------------

GFX_TextDrawer::KitEntity::KitEntity() {
    viewport_.buf_w = viewport_.width = static_cast<int>(kScreenWidth);
    viewport_.buf_h = viewport_.height = static_cast<int>(kScreenHeight);
}

GFX_TextDrawer::KitEntity::~KitEntity() {
    // Handles still held elsewhere must not reach back into this list.
    while (!persistent_.IsSelfLinked()) {
        auto* node = persistent_.Next();
        node->Unlink();
        // The handle's destructor calls Unlink again later, perhaps after this list head is gone.
        // Linked to itself, it touches no neighbour then. The handle is not deleted here, since
        // its references own it.
        node->SelfLink();
    }
}

void GFX_TextDrawer::KitEntity::SetFontMovie(uikit::Ref<const uikit::MovieDef> movie) {
    if (!movie) return;
    GFxLoaderRecord& record = GetGFxLoader();
    uikit::TextPainter::Setup setup{record.fontMap, record.loader.get<uikit::Log>(uikit::Slot::log),
                                    record.loader.glyph_cache_config(), std::move(movie),
                                    GFX_FontInstaller::Instance().FontLibrary()};
    // Texts already in the lists stay there as they are; they are not made again with the new
    // fonts.
    SetPainter(uikit::TextPainter::create(record.renderer, std::move(setup)));
}

void GFX_TextDrawer::KitEntity::SetPainter(uikit::Ref<uikit::TextPainter> painter) {
    painter_ = std::move(painter);
    if (!painter_) return;
    // Starting from the painter's own defaults keeps every parameter other than these three. The
    // queuing methods copy the result and override size and alignment per text.
    uikit::TextParams params = painter_->defaults();
    params.argb = kDefaultColour;
    params.size = kDefaultSize;
    params.font = kSystemMenuFont;
    painter_->set_defaults(params);
}

uikit::RectF GFX_TextDrawer::KitEntity::GetTextRect(std::string_view text, const uikit::TextParams& params, float x,
                                                    float y) {
    if (!painter_) return {x, y, x, y};
    uikit::SizeF size = painter_->measure(text, &params, false);
    // For a text 200 wide at x = 640, right alignment spans 440 to 640, centre 540 to 740 and left
    // 640 to 840.
    if (params.halign == kAlignRight) x -= size.w;
    if (params.halign == kAlignCenter) x -= size.w / 2.0f;
    return {x, y, x + size.w, y + size.h};
}

// The queuing methods must call this first, because they use painter_ unchecked afterwards. Texts
// brought back by a paused frame begin are in frame_ and so count towards the cap; those in kept_
// do not.
bool GFX_TextDrawer::KitEntity::Refused() { return !painter_ || !queuedCap_.Admits(frame_.size() + pause_.size()); }

void GFX_TextDrawer::KitEntity::Queue(uikit::Ref<uikit::PaintedText> text, bool pauseList) {
    // Keeps null entries out of the lists, which Draw dereferences without a check.
    if (!text) return;
    (pauseList ? pause_ : frame_).push_back(std::move(text));
}

void GFX_TextDrawer::KitEntity::DrawText(std::string_view message, float x, float y, float size, Alignment alignment,
                                         bool drawWhileFrozen) {
    if (Refused() || (IsPaused() && !drawWhileFrozen)) return;
    // Translated before measuring, so the rectangle fits the text that is really shown.
    const std::string text = GFX_Translator::TranslateText(message);
    uikit::TextParams params = painter_->defaults();
    params.size = size;
    params.halign = alignment;
    uikit::Ref<uikit::PaintedText> painted = painter_->create(text, GetTextRect(text, params, x, y), &params, false);
    if (painted) painted->set_effect(filter_);
    // The flag alone picks the list: with drawWhileFrozen the text goes to pause_ even when the
    // game is running.
    Queue(std::move(painted), drawWhileFrozen);
}

void GFX_TextDrawer::KitEntity::DrawColoredText(std::string_view message, float x, float y, float size, uint32_t argb,
                                                Alignment alignment) {
    if (Refused() || IsPaused()) return;
    const std::string text = GFX_Translator::TranslateText(message);
    uikit::TextParams params = painter_->defaults();
    params.size = size;
    params.halign = alignment;
    uikit::Ref<uikit::PaintedText> painted = painter_->create(text, GetTextRect(text, params, x, y), &params, false);
    if (!painted) return;
    painted->set_effect(filter_);
    painted->set_color(argb);
    SetWholeFont(*painted, kSystemMenuFont);
    Queue(std::move(painted), false);
}

void GFX_TextDrawer::KitEntity::DrawTextInBox(float x, float y, float size, std::array<uint8_t, 4> colour,
                                              const uikit::TextEffect& filter, int mode, std::string_view message) {
    if (Refused() || IsPaused()) return;
    const std::string text = GFX_Translator::TranslateText(message);
    uikit::TextParams params = painter_->defaults();
    params.size = size;
    uikit::Ref<uikit::PaintedText> painted =
        painter_->create(text, uikit::RectF{x, y, kScreenWidth, kScreenHeight}, &params, false);
    if (!painted) return;
    painted->set_effect(filter);
    // Reorders red, green, blue, alpha into 0xAARRGGBB: {0x10, 0x20, 0x30, 0x80} gives 0x80102030.
    // The widening to uint32_t keeps an alpha of 128 or more from being shifted into the sign bit
    // of an int.
    painted->set_color(uint32_t{colour[3]} << 24 | uint32_t{colour[0]} << 16 | uint32_t{colour[1]} << 8 | colour[2]);
    SetWholeFont(*painted, kSystemMenuFont);
    // Here the text is aligned inside the box, whereas DrawText shifts the rectangle itself around
    // x.
    painted->set_align(mode, 0);
    Queue(std::move(painted), false);
}

// Unlike the plain-text methods this does not translate; the caller passes the final markup.
void GFX_TextDrawer::KitEntity::DrawHtmlTextInBox(std::string_view html, float x, float y, float size, uint32_t argb,
                                                  const uikit::TextEffect& filter, int alignment, const char* font) {
    if (Refused() || IsPaused()) return;
    uikit::TextParams params = painter_->defaults();
    params.size = size;
    uikit::Ref<uikit::PaintedText> painted =
        painter_->create(html, uikit::RectF{x, y, kScreenWidth, kScreenHeight}, &params, true);
    if (!painted) return;
    painted->set_effect(filter);
    painted->set_color(argb);
    // Null must skip this: DrawTextWithFontFace names its face in the markup, and a font set on
    // the whole text would replace it.
    if (font) SetWholeFont(*painted, font);
    painted->set_align(alignment, 0);
    Queue(std::move(painted), false);
}

void GFX_TextDrawer::KitEntity::DrawTextWithFontFace(std::string_view text, std::string_view face, float x, float y,
                                                     float size, uint32_t argb, const uikit::TextEffect& filter,
                                                     int alignment) {
    // The face is escaped too because it sits inside a quoted attribute, which a quote in the name
    // would end early.
    std::string html = "<FONT FACE=\"" + EscapeHtml(face) + "\">" + EscapeHtml(text) + "</FONT>";
    DrawHtmlTextInBox(html, x, y, size, argb, filter, alignment, nullptr);
}

GFX_TextDrawer::PersistentTextRef GFX_TextDrawer::KitEntity::CreatePersistentText(std::string_view message,
                                                                                  const uikit::RectF& rect,
                                                                                  const uikit::TextParams* params) {
    // Neither the pause state nor the queue cap applies to persistent texts.
    if (!painter_) return {};
    uikit::Ref<uikit::PaintedText> painted =
        painter_->create(GFX_Translator::TranslateText(message), rect, params, false);
    if (!painted) return {};
    // The handle takes over the reference the new object starts with; counting another would keep
    // the text on screen for good.
    PersistentTextRef handle(new PersistentTextHandle(std::move(painted)), vorlin::kAdoptRef);
    // Inserting before the head appends at the tail, so texts draw in creation order. The list
    // holds no reference: if the caller drops the returned handle, the text disappears at once.
    handle->InsertBefore(&persistent_);
    return handle;
}

void GFX_TextDrawer::KitEntity::OnRendererEvent(uint32_t event) {
    if (event != kFrameBegin) return;
    if (IsPaused()) {
        // Draw left the last frame's texts in kept_ and frame_ empty, so the swap queues them
        // again, and the next Draw moves them back to kept_. This repeats for as long as the pause
        // lasts.
        frame_.swap(kept_);
    } else {
        // frame_ is not cleared here; emptying it is Draw's part.
        kept_.clear();
    }
    // A text meant to stay up during a pause must therefore be queued again every frame.
    pause_.clear();
}

void GFX_TextDrawer::KitEntity::Update(vorlin::VrDevice& device) { Draw(&device); }

// The texts go over the scene on the whole screen target.
void GFX_TextDrawer::KitEntity::Draw(vorlin::VrDevice* screen) {
    if (!painter_) return;
    // Without a device the texts go to whatever target is bound, with the scissor as it stands.
    if (vorlin::platform::DeviceBase* platform = screen ? screen->Platform() : nullptr) {
        platform->BindScreenTarget();
        platform->SetScissor(nullptr);
    }
    painter_->begin_display(viewport_);
    // Starts after the head, whose own text is null and must not be displayed.
    for (auto* node = persistent_.Next(); node != &persistent_; node = node->Next()) {
        node->GetOwner()->Text().display();
    }
    // The check protects kept_ when Draw runs twice in a frame. With frame_ empty and three texts
    // in kept_, an unguarded swap and clear would discard all three, leaving a following pause
    // nothing to show.
    if (!frame_.empty()) {
        for (const auto& text : frame_) text->display();
        frame_.swap(kept_);
        // After the swap this holds the older kept texts, which must not be drawn again.
        frame_.clear();
    }
    for (const auto& text : pause_) text->display();
    painter_->end_display();
}

}  // namespace application
