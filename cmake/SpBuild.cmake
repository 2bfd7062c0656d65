# Common build settings and helpers for all folders.

option(SP_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(SP_WARNINGS -Wall -Wextra -Werror)
if(SP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Include roots: an include names its library ("objtree/Component.h").
set(SP_INCLUDE_ROOTS
  ${PROJECT_SOURCE_DIR}/sp
  ${PROJECT_SOURCE_DIR}/base
  ${PROJECT_SOURCE_DIR}/sim)

# sp_library(<name> [SHARED|STATIC|MODULE|OBJECT] SOURCES ... [LIBS ...])
# The target keeps the deliverable name (sp_common -> libsp_common.so).
function(sp_library name)
  cmake_parse_arguments(A "SHARED;STATIC;MODULE;OBJECT" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  set(kind SHARED)
  foreach(k STATIC MODULE OBJECT)
    if(A_${k})
      set(kind ${k})
    endif()
  endforeach()
  add_library(${name} ${kind} ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${SP_INCLUDE_ROOTS})
  target_compile_options(${name} PRIVATE ${SP_WARNINGS})
  if(A_LIBS)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
  endif()
  if(A_PUBLIC_LIBS)
    target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS})
  endif()
endfunction()

# sp_program(<name> SOURCES ... [LIBS ...])
function(sp_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${SP_INCLUDE_ROOTS})
  target_compile_options(${name} PRIVATE ${SP_WARNINGS})
  if(A_LIBS)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
  endif()
endfunction()

# ---------------------------------------------------------------------------
# Tests. Each test program runs through scripts/testlaunch, which gives it a
# private IPC namespace and a private /dev/shm, so fixed System V keys and
# semaphore names of parallel tests never meet. Where namespaces are refused
# the tests are marked RUN_SERIAL instead.
if(SP_BUILD_TESTS)
  find_package(GTest CONFIG REQUIRED)
  set(SP_TEST_LAUNCHER ${PROJECT_SOURCE_DIR}/scripts/testlaunch)
  if(NOT DEFINED SP_TEST_ISOLATED)
    execute_process(COMMAND ${SP_TEST_LAUNCHER} --probe
      RESULT_VARIABLE _probe OUTPUT_QUIET ERROR_QUIET)
    if(_probe EQUAL 0)
      set(SP_TEST_ISOLATED ON CACHE BOOL "Tests run in private IPC namespaces")
    else()
      set(SP_TEST_ISOLATED OFF CACHE BOOL "Tests run in private IPC namespaces")
      message(STATUS "IPC namespaces refused: tests run one at a time")
    endif()
  endif()
endif()

# sp_gtest(<name> SOURCES ... [LIBS ...] [TIMEOUT s] [SERIAL])
# One GoogleTest program per library; run by CTest through the launcher.
function(sp_gtest name)
  cmake_parse_arguments(A "SERIAL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT SP_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${SP_INCLUDE_ROOTS})
  target_compile_options(${name} PRIVATE ${SP_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} sp_testsupport GTest::gmock GTest::gtest GTest::gtest_main)
  set(cmd ${SP_TEST_LAUNCHER})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(APPEND cmd ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  add_test(NAME ${name} COMMAND ${cmd} $<TARGET_FILE:${name}>)
  set(timeout 300)
  if(A_TIMEOUT)
    set(timeout ${A_TIMEOUT})
  endif()
  set(env "SP_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "SP_BINARY_DIR=${PROJECT_BINARY_DIR}"
    "ASAN_OPTIONS=detect_leaks=1" "UBSAN_OPTIONS=print_stacktrace=1")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Programs a test starts (daemons, tools) run through the emulator too.
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emu)
    list(APPEND env "SP_TEST_EMULATOR=${emu}")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "${env}")
  if(A_SERIAL OR NOT SP_TEST_ISOLATED)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# sp_bench(<name> SOURCES ... [LIBS ...])
function(sp_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${SP_INCLUDE_ROOTS})
  target_compile_options(${name} PRIVATE ${SP_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
endfunction()

# sp_fuzz(<name> SOURCES ... [LIBS ...]) - libFuzzer target (clang).
function(sp_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${SP_INCLUDE_ROOTS})
  target_compile_options(${name} PRIVATE ${SP_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  # The fuzz build makes this target and what it links, nothing else.
  if(NOT TARGET sp_fuzz_targets)
    add_custom_target(sp_fuzz_targets)
  endif()
  add_dependencies(sp_fuzz_targets ${name})
endfunction()

# ccache when present (its directory is set by the scripts, outside the clone).
find_program(SP_CCACHE ccache)
if(SP_CCACHE AND NOT CMAKE_C_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${SP_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${SP_CCACHE})
endif()
