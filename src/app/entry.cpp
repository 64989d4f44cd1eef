// The process entry: prints the usage when asked, picks the offscreen video driver when there is
// no display, starts the end backstop, makes the executable's folder the current directory and hands the arguments to the
// application main, the program path being the executable's full path.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/application_main.h"
#include "core/end_backstop.h"

namespace {

bool HasValue(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// With neither an X nor a Wayland display the window goes to SDL's offscreen driver, unless the
// user chose a driver.
void UseOffscreenDriverWithoutDisplay() {
    if (HasValue("DISPLAY") || HasValue("WAYLAND_DISPLAY") || HasValue("SDL_VIDEODRIVER")) return;
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::fputs(
        "gravnor: no display (DISPLAY and WAYLAND_DISPLAY are unset): running headless on SDL's offscreen "
        "video driver\n",
        stderr);
}

}  // namespace

// A program path given relative to the caller's directory would no longer name the program once
// the directory changes, so the executable's full path stands in for it.
int main(int argc, char** argv) {
    if (application::AsksForUsage(argc, argv)) {
        std::fputs(application::UsageText(), stdout);
        return 0;
    }
    UseOffscreenDriverWithoutDisplay();
    application::StartEndBackstop("gravnor");

    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    std::string program = error ? std::string(argc > 0 ? argv[0] : "") : executable.string();
    const std::filesystem::path folder = std::filesystem::path(program).parent_path();
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "gravnor: cannot enter the program's folder %s\n", folder.c_str());
    }

    std::vector<char*> arguments(argv, argv + argc);
    if (!arguments.empty()) arguments[0] = program.data();
    return application::ApplicationMain(static_cast<int>(arguments.size()), arguments.data());
}
