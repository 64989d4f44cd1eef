// The engine's start and stop, its game objects with the events and switches posted on them, the
// seeded start faults and the call record of tests.
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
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
    std::set<ObjectId> objects;
    std::map<std::pair<ObjectId, Id>, Id> switches;  // (object, group) -> value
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
    detail::log(log_warning, "GRAVNOR_SOUND_OUTPUT ignored: '%s' is not device, silent or manual", text);
    return given;
}

struct Recorder {
    std::mutex mu;
    bool on = false;
    std::vector<std::string> lines;
};

Recorder& TheRecorder() {
    static Recorder recorder;
    return recorder;
}

// Adds one line to the record while recording is on.
void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
    Recorder& r = TheRecorder();
    std::lock_guard lock(r.mu);
    if (!r.on) return;
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    r.lines.emplace_back(line);
}

// A failed call's suffix in the record: its result's name, or nothing for ok.
std::string Outcome(Result result) { return result == Result::ok ? "" : std::string(" ") + result_name(result); }

const char* Text(const char* name) { return name ? name : "(null)"; }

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
    for (const std::string& item : ignored) log(log_warning, "GRAVNOR_SOUND_FAULTS ignored: '%s' is not a fault", item.c_str());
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
    for (const std::string& item : ignored) detail::log(log_warning, "GRAVNOR_SOUND_FAULTS ignored: '%s' is not a fault", item.c_str());
}

void record(bool on) {
    Recorder& r = TheRecorder();
    std::lock_guard lock(r.mu);
    r.on = on;
}

std::vector<std::string> take_record() {
    Recorder& r = TheRecorder();
    std::lock_guard lock(r.mu);
    return std::exchange(r.lines, {});
}

}  // namespace test

EngineSettings default_engine_settings() { return {}; }

PlatformSettings default_platform_settings() { return {}; }

// The mixer is not built yet, so every output mode runs silent for now.
Result start(const EngineSettings& engine, const PlatformSettings& platform) {
    Result result = Result::ok;
    if (engine.max_voices == 0 || engine.sample_rate == 0 || engine.block_frames == 0) {
        result = Result::bad_param;
    } else if (!memory_started() || detail::start_refused("engine")) {
        result = Result::fail;
    } else {
        Engine& e = TheEngine();
        std::lock_guard lock(e.mu);
        if (e.started) {
            result = Result::already_started;
        } else {
            e.settings = engine;
            e.platform = platform;
            e.output = OutputFromEnvironment(engine.output);
            e.started = true;
        }
    }
    Record("start %s", result_name(result));
    return result;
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
    e.objects.clear();
    e.switches.clear();
}

Result register_object(ObjectId object, const char* debug_name) {
    Result result = Result::ok;
    {
        Engine& e = TheEngine();
        std::lock_guard lock(e.mu);
        if (object == 0 || object == all_objects)
            result = Result::bad_param;
        else if (!e.started)
            result = Result::not_started;
        else
            e.objects.insert(object);
    }
    Record("register %u%s%s %s", object, debug_name ? " " : "", debug_name ? debug_name : "", result_name(result));
    return result;
}

Result unregister_object(ObjectId object) {
    Result result = Result::ok;
    {
        Engine& e = TheEngine();
        std::lock_guard lock(e.mu);
        if (e.objects.erase(object) == 0) {
            result = Result::unknown_id;
        } else {
            std::erase_if(e.switches, [object](const auto& entry) { return entry.first.first == object; });
        }
    }
    Record("unregister %u %s", object, result_name(result));
    return result;
}

PlayingId post_event(const char* event, ObjectId object) {
    const char* why = "unknown-event";  // no bank can be loaded yet
    {
        Engine& e = TheEngine();
        std::lock_guard lock(e.mu);
        if (!e.started)
            why = "not-started";
        else if (!event)
            why = "null-name";
        else if (e.objects.count(object) == 0)
            why = "unknown-object";
    }
    Record("post %s obj=%u -> 0 %s", Text(event), object, why);
    return 0;
}

Result set_switch(const char* group, const char* value, ObjectId object) {
    Result result = Result::ok;
    {
        Engine& e = TheEngine();
        std::lock_guard lock(e.mu);
        if (!group || !value)
            result = Result::bad_param;
        else if (e.objects.count(object) == 0)
            result = Result::unknown_id;
        else
            e.switches[{object, id_of(group)}] = id_of(value);
    }
    Record("switch %s=%s obj=%u%s", Text(group), Text(value), object, Outcome(result).c_str());
    return result;
}

}  // namespace snd
