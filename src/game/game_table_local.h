// The conventions every function of the table "game" follows, shared by the families' files: how
// arguments are read (integers, strict integers, sides, strings), the one range rule for indices
// and unmasked sides, and each family's rows of the registration array.
#pragma once

#include <lua.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "battle/match/battle_profile.h"
#include "battle/match/team_record.h"
#include "save/online_play_record.h"
#include "script/lua_library.h"
#include "script/script_arguments.h"
#include "script/script_number.h"

namespace application::game_table_detail {

// Answers a whole number as a Lua number (exact up to 2^53).
inline int ReturnInteger(lua_State* L, int64_t value) {
    return script_arguments::ReturnNumber(L, static_cast<lua_Number>(value));
}

// Answers the text as a Lua string; an empty view may hold no characters at all.
inline int ReturnText(lua_State* L, std::string_view text) {
    lua_pushlstring(L, text.empty() ? "" : text.data(), text.size());
    return 1;
}

// The table's registration array: every family's rows in the table's order, then a row of two
// nulls.
std::span<const LuaLibEntry> RegistrationRows();

// The rows of each family, in the table's family order.
inline constexpr size_t kBattleQueryCount = 28;
inline constexpr size_t kTeamFunctionCount = 9;
inline constexpr size_t kCommandFunctionCount = 17;
inline constexpr size_t kProgressFunctionCount = 30;
inline constexpr size_t kOnlineRecordFunctionCount = 27;
inline constexpr size_t kRoomFunctionCount = 11;
inline constexpr size_t kRoomMemberFunctionCount = 29;
inline constexpr size_t kRankingFunctionCount = 25;
extern const std::array<LuaLibEntry, kBattleQueryCount> kBattleQueries;
extern const std::array<LuaLibEntry, kTeamFunctionCount> kTeamFunctions;
// Screen commands, sound, text and settings.
extern const std::array<LuaLibEntry, kCommandFunctionCount> kCommandFunctions;
// Progress, gallery and records.
extern const std::array<LuaLibEntry, kProgressFunctionCount> kProgressFunctions;
// The local player's own online record.
extern const std::array<LuaLibEntry, kOnlineRecordFunctionCount> kOnlineRecordFunctions;
// Rooms, search results and their hosts.
extern const std::array<LuaLibEntry, kRoomFunctionCount> kRoomFunctions;
// The members of the current room.
extern const std::array<LuaLibEntry, kRoomMemberFunctionCount> kRoomMemberFunctions;
// Leaderboard rows and the ranking replays' detail record.
extern const std::array<LuaLibEntry, kRankingFunctionCount> kRankingFunctions;

// The answer of a member or id query that finds nothing.
inline constexpr int32_t kNoMember = -1;

// An integer argument: a number or a numeric string, truncated toward zero; any other value, and
// an absent argument, reads as 0. Never raises.
inline int Integer(lua_State* L, int index) { return ToIntegerPart(lua_tonumber(L, index)); }

// A strict integer argument: any value but a number or a numeric string, an absent one included,
// raises Lua's standard argument error ("number expected").
inline int StrictInteger(lua_State* L, int index) { return script_arguments::StrictInteger(L, index); }

// A side the function masks to its lowest bit: 2 reads as side 0, 3 and -1 as side 1.
inline int MaskedSide(int value) { return value & 1; }

// A side the function uses unmasked: only 0 and 1 name a side; for any other value the function
// gives its empty answer.
inline std::optional<int> UnmaskedSide(int value) {
    return value == 0 || value == 1 ? std::optional<int>(value) : std::nullopt;
}

// A string argument: a string, or a number as its text; any other value reads as the empty text.
inline std::string_view String(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return text ? std::string_view(text, length) : std::string_view();
}

// The one range rule for an index into a fixed table: inside when below the count, compared
// unsigned, so that a negative index is outside.
inline bool IsInside(int64_t index, uint64_t count) { return index >= 0 && static_cast<uint64_t>(index) < count; }

// The fighter id of the team member at the position when the position is inside the team, else
// kNoMember.
inline int32_t MemberAt(const TeamRecord& team, int64_t position) {
    const uint64_t count = team.count < TeamRecord::kMaxMembers ? team.count : TeamRecord::kMaxMembers;
    return IsInside(position, count) ? team.members[static_cast<size_t>(position)].fighterId : kNoMember;
}

// An online record's last ten results: game k's 2-bit result in bits 2k and 2k+1 for games 0 to
// 9 (compared unsigned); 0 for any other game.
inline constexpr int32_t kRecordedGameCount = 10;
inline uint32_t RecordedGameResult(uint32_t history, int64_t game) {
    constexpr uint32_t kResultBits = 2;
    constexpr uint32_t kResultMask = (1u << kResultBits) - 1;
    return IsInside(game, kRecordedGameCount) ? (history >> (kResultBits * static_cast<uint32_t>(game))) & kResultMask
                                              : 0;
}

// The level of a points total as the screens show it: 1-based.
inline int64_t ShownPlayerLevel(uint64_t points) { return int64_t{PlayerLevelFromPoints(points)} + 1; }

inline BattleProfile& Profile() { return BattleProfile::Instance(); }

}  // namespace application::game_table_detail
