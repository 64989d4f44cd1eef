// The engine's start and stop, and the seeded start faults.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal.h"
#include "snd/test.h"

namespace snd {
namespace {

// The start steps a fault may refuse.
constexpr const char* kStartSteps[] = {"memory", "streams", "device", "engine", "codec", "effect", "music"};

struct Faults {
    std::mutex mu;
    bool loaded = false;
    std::set<std::string> refused_starts;
    std::vector<std::string> ignored;  // unknown items, logged once the lock is let go
};

Faults& TheFaults() {
    static Faults faults;
    return faults;
}

// Caller holds the lock.
void ParseFaults(Faults& faults, std::string_view list) {
    faults.refused_starts.clear();
    faults.ignored.clear();
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (item.empty()) continue;
        bool known = false;
        if (item.starts_with("start=")) {
            const std::string_view step = item.substr(6);
            for (const char* name : kStartSteps) {
                if (step == name) {
                    faults.refused_starts.emplace(step);
                    known = true;
                }
            }
        }
        if (!known) faults.ignored.emplace_back(item);
    }
    faults.loaded = true;
}

struct Engine {
    std::mutex mu;
    bool started = false;
    EngineSettings settings;
    PlatformSettings platform;
    Output output = Output::device;
};

Engine& TheEngine() {
    static Engine engine;
    return engine;
}

// The output mode GRAVNOR_SOUND_OUTPUT asks for, or the given one.
Output OutputFromEnvironment(Output given) {
    const char* text = std::getenv("GRAVNOR_SOUND_OUTPUT");
    if (!text || !*text) return given;
    static constexpr struct {
        const char* name;
        Output output;
    } kModes[] = {{"device", Output::device}, {"silent", Output::silent}, {"manual", Output::manual}};
    for (const auto& mode : kModes) {
        if (std::strcmp(text, mode.name) == 0) return mode.output;
    }
    detail::log(log_warning, "GRAVNOR_SOUND_OUTPUT=%s ignored: not device, silent or manual", text);
    return given;
}

}  // namespace

namespace detail {

// Called before the step takes its own lock: the log sink may be the program's.
bool start_refused(const char* step) {
    bool refused;
    std::vector<std::string> ignored;
    {
        Faults& faults = TheFaults();
        std::lock_guard lock(faults.mu);
        if (!faults.loaded) {
            const char* list = std::getenv("GRAVNOR_SOUND_FAULTS");
            ParseFaults(faults, list ? list : "");
        }
        refused = faults.refused_starts.count(step) != 0;
        ignored.swap(faults.ignored);
    }
    for (const std::string& item : ignored) log(log_warning, "fault '%s' ignored", item.c_str());
    if (refused) log(log_error, "start step '%s' refused by a seeded fault", step);
    return refused;
}

}  // namespace detail

namespace test {

void set_faults(const char* list) {
    std::vector<std::string> ignored;
    {
        Faults& faults = TheFaults();
        std::lock_guard lock(faults.mu);
        ParseFaults(faults, list ? list : "");
        ignored.swap(faults.ignored);
    }
    for (const std::string& item : ignored) detail::log(log_warning, "fault '%s' ignored", item.c_str());
}

}  // namespace test

EngineSettings default_engine_settings() { return {}; }

PlatformSettings default_platform_settings() { return {}; }

// The mixer is not built yet, so every output mode runs silent for now.
Result start(const EngineSettings& engine, const PlatformSettings& platform) {
    if (engine.max_voices == 0 || engine.sample_rate == 0 || engine.block_frames == 0) return Result::bad_param;
    if (!memory_started() || detail::start_refused("engine")) return Result::fail;
    Engine& e = TheEngine();
    std::lock_guard lock(e.mu);
    if (e.started) return Result::already_started;
    e.settings = engine;
    e.platform = platform;
    e.output = OutputFromEnvironment(engine.output);
    e.started = true;
    return Result::ok;
}

bool started() {
    Engine& e = TheEngine();
    std::lock_guard lock(e.mu);
    return e.started;
}

Output output() {
    Engine& e = TheEngine();
    std::lock_guard lock(e.mu);
    return e.output;
}

void stop() {
    Engine& e = TheEngine();
    std::lock_guard lock(e.mu);
    e.started = false;
}

}  // namespace snd
