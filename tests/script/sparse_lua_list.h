// Lua text of a table whose length lies: one constructor with the keys 1, 2, 4, …, 2^k has the
// length 2^k although it holds k + 1 entries. Readers must walk such a table, never trust its
// length.
#pragma once

#include <string>
#include <string_view>

namespace script_test {

// "{ [1] = value, [2] = value, [4] = value, …, [2^k] = value }".
inline std::string SparseLuaList(std::string_view value, int k) {
    std::string text = "{";
    for (int bit = 0; bit <= k; ++bit)
        text.append(" [").append(std::to_string(1LL << bit)).append("] = ").append(value).append(",");
    return text + " }";
}

}  // namespace script_test
