// The script opponents: their coroutine, their output ring with the gap rules of queued
// operations, the word taken per battle frame, the operation log and the information display.
#include "fighter/ai/ai_script.h"

#include <algorithm>
#include <cstdio>

#include "base/debug_log.h"
#include "debug/cheat_flags.h"
#include "fighter/player_port.h"
#include "script/chunk_limits.h"
#include "script/data_file_report.h"
#include "script/in_use_guard.h"
#include "script/lua_state.h"
#include "script/protected_call.h"
#include "script/script_gate.h"
#include "ui/gfx_text_drawer.h"

namespace application {
namespace {

constexpr BattleInputWord kForwardBit = 0x1;
constexpr BattleInputWord kBackwardBit = 0x10;
constexpr BattleInputWord kHorizontalBits = 0xBB;
constexpr BattleInputWord kHeavyButtons = 0xC0000;  // buttons C and D
constexpr BattleInputWord kButtonBits = 0x1F0000;
constexpr BattleInputWord kLeverBits = 0xFFFF;
constexpr BattleInputWord kDirectionByte = 0xFF;
constexpr int kScreenByteShift = 8;
constexpr int32_t kRingMask = OpponentInputRing::kLength - 1;
// The developer switch that shows the opponents' information: byte 1 bit 5.
constexpr int kInfoSwitchByte = 1;
constexpr int kInfoSwitchBit = 5;

// The direction bits of codes 0 to 9, the fighter taken as facing right.
constexpr BattleInputWord kDirectionBits[] = {0, 0x1, 0x10, 0x20, 0x8, 0x80, 0x2, 0x40, 0x4, 0};
// The operation log's mark of codes 0 to 8; nothing above.
constexpr const char* kDirectionMarks[] = {"|", "\u2192", "\u2190", "?", "?", "?", "?", "\u2193", "\u2191"};

// The information display's places and sizes.
constexpr float kInfoX = 640;
constexpr float kDistanceY = 600;
constexpr float kDistanceSize = 12;
constexpr float kLogY = 624;
constexpr float kLogSize = 18;

ScriptAI* current = nullptr;
int currentSide = 0;

bool HasButton(BattleInputWord word) { return (word & kButtonBits) != 0; }
bool HasForward(BattleInputWord word) { return (word & kForwardBit) != 0; }
bool HasBackward(BattleInputWord word) { return (word & kBackwardBit) != 0; }
bool IsInfoShown() { return CheatFlags::Instance().Test(kInfoSwitchByte, kInfoSwitchBit); }

// The oldest and newest words of a ring (0 when it is empty) and how many it holds.
BattleInputWord Oldest(const OpponentInputRing& ring) { return ring.IsEmpty() ? 0 : ring.words[ring.read]; }
BattleInputWord Newest(const OpponentInputRing& ring) {
    return ring.IsEmpty() ? 0 : ring.words[(ring.write - 1) & kRingMask];
}
int32_t Count(const OpponentInputRing& ring) { return (ring.write - ring.read) & kRingMask; }

// An opponent's turn stopped by its limits is the opponents' script failing: it is reported as
// a broken script, with the function that ran too long. True when it was stopped.
bool ReportTurnStopped(const ScriptGate& turn, const char* function) {
    const std::string stop = turn.Stop();
    if (!stop.empty()) ReportDataFileFailed(ScriptAI::kScriptFile, std::string(function) + " in one frame: " + stop);
    return !stop.empty();
}

// A reference to the field of the opponents' environment as the script sees it (read through to
// the globals, so its metamethods may run), read protected under the limits of one turn; a
// reference to nil when the environment is no table or the read fails.
int EnvironmentFieldRef(lua_State* L, int environmentRef, const char* name) {
    int ref = LUA_REFNIL;
    ScriptGate turn(L, ScriptEntry::kAiTurn);
    const bool read = turn.Call([&](lua_State* S) {
        lua_rawgeti(S, LUA_REGISTRYINDEX, environmentRef);
        if (lua_istable(S, -1)) {
            lua_getfield(S, -1, name);
        } else {
            lua_pushnil(S);
        }
        ref = luaL_ref(S, LUA_REGISTRYINDEX);
    });
    if (!read) ReportTurnStopped(turn, name);
    return ref;
}

}  // namespace

ScriptAI* CurrentScriptAI() { return current; }
int CurrentAISide() { return currentSide; }
void SetCurrentScriptAI(ScriptAI* ai) {
    current = ai;
    currentSide = ai ? ai->Side() : 0;
}

BattleInputWord AIDirectionBits(int32_t direction) {
    return direction >= 0 && direction < static_cast<int32_t>(std::size(kDirectionBits))
               ? kDirectionBits[static_cast<size_t>(direction)]
               : 0;
}

ScriptAILink& ScriptAI::AllScriptAI() {
    static ScriptAILink head;
    return head;
}

ScriptAI::ScriptAI(vorlin::VrRefCountablePtr<LuaState> state, int side) : state_(std::move(state)), side_(side & 1) {
    AISide(side_).lastJudgeEvent = 0;
}

// The workspace and actionspace are made in the main state and handed to the coroutine through
// the registry.
vorlin::VrRefCountablePtr<ScriptAI> ScriptAI::Create(vorlin::VrRefCountablePtr<LuaState> state, int environmentRef,
                                                     int side) {
    vorlin::VrRefCountablePtr<ScriptAI> ai(new ScriptAI(state, side), vorlin::kAdoptRef);
    if (!state) return ai;
    lua_State* L = state->MainState();
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, environmentRef);
    ai->environmentRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    ai->setAvatarRef_ = EnvironmentFieldRef(L, ai->environmentRef_, "SetAvatar");
    ai->thread_ = LuaThread::Create(state);
    if (!ai->thread_) {
        lua_settop(L, top);
        return ai;
    }
    lua_newtable(L);
    ai->workspaceRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    ai->actionspaceRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_settop(L, top);

    lua_State* T = ai->thread_->Thread();
    const int threadRef = EnvironmentFieldRef(L, ai->environmentRef_, "AIThread");
    lua_rawgeti(T, LUA_REGISTRYINDEX, threadRef);
    luaL_unref(L, LUA_REGISTRYINDEX, threadRef);
    lua_rawgeti(T, LUA_REGISTRYINDEX, ai->workspaceRef_);
    lua_rawgeti(T, LUA_REGISTRYINDEX, ai->actionspaceRef_);
    {
        InUseGuard inUse(InUse::kOpponents, "an opponent's first turn");
        ai->Resume(2);
    }
    ai->InsertBefore(&AllScriptAI());
    return ai;
}

// The references go in the reverse order of their making.
ScriptAI::~ScriptAI() {
    if (state_) {
        lua_State* L = state_->MainState();
        for (int ref : {actionspaceRef_, workspaceRef_, setAvatarRef_, environmentRef_}) {
            luaL_unref(L, LUA_REGISTRYINDEX, ref);
        }
    }
    if (current == this) SetCurrentScriptAI(nullptr);
    log_.clear();
    thread_ = {};
    state_ = {};
    Unlink();
}

// A finished or failed coroutine is dead; resuming it again reports Lua's message for that. A pass
// runs under the limits of one frame's work.
bool ScriptAI::Resume(int arguments) {
    lua_State* T = thread_->Thread();
    if (dead_) {
        lua_settop(T, 0);
        lua_pushliteral(T, "cannot resume dead coroutine");
        LuaErrorTraceback(T);
        lua_settop(T, 0);
        return false;
    }
    ScriptGate turn(T, ScriptEntry::kAiTurn);
    const int status = turn.Resume(T, arguments);
    const bool ok = status == 0 || status == LUA_YIELD;
    if (!ok) {
        LuaErrorTraceback(T);
        stopped_ = ReportTurnStopped(turn, "AIThread");
    }
    dead_ = status != LUA_YIELD;
    lua_settop(T, 0);
    return ok;
}

// Only while the side's fighter exists. A failing "SetAvatar" skips the coroutine; a failing pass
// keeps the words it queued before the error, and the side gets neutral words once they run out.
// After a turn that ran past its limits the script is not run again.
void ScriptAI::Step() {
    PlayerPort& port = PlayerPort::Instance();
    const AnimDelegateBase* fighter = port.Controller(side_).Delegate();
    if (!fighter || !fighter->IsAlive()) return;
    SetCurrentScriptAI(this);
    if (thread_ && !stopped_) {
        InUseGuard inUse(InUse::kOpponents, "an opponent's turn");
        lua_State* L = state_->MainState();
        const int top = lua_gettop(L);
        lua_pushcfunction(L, LuaErrorTraceback);
        lua_rawgeti(L, LUA_REGISTRYINDEX, setAvatarRef_);
        lua_pushnumber(L, static_cast<lua_Number>(port.Controller(side_).FighterId()));
        lua_pushnumber(L, static_cast<lua_Number>(port.Controller(side_ ^ 1).FighterId()));
        bool avatarSet = false;
        {
            ScriptGate turn(L, ScriptEntry::kAiTurn);
            avatarSet = turn.PCall(L, 2, 0, top + 1) == 0;
            if (!avatarSet) stopped_ = ReportTurnStopped(turn, "SetAvatar");
        }
        lua_settop(L, top);
        if (avatarSet) {
            lua_settop(thread_->Thread(), 0);
            Resume(0);
        }
    }
    ++sinceButton_;
    ++sinceForward_;
    ++sinceBackward_;
    ++sinceDirection_;
    if (IsInfoShown()) DrawInformation();
}

// The word as taken resets the counters; a fighter facing left gets it mirrored, with the new
// direction byte repeated in the second byte.
void ScriptAI::GetInput() {
    BattleInputWord word = output_.Pop();
    if (HasButton(word)) sinceButton_ = 0;
    if (HasForward(word)) sinceForward_ = 0;
    if (HasBackward(word)) sinceBackward_ = 0;
    if (word & kLeverBits) sinceDirection_ = 0;
    if (PlayerPort::Instance().Controller(side_).IsInputMirrored()) {
        word = MirrorFighterInput(word);
        word |= (word & kDirectionByte) << kScreenByteShift;
    }
    current_ = word;
}

// The operation is typed into the staging ring, then moved into the output ring behind enough
// neutral frames for the recogniser to see separate presses.
void ScriptAI::QueueOperation(const char* commandName, int32_t direction) {
    const BattleInputWord bits = AIDirectionBits(direction);
    staging_.read = staging_.write = 0;
    if (commandName) {
        const vorlin::VrRefCountablePtr<CommandTable>& table = PlayerPort::Instance().Controller(side_).Commands();
        if (table) table->ExpandByName(staging_, commandName, bits);
    } else {
        staging_.Push(bits);
    }
    const BattleInputWord first = Oldest(staging_);
    const BattleInputWord last = Newest(staging_);
    const bool lastButton = HasButton(last);
    const bool longPress = lastButton && (first & kLeverBits) != 0 && Count(staging_) > 3;
    if ((last & kHorizontalBits) && (last & kHeavyButtons)) {
        for (int32_t i = 1; i < kHeavyHoldFrames; ++i) staging_.Push(last);
    }

    int32_t gap = 0;
    if (output_.IsEmpty()) {
        if (lastButton) gap = std::max(0, kButtonGap - sinceButton_);
        if (HasForward(first)) {
            gap = std::max(gap, kTurnGap - sinceBackward_);
            if (sinceForward_ > sinceButton_) gap = std::max(gap, kAfterButtonGap - sinceForward_);
        }
        if (HasBackward(first)) {
            gap = std::max(gap, kTurnGap - sinceForward_);
            if (sinceBackward_ > sinceButton_) gap = std::max(gap, kAfterButtonGap - sinceBackward_);
        }
        if (longPress) gap = std::max(gap, kLongPressGap - sinceForward_);
    } else {
        const BattleInputWord newest = Newest(output_);
        gap = lastButton && HasButton(newest) ? kButtonGap : 0;
        if (HasForward(first)) {
            if (HasBackward(newest)) gap = std::max(gap, kTurnGap);
            if (HasButton(newest)) gap = std::max(gap, kAfterButtonGap);
        }
        if (HasBackward(first)) {
            if (HasForward(newest)) gap = std::max(gap, kTurnGap);
            if (HasButton(newest)) gap = std::max(gap, kAfterButtonGap);
        }
        if (longPress && HasForward(newest)) gap = std::max(gap, kLongPressGap);
    }

    for (int32_t i = 0; i < gap; ++i) output_.Push(0);
    while (!staging_.IsEmpty()) output_.Push(staging_.Pop());
    LogOperation(commandName, direction);
}

// Only while the information shows; an entry equal to the newest is not repeated.
void ScriptAI::LogOperation(const char* commandName, int32_t direction) {
    if (!IsInfoShown()) {
        log_.clear();
        return;
    }
    std::string entry = commandName ? commandName : "";
    if (direction >= 0 && direction < static_cast<int32_t>(std::size(kDirectionMarks))) {
        entry += kDirectionMarks[static_cast<size_t>(direction)];
    }
    if (!log_.empty() && log_.back() == entry) return;
    log_.push_back(std::move(entry));
    if (static_cast<int32_t>(log_.size()) > kOperationLogLimit) log_.pop_front();
}

void ScriptAI::DumpSpaces() const {
    if (!state_) return;
    lua_State* L = state_->MainState();
    const std::string number = std::to_string(side_ + 1);
    vorlin::DebugLog(vorlin::kLogAlways) << "AI workspace dump...side[" << number << "]\n";
    lua_rawgeti(L, LUA_REGISTRYINDEX, workspaceRef_);
    state_->Stack().DumpTable(-1, "");
    lua_pop(L, 1);
    vorlin::DebugLog(vorlin::kLogAlways) << "AI actionspace dump...side[" << number << "]\n";
    lua_rawgeti(L, LUA_REGISTRYINDEX, actionspaceRef_);
    state_->Stack().DumpTable(-1, "");
    lua_pop(L, 1);
}

// Side 0's lines end at the centre, side 1's start there.
void ScriptAI::DrawInformation() const {
    GFX_TextDrawer::Entity& drawer = GFX_TextDrawer::Entity::Instance();
    const GFX_TextDrawer::Alignment alignment = side_ == 0 ? GFX_TextDrawer::kAlignRight : GFX_TextDrawer::kAlignLeft;
    char distance[48];
    std::snprintf(distance, sizeof distance, "D[%.3f]", static_cast<double>(AIFacingDistance(side_)));
    drawer.DrawText(distance, kInfoX, kDistanceY, kDistanceSize, alignment, false);
    std::string line = side_ == 1 ? "   " : "";
    for (const std::string& entry : log_) line += entry + ";";
    if (side_ == 0) line += "   |";
    drawer.DrawText(line, kInfoX, kLogY, kLogSize, alignment, false);
}

// The opponent's x less the side's, turned by the side's facing; 0 without both fighters.
float AIFacingDistance(int side) {
    PlayerPort& port = PlayerPort::Instance();
    const AnimDelegateBase* own = port.Controller(side).Delegate();
    const AnimDelegateBase* other = port.Controller(side ^ 1).Delegate();
    if (!own || !other) return 0;
    const float distance = other->Position().x - own->Position().x;
    return own->IsMirrored() ? -distance : distance;
}

// The same from the positions the controllers copied at the start of the battle frame.
float AIPreviousFacingDistance(int side) {
    PlayerPort& port = PlayerPort::Instance();
    const PlayerController& own = port.Controller(side);
    const float distance = port.Controller(side ^ 1).position.x - own.position.x;
    return own.facingLeft ? -distance : distance;
}

}  // namespace application
