// The factory that makes the process's platform device and its window.
#pragma once

#include <memory>
#include <string>

#include "engine/platform/device_base.h"

namespace gfx {
class System;
struct SystemOptions;
}  // namespace gfx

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

class DeviceFactoryImpl final : public DeviceFactoryBase {
public:
    // Draws with OpenGL: in a window when a display exists, offscreen otherwise.
    explicit DeviceFactoryImpl(const WindowSettings& settings);
    // On a chosen back end of the graphics stand-in (tests record calls instead of drawing).
    DeviceFactoryImpl(const WindowSettings& settings, const gfx::SystemOptions& options);
    ~DeviceFactoryImpl() override;

    // The platform device with its window, or null when no usable device can be made.
    std::unique_ptr<DeviceBase> CreateDevice() override;

private:
    WindowSettings settings_;
    std::shared_ptr<gfx::System> system_;  // null when the display system could not start
};

}  // namespace platform
}  // namespace vorlin
