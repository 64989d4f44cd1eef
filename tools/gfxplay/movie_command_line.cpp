// The movie tools' command line: options read in order, the movie the first plain argument.
#include "movie_command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace movie_tools {
namespace {

// Two leading dashes alone make an option, so "-5" is a plain argument and can be handed to a
// script function as a number.
bool IsOption(const char* arg) { return std::strncmp(arg, "--", 2) == 0; }

}  // namespace

bool ParseOptions(const CommandLine& line, int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that comes last without its value matches no branch below and ends as an
        // unexpected argument.
        const bool hasValue = i + 1 < argc;
        if (arg == "--frames" && hasValue) {
            char* end = nullptr;
            // strtol sets errno on overflow but never clears it, so a stale error would reject a
            // good count.
            errno = 0;
            options.frames = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || errno != 0 || options.frames < 0 || options.frames > kMaxFrames) {
                std::fprintf(stderr, "%s: --frames wants a count from 0 to %ld\n", line.tool, kMaxFrames);
                return false;
            }
        } else if (arg == "--root" && hasValue) {
            options.root = argv[++i];
        } else if (arg == "--out" && hasValue && line.wantsOut) {
            options.out = argv[++i];
        } else if (arg == "--screen" && hasValue && line.playsScreens) {
            options.screen = argv[++i];
        } else if (arg == "--data" && hasValue && line.playsScreens) {
            options.dataFolder = argv[++i];
        } else if (arg == "--lua" && hasValue && line.playsScreens) {
            options.luaChunk = argv[++i];
        } else if (arg == "--invoke" && hasValue) {
            Invoke invoke{argv[++i], {}};
            while (i + 1 < argc && !IsOption(argv[i + 1])) invoke.args.push_back(argv[++i]);
            options.invokes.push_back(std::move(invoke));
        } else if (!IsOption(argv[i]) && options.movie.empty()) {
            options.movie = arg;
        } else {
            std::fprintf(stderr, "%s: unexpected argument '%s'\n", line.tool, argv[i]);
            return false;
        }
    }
    // Exactly one of a movie and a screen; the data folder and the chunk only with a screen.
    const bool screen = !options.screen.empty();
    const bool screenOnly = !options.dataFolder.empty() || !options.luaChunk.empty();
    // The first comparison is true when movie and screen are both given or both missing.
    if (options.movie.empty() == !screen || (!screen && screenOnly) || (line.wantsOut && options.out.empty())) {
        std::fprintf(stderr, "usage: %s\n", line.usage);
        return false;
    }
    return true;
}

uikit::Value ArgumentValue(const std::string& text) {
    using uikit::Value;
    if (text == "null") return Value::make_null();
    if (text == "undefined") return Value::make_undefined();
    if (text == "true") return Value::make_boolean(true);
    if (text == "false") return Value::make_boolean(false);
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // The whole text must parse: "1e3" is 1000, "12px" stays a string. Empty text also leaves end
    // at the terminator, hence its own test.
    if (!text.empty() && *end == '\0') return Value::make_number(number);
    return Value::make_string(text.c_str());
}

}  // namespace movie_tools
