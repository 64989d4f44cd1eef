// The generic full-screen scene nodes: the render-target copy pass, the fade pane and the display
// test pattern. Each registers its factory under its type name with the scene manager; the copy
// pass runs under the stage conditions that the stage backgrounds count.
#pragma once

#include <cstdint>

namespace application {

// Registers "RTCopyNode", "FadePaneNode" and "TestModeNode" (parked until the library exists).
void RegisterGenericSceneNodes();

// Conditions of a copy pass: live stage backgrounds of each kind, counted by the stage
// background while it lives. "always" and "unknown" have no counter.
enum StageCondition : int32_t { kAlways = 0, kNeedBattleFg = 1, kNeedBattleCapture = 2, kBossStage = 3, kNever = 4 };
int32_t& StageConditionCounter(StageCondition condition);

}  // namespace application
