// How a scene's debug text reaches the screen: an interface the scene side owns and the UI side
// installs (its text drawer). Until one is installed there is no font and nothing is drawn.
#pragma once

#include <atomic>
#include <string_view>

namespace application {

class SceneText {
public:
    virtual ~SceneText() = default;

    // The installed drawer, or the one without a font.
    static SceneText& Instance();
    // Installs the drawer (null goes back to the one without a font); it must outlive its use.
    static void Install(SceneText* drawer);

    virtual bool HasFont() const { return false; }
    // Queues a left-aligned label for this frame at (x, y) with the size.
    virtual void DrawLabel(std::string_view /*text*/, float /*x*/, float /*y*/, float /*size*/) {}
};

}  // namespace application
