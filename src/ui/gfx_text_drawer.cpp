#include "ui/gfx_text_drawer.h"

#include "scene/scene_text.h"

namespace application {
namespace {

// The scenes' debug labels, drawn by whichever text drawer is installed.
class SceneTextOnDrawer final : public SceneText {
public:
    bool HasFont() const override { return GFX_TextDrawer::Entity::Instance().HasFont(); }
    void DrawLabel(std::string_view text, float x, float y, float size) override {
        GFX_TextDrawer::Entity::Instance().DrawText(text, x, y, size, GFX_TextDrawer::kAlignLeft, false);
    }
};

}  // namespace

void InstallSceneTextDrawer() {
    static SceneTextOnDrawer drawer;
    SceneText::Install(&drawer);
}

}  // namespace application
