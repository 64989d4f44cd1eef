// The UI back-end's insides: its textures, each a kit texture backed by one engine texture, filled
// from kit images, updated in rectangles for glyphs, dropped and re-created around device resets
// and released on the render thread (gtexture_impl.cpp). Made only by
// GRendererGravnImpl::create_texture.
#pragma once

#include <memory>
#include <vector>

#include "ui/grenderer_gravn_impl.h"

namespace application {

class GRendererGravnImpl::GTextureImpl final : public GTextureGravn {
public:
    GTextureImpl(vorlin::VrDevice& device, GRendererGravnImpl& renderer);
    ~GTextureImpl() override;

    // ---- uikit::Texture ----
    bool init_dynamic(int w, int h, uikit::ImageFormat format, int mips, int target_w, int target_h) override;
    bool init_image(const uikit::ImageView* image, int target_w, int target_h) override;
    void update(int level, int count, const uikit::UpdateRect* rects, const uikit::ImageView* source) override;
    uikit::Renderer* renderer() override;
    bool is_valid() const override;
    void add_watcher(uikit::TextureWatcher* watcher) override;
    void remove_watcher(uikit::TextureWatcher* watcher) override;

    // ---- GTextureGravn ----
    bool BindEngineTexture(const vorlin::platform::TexturePtr& texture, int width, int height) override;

    // ---- What the renderer uses ----
    // The engine texture (the shared null texture when empty) and the logical size, which texture
    // generation divides by.
    const vorlin::platform::TexturePtr& EngineTexture() const { return texture_; }
    int LogicalWidth() const { return width_; }
    int LogicalHeight() const { return height_; }
    // Makes the engine texture sample with the word (a view of the same texture when it differs).
    void UseSamplerWord(uint32_t samplerWord);
    // Tells every watcher the event (uikit::TextureWatcher numbering); a watcher that removes
    // itself during its call does not make the next one be skipped.
    void Notify(int event);
    // Asks every watcher to fill the texture again.
    void RecreateWatchers();
    // The renderer lets its resources go: the texture is emptied, forgets its device and
    // renderer for good, and its watchers hear kRendererReleased.
    void DetachFromRenderer();
    // The link in the renderer's live list, and the texture that owns a link: null once the
    // texture is being destroyed while its link waits for the render thread (read it under the
    // list lock).
    ResourceNode& Node() { return *node_; }
    static GTextureImpl* FromNode(ResourceNode* node);

private:
    // The texture's link, kept apart from the texture so that a release posted to the render
    // thread unlinks it there after the texture itself is gone.
    struct LiveNode : ResourceNode {
        GTextureImpl* owner = nullptr;
    };
    class TexDeleter;

    // Empties the texture: the null engine texture, size 0 by 0.
    void Reset();
    // A new dynamic texture in place of the engine texture; false, and empty, when the engine
    // answers its null texture.
    bool MakeEngineTexture(int w, int h, uint32_t engineFormat, bool keepContents);
    // Tells every watcher the event with that renderer, a watcher removing itself included.
    void NotifyWatchers(uikit::Renderer* renderer, int event);

    std::unique_ptr<LiveNode> node_;
    vorlin::platform::TexturePtr texture_;
    vorlin::VrDevice* device_;
    GRendererGravnImpl* renderer_;
    int width_ = 0;
    int height_ = 0;
    std::vector<uikit::TextureWatcher*> watchers_;
};

}  // namespace application
