// The scene mode: which game mode runs, one integer of the credit line set and tested by name.
#pragma once

#include <cstdint>
#include <string_view>

#include "battle/coin_indicator.h"

namespace application {

namespace battle_detail {
struct SceneModeName {
    std::string_view name;
    int32_t mode;
};
inline constexpr SceneModeName kSceneModes[] = {
    {"title", 1},          {"main", 2},
    {"tutorial", 3},       {"arcade", 4},
    {"story", 5},          {"versus", 6},
    {"practice", 7},       {"online", 8},
    {"invited_room", 8},   {"replay", 9},
    {"garrely", 10},       {"mission", 11},
    {"trial", 12},         {"timeattack", 13},
    {"survival", 14},      {"customize", 15},
    {"player_data", 16},   {"option", 18},
    {"entry_team", 19},    {"cheat_battle", 20},
    {"online_arcade", 21}, {"online_practice", 22},
};
// The mode of the name, or -1 for an unknown name.
inline int32_t SceneModeOf(std::string_view name) {
    for (const SceneModeName& entry : kSceneModes) {
        if (entry.name == name) return entry.mode;
    }
    return -1;
}
}  // namespace battle_detail

// An unknown name leaves the mode unchanged.
inline void SetSceneModeByName(std::string_view name) {
    int32_t mode = battle_detail::SceneModeOf(name);
    if (mode >= 0) CoinIndicator::Instance().sceneMode = mode;
}

inline bool IsSceneModeByName(std::string_view name) {
    int32_t mode = battle_detail::SceneModeOf(name);
    return mode >= 0 && CoinIndicator::Instance().sceneMode == mode;
}

}  // namespace application
