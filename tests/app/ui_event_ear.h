// The UI events the demo's scripts send their movies, as a test hears them: each event's name and
// its values as text, kept in order while the ear lives (for the keyed in-process games).
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ui/gfx_dispatcher.h"

namespace gravnor_test {

// A UI event as heard: its name and its values as text (numbers as integers, booleans as 0 or 1).
struct HeardEvent {
    std::string name;
    std::vector<std::string> values;
};

inline std::string UIValueText(const application::GFX_Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* number = std::get_if<double>(&value)) return std::to_string(static_cast<long long>(*number));
    if (const auto* truth = std::get_if<bool>(&value)) return *truth ? "1" : "0";
    return "nil";
}

// Hears the events whose names begin with one of the prefixes.
class UIEventEar final : public application::GFX_dispatcherHook {
public:
    explicit UIEventEar(std::vector<std::string> prefixes) : prefixes_(std::move(prefixes)) { JoinUIEvents(); }
    void Dispatch(const char* name, const application::GFX_Value* values, int count) override {
        const std::string event(name);
        if (std::none_of(prefixes_.begin(), prefixes_.end(), [&](const auto& p) { return event.starts_with(p); }))
            return;
        HeardEvent heard{event, {}};
        for (int i = 0; i < count; ++i) heard.values.push_back(UIValueText(values[i]));
        events.push_back(std::move(heard));
    }
    // The events heard so far, which the ear then forgets.
    std::vector<HeardEvent> Take() { return std::exchange(events, {}); }
    // The values of the last event of the name (with the first value when given); empty when none.
    std::vector<std::string> Last(const std::string& name, const std::string& first = "") const {
        for (auto event = events.rbegin(); event != events.rend(); ++event)
            if (event->name == name && (first.empty() || (!event->values.empty() && event->values[0] == first)))
                return event->values;
        return {};
    }
    int Count(const std::string& name) const {
        return static_cast<int>(
            std::count_if(events.begin(), events.end(), [&](const HeardEvent& e) { return e.name == name; }));
    }

    std::vector<HeardEvent> events;

private:
    std::vector<std::string> prefixes_;
};

}  // namespace gravnor_test
