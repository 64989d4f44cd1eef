# Lua 5.1.5 from the pristine tarball that scripts/setup.sh unpacks into third_party/.
#
# The game's scripts run on 32-bit float numbers, so luaconf.h is generated here from the pristine
# one with: LUA_NUMBER float, LUAI_UACNUMBER double, LUA_NUMBER_SCAN "%f", LUA_NUMBER_FMT "%g",
# number-to-integer conversion truncating toward zero (saturating out of range, NaN to 0) and no
# dynamic loading.
#
# Lua is compiled as C++: its errors are then C++ exceptions, so a Lua error raised through native
# code unwinds that code's destructors (locks, counted references) instead of longjmp-ing past them.
# Consequently every file of ours includes lua.h directly (not through an extern "C" block).
#
# The io and os libraries and linit.c (luaL_openlibs) are left out of the library: the host opens
# each library it offers by name, and nothing can open io or os by accident.

set(LUA_SOURCE_DIR "${PROJECT_SOURCE_DIR}/third_party/lua-5.1.5/src")
if(NOT EXISTS "${LUA_SOURCE_DIR}/lua.h")
  message(FATAL_ERROR "Lua 5.1.5 source not found in ${LUA_SOURCE_DIR}: run scripts/setup.sh")
endif()

file(READ "${LUA_SOURCE_DIR}/luaconf.h" luaconf)

# Replaces FROM by TO in luaconf, failing loudly when the pristine text is not there.
function(lua_conf_replace from to)
  string(FIND "${luaconf}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "luaconf.h: expected text not found: ${from}")
  endif()
  string(REPLACE "${from}" "${to}" luaconf "${luaconf}")
  set(luaconf "${luaconf}" PARENT_SCOPE)
endfunction()

lua_conf_replace("#define LUA_NUMBER_DOUBLE\n" "/* LUA_NUMBER_DOUBLE: off, numbers are float */\n")
lua_conf_replace("#define LUA_NUMBER\tdouble" "#define LUA_NUMBER\tfloat")
lua_conf_replace("#define LUAI_UACNUMBER\tdouble" "#define LUAI_UACNUMBER\tdouble")
lua_conf_replace("#define LUA_NUMBER_SCAN\t\t\"%lf\"" "#define LUA_NUMBER_SCAN\t\t\"%f\"")
lua_conf_replace("#define LUA_NUMBER_FMT\t\t\"%.14g\"" "#define LUA_NUMBER_FMT\t\t\"%g\"")
string(FIND "${luaconf}" "#endif" last_endif REVERSE)
string(SUBSTRING "${luaconf}" 0 ${last_endif} luaconf_head)
string(SUBSTRING "${luaconf}" ${last_endif} -1 luaconf_tail)
set(luaconf "${luaconf_head}
/* Gravnor: conversions truncate toward zero; values out of range saturate and NaN gives 0, where a
   plain cast of a script's number would be undefined. No dynamic library loading. */
#undef lua_number2int
#undef lua_number2integer
#define lua_number2int(i,d)\t((i)=((d) != (d) ? 0 : (d) >= 2147483647.0 ? 2147483647 : \\
\t(d) <= -2147483648.0 ? (-2147483647 - 1) : (int)(d)))
#define lua_number2integer(i,d)\t((i)=((d) != (d) ? 0 : (d) >= 9223372036854775807.0 ? \\
\t(lua_Integer)9223372036854775807LL : (d) <= -9223372036854775808.0 ? \\
\t(lua_Integer)(-9223372036854775807LL - 1) : (lua_Integer)(d)))
#undef LUA_DL_DLOPEN
#undef LUA_DL_DLL
#undef LUA_DL_DYLD

${luaconf_tail}")
# The sources are compiled from a copy beside the generated luaconf.h: lua.h includes "luaconf.h"
# by quotes, which would otherwise find the pristine one next to it.
set(LUA_BUILD_SOURCE_DIR "${PROJECT_BINARY_DIR}/lua/src")
set(LUA_HEADERS_DIR "${PROJECT_BINARY_DIR}/lua/include")
file(GLOB lua_pristine_files RELATIVE "${LUA_SOURCE_DIR}" "${LUA_SOURCE_DIR}/*.c" "${LUA_SOURCE_DIR}/*.h")
list(REMOVE_ITEM lua_pristine_files luaconf.h)
foreach(name ${lua_pristine_files})
  configure_file("${LUA_SOURCE_DIR}/${name}" "${LUA_BUILD_SOURCE_DIR}/${name}" COPYONLY)
endforeach()
file(WRITE "${PROJECT_BINARY_DIR}/lua/luaconf.h.new" "${luaconf}")
configure_file("${PROJECT_BINARY_DIR}/lua/luaconf.h.new" "${LUA_BUILD_SOURCE_DIR}/luaconf.h" COPYONLY)
foreach(header lua.h lualib.h lauxlib.h luaconf.h)
  configure_file("${LUA_BUILD_SOURCE_DIR}/${header}" "${LUA_HEADERS_DIR}/${header}" COPYONLY)
endforeach()

set(LUA_CORE_SOURCES
  lapi.c lcode.c ldebug.c ldo.c ldump.c lfunc.c lgc.c llex.c lmem.c lobject.c lopcodes.c
  lparser.c lstate.c lstring.c ltable.c ltm.c lundump.c lvm.c lzio.c
  lauxlib.c lbaselib.c ldblib.c lmathlib.c loadlib.c lstrlib.c ltablib.c)
list(TRANSFORM LUA_CORE_SOURCES PREPEND "${LUA_BUILD_SOURCE_DIR}/")
set_source_files_properties(${LUA_CORE_SOURCES} PROPERTIES LANGUAGE CXX)

add_library(lua51 STATIC ${LUA_CORE_SOURCES})
target_include_directories(lua51 SYSTEM INTERFACE "${LUA_HEADERS_DIR}")
# Lua 5.1 counts on signed arithmetic wrapping round (its array-part lookup computes key - 1 for any
# integer key, the most negative one too): -fwrapv makes that defined, for the compiler and the
# undefined-behaviour sanitizer alike.
target_compile_options(lua51 PRIVATE -w -fwrapv)
target_link_libraries(lua51 PUBLIC m)
