// The process-wide text drawer: texts put on screen outside the UI movies. Texts queued for the
// current frame (debug read-outs, subtitles), texts queued to be drawn also while the game is
// paused, and persistent texts that stay until their handle goes (the credit line's texts), all
// drawn in a 1280 x 720 virtual screen by the UI kit's text painter with the fonts of a font
// movie. The interface's own answers draw nothing (no font); the kit drawer is installed by the
// application and draws nothing until it is given its first font movie.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bi_linkable.h"
#include "base/count_cap.h"
#include "base/ref_countable.h"
#include "core/renderer.h"
#include "uikit/text.h"

namespace application {

class GFX_TextDrawer {
public:
    enum Alignment : int { kAlignLeft = 0, kAlignRight = 1, kAlignCenter = 2 };

    // The virtual screen the texts are placed in.
    static constexpr float kScreenWidth = 1280.0f;
    static constexpr float kScreenHeight = 720.0f;

    // A text that stays on screen until the last reference to its handle goes.
    class PersistentTextHandle : public vorlin::VrRefCountable<PersistentTextHandle, vorlin::VrPlainInt>,
                                 public vorlin::VrBiLinkable<PersistentTextHandle> {
    public:
        explicit PersistentTextHandle(uikit::Ref<uikit::PaintedText> text) : text_(std::move(text)) {}
        ~PersistentTextHandle() { Unlink(); }
        uikit::PaintedText& Text() const { return *text_; }

    private:
        uikit::Ref<uikit::PaintedText> text_;
    };
    using PersistentTextRef = vorlin::VrRefCountablePtr<PersistentTextHandle>;

    class Entity {
    public:
        virtual ~Entity() = default;

        // The installed drawer, or the one without a font.
        static Entity& Instance();
        // Installs the drawer (null goes back to the one without a font); it must outlive its use.
        static void Install(Entity* drawer);

        virtual bool HasFont() const { return false; }
        // Draws from now on with the fonts of the font movie (a font name goes through the kit's
        // font map, then the movie's `font` lines, then the installed font movies'); null leaves
        // the drawer as it is.
        virtual void SetFontMovie(uikit::Ref<const uikit::MovieDef> /*movie*/) {}
        // The rectangle a text takes with the parameters when x is its left edge, right edge or
        // centre by the alignment and y its top.
        virtual uikit::RectF GetTextRect(std::string_view /*text*/, const uikit::TextParams& /*params*/, float x,
                                         float y) {
            return {x, y, x, y};
        }
        // Queues the text for this frame with the default text parameters at that size: the left
        // end, the right end or the centre at x, by the alignment. Nothing while frozen unless
        // drawWhileFrozen, in which case it goes to the list drawn also while the game is paused.
        virtual void DrawText(std::string_view /*text*/, float /*x*/, float /*y*/, float /*size*/,
                              Alignment /*alignment*/, bool /*drawWhileFrozen*/) {}
        // Queues the text for this frame in the box from (x, y) to (1280, 720), with the caller's
        // text filter, the colour (red, green, blue, alpha) and the alignment (mode). Nothing
        // while frozen.
        virtual void DrawTextInBox(float /*x*/, float /*y*/, float /*size*/, std::array<uint8_t, 4> /*colour*/,
                                   const uikit::TextEffect& /*filter*/, int /*mode*/, std::string_view /*text*/) {}
        // Queues one text for this frame at (x, y) with the size, the colour (0xAARRGGBB) and the
        // alignment. Nothing while frozen.
        virtual void DrawColoredText(std::string_view /*text*/, float /*x*/, float /*y*/, float /*size*/,
                                     uint32_t /*argb*/, Alignment /*alignment*/) {}
        // As DrawTextInBox for HTML text, with the caller's filter; the font only when named.
        virtual void DrawHtmlTextInBox(std::string_view /*html*/, float /*x*/, float /*y*/, float /*size*/,
                                       uint32_t /*argb*/, const uikit::TextEffect& /*filter*/, int /*alignment*/,
                                       const char* /*font*/) {}
        // The text in the font face (its markup characters shown as they are), queued as HTML.
        virtual void DrawTextWithFontFace(std::string_view /*text*/, std::string_view /*face*/, float /*x*/,
                                          float /*y*/, float /*size*/, uint32_t /*argb*/,
                                          const uikit::TextEffect& /*filter*/, int /*alignment*/) {}
        // A text kept on screen in the rectangle, with the parameters (null: the defaults); an
        // empty handle without a font.
        virtual PersistentTextRef CreatePersistentText(std::string_view /*text*/, const uikit::RectF& /*rect*/,
                                                       const uikit::TextParams* /*params*/) {
            return {};
        }
        // The drawer's per-frame drawing, which the renderer runs after the scene is drawn; null
        // when the drawer draws nothing.
        virtual FrameUpdaterPtr FrameUpdaterRef() { return {}; }
    };

    // The drawer on the UI kit's text painter: a frame-begin hook that rotates its lists and a
    // frame updater that draws, once per frame after the scene, on the render thread.
    class KitEntity final : public Entity, public RendererHook, public FrameUpdater {
    public:
        // The most texts queued for one frame (this frame's and the pause list's together); the
        // ones beyond are refused, the first time said in one line. The demo queues a handful.
        static constexpr size_t kMaxQueuedTexts = 512;

        KitEntity();
        ~KitEntity() override;

        // A painter on the kit loader's renderer back-end with the font movie's fonts, the
        // installed font movies' and the kit's font map, replacing the previous painter.
        void SetFontMovie(uikit::Ref<const uikit::MovieDef> movie) override;
        // The painter whose fonts draw the texts; it replaces the previous one and gets the
        // drawer's default parameters. Null: nothing is drawn and queuing is refused.
        void SetPainter(uikit::Ref<uikit::TextPainter> painter);
        uikit::TextPainter* Painter() const { return painter_.get(); }

        bool HasFont() const override { return static_cast<bool>(painter_); }
        uikit::RectF GetTextRect(std::string_view text, const uikit::TextParams& params, float x, float y) override;
        void DrawText(std::string_view text, float x, float y, float size, Alignment alignment,
                      bool drawWhileFrozen) override;
        void DrawTextInBox(float x, float y, float size, std::array<uint8_t, 4> colour, const uikit::TextEffect& filter,
                           int mode, std::string_view text) override;
        void DrawColoredText(std::string_view text, float x, float y, float size, uint32_t argb,
                             Alignment alignment) override;
        void DrawHtmlTextInBox(std::string_view html, float x, float y, float size, uint32_t argb,
                               const uikit::TextEffect& filter, int alignment, const char* font) override;
        void DrawTextWithFontFace(std::string_view text, std::string_view face, float x, float y, float size,
                                  uint32_t argb, const uikit::TextEffect& filter, int alignment) override;
        PersistentTextRef CreatePersistentText(std::string_view text, const uikit::RectF& rect,
                                               const uikit::TextParams* params) override;
        FrameUpdaterPtr FrameUpdaterRef() override { return FrameUpdaterPtr(this); }

        // Frame begin: while paused the last frame's texts come back to be drawn again, otherwise
        // they go; the pause list is emptied either way.
        void OnRendererEvent(uint32_t event) override;
        // Draws on the device's screen (nothing before the first font movie).
        void Update(vorlin::VrDevice& device) override;
        // Draws the persistent texts, then the frame's texts (kept until the next frame begins),
        // then the pause list's, in one display of the painter. With a device, on its screen
        // target with the scissor test off: the back-end's display sets neither.
        void Draw(vorlin::VrDevice* screen = nullptr);

        size_t FrameCount() const { return frame_.size(); }
        size_t PauseCount() const { return pause_.size(); }
        size_t KeptCount() const { return kept_.size(); }
        // The texts queued for this frame, oldest first.
        const std::vector<uikit::Ref<uikit::PaintedText>>& FrameTexts() const { return frame_; }

    private:
        // Without a painter, or with the frame's queue at its cap, a text is not queued.
        bool Refused();
        void Queue(uikit::Ref<uikit::PaintedText> text, bool pauseList);

        uikit::Viewport viewport_;
        uikit::TextEffect filter_;
        uikit::Ref<uikit::TextPainter> painter_;
        std::vector<uikit::Ref<uikit::PaintedText>> frame_;
        std::vector<uikit::Ref<uikit::PaintedText>> pause_;
        std::vector<uikit::Ref<uikit::PaintedText>> kept_;
        PersistentTextHandle persistent_{nullptr};  // the list head
        vorlin::CountCap queuedCap_{"text drawer: texts queued for a frame", kMaxQueuedTexts};
    };

    // Sets the size (points) of the whole text, stored in twentieths of a point.
    static void SetTextFontSize(uikit::PaintedText& text, float size);
    // The text with the HTML markup characters written as entities.
    static std::string EscapeHtml(std::string_view text);
};

// Makes the text drawer the scenes' debug-text drawer.
void InstallSceneTextDrawer();
// Installs the kit drawer as the process-wide drawer, attached to the frame-begin hook list of
// the renderer; answers it.
GFX_TextDrawer::KitEntity& InstallKitTextDrawer(Renderer& renderer);

}  // namespace application
