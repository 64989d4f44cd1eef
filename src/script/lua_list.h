// Counting the entries of a Lua list by walking them. A table's length (`#t`, lua_objlen) may be
// any border of the table: a table made in one constructor with the keys 1, 2, 4, …, 2^k has the
// length 2^k though it holds k + 1 entries, so a reader that sized memory or a loop by it could be
// made to allocate gigabytes or spin for minutes by a file of a few hundred bytes. Readers of data
// count instead: entries 1, 2, 3, … up to the first nil, and no further than their limit.
#pragma once

#include <lua.h>

namespace application {

// The number of entries 1, 2, 3, … of the table at index before the first nil (raw reads, no
// metamethods), counting no further than limit + 1: an answer above the limit says the list is
// longer than the limit. 0 when the value at index is not a table. The stack is left as it was.
inline int LuaListCount(lua_State* L, int index, int limit) {
    if (!lua_istable(L, index)) return 0;
    const int table = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
    int count = 0;
    while (count <= limit) {
        lua_rawgeti(L, table, count + 1);
        const bool present = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!present) break;
        ++count;
    }
    return count;
}

}  // namespace application
