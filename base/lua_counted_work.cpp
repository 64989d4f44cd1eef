// The counted library functions: each is a closure over the library's own function and the
// budget; it checks the arguments with Lua 5.1's messages, counts the work they ask for, and
// hands the call to the library's own function. A full collection is the one exception: it is
// made of the collector's own small steps, each counted as it is taken, so that what it costs
// follows the collector's real work (a universe of many small objects costs more to collect
// than one holding a single long string of the same size) and it stops between two steps.
#include "base/lua_counted_work.h"

#include <lauxlib.h>
#include <lualib.h>

#include <algorithm>

namespace vorlin {
namespace {

// The upvalues of a counted function.
constexpr int kLibraryFunctionUpvalue = 1;
constexpr int kBudgetUpvalue = 2;
constexpr int kCountedUpvalues = 2;

// The options of "collectgarbage", in Lua 5.1's order, and the two that collect.
constexpr const char* const kCollectOptions[] = {"stop", "restart",  "collect",    "count",
                                                 "step", "setpause", "setstepmul", nullptr};
constexpr int kCollectOption = 2;
constexpr int kStepOption = 4;
// The whole cycles a full collection takes at most: the end of the one under way, if any, and a
// whole one after it, which frees everything unreachable when the collection was asked for.
constexpr int kFullCollectionCycles = 2;

// Counts the steps against the budget kept as the running closure's upvalue.
void Spend(lua_State* L, int64_t steps) {
    if (steps > 0) static_cast<PatternBudget*>(lua_touserdata(L, lua_upvalueindex(kBudgetUpvalue)))->Spend(L, steps);
}

// Calls the library's own function with this call's arguments; answers its results.
int CallLibraryFunction(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(kLibraryFunctionUpvalue));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// table.insert(t, [pos,] value): the elements from pos to the end move up one place.
int CountedInsert(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    if (lua_gettop(L) == 3) {
        const int position = luaL_checkint(L, 2);
        const int64_t end = static_cast<int64_t>(static_cast<int>(lua_objlen(L, 1))) + 1;
        Spend(L, std::max<int64_t>(0, end - position) * kStepsPerShiftedElement);
    }
    return CallLibraryFunction(L);
}

// string.rep(s, n): n repetitions of s; those of an empty string add nothing to the memory that
// bounds the others.
int CountedRepeat(lua_State* L) {
    size_t length = 0;
    luaL_checklstring(L, 1, &length);
    const int repetitions = luaL_checkint(L, 2);
    if (length == 0) Spend(L, std::max(0, repetitions) / kRepetitionsPerStep);
    return CallLibraryFunction(L);
}

// A full collection in the collector's own steps, each of a known size whatever multiplier the
// script set, and each counted.
void CollectInCountedSteps(lua_State* L) {
    for (int cycles = 0; cycles < kFullCollectionCycles;) {
        const int scriptMultiplier = lua_gc(L, LUA_GCSETSTEPMUL, kCountedCollectorMultiplier);
        cycles += lua_gc(L, LUA_GCSTEP, 0);
        lua_gc(L, LUA_GCSETSTEPMUL, scriptMultiplier);
        Spend(L, kStepsPerCollectorStep);
    }
}

// collectgarbage([opt [, arg]]): "collect" as above, answering 0 as Lua does; "step" counts the
// kilobytes it collects at most (one at least, never more than the universe holds); the other
// options are constant work.
int CountedCollectGarbage(lua_State* L) {
    const int option = luaL_checkoption(L, 1, kCollectOptions[kCollectOption], kCollectOptions);
    const int kilobytes = luaL_optint(L, 2, 0);
    if (option == kCollectOption) {
        CollectInCountedSteps(L);
        lua_pushinteger(L, 0);
        return 1;
    }
    if (option == kStepOption) {
        const int inUse = lua_gc(L, LUA_GCCOUNT, 0);
        Spend(L, int64_t{std::clamp(kilobytes, 1, std::max(1, inUse))} * kStepKilobyteSteps);
    }
    return CallLibraryFunction(L);
}

// The counted functions: the library's global name (null for the base library), the function's
// name in it, and its counted form.
constexpr struct {
    const char* library;
    const char* name;
    lua_CFunction counted;
} kCountedFunctions[] = {
    {LUA_TABLIBNAME, "insert", CountedInsert},
    {LUA_STRLIBNAME, "rep", CountedRepeat},
    {nullptr, "collectgarbage", CountedCollectGarbage},
};

}  // namespace

void InstallCountedLibraryFunctions(lua_State* L, PatternBudget& budget) {
    for (const auto& counted : kCountedFunctions) {
        if (counted.library) {
            lua_getglobal(L, counted.library);
        } else {
            lua_pushvalue(L, LUA_GLOBALSINDEX);
        }
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, counted.name);
            if (lua_iscfunction(L, -1)) {
                lua_pushlightuserdata(L, &budget);
                lua_pushcclosure(L, counted.counted, kCountedUpvalues);
                lua_setfield(L, -2, counted.name);
            } else {
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
}

}  // namespace vorlin
