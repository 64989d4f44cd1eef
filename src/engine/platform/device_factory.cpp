#include "engine/platform/device_factory.h"

namespace vorlin {
namespace platform {

DeviceFactoryImpl::DeviceFactoryImpl(const WindowSettings& settings) : settings_(settings) {}

DeviceFactoryImpl::~DeviceFactoryImpl() = default;

// No graphics device exists yet on this platform.
std::unique_ptr<DeviceBase> DeviceFactoryImpl::CreateDevice() { return nullptr; }

}  // namespace platform
}  // namespace vorlin
