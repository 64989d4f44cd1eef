// The instruction budget and memory cap of every Lua state a fuzzing step makes. The harness
// programs link with --wrap of lua_newstate and lua_sethook (Lua is compiled as C++ here, so the
// wrapped symbols are their mangled names): each new state allocates behind the cap, and the
// count hook every state is given (the game's interrupt check, or a script's debug.sethook) is
// replaced by the budget's, which then runs the game's check. The states the readers make for
// themselves (a stage configuration's throw-away state, a bank's own state) are held to them as
// well as the ones the steps hand in.
#include <lauxlib.h>
#include <lua.h>

#include <atomic>

#include "reader_fuzz.h"

// lua_newstate and lua_sethook as the linker names them, and the wrappers it calls instead.
extern "C" lua_State* __real__Z12lua_newstatePFPvS_S_mmES_(lua_Alloc allocator, void* data);
extern "C" lua_State* __wrap__Z12lua_newstatePFPvS_S_mmES_(lua_Alloc allocator, void* data);
extern "C" int __real__Z11lua_sethookP9lua_StatePFvS0_P9lua_DebugEii(lua_State* L, lua_Hook hook, int mask, int count);
extern "C" int __wrap__Z11lua_sethookP9lua_StatePFvS0_P9lua_DebugEii(lua_State* L, lua_Hook hook, int mask, int count);

namespace reader_fuzz {
namespace {

// The instructions between two calls of the budget's hook.
constexpr int kBudgetCheckInstructions = 10'000;

// The game's allocator (every state uses the same one) and the bytes all states hold now.
struct BudgetAllocator {
    lua_Alloc inner = nullptr;
    void* innerData = nullptr;
    std::atomic<size_t> held{0};
};
BudgetAllocator budgetAllocator;

// The count hook the game gave its states, run by the budget's own.
std::atomic<lua_Hook> gameHook{nullptr};
// The instructions run since the step began, and whether the budget or the cap stopped a script.
std::atomic<int64_t> instructionsRun{0};
std::atomic<bool> budgetSpent{false};

// Refuses growth past the cap, as an allocator out of memory does; Lua raises a memory error.
void* CappedAlloc(void* data, void* block, size_t oldSize, size_t newSize) {
    auto& allocator = *static_cast<BudgetAllocator*>(data);
    const size_t before = block ? oldSize : 0;
    if (newSize > before && allocator.held.load() + (newSize - before) > kLuaMemoryCap) {
        budgetSpent = true;
        return nullptr;
    }
    void* moved = allocator.inner(allocator.innerData, block, oldSize, newSize);
    if (newSize == 0 || moved) allocator.held += newSize - before;  // wraps correctly when shrinking
    return moved;
}

// Counts the instructions; past the budget the running script fails, else the game's check runs.
void SpendBudget(lua_State* L, lua_Debug* debug) {
    if (instructionsRun.fetch_add(kBudgetCheckInstructions) + kBudgetCheckInstructions > kInstructionBudget) {
        budgetSpent = true;
        luaL_error(L, "instruction budget of %d spent", static_cast<int>(kInstructionBudget));
    }
    if (lua_Hook hook = gameHook.load()) hook(L, debug);
}

}  // namespace

void StartBudget() {
    instructionsRun = 0;
    budgetSpent = false;
}

bool BudgetSpent() { return budgetSpent.load(); }

}  // namespace reader_fuzz

// A new state of the game's allocator behind the cap.
extern "C" lua_State* __wrap__Z12lua_newstatePFPvS_S_mmES_(lua_Alloc allocator, void* data) {
    using namespace reader_fuzz;
    budgetAllocator.inner = allocator;
    budgetAllocator.innerData = data;
    return __real__Z12lua_newstatePFPvS_S_mmES_(CappedAlloc, &budgetAllocator);
}

// Whatever hook is asked for, the state keeps the budget's count hook; the first count hook asked
// for (the game's, when it makes the state) is the one the budget runs. New threads of a state
// inherit its hook.
extern "C" int __wrap__Z11lua_sethookP9lua_StatePFvS0_P9lua_DebugEii(lua_State* L, lua_Hook hook, int mask, int count) {
    using namespace reader_fuzz;
    if (hook && (mask & LUA_MASKCOUNT) && count > 0 && !gameHook.load()) gameHook = hook;
    return __real__Z11lua_sethookP9lua_StatePFvS0_P9lua_DebugEii(L, SpendBudget, LUA_MASKCOUNT,
                                                                 kBudgetCheckInstructions);
}
