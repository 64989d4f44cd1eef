# The fuzz build configures as the README's command configures it: with clang and its libFuzzer,
# in a folder made afresh, its fuzzed readers' table checked against the tree (which configuring
# does); and the build it configures has every fuzzer the README names.
# Run as: cmake -DSOURCE=tree -DWORK=folder -P fuzz_build_configure.cmake

find_program(CLANG_CXX clang++)
if(NOT CLANG_CXX)
  message(FATAL_ERROR "clang++ not found: scripts/setup.sh installs Debian's clang package")
endif()

file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env CXX=clang++ CC=clang
                        "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}" -G Ninja
                        -DGRAVNOR_FUZZ=ON -DGRAVNOR_ASAN=ON -DGRAVNOR_BENCH=OFF
                RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
  message(FATAL_ERROR "the fuzz build does not configure:\n${output}")
endif()
if(NOT output MATCHES "The fuzzed readers' coverage hooks are in: [a-z]")
  message(FATAL_ERROR "configuring the fuzz build gave no reader library the fuzzer's coverage hooks:\n${output}")
endif()

# Ninja's phony target of each executable bears its name.
file(READ "${SOURCE}/README.md" readme)
string(REGEX MATCHALL "`[a-z_]+_fuzzer`" named "${readme}")
list(REMOVE_DUPLICATES named)
if(NOT named)
  message(FATAL_ERROR "the README names no fuzzer")
endif()
file(READ "${WORK}/build.ninja" rules)
set(missing "")
foreach(quoted IN LISTS named)
  string(REPLACE "`" "" fuzzer "${quoted}")
  string(FIND "${rules}" "\nbuild ${fuzzer}: phony " at)
  if(at EQUAL -1)
    list(APPEND missing ${fuzzer})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "the fuzz build lacks fuzzers the README names: ${missing}")
endif()
list(LENGTH named count)
message(STATUS "the fuzz build configures with all ${count} fuzzers the README names")
