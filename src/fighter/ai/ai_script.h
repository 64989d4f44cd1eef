// The computer opponents: a side that the computer drives takes its battle input words from a
// script opponent, a Lua coroutine ("AIThread" of the opponents' script environment) that runs
// once per battle frame, senses the fight through the "ai" library and queues operations: a
// command-table entry by name or a bare direction. Queued operations become battle input words
// in a 4096-entry output ring, written as if the fighter faced right; the side's player
// controller takes one word per battle frame, mirrored when the fighter faces left.
//
// Also here: the opponent being stepped. Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "base/bi_linkable.h"
#include "base/ref_countable.h"
#include "core/game_buttons.h"
#include "fighter/commands/command_table.h"
#include "fighter/computer_opponents.h"
#include "script/lua_state.h"

namespace application {

class ScriptAI;
class ScriptAILink : public vorlin::VrBiLinkable<ScriptAILink> {};

// The direction codes of queued operations (the "ai" library's names in this order).
enum class AIDirection : int32_t {
    kNone = 0,
    kForward,
    kBackward,
    kDownBackward,
    kUpBackward,
    kDownForward,
    kUpForward,
    kDown,
    kUp,
    kNoDirection,  // 9 and every value outside 0 to 9
};

class ScriptAI final : public ScriptAILink, public AI {
public:
    // The opponents' script: its "AIThread" is each opponent's coroutine.
    static constexpr const char* kScriptFile = "script/ai.lua";
    static constexpr int32_t kOperationLogLimit = 4;
    // Neutral frames kept between separate presses, so the command recogniser sees them apart.
    static constexpr int32_t kButtonGap = 5;
    static constexpr int32_t kTurnGap = 2;
    static constexpr int32_t kAfterButtonGap = 10;
    static constexpr int32_t kLongPressGap = 14;
    // The last word of an operation ending in a horizontal direction with button C or D is held
    // this many frames in all.
    static constexpr int32_t kHeavyHoldFrames = 5;

    // An opponent for the side. With a state it keeps the environment (a registry reference of
    // the state) and its "SetAvatar", and starts "AIThread"(workspace, actionspace) to its first
    // yield; without one it never runs and yields only 0 words.
    static vorlin::VrRefCountablePtr<ScriptAI> Create(vorlin::VrRefCountablePtr<LuaState> state, int environmentRef,
                                                      int side);
    ~ScriptAI() override;

    void GetInput() override;
    BattleInputWord CurrentInput() const override { return current_; }

    // One pass: "SetAvatar"(own fighter, other fighter), then the coroutine runs to its next
    // yield. Errors are logged; the words queued before an error stay queued.
    void Step();
    // Queues a command-table entry of the side's fighter by name (none: the bare direction).
    void QueueOperation(const char* commandName, int32_t direction);

    int Side() const { return side_; }
    bool IsOutputEmpty() const { return output_.IsEmpty(); }
    int32_t PendingWords() const { return (output_.write - output_.read) & (OpponentInputRing::kLength - 1); }
    // The frames since the last taken word that had a button, forward, backward, any direction.
    int32_t SinceButton() const { return sinceButton_; }
    int32_t SinceForward() const { return sinceForward_; }
    int32_t SinceBackward() const { return sinceBackward_; }
    int32_t SinceDirection() const { return sinceDirection_; }
    // Logs the workspace and actionspace tables.
    void DumpSpaces() const;
    // The AI information lines of the side (distance and operation log) on the debug text drawer.
    void DrawInformation() const;
    // Whether the coroutine ended (finished or failed).
    bool IsDead() const { return dead_; }

    // Every opponent with a coroutine, in creation order.
    static ScriptAILink& AllScriptAI();

private:
    ScriptAI(vorlin::VrRefCountablePtr<LuaState> state, int side);
    // Resumes the coroutine with the values on its stack; false (logged) on an error.
    bool Resume(int arguments);
    void LogOperation(const char* commandName, int32_t direction);

    vorlin::VrRefCountablePtr<LuaState> state_;
    vorlin::VrRefCountablePtr<LuaThread> thread_;
    int environmentRef_ = LUA_NOREF;
    int setAvatarRef_ = LUA_NOREF;
    int workspaceRef_ = LUA_NOREF;
    int actionspaceRef_ = LUA_NOREF;
    int side_;
    BattleInputWord current_ = 0;
    int32_t sinceButton_ = 0;
    int32_t sinceForward_ = 0;
    int32_t sinceBackward_ = 0;
    int32_t sinceDirection_ = 0;
    bool dead_ = false;
    // A turn ran past its limits, or changed the game's libraries: the script runs no more for
    // this opponent.
    bool stopped_ = false;
    OpponentInputRing output_;
    OpponentInputRing staging_;
    std::deque<std::string> log_;
};

// The opponent being stepped and its side; null and 0 outside a pass.
ScriptAI* CurrentScriptAI();
int CurrentAISide();
// Set by each step; the pass sets it back to null.
void SetCurrentScriptAI(ScriptAI* ai);

// The opponent's x less the side's, negated when the side's fighter faces left (positive: the
// opponent is in front); 0 without both fighters. The previous one is worked out from the
// positions and facings the controllers copied at the start of the battle frame.
float AIFacingDistance(int side);
float AIPreviousFacingDistance(int side);

// The direction bits of a code (forward is 0x1, the fighter taken as facing right); 0 for none.
BattleInputWord AIDirectionBits(int32_t direction);

}  // namespace application
