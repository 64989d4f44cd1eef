// The factory that makes the process's platform device and its window.
#pragma once

#include <memory>

#include "engine/platform/device_base.h"
#include "engine/platform/window_settings.h"

namespace gfx {
class System;
struct SystemOptions;
}  // namespace gfx

namespace vorlin {
namespace platform {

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
