// The process-wide text drawer as the script host uses it: per-frame texts queued at a point or in
// a box. Until the UI subsystem installs its drawer, the drawer has no font and queues nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace application {

class GFX_TextDrawer {
public:
    enum Alignment : int { kAlignLeft = 0, kAlignRight = 1, kAlignCenter = 2 };

    class Entity {
    public:
        virtual ~Entity() = default;

        // The installed drawer, or the one without a font.
        static Entity& Instance();
        // Installs the drawer (null goes back to the one without a font); it must outlive its use.
        static void Install(Entity* drawer);

        virtual bool HasFont() const { return false; }
        // Queues the text for this frame with the default text parameters at that size: the left
        // end, the right end or the centre at x, by the alignment. Nothing while frozen unless
        // drawWhileFrozen, in which case it goes to the list drawn also while the game is paused.
        virtual void DrawText(std::string_view /*text*/, float /*x*/, float /*y*/, float /*size*/,
                              Alignment /*alignment*/, bool /*drawWhileFrozen*/) {}
        // Queues the text for this frame in the box from (x, y) to (1280, 720), with the kit's
        // default text filter, the colour (red, green, blue, alpha) and the mode value. Nothing
        // while frozen.
        virtual void DrawTextInBox(float /*x*/, float /*y*/, float /*size*/, std::array<uint8_t, 4> /*colour*/,
                                   int /*mode*/, std::string_view /*text*/) {}
        // Queues one text for this frame at (x, y) with the size, the colour (0xAARRGGBB) and the
        // alignment.
        virtual void DrawColoredText(std::string_view /*text*/, float /*x*/, float /*y*/, float /*size*/,
                                     uint32_t /*argb*/, Alignment /*alignment*/) {}
    };
};

// Makes the text drawer the scenes' debug-text drawer.
void InstallSceneTextDrawer();

}  // namespace application
