# Helpers shared by every folder's CMakeLists.txt.

# Warning flags for the project's own code (Lua and the system libraries are not ours).
set(GRAVNOR_WARNINGS -Wall -Wextra)
option(GRAVNOR_WERROR "Treat warnings in the project's own code as errors" OFF)
if(GRAVNOR_WERROR)
  list(APPEND GRAVNOR_WARNINGS -Werror)
endif()

# gravnor_library(NAME [SOURCES ...] [DEPS ...]): a static library of the project's own code.
function(gravnor_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_compile_options(${name} PRIVATE ${GRAVNOR_WARNINGS})
  target_link_libraries(${name} PUBLIC ${L_DEPS})
endfunction()

# gravnor_test(NAME SOURCES ... [DEPS ...] [THREADS]): a GoogleTest executable registered with
# ctest. THREADS marks it as a threading test: the ThreadSanitizer run of scripts/test.sh builds
# and runs exactly these (target `thread_tests`, ctest label `threads`).
function(gravnor_test name)
  cmake_parse_arguments(T "THREADS" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${GRAVNOR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main)
  set(labels unit)
  if(T_THREADS)
    set(labels threads)
    if(NOT TARGET thread_tests)
      add_custom_target(thread_tests)
    endif()
    add_dependencies(thread_tests ${name})
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS "${labels}" DISCOVERY_TIMEOUT 120)
endfunction()
