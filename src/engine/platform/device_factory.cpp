// Making the process's platform device and its window on the graphics stand-in.
#include "engine/platform/device_factory.h"

#include "base/debug_log.h"
#include "engine/platform/device_impl_local.h"
#include "gfx/gfx.h"

namespace vorlin {
namespace platform {

DeviceFactoryImpl::DeviceFactoryImpl(const WindowSettings& settings)
    : DeviceFactoryImpl(settings, gfx::SystemOptions{}) {}

DeviceFactoryImpl::DeviceFactoryImpl(const WindowSettings& settings, const gfx::SystemOptions& options)
    : settings_(settings) {
    std::string error;
    system_ = gfx::System::Create(options, &error);
    if (!system_) DebugLog(kLogWarning) << error << "\n";
}

DeviceFactoryImpl::~DeviceFactoryImpl() = default;

std::unique_ptr<DeviceBase> DeviceFactoryImpl::CreateDevice() { return DeviceImpl::Create(system_, settings_); }

}  // namespace platform
}  // namespace vorlin
