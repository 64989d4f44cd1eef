// The application main: starts the online service, the debug log settings, the command line,
// the owner settings, the device and window, the sound integration, the start-up singletons, the
// renderer and the IO threads, runs the main loop until the window closes, and then shuts
// everything down in a fixed order. An exit() during the main loop, on the main thread, the render
// thread or an IO thread (Xlib calls it when the display is lost), runs the same shutdown once, on
// the exiting thread, before the static objects are destroyed. Every step is traced under the
// debug-log category kLogStartup (e.g. GRAVNOR_LOG_MASK=0x100).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/command_line.h"
#include "engine/platform/device_factory.h"

namespace application {

// Exit codes of the start-up failures; a normal end answers the render thread's result.
inline constexpr int kExitOnlineServiceFailed = 1;
inline constexpr int kExitDeviceOrSoundFailed = -1;

// What the application main reaches outside the program; tests replace parts of it.
struct ApplicationServices {
    using DeviceFactoryMaker =
        std::function<std::unique_ptr<vorlin::platform::DeviceFactoryBase>(const vorlin::platform::WindowSettings&)>;

    // Makes the factory of the platform device and its window; by default the device layer's.
    DeviceFactoryMaker makeDeviceFactory;
    // Receives one line per start-up and shutdown step; by default the debug log under
    // kLogStartup.
    std::function<void(std::string_view)> trace;
};

// The process-wide command-line state.
CommandLineState& ProcessCommandLine();

// The window and device settings: 1280 x 720, titled "Gravnor", windowed when "-w" was given or
// the owner setting "displayMode" is 0.
vorlin::platform::WindowSettings MakeWindowSettings(const CommandLineState& commandLine, int displayMode);

// Takes the arguments as UTF-8 texts, the first being the program path; answers the exit code.
int ApplicationMain(int argc, char** argv);
int ApplicationMain(int argc, char** argv, const ApplicationServices& services);

}  // namespace application
