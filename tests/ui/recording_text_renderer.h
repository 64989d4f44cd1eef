// A UI-kit renderer for text tests: in-memory textures and a record of every quad drawn.
#pragma once

#include <vector>

#include "uikit/render.h"

namespace gravnor_test {

// Lets text code run without a graphics device: the texture accepts dynamic set-up, refuses set-up
// from an image and drops the pixels of each update, while the renderer below creates such
// textures and copies the quads it is given until a test takes them.
class MemoryGlyphTexture final : public uikit::Texture {
public:
    explicit MemoryGlyphTexture(uikit::Renderer* owner) : owner_(owner) {}
    bool init_dynamic(int, int, uikit::ImageFormat, int, int, int) override { return true; }
    bool init_image(const uikit::ImageView*, int, int) override { return false; }
    void update(int, int, const uikit::UpdateRect*, const uikit::ImageView*) override {}
    uikit::Renderer* renderer() override { return owner_; }
    bool is_valid() const override { return true; }

private:
    // A plain pointer that keeps nothing alive, so the renderer must outlast any use of
    // renderer().
    uikit::Renderer* owner_;
};

class RecordingTextRenderer final : public uikit::Renderer {
public:
    void caps(uikit::RenderCaps&) override {}
    uikit::Ref<uikit::Texture> create_texture() override { return uikit::make_ref<MemoryGlyphTexture>(this); }
    void begin_display(uint32_t, const uikit::Viewport&, float, float, float, float) override { ++displays; }
    void end_display() override {}
    void draw_bitmaps(const uikit::BitmapQuad* quads, int, int start, int count, uikit::Texture*,
                      const uikit::Matrix2x3&) override {
        // Copies only the requested range, so start 2 and count 3 append quads[2] to quads[4]; the
        // matrix is not applied, leaving coordinates as passed in.
        quads_.insert(quads_.end(), quads + start, quads + start + count);
    }
    bool add_event_sink(uikit::RenderEventSink*) override { return true; }
    void remove_event_sink(uikit::RenderEventSink*) override {}

    // The quads drawn since the last call, in draw order.
    std::vector<uikit::BitmapQuad> TakeQuads() { return std::exchange(quads_, {}); }
    // Counts begin_display calls; TakeQuads does not reset it.
    int displays = 0;

private:
    std::vector<uikit::BitmapQuad> quads_;
};

}  // namespace gravnor_test
