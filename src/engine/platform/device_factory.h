// The factory that makes the process's platform device and its window.
#pragma once

#include <memory>
#include <string>

#include "engine/platform/device_base.h"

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
    explicit DeviceFactoryImpl(const WindowSettings& settings);
    ~DeviceFactoryImpl() override;

    // The platform device with its window, or null when no usable device can be made.
    std::unique_ptr<DeviceBase> CreateDevice() override;

private:
    WindowSettings settings_;
};

}  // namespace platform
}  // namespace vorlin
