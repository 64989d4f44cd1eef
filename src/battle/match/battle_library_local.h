// The "Battle" library's insides, shared by its source files only: the argument and result
// conventions every function of the library follows, and the list of its functions in their
// registration order, from which the entry table and the functions' declarations are made.
#pragma once

#include <lauxlib.h>
#include <lua.h>

#include "battle/match/battle_profile.h"
#include "script/lua_library.h"
#include "script/script_arguments.h"

// Every function of the library, in registration order.
#define GRAVNOR_BATTLE_LIBRARY_FUNCTIONS(X) \
    X(InstallRandomSelectAvatarSet)         \
    X(InitializeArcadeGame)                 \
    X(InitializeStage)                      \
    X(InitializeRound)                      \
    X(Round)                                \
    X(RoundTimeCountDown)                   \
    X(RoundTimeIsOver)                      \
    X(RoundIncrement)                       \
    X(AIGameStage)                          \
    X(AIGameStageReset)                     \
    X(AIgameStageExtendFinal)               \
    X(AIGameStageIsOver)                    \
    X(AIGameStageIsFinal)                   \
    X(AIGameStageIncrement)                 \
    X(AIGameScoreUp)                        \
    X(AIGameContinueScoreUp)                \
    X(AIGameTotalScore)                     \
    X(BattleGameScoreUp)                    \
    X(AIGameMissionPowerUp)                 \
    X(HumanPlayerCount)                     \
    X(Operation)                            \
    X(UICurrentAvatar)                      \
    X(UICurrentColorVariation)              \
    X(GameState)                            \
    X(IsHuman)                              \
    X(TeamMemberCount)                      \
    X(TeamRetiredMemberCount)               \
    X(TeamAvailableMemberCount)             \
    X(TeamIsContains)                       \
    X(TeamMember)                           \
    X(TeamAvailableMember)                  \
    X(TeamAppendMember)                     \
    X(TeamRestoreRetiredMember)             \
    X(TeamRetireFrontMember)                \
    X(TeamRetireAllMember)                  \
    X(TeamDisband)                          \
    X(TeamRemoveRetiredMember)              \
    X(TeamMemberSelectedNo)                 \
    X(FighterIsDead)                        \
    X(FighterOperationLock)                 \
    X(FighterCompareHealth)                 \
    X(TeamAppendMemberColor)                \
    X(TeamRandomAppendMember)               \
    X(TeamCharacterSelectedSort)            \
    X(IsTeamRandomSelected)                 \
    X(IsRandomSelected)                     \
    X(SetRandomSelected)                    \
    X(FighterIsPerfect)                     \
    X(FighterVictoryPause)                  \
    X(FighterLosePause)                     \
    X(FighterRecoverHealth)                 \
    X(BGFXLastTeamMemberKO)                 \
    X(BGFXOrvaneFinish)                     \
    X(GetTotalScore)                        \
    X(GetBattleScore)                       \
    X(GetAvatarSelectUILimitTime)           \
    X(GetBattleOrderUILimitTime)            \
    X(IsIntrude)                            \
    X(IncrementWinCount)                    \
    X(WinHealthBonusValue)                  \
    X(WinTimeBonusValue)                    \
    X(WinPerfectBonusValue)                 \
    X(ChainBonusValue)                      \
    X(VictoryCameraZoom)                    \
    X(KOCommandRank)                        \
    X(BonusScoreClear)                      \
    X(IsVersusLimit)                        \
    X(FighterInvincible)                    \
    X(ChallengerSide)                       \
    X(CoinOpButtonMap)                      \
    X(NotifyAudienceEvent)                  \
    X(IsColorUndecided)                     \
    X(SetLoseEnemyInfo)                     \
    X(GetCongratulationType)                \
    X(StageScoreClear)                      \
    X(RoundTimeCount)                       \
    X(IsTrainingMode)                       \
    X(GetPlayerGameStartInfo)               \
    X(IsAlterColor)                         \
    X(FighterFullRecoverHealth)             \
    X(SetFighterHealth)                     \
    X(SetPlayerInputOperation)              \
    X(FighterInitializeGauge)               \
    X(GetBattleTime)                        \
    X(SetTimeAttackBaseTime)                \
    X(GetPlayerUserID)                      \
    X(ResetArcadeSpecialIntrudeParam)       \
    X(SetArcadeSpecialIntrudeParam)         \
    X(ArcadeSpecialIntrudeID)               \
    X(IncrementCompleteTargetAction)        \
    X(TotalTargetAction)                    \
    X(AIGameArcadeRank)                     \
    X(AIGameArcadeSpecialKO)                \
    X(AIGameArcadeClearRank)                \
    X(MemoryBattleBgName)                   \
    X(GetAvatarIDForExtraA)                 \
    X(GetAvatarIDForExtraB)                 \
    X(GetUnlockCharaIDToBaseCharaID)        \
    X(ClearTrophyParamForBattle)            \
    X(SaveTrophyParamForBattle)             \
    X(SetTrophyParamForSurvival)            \
    X(SetTrainingLifeMode)                  \
    X(SetTrainingPowerGuageMode)            \
    X(SetTrainingHDGuageMode)               \
    X(SetTrainingAIOption)                  \
    X(GetTrainingModePlayTime)              \
    X(RememberHumanBattleAvatar)            \
    X(SetTrainingStunMode)                  \
    X(SetTrainingPlayTime)                  \
    X(SetTrainingGuardGuageMode)            \
    X(ResetTrainingGuage)                   \
    X(SetTrainingKeyRecord)                 \
    X(IsTrainingKeyRecord)                  \
    X(IsTrainingKeyRecordFrameOver)         \
    X(IsTrainingKeyReplayFinish)            \
    X(SetTrainingSelectAction)              \
    X(IsTrainingActionStand)                \
    X(ClearTrialList)                       \
    X(AddTrialList)                         \
    X(IsFinishedTrialList)                  \
    X(ResetTrialList)                       \
    X(IsPlayerNeutralAction)                \
    X(PostEventForFighter)                  \
    X(IsHitStopFighter)                     \
    X(SetTrialDemoPlay)                     \
    X(IsTrialDemoPlay)                      \
    X(SetFighterPosition)                   \
    X(SetTrialAIActionID)                   \
    X(SetTrialLeverGrabFlg)                 \
    X(InitializeSingleBattleMode)           \
    X(IncrementSingleBattleWinCount)        \
    X(SingleBattleWinCount)                 \
    X(SetVersusHandicapLevel)               \
    X(TutorialModePlay)                     \
    X(IsFinishedTutorialMission)            \
    X(ClearTutorialData)                    \
    X(SetTutorialFlgData)                   \
    X(SetTutorialCommandData)               \
    X(IsCurrentState)                       \
    X(SetTutorialAIActionID)                \
    X(SetMissionAiDifficulty)               \
    X(UpdateOnlineAvatarFightCount)         \
    X(IsAvatarUnlocked)                     \
    X(IsExistRegisteredTeam)                \
    X(GetRegisteredTeamMember)

namespace application::battle_detail {

using namespace script_arguments;

// Each X(name) of the list becomes one prototype, so X(Round) gives "int Round(LuaStack* stack);".
// The semicolon belongs to the macro because the list puts nothing between its entries. The entry
// table expands the same list to {"Round", battle_detail::Round}, which makes the spelling in the
// list both the C++ name and the name scripts call: renaming an entry changes both.
#define GRAVNOR_BATTLE_LIBRARY_DECLARE(name) int name(LuaStack* stack);
// The entry table takes the address of each listed function, so each name needs one definition in
// battle_detail, outside the unnamed namespaces, or the program does not link. A function left out
// of the list gets no declaration here and no table entry. Moving a name in the list moves its
// entry in the table as well, so the order here is not free to change.
GRAVNOR_BATTLE_LIBRARY_FUNCTIONS(GRAVNOR_BATTLE_LIBRARY_DECLARE)
#undef GRAVNOR_BATTLE_LIBRARY_DECLARE

inline BattleProfile& Profile() { return BattleProfile::Instance(); }
// This reaches the fighters themselves, such as their health, states and events, while
// Profile().Side(n) gives the profile's record of a side, such as its game state and button map.
// Functions that respect the controls lock ask AreControlsLocked() here before they act.
inline BattleSides& Sides() { return BattleProfile::Sides(); }

// A side of which only the lowest bit counts.
inline int LowBitSide(lua_State* L, int index, int fallback = 0) { return OptInteger(L, index, fallback) & 1; }

// A side that must be 0 or 1; anything else raises the standard "bad argument" error.
inline int CheckedSide(lua_State* L, int index, int fallback = 0) {
    // The fallback goes through the same check as a given value. With the default of 0, a call
    // without the argument means side 0, while a fallback of -1 would raise the error whenever the
    // argument is left out.
    int side = OptInteger(L, index, fallback);
    // Values that LowBitSide folds onto a side are refused here: 2 would become side 0 there and
    // -1 side 1. The error does not return to the caller, so read the side before changing any
    // state. Depending on how Lua is built it may leave by a long jump, so no object that needs
    // its destructor should be alive at this point.
    luaL_argcheck(L, side == 0 || side == 1, index, "side must be 0 or 1");
    // The result is 0 or 1, so side ^ 1 gives the opposing side.
    return side;
}

// A team slot index (0 to 2); anything else raises the standard "bad argument" error.
inline int CheckedSlot(lua_State* L, int index, int fallback = 0) {
    int slot = OptInteger(L, index, fallback);
    // The bound follows TeamRecord::kMaxMembers but the message is fixed text, so a change of the
    // team size needs both edited. With three members, slot 2 passes while 3 and -1 raise the
    // error.
    luaL_argcheck(L, slot >= 0 && slot < static_cast<int>(TeamRecord::kMaxMembers), index, "slot must be 0 to 2");
    return slot;
}

// The value at the index as an unsigned index: negative values count as beyond every slot.
inline uint32_t IndexArgument(lua_State* L, int index, int fallback = 0) {
    // The conversion wraps, so -1 becomes 4294967295 and a single "index < count" test turns away
    // negative and too large values alike. Unlike CheckedSlot this does no range check of its own:
    // the caller must make that test before using the result as an index.
    return static_cast<uint32_t>(OptInteger(L, index, fallback));
}

// An alternative flag: only a boolean counts; anything else is false.
inline bool BooleanOnly(lua_State* L, int index) {
    // The type test is needed because lua_toboolean alone counts everything except nil and false
    // as true, even the number 0 and an empty string. Here a script that passes 1 or "true" gets
    // false, and so does one that leaves the argument out; none of these raises an error.
    return lua_type(L, index) == LUA_TBOOLEAN && lua_toboolean(L, index);
}

}  // namespace application::battle_detail
