// The window and device settings the application entry hands the device factory.
#pragma once

#include <string>

namespace vorlin {
namespace platform {

// What the application entry asks of the window and the device.
struct WindowSettings {
    int screenTargetWidth = 1280;
    int screenTargetHeight = 720;
    int colourFormat = 1;  // A8R8G8B8
    int depthFormat = 2;   // D24S8
    std::string title = "Gravnor";
    int fullScreenWidth = 1280;
    int fullScreenHeight = 720;
    int clientWidth = 1280;
    int clientHeight = 720;
    bool startWindowed = false;
};

}  // namespace platform
}  // namespace vorlin
