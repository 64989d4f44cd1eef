// gfxplay MOVIE [--frames N] [--invoke PATH ARGS...]... [--root DIR]: plays a `.gfx` movie on the
// UI kit's test doubles and prints what it does. Each frame is one advance by the movie's frame
// interval and one display; after the frames, each --invoke calls PATH with its ARGS (a number,
// true, false, null, undefined, or else a string) and displays again. For every frame and invoke
// it prints the recording renderer's calls, every kit log message with its type and every
// external call the movie made. The movie is opened under DIR (default: the working folder).
// Exit status 0 unless the movie fails to load (1) or the command line is wrong (2).
#include <cstdio>
#include <string>
#include <vector>

#include "movie_command_line.h"
#include "uikit/codecs.h"
#include "uikit/loader.h"
#include "uikit/movie.h"
#include "uikit/testing/capture_log.h"
#include "uikit/testing/recording_external_handler.h"
#include "uikit/testing/recording_renderer.h"

namespace {

using movie_tools::ArgumentValue;
using movie_tools::Invoke;
using movie_tools::kMaxCatchup;
using movie_tools::Options;
using uikit::Value;
using uikit::testing::CaptureLog;
using uikit::testing::RecordingExternalHandler;
using uikit::testing::RecordingRenderer;

constexpr movie_tools::CommandLine kCommandLine{
    "gfxplay", "gfxplay MOVIE [--frames N] [--invoke PATH ARGS...]... [--root DIR]", false, false};

// Prints what happened since the last report: the renderer's calls, then the log messages and
// external calls after the ones already printed.
class Reporter {
public:
    Reporter(RecordingRenderer& renderer, const CaptureLog& log, const RecordingExternalHandler& calls)
        : renderer_(renderer), log_(log), calls_(calls) {}

    void Report() {
        for (const std::string& line : renderer_.take_record()) std::printf("  draw %s\n", line.c_str());
        const std::vector<CaptureLog::Message> messages = log_.messages();
        for (; logPrinted_ < messages.size(); ++logPrinted_) {
            std::string text = messages[logPrinted_].text;
            if (!text.empty() && text.back() == '\n') text.pop_back();
            std::printf("  log 0x%02x %s\n", messages[logPrinted_].type, text.c_str());
        }
        const std::vector<std::string> lines = calls_.call_lines();
        for (; callsPrinted_ < lines.size(); ++callsPrinted_) std::printf("  call %s\n", lines[callsPrinted_].c_str());
    }

private:
    RecordingRenderer& renderer_;
    const CaptureLog& log_;
    const RecordingExternalHandler& calls_;
    size_t logPrinted_ = 0;
    size_t callsPrinted_ = 0;
};

int Play(const Options& options) {
    auto log = uikit::make_ref<CaptureLog>();
    auto renderer = uikit::make_ref<RecordingRenderer>();
    auto calls = uikit::make_ref<RecordingExternalHandler>();
    Reporter reporter(*renderer, *log, *calls);

    uikit::Loader loader(uikit::make_ref<uikit::DiskFileOpener>(options.root), uikit::make_zlib_inflater(),
                         uikit::make_jpeg_decoder());
    loader.set_slot(uikit::Slot::log, log);
    loader.set_slot(uikit::Slot::png, uikit::make_png_decoder());
    loader.set_slot(uikit::Slot::render, uikit::make_ref<uikit::RenderSlot>(renderer));
    uikit::Ref<uikit::MovieDef> def = loader.create_movie(options.movie.c_str(), 0);
    uikit::Ref<uikit::Movie> movie = def ? def->create_instance(false) : nullptr;
    if (!movie) {
        std::printf("movie %s did not load\n", options.movie.c_str());
        reporter.Report();
        return 1;
    }
    std::printf("movie %s: %gx%g at %g fps, %d frames\n", def->path().c_str(), def->width(), def->height(), def->fps(),
                def->frame_count());
    movie->set_slot(uikit::Slot::ext_call, calls);
    uikit::Viewport viewport;
    viewport.buf_w = viewport.width = static_cast<int>(def->width());
    viewport.buf_h = viewport.height = static_cast<int>(def->height());
    movie->set_viewport(viewport);

    const float interval = 1.0f / def->fps();
    for (long frame = 0; frame < options.frames; ++frame) {
        movie->advance(interval, kMaxCatchup);
        movie->display();
        std::printf("frame %ld: root frame %d%s\n", frame + 1, movie->frame(), movie->has_looped() ? ", looped" : "");
        reporter.Report();
    }
    for (const Invoke& invoke : options.invokes) {
        std::vector<Value> args;
        std::string shown = invoke.path + "(";
        for (const std::string& arg : invoke.args) {
            args.push_back(ArgumentValue(arg));
            shown += (args.size() > 1 ? ", " : "") + RecordingExternalHandler::describe(args.back());
        }
        Value result;
        const bool called =
            movie->invoke(invoke.path.c_str(), &result, args.data(), static_cast<unsigned>(args.size()));
        std::printf("invoke %s) -> %s\n", shown.c_str(),
                    called ? RecordingExternalHandler::describe(result).c_str() : "failed");
        movie->display();
        reporter.Report();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!movie_tools::ParseOptions(kCommandLine, argc, argv, options)) return 2;
    return Play(options);
}
