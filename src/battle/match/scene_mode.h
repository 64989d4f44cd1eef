// The scene mode: one process-wide integer that names the game mode the player is in, kept here
// and read by the credit line and the game rules. Scripts set and test it by name through the mode table; native code compares
// the integer with the table's values.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace application {

struct SceneModeRow {
    std::string_view name;
    int32_t value;
};

// The mode that runs (0 at start), and a new one. Render thread only.
int32_t SceneMode();
void SetSceneMode(int32_t mode);

// The mode table in its fixed order. "online" and "invited_room" share 8: a room joined by
// invitation runs as an online game.
std::span<const SceneModeRow> SceneModeTable();

// The mode after setting the name against the rows: every equal row assigns its value, so the
// last one wins; without an equal row the mode stays.
int32_t ModeAfterSetting(std::span<const SceneModeRow> rows, std::string_view name, int32_t mode);
// Whether the mode equals the value of the first row of that name; false without one.
bool ModeMatches(std::span<const SceneModeRow> rows, std::string_view name, int32_t mode);

// Every row whose name equals (case-sensitive) sets the mode, so the last equal row wins; a name
// in no row leaves the mode unchanged. The empty name sets 0.
void SetSceneModeByName(std::string_view name);
// Whether the mode equals the value of the first row of that name; false for a name in no row.
bool IsSceneModeByName(std::string_view name);

}  // namespace application
