// The table "game": its registration array (the families' rows in the family order), its
// fallback metatable, and the registrar the movie nodes call.
#include "game/game_table.h"

#include <algorithm>
#include <span>

#include "base/debug_log.h"
#include "game/game_table_local.h"
#include "script/lua_state.h"
#include "script/protected_call.h"
#include "script/script_gate.h"

namespace application {
namespace {

using namespace game_table_detail;

constexpr const char* kTableName = "game";
// The names the complete table holds.
constexpr size_t kGameFunctionCount = 176;

// The families in the table's order: battle and result queries, teams and selection, screen
// commands, sound, text and settings, progress, gallery and records, the player's own online
// record, rooms and search results, room members, then rankings.
constexpr std::array<std::span<const LuaLibEntry>, 8> kFamilies = {
    std::span<const LuaLibEntry>(kBattleQueries),         std::span<const LuaLibEntry>(kTeamFunctions),
    std::span<const LuaLibEntry>(kCommandFunctions),      std::span<const LuaLibEntry>(kProgressFunctions),
    std::span<const LuaLibEntry>(kOnlineRecordFunctions), std::span<const LuaLibEntry>(kRoomFunctions),
    std::span<const LuaLibEntry>(kRoomMemberFunctions),   std::span<const LuaLibEntry>(kRankingFunctions),
};
constexpr size_t kRowCount = kBattleQueryCount + kTeamFunctionCount + kCommandFunctionCount + kProgressFunctionCount +
                             kOnlineRecordFunctionCount + kRoomFunctionCount + kRoomMemberFunctionCount +
                             kRankingFunctionCount;
static_assert(kRowCount == kGameFunctionCount);

// What a name the table lacks calls: it answers the single number 1.
int AnswerOne(LuaStack* stack) { return script_arguments::ReturnNumber(stack->State(), 1); }

// The fallback's __index (table, key): a new function answering 1 on each lookup.
int MissingName(LuaStack* stack) {
    PushNativeClosure(*stack, AnswerOne, 0);
    return 1;
}

constexpr LuaLibEntry kFallbackEntries[] = {{"__index", MissingName}, {nullptr, nullptr}};

}  // namespace

// The registration array: every family's rows, ended by a row of two nulls; built once.
std::span<const LuaLibEntry> game_table_detail::RegistrationRows() {
    static const std::array<LuaLibEntry, kRowCount + 1> rows = [] {
        std::array<LuaLibEntry, kRowCount + 1> built{};
        auto out = built.begin();
        for (std::span<const LuaLibEntry> family : kFamilies) out = std::copy(family.begin(), family.end(), out);
        *out = {nullptr, nullptr};
        return built;
    }();
    return rows;
}

bool RegisterGameTable(LuaState& state) {
    lua_State* L = state.MainState();
    const bool registered = ScriptGate(L, ScriptEntry::kEngineRead).Call([&](lua_State*) {
        state.RegisterLibrary(kTableName, RegistrationRows().data());
        lua_newtable(L);
        state.RegisterLibrary(nullptr, kFallbackEntries);
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
    });
    if (!registered) vorlin::DebugLog(vorlin::kLogAlways) << "game: the movie's \"game\" table is not registered\n";
    return registered;
}

void GameTable::Register(LuaState& state) { RegisterGameTable(state); }

}  // namespace application
