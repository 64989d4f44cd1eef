// Native readers and writers of values the scripts own: the version text, fields of KZR, switches
// of GameConfig and thresholds of GameParams; and the two helpers that play script sounds and
// music on the script host's sound object. They work on the main Lua state with ordinary gets
// and sets (metamethods apply) and leave its stack as they found it. Should a table they walk be
// missing, or a script value raise an error, the error is logged with its call-stack dump and the
// accessor gives its empty answer (an empty text, 0, false) and changes nothing.
#pragma once

#include <cstdint>
#include <string>

namespace application::ScriptTables {

// KZR_VERSION.version.
std::string GetVersion();

// KZR.AIGameMissionResult[name] := its integer part + 1 when it is a Lua number, else 1.
void IncrementAIGameMissionResult(const char* name);
// KZR.AIGameMissionResult.combo := the larger of n and its integer part when it is a Lua number,
// else n.
void UpdateAIGameMissionCombo(int n);
// KZR.AIGameMissionUIText.
std::string GetAIGameMissionUIText();
// KZR.ContinueService as an integer; 0 when it is not a number.
int GetContinueService();
bool IsSystemMenu();
bool IsRandomSelectedCharacter();

// Each sets its GameConfig flag to the boolean opposite of its truth.
void ToggleSkipDemo();
void ToggleSkipAIBattle();
void ToggleSkipIntrudeBattle();
// GameConfig.CharacterSelectTable[i] and GameConfig.CharacterSelectMapTableReverseSide[i] as
// integers; 0 when the entry is nil or not a number.
int GetCharacterSelectTable(int i);
int GetCharacterSelectMapTableReverseSide(int i);
// 0 while the deciding side's score is below GameParams.Player.congratulations_rank2, 1 while it
// is below congratulations_rank3, else 2; a missing threshold counts as 0.
int GetCongratulationsRank(int64_t decidingScore);
bool IsLocationTest();
// Calls the script's global "UpdateMenuIcons" when it is a function; a script error is logged and
// play goes on.
void CallUpdateMenuIcons();

}  // namespace application::ScriptTables

namespace application {

// Posts the sound event on the script host's sound object; the kit's playing id (0 when nothing
// plays).
uint32_t PostScriptSoundEvent(const char* event);
// Sets the "music" switch of the script host's sound object to the music, then posts "bgm_stop"
// and "bgm_start".
void ChangeBGM(const char* music);

}  // namespace application
