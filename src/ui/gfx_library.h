// The UI movies' script library "GFX": what scripts ask of the UI kit before a screen starts (the
// font map, the font movies, the text drawer's font, image resources, script tables) and whether
// a movie has played to its end.
#pragma once

#include "script/lua_library.h"

namespace application {

extern const LuaLibEntry kGFXLibraryEntries[];

// Who hears that "SetTextDrawFont" gave the text drawer its font: the layers above install it,
// so that the credit line rebuilds its texts with the new font. The neutral one does nothing.
class TextDrawFontListener {
public:
    virtual ~TextDrawFontListener() = default;
    // The installed listener, or the neutral one.
    static TextDrawFontListener& Instance();
    // Installs the listener (null goes back to the neutral one); it must outlive its use.
    static void Install(TextDrawFontListener* listener);

    // Render thread, after the text drawer took the font.
    virtual void OnTextDrawFontSet() {}
};

}  // namespace application
