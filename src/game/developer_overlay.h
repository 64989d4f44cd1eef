// The developer overlay of the game scripter: the cheat keys' help text while the key-list switch
// is on, and the status line of the developer pause (the game's version, whether it runs as a
// location test, and the test switches that are on), each a persistent text of the text drawer.
// The scripter updates it once per frame after each normal resume of "main". Render thread only.
#pragma once

#include <string>
#include <string_view>

#include "debug/cheat_flags.h"
#include "ui/gfx_text_drawer.h"

namespace application {

class DeveloperOverlay {
public:
    // The game scripter's overlay.
    static DeveloperOverlay& Instance();

    // Shows, refreshes or takes away the two texts by the switches and the pause; nothing while
    // the text drawer has no font.
    void Update();

    // The status line: the version, " LocationTest:" with "ON" or "OFF", then a line "pause"
    // followed by a tab and a bracketed tag for each switch of the line that is on.
    static std::string StatusText(const CheatFlags& flags, std::string_view version, bool locationTest);

    // The texts on screen; empty while not shown.
    const GFX_TextDrawer::PersistentTextRef& HelpText() const { return helpText_; }
    const GFX_TextDrawer::PersistentTextRef& StatusLine() const { return statusLine_; }

private:
    void UpdateHelpText(GFX_TextDrawer::Entity& drawer, const CheatFlags& flags);
    void UpdateStatusLine(GFX_TextDrawer::Entity& drawer, const CheatFlags& flags);

    GFX_TextDrawer::PersistentTextRef helpText_;
    GFX_TextDrawer::PersistentTextRef statusLine_;
};

}  // namespace application
