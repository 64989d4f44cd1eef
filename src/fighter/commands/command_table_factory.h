// The command table factory: loads "fighter/command_table.lua" once into the main Lua state, in
// an environment of its own, and builds each fighter's command table from the shared table
// `command_table_common` followed by the fighter's own `command_table_NN` (NN the fighter id in
// two lower-case hexadecimal digits).
//
// An entry of a table script is a Lua table with the keys "NAME", "stroke", "event" and the
// move's parameters ("use_power", "PrecedeInput", "JudgeTime", "CommandRank", ...). Entries
// whose event is not above 0 are left out; an entry whose stroke does not compile cleanly (an
// unclosed or empty group) is logged and left out; an entry that is not a table is logged and
// skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/ref_countable.h"
#include "fighter/commands/command_table.h"
#include "script/lua_state.h"

namespace application {

// What decides whether the entries' "ToVewlix" windows replace their "PrecedeInput", besides an
// online game under way: the owner setting "InputDelay" and whether a replay plays. Unset
// answers count as false; the game installs them.
struct CommandInputPolicy {
    bool (*inputDelaySetting)() = nullptr;
    bool (*replayPlaying)() = nullptr;
};
void SetCommandInputPolicy(CommandInputPolicy policy);
// Whether "ToVewlix" applies now.
bool UsesDelayedInputWindows();

class CommandTableFactory {
public:
    static constexpr const char* kTableFile = "fighter/command_table.lua";
    static constexpr const char* kCommonTable = "command_table_common";
    static constexpr int32_t kFighterIdLimit = 256;

    static CommandTableFactory& Instance();

    CommandTableFactory() = default;
    ~CommandTableFactory();
    CommandTableFactory(const CommandTableFactory&) = delete;
    CommandTableFactory& operator=(const CommandTableFactory&) = delete;

    // Once, while the factory has no Lua state: takes the main Lua state and starts loading the
    // table file at the frame-begin list. Without a renderer device nothing loads and the state
    // is let go again. True once the load has started (now or earlier).
    bool StartLoading();
    // Takes the Lua state that the file will be built into (what StartLoading does first).
    void Attach(vorlin::VrRefCountablePtr<LuaState> state);
    // Runs the file's text in a new environment and reads the rapid-fire rates from GameParams.
    // Errors are logged with their call-stack dump and reported as a data file the game cannot do
    // without (script/data_file_report.h); the environment keeps what the file defined before the
    // error. A file with a table longer than the entries' limit is refused (reported as a
    // failed data file, with the table's name and the limit) and leaves the factory unbuilt.
    void BuildFromText(std::string_view contents);
    bool IsBuilt() const { return environmentRef_ != LUA_NOREF; }

    // A new table of the common entries and the fighter's own. Without a built environment, or
    // for a fighter without a table, the answer lacks them and the log says so.
    vorlin::VrRefCountablePtr<CommandTable> Build(int32_t fighterId) const;

    // "command_table_" and the id in two lower-case hexadecimal digits; empty outside 0 to 255.
    static std::string FighterTableName(int32_t fighterId);
    // The stored rank of a script rank value.
    static int32_t MapRank(int32_t scriptRank);

private:
    // Reads environment[tableName] into the table; false when it is not a table.
    bool ReadEntries(lua_State* L, const char* tableName, CommandTable& table) const;

    vorlin::VrRefCountablePtr<LuaState> state_;
    int environmentRef_ = LUA_NOREF;
};

}  // namespace application
