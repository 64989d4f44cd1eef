// The game's pattern functions count their matching, and its library functions whose work a
// number sets count that work, as steps of the innermost bounded run (and stop once the game is
// ending, as the count hook does); its xpcall runs a message handler under the hook like any
// other script code.
#include "script/bounded_libraries_local.h"

#include "base/lua_counted_work.h"
#include "base/lua_patterns.h"
#include "base/lua_xpcall.h"
#include "script/chunk_limits.h"

namespace application::script_detail {
namespace {

// Counts a pattern's or a counted function's work as the count hook counts instructions.
class RunBudget final : public vorlin::PatternBudget {
public:
    void Spend(lua_State* L, int64_t steps) override { BoundedChunkRun::SpendSteps(L, steps); }
};

RunBudget g_runBudget;

}  // namespace

void InstallBoundedLibraryFunctions(lua_State* L) {
    vorlin::InstallBoundedPatterns(L, g_runBudget);
    vorlin::InstallCountedLibraryFunctions(L, g_runBudget);
    vorlin::InstallBoundedXpcall(L);
}

}  // namespace application::script_detail
