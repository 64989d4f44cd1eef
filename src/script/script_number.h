// Script numbers (32-bit floats) as integers, the way every integer read of the program works:
// truncated toward zero. Values beyond the int range saturate and NaN gives 0, where a plain
// cast would be undefined.
#pragma once

#include <lua.h>

#include <climits>
#include <cmath>

namespace application {

inline int ToIntegerPart(lua_Number value) {
    double whole = std::trunc(static_cast<double>(value));
    if (std::isnan(whole)) return 0;
    if (whole <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (whole >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(whole);
}

}  // namespace application
