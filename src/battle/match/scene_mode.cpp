// The scene mode, its table and the by-name operations on it.
#include "battle/match/scene_mode.h"

namespace application {
namespace {

// One integer holds the mode, and the by-name setter and test both hand it, with the table, to
// search functions that touch no state themselves. They differ on repeated names: setting walks
// the entire table, testing stops at the first match.
int32_t sceneMode = 0;

constexpr SceneModeRow kSceneModes[] = {
    {"", 0},
    {"title", 1},
    {"main", 2},
    {"tutorial", 3},
    {"arcade", 4},
    {"story", 5},
    {"versus", 6},
    {"practice", 7},
    {"online", 8},
    {"invited_room", 8},
    {"replay", 9},
    {"garrely", 10},
    {"mission", 11},
    {"trial", 12},
    {"timeattack", 13},
    {"survival", 14},
    {"customize", 15},
    {"player_data", 16},
    {"option", 18},
    {"entry_team", 19},
    {"cheat_battle", 20},
    {"online_arcade", 21},
    {"online_practice", 22},
};

}  // namespace

int32_t SceneMode() { return sceneMode; }

void SetSceneMode(int32_t mode) { sceneMode = mode; }

std::span<const SceneModeRow> SceneModeTable() { return kSceneModes; }

int32_t ModeAfterSetting(std::span<const SceneModeRow> rows, std::string_view name, int32_t mode) {
    // There is no early exit: with two equal names valued 1 and 5, this returns 5, while
    // ModeMatches compares with 1.
    for (const SceneModeRow& row : rows) {
        if (row.name == name) mode = row.value;
    }
    return mode;
}

bool ModeMatches(std::span<const SceneModeRow> rows, std::string_view name, int32_t mode) {
    for (const SceneModeRow& row : rows) {
        if (row.name == name) return mode == row.value;
    }
    return false;
}

void SetSceneModeByName(std::string_view name) { sceneMode = ModeAfterSetting(kSceneModes, name, sceneMode); }

// The comparison is by value, so after setting "invited_room" the test for "online" is true as
// well.
bool IsSceneModeByName(std::string_view name) { return ModeMatches(kSceneModes, name, sceneMode); }

}  // namespace application
