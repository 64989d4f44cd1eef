// What the collision engine hands the developer tools' collision display once per frame: every
// collision rectangle with its colour kind (the rectangle list it came from), and the position of
// every battle object. The engine feeds whichever display is installed in it.
#pragma once

#include <cstdint>

namespace application {

class CollisionDebugDisplay {
public:
    virtual ~CollisionDebugDisplay() = default;
    // A rectangle as the collision engine keeps it: its lower-left corner in the stage frame and
    // its size.
    virtual void AddRect(float x, float y, float width, float height, int32_t colourKind) = 0;
    virtual void AddPoint(float x, float y) = 0;
};

}  // namespace application
