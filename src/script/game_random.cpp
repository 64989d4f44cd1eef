// The game generators, their seeding, and the scripts' `random` and `randomseed`.
#include "script/game_random.h"

#include <lauxlib.h>
#include <lualib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "base/debug_log.h"
#include "script/decimal_text_local.h"
#include "script/script_arguments.h"
#include "script/script_number.h"
#include "uikit/base.h"

namespace application {
namespace {

using script_arguments::StrictInteger;
using script_detail::DecimalText;
using vorlin::DebugLog;

// The one-argument text is spelt so on purpose: scripts and logs see exactly this message.
constexpr char kEmptyUpperInterval[] = "interaval is empty";
constexpr char kEmptyInterval[] = "interval is empty";

// The platform's millisecond clock, wrapping as a 32-bit count does.
uint32_t MillisecondClock() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// math.random of every Lua state of the game, drawn from the game generator.
int Random(lua_State* L) { return LuaRandom(L, GameRandomA()); }

// math.randomseed(seed): reseeds the game generators; nil seeds from the clocks.
int RandomSeed(lua_State* L) {
    lua_settop(L, 1);
    uint32_t seed;
    if (lua_isnil(L, 1)) {
        uint32_t processMilliseconds = static_cast<uint32_t>(std::clock() / (CLOCKS_PER_SEC / 1000));
        seed = static_cast<uint32_t>(std::time(nullptr)) + processMilliseconds;
    } else {
        seed = static_cast<uint32_t>(ToIntegerPart(luaL_checknumber(L, 1)));
    }
    DebugLog(vorlin::kLogScriptTrace) << "lua: randomseed()\n"
                                      << DecimalText(static_cast<int32_t>(seed)).View() << "\n";
    SeedGameRandom(seed);
    return 0;
}

}  // namespace

int LuaRandom(lua_State* L, GameRandomGenerator& generator) {
    const float r = GameRandomGenerator::UnitFloat(generator.Next());
    switch (lua_gettop(L)) {
        case 0:
            lua_pushnumber(L, r);
            return 1;
        case 1: {
            const int m = StrictInteger(L, 1);
            luaL_argcheck(L, m >= 1, 1, kEmptyUpperInterval);
            lua_pushnumber(L, std::floor(r * static_cast<float>(m)) + 1.0f);
            return 1;
        }
        case 2: {
            const int l = StrictInteger(L, 1);
            const int u = StrictInteger(L, 2);
            luaL_argcheck(L, l <= u, 2, kEmptyInterval);
            const float span = static_cast<float>(int64_t{u} - l + 1);  // 64-bit: no overflow for wide intervals
            lua_pushnumber(L, static_cast<float>(l) + std::floor(r * span));
            return 1;
        }
        default:
            return 1;  // the last argument, unchanged
    }
}

GameRandomGenerator::GameRandomGenerator() : VrMwcGenerator(MillisecondClock() * 1000u) {}

GameRandomGenerator& GameRandomA() {
    static GameRandomGenerator generator;
    return generator;
}

GameRandomGenerator& GameRandomB() {
    static GameRandomGenerator generator;
    return generator;
}

void SeedGameRandom(uint32_t seed) {
    DebugLog(vorlin::kLogGeneral) << "randomize. seed" << DecimalText(static_cast<int32_t>(seed)).View() << "\n";
    GameRandomA() = GameRandomGenerator(seed);
    GameRandomB() = GameRandomGenerator(seed);
    uint32_t first = GameRandomA().Next();
    // The C runtime's generator serves only the sound kit's random choices.
    std::srand(seed + first);
    uikit::kit_random().seed(seed + first + static_cast<uint32_t>(std::rand()));
}

void RegisterGameRandom(lua_State* L) {
    static constexpr luaL_Reg kEntries[] = {{"random", Random}, {"randomseed", RandomSeed}, {nullptr, nullptr}};
    luaL_register(L, LUA_MATHLIBNAME, kEntries);
    lua_pop(L, 1);
}

}  // namespace application
