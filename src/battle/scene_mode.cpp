// The scene modes by name, kept in the credit line.
#include "battle/scene_mode.h"

#include <cstdint>

#include "battle/coin_indicator.h"

namespace application {
namespace {

// Turns mode names into numbers by a linear search of a constant table and works with the
// CoinIndicator singleton, which holds the current mode. Setting and testing share the same
// lookup, and neither touches the singleton when the lookup fails.
struct SceneModeName {
    std::string_view name;
    int32_t mode;
};
constexpr SceneModeName kSceneModes[] = {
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
// Lies outside the table's values, 1 to 22, so it cannot be mistaken for a listed mode.
constexpr int32_t kUnknownMode = -1;

// The mode of the name, or kUnknownMode.
int32_t SceneModeOf(std::string_view name) {
    for (const SceneModeName& entry : kSceneModes) {
        if (entry.name == name) return entry.mode;
    }
    return kUnknownMode;
}

}  // namespace

void SetSceneModeByName(std::string_view name) {
    int32_t mode = SceneModeOf(name);
    if (mode != kUnknownMode) CoinIndicator::Instance().SetSceneMode(mode);
}

bool IsSceneModeByName(std::string_view name) {
    int32_t mode = SceneModeOf(name);
    // Without the first check, an unknown name would match a stored mode of -1.
    return mode != kUnknownMode && CoinIndicator::Instance().SceneMode() == mode;
}

}  // namespace application
