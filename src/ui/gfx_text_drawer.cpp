// The slot of the process-wide text drawer, and the scenes' debug labels drawn through it.
#include "ui/gfx_text_drawer.h"

#include "base/installable.h"
#include "scene/scene_text.h"

namespace application {
namespace {

constinit vorlin::InstallSlot<GFX_TextDrawer::Entity> installedDrawer;

// The scenes' debug labels, drawn by whichever text drawer is installed.
class SceneTextOnDrawer final : public SceneText {
public:
    bool HasFont() const override { return GFX_TextDrawer::Entity::Instance().HasFont(); }
    void DrawLabel(std::string_view text, float x, float y, float size) override {
        GFX_TextDrawer::Entity::Instance().DrawText(text, x, y, size, GFX_TextDrawer::kAlignLeft, false);
    }
};

}  // namespace

GFX_TextDrawer::Entity& GFX_TextDrawer::Entity::Instance() { return installedDrawer.Get(); }

void GFX_TextDrawer::Entity::Install(Entity* drawer) { installedDrawer.Install(drawer); }

void InstallSceneTextDrawer() {
    static SceneTextOnDrawer drawer;
    SceneText::Install(&drawer);
}

}  // namespace application
