# Helpers that give every project target the same warnings and layout.
#
#   plim_module(<name> SOURCES ... [DEPS ...])   static library plim_<name>, headers under src/
#   plim_test(<name> SOURCES ... [DEPS ...])     GoogleTest suite registered with ctest
#   plim_fuzz(<name> SOURCES ... [DEPS ...])     libFuzzer target; without PLIM_FUZZ a replay
#                                                driver that runs the corpus in fuzz/corpus/<name>
#   plim_bench(<name> SOURCES ... [DEPS ...])    Google Benchmark executable

set(PLIM_WARNINGS -Wall -Wextra -Wpedantic -Werror)
# GCC 12 reports -Wrestrict for ordinary string concatenation at -O2 and above (GCC bug
# 105329, fixed in GCC 13): a false positive that would otherwise break Release builds.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND PLIM_WARNINGS -Wno-restrict)
endif()
# libstdc++ 12 calls its own deprecated std::get_temporary_buffer, which clang reports in
# C++23 mode (the fuzz build).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND PLIM_WARNINGS -Wno-deprecated-declarations)
endif()

function(plim_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(plim_${name} STATIC ${M_SOURCES})
  target_include_directories(plim_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(plim_${name} PRIVATE ${PLIM_WARNINGS})
  target_link_libraries(plim_${name} PUBLIC ${M_DEPS})
  # Coverage feedback for libFuzzer comes from the code under test, not only the harness.
  if(PLIM_FUZZ)
    target_compile_options(plim_${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

function(plim_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(test_${name} ${T_SOURCES})
  target_compile_options(test_${name} PRIVATE ${PLIM_WARNINGS})
  target_include_directories(test_${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    PLIM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PLIM_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared"
    PLIM_BINARY="$<TARGET_FILE:plim>")
  add_dependencies(test_${name} plim)
  add_test(NAME ${name} COMMAND test_${name} WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

function(plim_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(fuzz_${name} ${F_SOURCES})
  target_compile_options(fuzz_${name} PRIVATE ${PLIM_WARNINGS})
  target_link_libraries(fuzz_${name} PRIVATE ${F_DEPS})
  if(PLIM_FUZZ)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(fuzz_${name} PRIVATE "${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp")
    set(_corpus "${CMAKE_SOURCE_DIR}/fuzz/corpus/${name}")
    if(EXISTS "${_corpus}")
      add_test(NAME fuzz_replay_${name} COMMAND fuzz_${name} "${_corpus}")
    endif()
  endif()
endfunction()

function(plim_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${B_SOURCES})
  target_compile_options(bench_${name} PRIVATE ${PLIM_WARNINGS})
  target_link_libraries(bench_${name} PRIVATE ${B_DEPS} benchmark::benchmark)
  target_compile_definitions(bench_${name} PRIVATE PLIM_BINARY="$<TARGET_FILE:plim>")
endfunction()
