// Seeded faults: GRAVNOR_SOUND_FAULTS at the first start step, or snd::test::set_faults.
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine_local.h"
#include "internal.h"
#include "snd/test.h"

namespace snd {
namespace {

// The start steps a fault may refuse, and the plain items.
constexpr const char* kStartSteps[] = {"memory", "streams", "device", "engine", "codec", "effect", "music"};
constexpr const char* kPlainItems[] = {"nodevice"};
// Items "<name>=<n>": the n-th event of the kind fails.
constexpr const char* kCountedItems[] = {"lost"};

struct Faults {
    std::mutex mu;
    bool loaded = false;
    std::set<std::string> refused_starts;
    std::set<std::string> items;
    std::map<std::string, uint64_t> counted;  // name -> the event that fails
    std::map<std::string, uint64_t> seen;     // name -> events so far
    std::vector<std::string> ignored;         // unknown items, logged once the lock is let go
};

Faults& TheFaults() {
    static Faults faults;
    return faults;
}

// Caller holds the lock.
void ParseFaults(Faults& faults, std::string_view list) {
    faults.refused_starts.clear();
    faults.items.clear();
    faults.counted.clear();
    faults.seen.clear();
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
        for (const char* name : kPlainItems) {
            if (item == name) {
                faults.items.emplace(item);
                known = true;
            }
        }
        for (const char* name : kCountedItems) {
            const std::string_view prefix = name;
            if (!item.starts_with(prefix) || item.size() <= prefix.size() + 1 || item[prefix.size()] != '=') continue;
            const std::string_view number = item.substr(prefix.size() + 1);
            uint64_t n = 0;
            const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), n);
            if (error == std::errc() && end == number.data() + number.size() && n > 0) {
                faults.counted[name] = n;
                known = true;
            }
        }
        if (!known) faults.ignored.emplace_back(item);
    }
    faults.loaded = true;
}

// Loads the environment's list on first use; answers the unknown items to log.
std::vector<std::string> LoadOnce(Faults& faults) {
    if (!faults.loaded) {
        const char* list = std::getenv("GRAVNOR_SOUND_FAULTS");
        ParseFaults(faults, list ? list : "");
    }
    std::vector<std::string> ignored;
    ignored.swap(faults.ignored);
    return ignored;
}

void LogIgnored(const std::vector<std::string>& ignored) {
    for (const std::string& item : ignored)
        detail::log(log_warning, "GRAVNOR_SOUND_FAULTS ignored: '%s' is not a fault", item.c_str());
}

// Answers the test on the seeded faults, loaded first; what the load ignored is logged once the
// lock is let go (the log sink may be the program's).
template <class Test>
bool AskFaults(Test test) {
    bool answer;
    std::vector<std::string> ignored;
    {
        Faults& faults = TheFaults();
        std::lock_guard lock(faults.mu);
        ignored = LoadOnce(faults);
        answer = test(faults);
    }
    LogIgnored(ignored);
    return answer;
}

}  // namespace

namespace detail {

// Called before the step takes its own lock.
bool start_refused(const char* step) {
    const bool refused = AskFaults([step](const Faults& faults) { return faults.refused_starts.count(step) != 0; });
    if (refused) log(log_error, "start step '%s' refused by a seeded fault", step);
    return refused;
}

bool fault_set(const char* item) {
    return AskFaults([item](const Faults& faults) { return faults.items.count(item) != 0; });
}

bool fault_hit(const char* counted) {
    return AskFaults([counted](Faults& faults) {
        auto it = faults.counted.find(counted);
        if (it == faults.counted.end()) return false;
        return ++faults.seen[counted] == it->second;
    });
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
    LogIgnored(ignored);
}

}  // namespace test
}  // namespace snd
