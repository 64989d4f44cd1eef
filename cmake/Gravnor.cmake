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

# gravnor_test(NAME SOURCES ... [DEPS ...] [THREADS] [GL]): a GoogleTest executable registered
# with ctest. THREADS marks it as a threading test: the ThreadSanitizer run of scripts/test.sh
# builds and runs exactly these (target `thread_tests`, ctest label `threads`). GL marks a test
# that opens OpenGL.
function(gravnor_test name)
  cmake_parse_arguments(T "THREADS;GL" "" "SOURCES;DEPS" ${ARGN})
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
  set(environment "")
  if(T_GL AND GRAVNOR_GL_TEST_ENVIRONMENT)
    set(environment ENVIRONMENT "${GRAVNOR_GL_TEST_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS "${labels}" ${environment} DISCOVERY_TIMEOUT 120)
endfunction()
