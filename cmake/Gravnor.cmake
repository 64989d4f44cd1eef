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

# Under AddressSanitizer, tests that open OpenGL keep Mesa's driver loaded until the leak check:
# the driver is unloaded at exit otherwise, and what it still held shows as leaks of an unknown
# module that no suppression can name.
set(GRAVNOR_GL_TEST_ENVIRONMENT "")
if(GRAVNOR_ASAN)
  find_file(GRAVNOR_MESA_DRIVER swrast_dri.so PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri NO_DEFAULT_PATH)
  find_file(GRAVNOR_MESA_EGL libEGL_mesa.so.0 PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} NO_DEFAULT_PATH)
  if(GRAVNOR_MESA_DRIVER AND GRAVNOR_MESA_EGL)
    set(GRAVNOR_GL_TEST_ENVIRONMENT "LD_PRELOAD=${GRAVNOR_MESA_DRIVER} ${GRAVNOR_MESA_EGL}")
  endif()
endif()

# Sanitized builds compile the tests' own code unoptimised: the sanitizers still check it, the
# code under test keeps the build's -O1, and an optimised test unit takes over twice as long to
# compile.
set(GRAVNOR_TEST_CODE_OPTIONS "")
if(GRAVNOR_ASAN OR GRAVNOR_TSAN)
  set(GRAVNOR_TEST_CODE_OPTIONS -O0)
endif()

# How much longer than a quiet release build the tests' stuck deadlines run in this build (the
# sanitizers' slowdown): ctest hands it to every test as GRAVNOR_TEST_BUILD_SCALE, and a runner on
# a machine busier still multiplies it with GRAVNOR_TEST_TIME_SCALE of its own.
set(GRAVNOR_TEST_BUILD_SCALE 1)
if(GRAVNOR_ASAN)
  set(GRAVNOR_TEST_BUILD_SCALE 3)
elseif(GRAVNOR_TSAN)
  set(GRAVNOR_TEST_BUILD_SCALE 5)
endif()
# What ctest sets for every test (the environment modification GRAVNOR_TEST_SETTINGS, a list):
# the build's factor, and SDL's dummy sound driver, so that a test's sound never depends on the
# machine's sound system (a test that wants another driver names it). SDL's ALSA driver, tried
# first otherwise, watches for devices from a thread that quitting the sound must join; under the
# sanitizers on a busy machine one look of that thread lasts over a minute.
set(GRAVNOR_TEST_SETTINGS "GRAVNOR_TEST_BUILD_SCALE=set:${GRAVNOR_TEST_BUILD_SCALE}" "SDL_AUDIODRIVER=set:dummy")

# gravnor_stuck_seconds(VAR SECONDS): SECONDS (an integer expression) stretched by the build's
# factor, for a test's TIMEOUT (which only ends a stuck test).
function(gravnor_stuck_seconds var seconds)
  math(EXPR stretched "(${seconds}) * ${GRAVNOR_TEST_BUILD_SCALE}")
  set(${var} ${stretched} PARENT_SCOPE)
endfunction()

# Test files compiled together in one unit (0: all of a test program's files in one).
set(GRAVNOR_TEST_UNITY_BATCH 8)

# gravnor_test(NAME SOURCES ... [DEPS ...] [THREADS] [GL] [ISOLATED] [COST SECONDS]): a GoogleTest
# executable registered with ctest. THREADS marks it as a threading test: the ThreadSanitizer run of
# scripts/test.sh builds and runs exactly these (target `thread_tests`, ctest label `threads`). GL
# marks a test that opens OpenGL. A test program is one ctest test that runs all its cases in one
# process (run some with `--gtest_filter`); ISOLATED registers each case as a test of its own,
# run in a process of its own, for programs whose cases cannot share one or whose cases are long
# (ctest runs them side by side). COST gives the seconds a long program, or each case of an
# ISOLATED one, takes under the sanitizers, so that ctest starts it first (a cold run has no
# timings of its own to order by).
function(gravnor_test name)
  cmake_parse_arguments(T "THREADS;GL;ISOLATED" "COST" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # A test program's files compile as a few larger units: the test framework and the project
  # headers are read and their templates made once per unit rather than once per file.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${GRAVNOR_TEST_UNITY_BATCH})
  target_compile_options(${name} PRIVATE ${GRAVNOR_WARNINGS} ${GRAVNOR_TEST_CODE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main)
  set(labels unit)
  if(T_THREADS)
    set(labels threads)
    if(NOT TARGET thread_tests)
      add_custom_target(thread_tests)
    endif()
    add_dependencies(thread_tests ${name})
  endif()
  # The properties every test of the program gets, each value kept whole (GRAVNOR_TEST_SETTINGS is
  # a list).
  set(property_names LABELS ENVIRONMENT_MODIFICATION)
  set(property_LABELS "${labels}")
  set(property_ENVIRONMENT_MODIFICATION "${GRAVNOR_TEST_SETTINGS}")
  if(T_GL AND GRAVNOR_GL_TEST_ENVIRONMENT)
    list(APPEND property_names ENVIRONMENT)
    set(property_ENVIRONMENT "${GRAVNOR_GL_TEST_ENVIRONMENT}")
  endif()
  if(T_COST)
    list(APPEND property_names COST)
    set(property_COST ${T_COST})
  endif()
  if(T_ISOLATED)
    # The cases are listed when ctest runs, not after every link: a build runs no test program.
    # The discovery flattens list-valued properties, so a file of the program's own, which ctest
    # reads after the discovery's, sets them on the cases found.
    gravnor_stuck_seconds(listing 120)
    gtest_discover_tests(${name} TEST_LIST ${name}_cases NO_PRETTY_VALUES DISCOVERY_TIMEOUT ${listing}
                         DISCOVERY_MODE PRE_TEST)
    set(lines "")
    foreach(property IN LISTS property_names)
      string(APPEND lines "  set_tests_properties(\${${name}_cases} PROPERTIES ${property} [==[${property_${property}}]==])\n")
    endforeach()
    set(case_properties "${CMAKE_CURRENT_BINARY_DIR}/${name}_case_properties.cmake")
    file(WRITE "${case_properties}" "if(${name}_cases)\n${lines}endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${case_properties}")
  else()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    foreach(property IN LISTS property_names)
      set_tests_properties(${name} PROPERTIES ${property} "${property_${property}}")
    endforeach()
  endif()
endfunction()
