// gfxshot MOVIE [--frames N] [--invoke PATH ARGS...]... [--root DIR] --out FILE.png: draws a `.gfx`
// movie as the game draws it and saves the picture. The movie is displayed through the UI
// renderer back-end on the engine device (OpenGL on SDL's offscreen driver, a screen of 1280 x 720
// with the stage at its top left), each frame by the game's renderer: every frame is one advance
// by the movie's frame interval and one display; after the frames, each --invoke calls PATH with
// its ARGS (a number, true, false, null, undefined, or else a string) and displays again. The last
// frame is saved as a PNG image; with --frames 0 the movie shows its first frame as made. The
// movie is opened under DIR (default: the working folder).
//
// gfxshot --screen NAME.lua [--data DIR] [--lua CHUNK] [--frames N] [--invoke PATH ARGS...]...
// --out FILE.png: plays a screen of the game (the screen script ui/NAME.lua of the data folder and
// its movie ui/NAME.gfx) as a scene of the game plays it: the engine starts headless on the data
// folder (default: "data" beside the program, else one folder up), CHUNK runs in the main Lua
// state (with "Battle" and "OwnerSetting", to set the game up), a movie scene node plays the
// screen for N frames and each --invoke follows with a frame; the last frame is saved. Every call
// the movie makes to the game is printed on standard output as `PATH(ARGS) -> ANSWER` (numbers as
// %g, strings quoted, null as nil).
// Exit status 0; else one message on standard error and 1 (a wrong command line, a movie or
// screen that does not load, no OpenGL device, a file that cannot be written).
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../gfxplay/movie_command_line.h"
#include "core/renderer.h"
#include "engine/device.h"
#include "engine/platform/device_factory.h"
#include "engine/platform/device_impl_local.h"
#include "screen_shot.h"
#include "ui/grenderer_gravn_impl.h"
#include "uikit/codecs.h"
#include "uikit/loader.h"
#include "uikit/movie.h"
#include "uikit/testing/capture_log.h"

namespace {

using movie_tools::Options;

constexpr movie_tools::CommandLine kCommandLine{
    "gfxshot",
    "gfxshot MOVIE [--frames N] [--invoke PATH ARGS...]... [--root DIR] --out FILE.png\n"
    "       gfxshot --screen NAME.lua [--data DIR] [--lua CHUNK] [--frames N] [--invoke PATH ARGS...]... --out "
    "FILE.png",
    true, true};

// The game's screen.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
// What each frame starts from, as a scene clears its screen target.
constexpr vorlin::ClearRecord kFrameClear{0xFF000000, 1.0f, 0, vorlin::kClearColour | vorlin::kClearStencil};
// Kit log messages of this type are load errors.
constexpr uint32_t kLoadErrorType = 0x01;

int Fail(const std::string& message) {
    std::fprintf(stderr, "gfxshot: %s\n", message.c_str());
    return 1;
}

// The game update of a frame: advances the movie by one frame interval when asked to.
class MovieAdvance final : public application::FrameUpdater {
public:
    MovieAdvance(uikit::Movie& movie, float interval) : movie_(movie), interval_(interval) {}
    void Update(vorlin::VrDevice&) override {
        if (advance) movie_.advance(interval_, movie_tools::kMaxCatchup);
    }
    bool advance = false;

private:
    uikit::Movie& movie_;
    float interval_;
};

// The draw of a frame: the cleared screen target, the scissor off and the movie on top.
class MovieDraw final : public application::FrameUpdater {
public:
    explicit MovieDraw(uikit::Movie& movie) : movie_(movie) {}
    void Update(vorlin::VrDevice& device) override {
        vorlin::platform::DeviceBase& platform = *device.Platform();
        platform.BindScreenTarget();
        platform.SetScissor(nullptr);
        platform.Clear(kFrameClear);
        movie_.display();
    }

private:
    uikit::Movie& movie_;
};

// The first load error the kit logged, or an empty text.
std::string FirstLoadError(const uikit::testing::CaptureLog& log) {
    for (const auto& message : log.messages()) {
        if (message.type != kLoadErrorType) continue;
        std::string text = message.text;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    return {};
}

// Loads the movie onto the renderer back-end, plays it through the game's renderer and saves the
// last frame.
int Shoot(const Options& options, application::Renderer& renderer, vorlin::platform::DeviceImpl& device) {
    auto backEnd = uikit::make_ref<application::GRendererGravnImpl>(renderer);
    auto log = uikit::make_ref<uikit::testing::CaptureLog>();
    uikit::Loader loader(uikit::make_ref<uikit::DiskFileOpener>(options.root), uikit::make_zlib_inflater(),
                         uikit::make_jpeg_decoder());
    loader.set_slot(uikit::Slot::log, log);
    loader.set_slot(uikit::Slot::png, uikit::make_png_decoder());
    loader.set_slot(uikit::Slot::render, uikit::make_ref<uikit::RenderSlot>(backEnd));
    uikit::Ref<uikit::MovieDef> def = loader.create_movie(options.movie.c_str(), 0);
    // Without frames to play, the movie shows its first frame as made.
    uikit::Ref<uikit::Movie> movie = def ? def->create_instance(options.frames == 0) : nullptr;
    if (!movie) {
        const std::string error = FirstLoadError(*log);
        return Fail("movie " + options.movie + " did not load" + (error.empty() ? "" : ": " + error));
    }
    if (!backEnd->GetDevice()) return Fail("the renderer back-end has no device");
    uikit::Viewport viewport;
    viewport.buf_w = kScreenWidth;
    viewport.buf_h = kScreenHeight;
    viewport.width = static_cast<int>(def->width());
    viewport.height = static_cast<int>(def->height());
    movie->set_viewport(viewport);

    auto advance = vorlin::VrMakeRef<MovieAdvance>(*movie, 1.0f / def->fps());
    renderer.SetFrameUpdater(advance);
    renderer.SetDrawUpdater(vorlin::VrMakeRef<MovieDraw>(*movie));
    advance->advance = true;
    for (long frame = 0; frame < options.frames; ++frame) renderer.RenderFrame();
    advance->advance = false;
    for (const movie_tools::Invoke& invoke : options.invokes) {
        std::vector<uikit::Value> args;
        for (const std::string& arg : invoke.args) args.push_back(movie_tools::ArgumentValue(arg));
        movie->invoke(invoke.path.c_str(), nullptr, args.data(), static_cast<unsigned>(args.size()));
        renderer.RenderFrame();
    }
    if (options.frames == 0 && options.invokes.empty()) renderer.RenderFrame();
    renderer.SetFrameUpdater({});
    renderer.SetDrawUpdater({});

    if (device.GetNativeDevice().SaveScreenshot(options.out) != gfx::Result::kOk)
        return Fail("cannot write " + options.out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!movie_tools::ParseOptions(kCommandLine, argc, argv, options)) return 1;

    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    vorlin::platform::WindowSettings settings;
    settings.screenTargetWidth = settings.clientWidth = kScreenWidth;
    settings.screenTargetHeight = settings.clientHeight = kScreenHeight;
    settings.startWindowed = true;
    vorlin::platform::DeviceFactoryImpl factory(settings, gfx::SystemOptions{});
    auto front = std::make_unique<vorlin::VrDevice>(factory);
    auto* device = static_cast<vorlin::platform::DeviceImpl*>(front->Platform());
    if (!device) return Fail("no OpenGL device on the offscreen driver");

    application::Renderer& renderer = application::Renderer::Instance();
    renderer.SetDevice(std::move(front));
    int status = 0;
    if (options.screen.empty()) {
        status = Shoot(options, renderer, *device);
    } else if (const std::string failure = gfxshot::PlayScreen(options, renderer); !failure.empty()) {
        status = Fail(failure);
    } else if (device->GetNativeDevice().SaveScreenshot(options.out) != gfx::Result::kOk) {
        status = Fail("cannot write " + options.out);
    }
    renderer.Shutdown().reset();
    return status;
}
