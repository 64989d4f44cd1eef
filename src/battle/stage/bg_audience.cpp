// Round masks and the stage random.
#include "battle/stage/bg_audience.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>

#include "battle/match/battle_profile.h"
#include "script/game_random.h"
#include "script/lua_list.h"
#include "script/script_number.h"

namespace application {
namespace {

constexpr int kMaskBits = 32;
// The value a round entry may not set: it would read as an object's block-rapid flag.
constexpr int kReservedRoundBit = 31;
// The most entries of a round list that are read: the mask has 32 bits, so more entries can only
// repeat rounds (the demo lists at most 4).
constexpr int kMaxRoundEntries = 256;

// math.random of the stage, drawn from the stage generator.
int StageRandom(lua_State* L) { return LuaRandom(L, GameRandomB()); }

// The stage's scripts may not reseed the shared generator.
int StageRandomSeed(lua_State*) { return 0; }

}  // namespace

// --- round masks ---

int32_t ReadRoundMask(lua_State* L, int index) {
    if (!lua_istable(L, index)) return kEveryRoundMask;
    const int table = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
    uint32_t mask = 0;
    const int length = std::min(LuaListCount(L, table, kMaxRoundEntries), kMaxRoundEntries);
    for (int i = 1; i <= length; ++i) {
        lua_rawgeti(L, table, i);
        if (lua_type(L, -1) == LUA_TNUMBER) {
            const int bit = ((ToIntegerPart(lua_tonumber(L, -1)) % kMaskBits) + kMaskBits) % kMaskBits;
            if (bit != kReservedRoundBit) mask |= 1u << bit;
        }
        lua_pop(L, 1);
    }
    return mask == 0 ? kEveryRoundMask : static_cast<int32_t>(mask);
}

int32_t CombineRoundMasks(int32_t own, int32_t parent) {
    const int32_t rounds = static_cast<int32_t>(~kBlockRapidBit);
    own &= rounds;
    parent &= rounds;
    const int32_t common = own & parent;
    return common == 0 && own != 0 && parent != 0 ? kNoRoundMask : common;
}

bool IsRoundShownIn(int32_t mask, int32_t round) {
    if (mask == 0) return true;
    const int32_t limited = std::clamp(round, 1, kLastDistinctRound);
    return (mask >> (limited - 1)) & 1;
}

bool IsRoundShown(int32_t mask) { return IsRoundShownIn(mask, BattleProfile::Instance().round); }

void RegisterStageRandom(lua_State* L) {
    static constexpr luaL_Reg kEntries[] = {{"random", StageRandom}, {"randomseed", StageRandomSeed}, {nullptr, nullptr}};
    luaL_register(L, LUA_MATHLIBNAME, kEntries);
    lua_pop(L, 1);
}

}  // namespace application
