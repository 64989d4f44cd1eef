// The command table factory: the table file's environment in the main Lua state, and the reading
// of its entries into each fighter's command table.
#include "fighter/commands/command_table_factory.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/debug_log.h"
#include "core/lockstep_state.h"
#include "core/renderer.h"
#include "script/chunk_limits.h"
#include "script/code_container.h"
#include "script/data_file_report.h"
#include "script/lua_list.h"
#include "script/named_event.h"
#include "script/protected_call.h"
#include "script/script_gate.h"
#include "script/script_host.h"
#include "script/script_number.h"
#include "script/text_chunk.h"

namespace application {
namespace {

using vorlin::DebugLog;

CommandInputPolicy inputPolicy;

// Script rank value -> stored rank, for the values 0 to 11; any other value is kOtherRank.
constexpr std::array<int32_t, 12> kRankMap = {0, 6, 7, 8, 10, 1, 9, 2, 3, 4, 5, 11};
constexpr int32_t kOtherRank = 12;
// A recovery ("受け身") is judged over this many frames under this condition, whatever its entry says.
constexpr int32_t kRecoveryJudgeTime = 6;
constexpr int32_t kRecoveryCondition = 1;
// The most entries one command table may hold; a file with a longer table is refused. The demo's
// longest table (command_table_common) has 15 entries, and a fighter's whole move list with its
// variants runs to some dozens.
constexpr int kMaxCommandEntries = 1024;

// Reads the fields of the entry table on top of the stack.
class EntryReader {
public:
    explicit EntryReader(lua_State* L) : L_(L), entry_(lua_gettop(L)) {}

    // A number or a numeric string, as an integer; 0 otherwise.
    int32_t Integer(const char* key) const {
        LuaStack(L_).RawGetField(key, entry_);
        int32_t value = lua_isnumber(L_, -1) ? ToIntegerPart(lua_tonumber(L_, -1)) : 0;
        lua_pop(L_, 1);
        return value;
    }
    // A number, or -1 when the field holds none.
    int32_t OptionalNumber(const char* key) const {
        LuaStack(L_).RawGetField(key, entry_);
        int32_t value = lua_type(L_, -1) == LUA_TNUMBER ? ToIntegerPart(lua_tonumber(L_, -1)) : -1;
        lua_pop(L_, 1);
        return value;
    }
    // A string, or a number as text; empty otherwise.
    std::string Text(const char* key) const {
        LuaStack(L_).RawGetField(key, entry_);
        std::string text;
        if (lua_isstring(L_, -1)) {
            size_t length = 0;
            const char* bytes = lua_tolstring(L_, -1, &length);
            text.assign(bytes, length);
        }
        lua_pop(L_, 1);
        return text;
    }
    bool Truth(const char* key) const {
        LuaStack(L_).RawGetField(key, entry_);
        bool truth = lua_toboolean(L_, -1) != 0;
        lua_pop(L_, 1);
        return truth;
    }

private:
    lua_State* L_;
    int entry_;
};

// The record of the entry table on top of the stack.
CommandEntryRecord ReadRecord(const EntryReader& entry) {
    CommandEntryRecord record;
    record.name = entry.Text("NAME");
    record.event = entry.Integer("event");
    record.usePower = entry.Integer("use_power");
    record.needPower = entry.Integer("need_power");
    record.needCounterPower = entry.Integer("need_counter_power");
    record.objectName = entry.Text("ObjectNAME");
    record.commandRank = CommandTableFactory::MapRank(entry.Integer("CommandRank"));
    record.hitCommandRank = CommandTableFactory::MapRank(entry.Integer("HitCommandRank"));
    record.condition = entry.Integer("Condition");
    record.precedeInput = entry.Integer("PrecedeInput");
    record.judgeTime = entry.Integer("JudgeTime");
    record.skillGroup = entry.Integer("SkillGroup");
    record.notDelayInput = entry.Truth("NotDelayInput");
    record.conditionParam1 = entry.Integer("ConditionParam1");
    record.useCounterPower = entry.Integer("use_counter_power");
    record.limitHoldExpand = entry.Truth("LimitHoldExpand");

    if (UsesDelayedInputWindows()) {
        int32_t delayed = entry.OptionalNumber("ToVewlix");
        if (delayed >= 0) record.precedeInput = delayed;
    }
    record.condition = std::min(record.condition, CommandEntryRecord::kConditionLimit);
    if (record.event == EngineEventId(EngineEvent::kRecovery)) {
        record.judgeTime = kRecoveryJudgeTime;
        record.condition = kRecoveryCondition;
    }
    return record;
}

// "NAME" of table[position] for the log.
std::string EntryLabel(const char* tableName, int position, const std::string& name) {
    return std::string(tableName) + "[" + std::to_string(position) + "] \"" + name + "\"";
}

// GameParams.Player[key] as a number (or numeric string); 0 otherwise.
float PlayerParam(lua_State* L, const char* key) {
    float value = 0;
    lua_getfield(L, LUA_GLOBALSINDEX, "GameParams");
    if (lua_istable(L, -1)) {
        LuaStack(L).RawGetField("Player", -1);
        if (lua_istable(L, -1)) {
            LuaStack(L).RawGetField(key, -1);
            if (lua_isnumber(L, -1)) value = static_cast<float>(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return value;
}

// The first table of the environment (by its registry reference) that holds more than
// kMaxCommandEntries entries: command_table_common, then the fighters' tables in id order; empty
// when none does.
std::string OverlongCommandTable(lua_State* L, int environmentRef) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, environmentRef);
    const int environment = lua_gettop(L);
    std::string overlong;
    for (int32_t id = -1; id < CommandTableFactory::kFighterIdLimit && overlong.empty(); ++id) {
        const std::string name = id < 0 ? CommandTableFactory::kCommonTable : CommandTableFactory::FighterTableName(id);
        LuaStack(L).RawGetField(name.c_str(), environment);
        if (LuaListCount(L, -1, kMaxCommandEntries) > kMaxCommandEntries) overlong = name;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return overlong;
}

}  // namespace

void SetCommandInputPolicy(CommandInputPolicy policy) { inputPolicy = policy; }

bool UsesDelayedInputWindows() {
    if (inputPolicy.inputDelaySetting && inputPolicy.inputDelaySetting()) return true;
    if (LockstepState::Slot().Get().IsPeerGameOn()) return true;
    return inputPolicy.replayPlaying && inputPolicy.replayPlaying();
}

CommandTableFactory& CommandTableFactory::Instance() {
    static CommandTableFactory factory;
    return factory;
}

CommandTableFactory::~CommandTableFactory() {
    if (state_) luaL_unref(state_->MainState(), LUA_REGISTRYINDEX, environmentRef_);
}

bool CommandTableFactory::StartLoading() {
    if (state_) return true;
    Attach(MainLuaState);
    if (!state_) return false;
    // A file that does not load is one the game cannot do without: the factory stays unbuilt.
    bool started =
        LuaCodeContainer::Start({kTableFile}, kFrameBegin,
                                [this](const std::vector<std::string_view>& contents) { BuildFromText(contents[0]); });
    if (!started) state_ = {};
    return started;
}

void CommandTableFactory::Attach(vorlin::VrRefCountablePtr<LuaState> state) {
    if (state_) luaL_unref(state_->MainState(), LUA_REGISTRYINDEX, environmentRef_);
    environmentRef_ = LUA_NOREF;
    state_ = std::move(state);
}

void CommandTableFactory::BuildFromText(std::string_view contents) {
    if (!state_) {
        DebugLog(vorlin::kLogAlways) << "CommandTableFactory: \"" << kTableFile << "\" arrived without a Lua state\n";
        return;
    }
    lua_State* L = state_->MainState();
    luaL_unref(L, LUA_REGISTRYINDEX, environmentRef_);
    environmentRef_ = LUA_NOREF;
    int top = lua_gettop(L);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    environmentRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    // A file that does not compile or run is one the game cannot do without.
    std::string failure;
    {
        ScriptGate run(L, ScriptEntry::kFighterTable);
        if (LoadTextChunk(L, contents.data(), contents.size(), "command_table") != 0) {
            LuaErrorTraceback(L);
            failure = LuaErrorText(L, -1);
        } else {
            const int handler = top + 2;
            lua_pushvalue(L, top + 1);
            lua_setfenv(L, -2);
            lua_pushcfunction(L, LuaErrorTracebackKeepingMessage);
            lua_insert(L, handler);
            if (run.PCall(L, 0, 0, handler) != 0) failure = LuaErrorText(L, -1);
        }
        if (!failure.empty()) failure = run.Why(failure);
    }
    lua_settop(L, top);
    if (!failure.empty()) ReportDataFileFailed(kTableFile, failure);
    if (const std::string overlong = OverlongCommandTable(L, environmentRef_); !overlong.empty()) {
        luaL_unref(L, LUA_REGISTRYINDEX, environmentRef_);
        environmentRef_ = LUA_NOREF;
        ReportDataFileFailed(kTableFile, overlong + " has more than " + std::to_string(kMaxCommandEntries) + " entries");
    }
    ScriptGate(L, ScriptEntry::kEngineRead).Call([](lua_State* L) {
        RapidFireRates& rates = CommandRapidFireRates();
        rates.weak = PlayerParam(L, "command_weak_rapid_fire_rate");
        rates.strong = PlayerParam(L, "command_strong_rapid_fire_rate");
    });
}

vorlin::VrRefCountablePtr<CommandTable> CommandTableFactory::Build(int32_t fighterId) const {
    vorlin::VrRefCountablePtr<CommandTable> table = CommandTable::Create(state_);
    if (!IsBuilt()) {
        DebugLog(vorlin::kLogAlways) << "CommandTableFactory: the command tables are not loaded; fighter "
                                     << std::to_string(fighterId) << " has no commands\n";
        return table;
    }
    lua_State* L = state_->MainState();
    std::string fighterTable = FighterTableName(fighterId);
    ScriptGate(L, ScriptEntry::kEngineRead).Call([&](lua_State* L) {
        if (!ReadEntries(L, kCommonTable, *table)) {
            DebugLog(vorlin::kLogAlways) << "CommandTableFactory: no table " << kCommonTable << "\n";
        }
        if (fighterTable.empty() || !ReadEntries(L, fighterTable.c_str(), *table)) {
            DebugLog(vorlin::kLogAlways) << "CommandTableFactory: fighter " << std::to_string(fighterId)
                                         << " has no command table of its own\n";
        }
    });
    return table;
}

bool CommandTableFactory::ReadEntries(lua_State* L, const char* tableName, CommandTable& table) const {
    lua_rawgeti(L, LUA_REGISTRYINDEX, environmentRef_);
    LuaStack(L).RawGetField(tableName, -1);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        return false;
    }
    int entries = lua_gettop(L);
    // The file was refused at build time when a table ran past the limit.
    int count = std::min(LuaListCount(L, entries, kMaxCommandEntries), kMaxCommandEntries);
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, entries, i);
        if (!lua_istable(L, -1)) {
            DebugLog(vorlin::kLogAlways) << "CommandTableFactory: " << EntryLabel(tableName, i, "")
                                         << " is not a table; skipped\n";
            lua_pop(L, 1);
            continue;
        }
        EntryReader reader(L);
        CommandEntryRecord record = ReadRecord(reader);
        std::string stroke = reader.Text("stroke");
        lua_pop(L, 1);
        if (record.event <= 0) continue;
        StrokeDiagnostics diagnostics;
        CommandPattern pattern = CompileStroke(stroke, &diagnostics);
        if (diagnostics.errors > 0) {
            DebugLog(vorlin::kLogAlways) << "CommandTableFactory: " << EntryLabel(tableName, i, record.name)
                                         << " stroke \"" << stroke << "\" does not compile; skipped\n";
            continue;
        }
        if (diagnostics.warnings > 0) {
            DebugLog(vorlin::kLogAlways) << "CommandTableFactory: " << EntryLabel(tableName, i, record.name)
                                         << " stroke \"" << stroke << "\" has characters that were skipped\n";
        }
        table.Add(std::move(pattern), record);
    }
    lua_pop(L, 2);
    return true;
}

std::string CommandTableFactory::FighterTableName(int32_t fighterId) {
    if (fighterId < 0 || fighterId >= kFighterIdLimit) return {};
    char name[32];
    std::snprintf(name, sizeof name, "command_table_%02x", static_cast<unsigned>(fighterId));
    return name;
}

int32_t CommandTableFactory::MapRank(int32_t scriptRank) {
    if (scriptRank < 0 || scriptRank >= static_cast<int32_t>(kRankMap.size())) return kOtherRank;
    return kRankMap[static_cast<size_t>(scriptRank)];
}

}  // namespace application
