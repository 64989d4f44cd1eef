// The training dummy's menu options on the game's opponent settings, as the menu scripts set them;
// the options go back to the computer's own ("CPU", no guard, no passive move, no key record) when
// the set goes out of scope.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include "fighter/ai/ai_factory.h"
#include "script/lua_state.h"

namespace fighter_test {

class TrainingDummyOptions {
public:
    // Each (category, value) pair is set in order.
    explicit TrainingDummyOptions(std::initializer_list<std::pair<std::string_view, std::string_view>> options) {
        for (const auto& [category, value] : options) Factory().SetTrainingOption(category, value);
    }
    ~TrainingDummyOptions() {
        application::AIFactory& factory = Factory();
        for (const char* category : {"ACTION", "GUARD", "COUNTER_HIT", "PASSIVE_MOVE"})
            factory.SetTrainingOption(category, category == std::string_view("ACTION") ? "CPU" : "OFF");
        factory.SetTrainingKeyRecord("");
    }
    TrainingDummyOptions(const TrainingDummyOptions&) = delete;
    TrainingDummyOptions& operator=(const TrainingDummyOptions&) = delete;

    // The game's opponent settings, given a script state of their own that lives as long as the
    // test program (the options are stored only once the settings have one).
    static application::AIFactory& Factory() {
        static vorlin::VrRefCountablePtr<application::LuaState> state = application::LuaState::Create();
        application::AIFactory& factory = GameOpponents();
        factory.Prepare(state);
        return factory;
    }
    // The game's opponents' factory, installed as the player side's computer opponents as the game
    // installs it.
    static application::AIFactory& GameOpponents() {
        application::AIFactory& factory = application::AIFactory::Instance();
        application::ComputerOpponents::Slot().Install(&factory);
        return factory;
    }
};

}  // namespace fighter_test
