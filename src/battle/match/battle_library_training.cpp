// The "Battle" library's training, trial, tutorial and mission functions: the training dummy's
// and the player's gauge and health modes, the opponent's training options and key record, the
// trial list, the tutorial steps and flags, and the mission opponents' difficulty. The work lands
// in the player controllers and the opponents' settings through the battle sides.
#include <string_view>

#include "battle/match/battle_library_local.h"

namespace application::battle_detail {
namespace {

using Gauge = BattleSides::TrainingGauge;

// The gauge mode that pins a gauge full.
constexpr int32_t kPinnedFull = -1;
// The life modes: full health for fighters not under a combo, a quarter for the side's fighter.
constexpr int32_t kLifeFull = 0;
constexpr int32_t kLifeQuarter = 1;
// A combo of this many hits keeps its victim's health.
constexpr uint32_t kComboKeepsHealth = 2;
// The key-record modes that record, and that replay.
constexpr int32_t kKeyRecordMode = 1;
constexpr int32_t kKeyReplayMode = 2;
constexpr int32_t kKeyReplayLoopMode = 3;
// The key-record modes by name.
struct KeyRecordName {
    std::string_view name;
    int32_t mode;
};
constexpr KeyRecordName kKeyRecordNames[] = {
    {"key_record", kKeyRecordMode}, {"key_replay", kKeyReplayMode}, {"key_replay_loop", kKeyReplayLoopMode}};
constexpr int32_t kNoKeyRecord = 0;
// The gauge-mode ranges: power stocks 0 to 5, HD and guard percent 0 to 100, stun 0 to 120.
constexpr int32_t kMostPowerMode = 5;
constexpr int32_t kMostPercent = 100;
constexpr int32_t kMostStun = 120;

// The mission opponents' difficulty by level -1 to 4.
constexpr int32_t kLeastMissionLevel = -1;
constexpr float kMissionDifficulties[] = {-1.0f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

// The key-record mode of a name; 0 for any other name.
int32_t KeyRecordModeOf(std::string_view name) {
    for (const KeyRecordName& entry : kKeyRecordNames) {
        if (entry.name == name) return entry.mode;
    }
    return kNoKeyRecord;
}

// A gauge mode in 0..most: a number or numeric string, truncated, inside the range; -1 (pinned
// full) for one outside it or another string; 0 for none, nil or another type.
int32_t GaugeModeArgument(lua_State* L, int index, int32_t most) {
    const int type = lua_type(L, index);
    if (type == LUA_TNUMBER || (type == LUA_TSTRING && lua_isnumber(L, index))) {
        const int32_t mode = ToIntegerPart(lua_tonumber(L, index));
        return mode >= 0 && mode <= most ? mode : kPinnedFull;
    }
    return type == LUA_TSTRING ? kPinnedFull : 0;
}

// Sets the training gauge of the side (lowest bit) by the mode argument.
int SetGaugeMode(LuaStack* stack, Gauge gauge, int32_t most) {
    lua_State* L = stack->State();
    const int side = LowBitSide(L, 1);
    Sides().SetTrainingGauge(side, gauge, GaugeModeArgument(L, 2, most));
    return 0;
}

// Whether the side's tutorial is finished.
bool TutorialFinished(int side) { return Sides().IsTutorialFinished(side); }

}  // namespace

// IsTrainingMode([side]), GetPlayerGameStartInfo([side]): the side's start-info flag (and the
// other side not played by a human); nothing sets the flag.
int IsTrainingMode(LuaStack* stack) {
    const int side = CheckedSide(stack->State(), 1);
    const bool otherPlays = Profile().Side(side ^ 1).gameState == BattleProfile::kPlaying;
    return ReturnBoolean(stack->State(), Profile().Side(side).startInfoFlag && !otherPlays);
}
int GetPlayerGameStartInfo(LuaStack* stack) {
    return ReturnBoolean(stack->State(), Profile().Side(CheckedSide(stack->State(), 1)).startInfoFlag);
}

// SetTrainingLifeMode([side [, mode]]): 0 refills every fighter not under a combo of two or more
// hits; 1 leaves the side's fighter a quarter.
int SetTrainingLifeMode(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = CheckedSide(L, 1);
    const int32_t mode = OptInteger(L, 2, 0);
    if (mode == kLifeFull) {
        for (int each = 0; each < 2; ++each) {
            if (Sides().ComboAgainst(each) < kComboKeepsHealth) Sides().SetFullHealth(each);
        }
    } else if (mode == kLifeQuarter) {
        Sides().SetQuarterHealth(side);
    }
    return 0;
}

// SetTrainingPowerGuageMode, SetTrainingHDGuageMode, SetTrainingGuardGuageMode,
// SetTrainingStunMode([side [, mode]]): the training gauge's mode; -1 pins it full.
int SetTrainingPowerGuageMode(LuaStack* stack) { return SetGaugeMode(stack, Gauge::kPower, kMostPowerMode); }
int SetTrainingHDGuageMode(LuaStack* stack) { return SetGaugeMode(stack, Gauge::kHD, kMostPercent); }
int SetTrainingGuardGuageMode(LuaStack* stack) { return SetGaugeMode(stack, Gauge::kGuard, kMostPercent); }
int SetTrainingStunMode(LuaStack* stack) { return SetGaugeMode(stack, Gauge::kStun, kMostStun); }

// SetTrainingAIOption(group, value): a training option of the opponent.
int SetTrainingAIOption(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::string_view group = luaL_checkstring(L, 1);
    const std::string_view value = luaL_checkstring(L, 2);
    Sides().SetTrainingOption(group, value);
    return 0;
}

// GetTrainingModePlayTime(): the training play time in whole minutes.
int GetTrainingModePlayTime(LuaStack* stack) {
    return ReturnNumber(stack->State(), Profile().GetTrainingModePlayTime());
}

// SetTrainingPlayTime(): the seconds left become the training play time.
int SetTrainingPlayTime(LuaStack*) {
    Profile().SetTrainingPlayTime();
    return 0;
}

// ResetTrainingGuage(): both controllers' training gauges start over.
int ResetTrainingGuage(LuaStack*) {
    Sides().ResetTrainingGauges(0);
    Sides().ResetTrainingGauges(1);
    return 0;
}

// SetTrainingKeyRecord(mode name): the opponent's key-record mode; recording empties both
// sides' recordings, replaying restarts both replays.
int SetTrainingKeyRecord(LuaStack* stack) {
    lua_State* L = stack->State();
    Sides().SetTrainingKeyRecord(Given(L, 1) ? luaL_checkstring(L, 1) : "");
    const int32_t mode = Sides().TrainingKeyRecordMode();
    for (int side = 0; side < 2; ++side) {
        if (mode == kKeyRecordMode) Sides().ClearKeyRecords(side);
        if (mode == kKeyReplayMode || mode == kKeyReplayLoopMode) Sides().RestartKeyReplay(side);
    }
    return 0;
}

// IsTrainingKeyRecord(mode name): the opponent's key-record mode is the named one.
int IsTrainingKeyRecord(LuaStack* stack) {
    lua_State* L = stack->State();
    const int32_t mode = KeyRecordModeOf(Given(L, 1) ? luaL_checkstring(L, 1) : "");
    return ReturnBoolean(L, Sides().TrainingKeyRecordMode() == mode);
}

// IsTrainingKeyRecordFrameOver([side]): the side's recording is at its frame limit.
int IsTrainingKeyRecordFrameOver(LuaStack* stack) {
    const BattleSides::KeyRecords records = Sides().KeyRecordsOf(CheckedSide(stack->State(), 1));
    return ReturnBoolean(stack->State(), records.recorded >= records.limit);
}

// IsTrainingKeyReplayFinish([side]): the side's key replay has run out.
int IsTrainingKeyReplayFinish(LuaStack* stack) {
    return ReturnBoolean(stack->State(), Sides().KeyRecordsOf(CheckedSide(stack->State(), 1)).queued == 0);
}

// SetTrainingSelectAction(flag): the opponent performs a selected action.
int SetTrainingSelectAction(LuaStack* stack) {
    Sides().SetTrainingSelectAction(Truth(stack->State(), 1));
    return 0;
}

// IsTrainingActionStand(): the training opponent just stands.
int IsTrainingActionStand(LuaStack* stack) { return ReturnBoolean(stack->State(), Sides().IsTrainingActionStand()); }

// ClearTrialList(), AddTrialList([action, hit, step, extra]), IsFinishedTrialList(),
// ResetTrialList(): side 0's trial steps; a step the list cannot hold is an error.
int ClearTrialList(LuaStack*) {
    Sides().ClearTrialList();
    return 0;
}
int AddTrialList(LuaStack* stack) {
    lua_State* L = stack->State();
    const int32_t action = OptInteger(L, 1, 0);
    const bool hit = Truth(L, 2);
    const int32_t step = OptInteger(L, 3, 0);
    luaL_argcheck(L, Sides().AddTrialEntry(action, hit, step, Truth(L, 4)), 3, "step index out of range");
    return 0;
}
int IsFinishedTrialList(LuaStack* stack) { return ReturnBoolean(stack->State(), Sides().IsTrialListFinished()); }
int ResetTrialList(LuaStack*) {
    Sides().ResetTrialList();
    return 0;
}

// SetTrialDemoPlay(flag), IsTrialDemoPlay(): the trial's demonstration.
int SetTrialDemoPlay(LuaStack* stack) {
    Sides().SetTrialDemoPlay(Truth(stack->State(), 1));
    return 0;
}
int IsTrialDemoPlay(LuaStack* stack) { return ReturnBoolean(stack->State(), Sides().IsTrialDemoPlay()); }

// SetTrialAIActionID([id]): the trial opponent's action.
int SetTrialAIActionID(LuaStack* stack) {
    Sides().SetTrialAIActionID(OptInteger(stack->State(), 1, 0));
    return 0;
}

// SetTrialLeverGrabFlg([flag]): side 0's trial lever grab.
int SetTrialLeverGrabFlg(LuaStack* stack) {
    Sides().SetTrialLeverGrab(Truth(stack->State(), 1));
    return 0;
}

// TutorialModePlay([on]): switches the tutorial mode when given; answers it.
int TutorialModePlay(LuaStack* stack) {
    lua_State* L = stack->State();
    if (HasArgument(L, 1)) Sides().SetTutorialMode(Truth(L, 1));
    return ReturnBoolean(L, Sides().IsTutorialMode());
}

// IsFinishedTutorialMission(): side 0's tutorial steps, else side 1's, are all done.
int IsFinishedTutorialMission(LuaStack* stack) {
    return ReturnBoolean(stack->State(), TutorialFinished(0) || TutorialFinished(1));
}

// ClearTutorialData(): both controllers' tutorial steps and flags clear.
int ClearTutorialData(LuaStack*) {
    Sides().ClearTutorial(0);
    Sides().ClearTutorial(1);
    return 0;
}

// SetTutorialFlgData([side kind, second, target count]): side 0's tutorial flags; its steps empty.
int SetTutorialFlgData(LuaStack* stack) {
    lua_State* L = stack->State();
    Sides().SetTutorialFlags(Truth(L, 1), Truth(L, 2), OptInteger(L, 3, 0));
    return 0;
}

// SetTutorialCommandData([step, action, condition, kind]): a tutorial step's command, on side 0's
// controller or, when its side kind is set, on side 1's; a step the list cannot hold is an error.
int SetTutorialCommandData(LuaStack* stack) {
    lua_State* L = stack->State();
    const int32_t step = OptInteger(L, 1, 0);
    const int32_t action = OptInteger(L, 2, 0);
    const int32_t condition = OptInteger(L, 3, 0);
    const int side = Sides().IsTutorialSideKind() ? 1 : 0;
    const bool added = Sides().AddTutorialCommand(side, step, action, condition, Truth(L, 4));
    luaL_argcheck(L, added, 1, "step index out of range");
    return 0;
}

// SetTutorialAIActionID([id]): the tutorial opponent's action.
int SetTutorialAIActionID(LuaStack* stack) {
    Sides().SetTutorialAIActionID(OptInteger(stack->State(), 1, 0));
    return 0;
}

// SetMissionAiDifficulty([level]): the mission opponents' difficulty for level -1 to 4; any
// other level changes nothing.
int SetMissionAiDifficulty(LuaStack* stack) {
    const int64_t slot = int64_t{OptInteger(stack->State(), 1, 0)} - kLeastMissionLevel;
    if (slot >= 0 && slot < static_cast<int64_t>(std::size(kMissionDifficulties))) {
        Sides().SetMissionAIDifficulty(kMissionDifficulties[slot]);
    }
    return 0;
}

}  // namespace application::battle_detail
