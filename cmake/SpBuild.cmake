# Common build settings and helpers for all folders.

# ccache when present (its directory is set by the scripts, outside the clone).
# Compilations that use a precompiled header are cached only when ccache
# may ignore the header's build time and its macros; the header's text is
# part of what ccache hashes.
find_program(SP_CCACHE ccache)
if(SP_CCACHE AND NOT CMAKE_C_COMPILER_LAUNCHER)
  set(_launcher env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${SP_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

option(SP_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# gold links in about half the CPU time of the default linker; a build
# links several hundred programs, plug-ins and libraries. With GCC only:
# clang's sanitizer runtimes make gold warn on every link; clang links
# with lld instead.
include(CheckLinkerFlag)
set(_sp_gold OFF)
set(_sp_lld OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  check_linker_flag(CXX -fuse-ld=gold SP_HAVE_GOLD)
  set(_sp_gold ${SP_HAVE_GOLD})
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  check_linker_flag(CXX -fuse-ld=lld SP_HAVE_LLD)
  set(_sp_lld ${SP_HAVE_LLD})
endif()
option(SP_GOLD "Link with gold" ${_sp_gold})
option(SP_LLD "Link with lld" ${_sp_lld})
if(SP_GOLD)
  add_link_options(-fuse-ld=gold)
elseif(SP_LLD)
  add_link_options(-fuse-ld=lld)
endif()

set(SP_WARNINGS -Wall -Wextra -Werror)
if(SP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# 64-bit file offsets and directory cookies in every file, also on the
# 32-bit target: large files and directories of 64-bit-hash file systems
# read correctly, and one definition for all (the precompiled headers
# depend on it).
add_compile_definitions(_FILE_OFFSET_BITS=64)

# Source names in __FILE__ (assertion messages, the file names HAPs pass to
# the hardware access API's traces) relative to the checkout: the objects do
# not depend on the folder the tree was cloned to, and a compiler cache
# serves every clone.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

# Include roots: an include names its library ("objtree/Component.h").
set(SP_INCLUDE_ROOTS
  ${PROJECT_SOURCE_DIR}/sp
  ${PROJECT_SOURCE_DIR}/base
  ${PROJECT_SOURCE_DIR}/sim)

# ---------------------------------------------------------------------------
# Build conventions every target of the helpers below follows:
#  - unity build: a target's sources are compiled in batches of
#    SP_UNITY_BATCH_SIZE files. A file that cannot share a batch (file-local
#    names that clash with another file's, macros it leaves defined) opts out
#    in its folder:
#      set_source_files_properties(x.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
#    with a comment that says why.
#  - precompiled headers: the heavy standard headers for every C++ target,
#    GoogleTest and GoogleMock on top for test programs, each compiled once
#    per build and reused. A target whose code generation options differ
#    from its holder's cannot use the header: the compilers refuse it (GCC
#    with -Winvalid-pch, an error under -Werror; clang always), so such a
#    target fails to build instead of silently parsing the headers.
# Test programs may take their own optimisation level: in the sanitizer
# build their bodies (GoogleTest's expanded assertions) cost most of the
# compile time when optimised, while the tests spend their time in the
# libraries under test.
set(SP_TEST_OPTIMIZE "" CACHE STRING "Optimisation option of test programs (empty: the build type's)")
# The sanitizer build checks the product: the libraries, plug-ins and
# programs under test keep every check. A test program's own sources
# (fixtures and GoogleTest's expanded assertions) are compiled without
# UndefinedBehaviorSanitizer's checks, which cost about a third of their
# compile time; AddressSanitizer stays on them.
set(SP_TEST_COMPILE_OPTIONS ${SP_TEST_OPTIMIZE})
if(SP_SANITIZE)
  list(APPEND SP_TEST_COMPILE_OPTIONS -fno-sanitize=undefined)
endif()
option(SP_UNITY_BUILD "Compile each target's sources in batches" ON)
# Larger batches save little: most targets have fewer sources than a batch
# and the precompiled headers already parse the heavy headers once, so 32
# took 1-3 % less CPU time than 8 (cold, two cores; 4-5 % for the ARM and
# fuzz builds), while the longest compile grew to about a minute and a
# compile's memory to two or three times as much.
set(SP_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
option(SP_PCH "Precompiled headers for the standard headers and GoogleTest" ON)

set(SP_PCH_STD_HEADERS
  <algorithm> <atomic> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map> <memory> <mutex>
  <set> <sstream> <string> <unordered_map> <vector>)

# The holders of the shared precompiled headers: compiled like a library
# (sp_pch_lib) and like a program (sp_pch_prog, sp_pch_test), since
# position-independent code for libraries and for programs differs; each has
# a C and a C++ header, as targets mix both.
if(SP_PCH)
  set(_pch_dir ${PROJECT_BINARY_DIR}/sp_pch)
  file(WRITE ${_pch_dir}/pch.cpp "// holder of the shared precompiled headers\n")
  file(WRITE ${_pch_dir}/pch_c.c "/* holder of the shared precompiled headers */\n")
  file(WRITE ${_pch_dir}/main.cpp "int main() { return 0; }\n")
  set(SP_PCH_C_HEADERS <stdint.h> <stdio.h> <stdlib.h> <string.h>)
  # Each header for its language only ('>' of a header name written so that
  # it does not end the expression).
  function(_sp_pch_for lang out)
    set(r)
    foreach(h IN LISTS ARGN)
      string(REPLACE ">" "$<ANGLE-R>" h "${h}")
      list(APPEND r "$<$<COMPILE_LANGUAGE:${lang}>:${h}>")
    endforeach()
    set(${out} ${r} PARENT_SCOPE)
  endfunction()
  _sp_pch_for(CXX _pch_cxx ${SP_PCH_STD_HEADERS})
  _sp_pch_for(C _pch_c ${SP_PCH_C_HEADERS})
  _sp_pch_for(CXX _pch_gtest <gtest/gtest.h> <gmock/gmock.h>)
  # clang records in a precompiled header the times of the files it read
  # and refuses the header when one differs, as in a fresh clone with the
  # header from ccache: without the times ccache can reuse it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
  endif()
  add_library(sp_pch_lib OBJECT ${_pch_dir}/pch.cpp ${_pch_dir}/pch_c.c)
  add_executable(sp_pch_prog ${_pch_dir}/main.cpp ${_pch_dir}/pch_c.c)
  foreach(t sp_pch_lib sp_pch_prog)
    target_compile_options(${t} PRIVATE ${SP_WARNINGS})
    target_precompile_headers(${t} PRIVATE ${_pch_cxx} ${_pch_c})
  endforeach()
endif()

# _sp_entry_batches(<target> <sources>): a plug-in's HAP entries, one small
# file each named after its entry (BOB_R_BOBC_PSUC.cpp), often use the same
# file-local names (body, kName), so CMake's own batches cannot hold them.
# Those (the "wrap" files of cmake/classify-entries.awk) are compiled in
# batches of SP_ENTRY_BATCH_SIZE made here: each file in a namespace of its
# own, its includes placed before the namespace so that the headers'
# declarations stay where they belong (a header met again inside the
# namespace is empty). Their entries have C linkage: the namespace does not
# change their symbols, and a check after the build refuses any other global
# name in such a namespace. Entry files without file-local names share
# CMake's batches; the rest are compiled on their own. The files are read
# when the build is configured; a change to one configures again.
set(SP_ENTRY_BATCH_SIZE 24 CACHE STRING "HAP entry files per batch")
function(_sp_entry_batches target srcs)
  set(files)
  foreach(src IN LISTS srcs)
    get_filename_component(base "${src}" NAME)
    if(NOT base MATCHES "^[A-Z0-9]+_[A-Z0-9_]+\\.cpp$")
      continue()
    endif()
    # A file marked in its folder with SKIP_UNITY_BUILD_INCLUSION is
    # compiled on its own.
    get_source_file_property(own ${src} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(own)
      continue()
    endif()
    get_filename_component(path "${src}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files "${path}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
  endforeach()
  if(NOT files)
    return()
  endif()
  # Which files need a namespace of their own, which must stay alone and
  # which share CMake's batches: cmake/classify-entries.awk.
  execute_process(COMMAND awk -f ${PROJECT_SOURCE_DIR}/cmake/classify-entries.awk ${files}
    OUTPUT_VARIABLE sorted RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot sort the entry files of ${target}")
  endif()
  string(REGEX REPLACE "\n$" "" sorted "${sorted}")
  string(REPLACE "\n" ";" sorted "${sorted}")
  set(entries)
  foreach(line IN LISTS sorted)
    string(REGEX MATCH "^([a-z]+) (.*)$" m "${line}")
    set(kind ${CMAKE_MATCH_1})
    set(path ${CMAKE_MATCH_2})
    if(kind STREQUAL "wrap")
      list(APPEND entries "${path}")
      set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    elseif(kind STREQUAL "own")
      set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  list(LENGTH entries n)
  if(n EQUAL 0)
    return()
  endif()
  set(batch 0)
  set(count 0)
  set(incs)
  set(body)
  # A file whose global functions lost their C linkage or their place would
  # build and fail only when loaded: the objects are checked after each build.
  add_custom_target(${target}_entry_check ALL
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/check-entry-symbols.sh ${CMAKE_NM} $<TARGET_OBJECTS:${target}>
    DEPENDS ${target} COMMENT "Checking the HAP entry objects of ${target}" COMMAND_EXPAND_LISTS VERBATIM)
  set(left ${n})
  foreach(path IN LISTS entries)
    get_filename_component(name "${path}" NAME_WE)
    file(STRINGS "${path}" lines REGEX "^#include ")
    list(APPEND incs ${lines})
    string(APPEND body "namespace sp_entry_${name} {\n#include \"${path}\"\n} // namespace sp_entry_${name}\n")
    math(EXPR count "${count} + 1")
    math(EXPR left "${left} - 1")
    if(count EQUAL SP_ENTRY_BATCH_SIZE OR left EQUAL 0)
      list(REMOVE_DUPLICATES incs)
      list(JOIN incs "\n" inc_text)
      set(out "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/entries_${batch}.cpp")
      file(CONFIGURE OUTPUT "${out}" CONTENT "// HAP entries of ${target}, batch ${batch} (generated)\n${inc_text}\n${body}" @ONLY)
      target_sources(${target} PRIVATE "${out}")
      set_source_files_properties("${out}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      math(EXPR batch "${batch} + 1")
      set(count 0)
      set(incs)
      set(body)
    endif()
  endforeach()
endfunction()

# _sp_conventions(<target>): unity batches and the shared precompiled
# headers (KIND lib, prog or test).
function(_sp_conventions target kind)
  if(SP_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${SP_UNITY_BATCH_SIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # A batch includes the sources as headers: a test fixture in an
      # unnamed namespace would be taken for one in a header.
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
  endif()
  get_target_property(srcs ${target} SOURCES)
  if(SP_UNITY_BUILD)
    _sp_entry_batches(${target} "${srcs}")
  endif()
  if(NOT SP_PCH)
    return()
  endif()
  foreach(src IN LISTS srcs)
    if(src MATCHES "\\.cpp$")
      target_precompile_headers(${target} REUSE_FROM sp_pch_${kind})
      break()
    endif()
  endforeach()
endfunction()

# ---------------------------------------------------------------------------
# Installation: `cmake --install build/<preset> --prefix DIR` makes DIR a root
# of the service processor (what SP_ROOT names): the programs in
# usr/local/bin, every shared library in usr/local/lib (where the IPMI host
# process's library list and the process utilities look for them), the HAP
# plug-ins in sp/lib (the engine configuration's paths), the outside
# programs where their callers run them, and the chassis data (image/).
# An installed file's run path names the library folder relative to the
# file itself ($ORIGIN/...): the tree works wherever it is put, the loader
# finds each library at its first look, and no build folder is named.
# Libraries and programs of sp_library and sp_program are installed by
# default, but for those of test, benchmark and fuzz folders; a folder
# places a program elsewhere with sp_install, and installs targets made
# without these helpers the same way.
set(SP_INSTALL_BINDIR usr/local/bin)
set(SP_INSTALL_LIBDIR usr/local/lib)
set(SP_INSTALL_PLUGINDIR sp/lib)

# _sp_install_folder(): _sp_folder (the current folder, relative to the
# source tree) and _sp_test_folder (true for test, benchmark and fuzz
# folders, whose targets are not installed), in the caller's scope.
macro(_sp_install_folder)
  file(RELATIVE_PATH _sp_folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(_sp_folder MATCHES "(^|/)(tests|bench|fuzz)(/|$)")
    set(_sp_test_folder TRUE)
  else()
    set(_sp_test_folder FALSE)
  endif()
endmacro()

# sp_install(<target>... DESTINATION <dir>): installs the targets in <dir>
# of the root (a later call for a target replaces the earlier place). The
# rules are made once every folder is read (sp_install_rules).
function(sp_install)
  cmake_parse_arguments(A "" "DESTINATION" "" ${ARGN})
  if(NOT A_DESTINATION)
    message(FATAL_ERROR "sp_install: no DESTINATION for ${A_UNPARSED_ARGUMENTS}")
  endif()
  foreach(t IN LISTS A_UNPARSED_ARGUMENTS)
    set_property(TARGET ${t} PROPERTY SP_INSTALL_DESTINATION ${A_DESTINATION})
    set_property(GLOBAL APPEND PROPERTY SP_INSTALL_TARGETS ${t})
  endforeach()
endfunction()

# sp_install_rules([<target>...]): the install rules of every target given
# to sp_install, each with its run path relative to its place; the target
# sp_image builds them and the other targets named (data the build makes).
function(sp_install_rules)
  get_property(targets GLOBAL PROPERTY SP_INSTALL_TARGETS)
  list(REMOVE_DUPLICATES targets)
  foreach(t IN LISTS targets)
    get_target_property(dest ${t} SP_INSTALL_DESTINATION)
    file(RELATIVE_PATH rel /${dest} /${SP_INSTALL_LIBDIR})
    if(rel STREQUAL "")
      set(origin "$ORIGIN")
    else()
      set(origin "$ORIGIN/${rel}")
    endif()
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "${origin}")
    install(TARGETS ${t} RUNTIME DESTINATION ${dest} LIBRARY DESTINATION ${dest})
  endforeach()
  # Everything the installation takes, without the tests:
  # `cmake --build --preset <p> --target sp_image` before `cmake --install`.
  add_custom_target(sp_image)
  add_dependencies(sp_image ${targets} ${ARGN})
endfunction()

# sp_program_list(<file>): after every folder is read, writes <file> at
# generate time: one "name<TAB>path" line for each program a person runs,
# read from the build itself: every executable target outside the test,
# benchmark and fuzz folders, but the test, benchmark and fuzz programs made
# elsewhere (sp_gtest, sp_bench, sp_fuzz) and the precompiled header's probes,
# then the executable scripts of scripts/ as "scripts/<name>". scripts/spenv
# puts the programs' folders on PATH, and the program-help test asks each
# for --help. Returns the targets in SP_PROGRAM_TARGETS (parent scope).
function(_sp_executables_under dir out)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  if(NOT rel MATCHES "(^|/)(tests|bench|fuzz)(/|$)")
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      get_target_property(notTool ${t} SP_NOT_A_TOOL)
      if(type STREQUAL "EXECUTABLE" AND NOT notTool AND NOT t MATCHES "^sp_pch_")
        list(APPEND found ${t})
      endif()
    endforeach()
  endif()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _sp_executables_under(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
function(sp_program_list file)
  _sp_executables_under(${PROJECT_SOURCE_DIR} programs)
  list(REMOVE_DUPLICATES programs)
  list(SORT programs)
  set(lines "")
  foreach(p IN LISTS programs)
    string(APPEND lines "${p}\t$<TARGET_FILE:${p}>\n")
  endforeach()
  # The scripts a folder installs as programs (sp_install_script) and the
  # stand-in programs of the chassis data (installed with it), by name.
  get_property(installed GLOBAL PROPERTY SP_INSTALLED_SCRIPTS)
  execute_process(COMMAND find ${PROJECT_SOURCE_DIR}/data ( -name msgsrc -o -name hardlogsrc ) -prune
                  -o -type f -perm -u+x -print
                  OUTPUT_VARIABLE data_programs OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" data_programs "${data_programs}")
  list(APPEND installed ${data_programs})
  list(SORT installed)
  foreach(s IN LISTS installed)
    get_filename_component(name ${s} NAME)
    string(APPEND lines "${name}\t${s}\n")
  endforeach()
  file(GLOB scripts LIST_DIRECTORIES false ${PROJECT_SOURCE_DIR}/scripts/*)
  list(SORT scripts)
  foreach(s IN LISTS scripts)
    if(IS_DIRECTORY ${s} OR NOT s MATCHES "/[a-z][a-z0-9-]*$")
      continue()
    endif()
    get_filename_component(name ${s} NAME)
    string(APPEND lines "scripts/${name}\t${s}\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${lines}")
  set(SP_PROGRAM_TARGETS ${programs} PARENT_SCOPE)
endfunction()

# sp_install_script(<file> DESTINATION <dir>): a script of the current
# source folder, copied into the build folder (where scripts/spenv's PATH
# finds it beside the folder's programs) and installed as a program in <dir>
# of the root; sp_program_list names it.
function(sp_install_script file)
  cmake_parse_arguments(A "" "DESTINATION" "" ${ARGN})
  configure_file(${file} ${CMAKE_CURRENT_BINARY_DIR}/${file} COPYONLY)
  install(PROGRAMS ${file} DESTINATION ${A_DESTINATION})
  set_property(GLOBAL APPEND PROPERTY SP_INSTALLED_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/${file})
  get_filename_component(name ${file} NAME)
  set_property(GLOBAL APPEND PROPERTY SP_PLACED_SCRIPTS "${A_DESTINATION}/${name}\t${CMAKE_CURRENT_BINARY_DIR}/${file}")
endfunction()

# sp_placed_list(<file>): after every folder is read, writes <file> at
# generate time: one "place<TAB>path" line for each program the installed
# root holds at a place of its own (outside usr/local/bin, usr/local/lib
# and sp/lib), the place relative to the root: the outside programs where
# their callers run them (/opt/QZKPrlib/bin/zusmscmd, the served pages,
# the scheduler's commands). scripts/spenv links them there in its root.
function(sp_placed_list file)
  get_property(targets GLOBAL PROPERTY SP_INSTALL_TARGETS)
  list(REMOVE_DUPLICATES targets)
  list(SORT targets)
  set(lines "")
  foreach(t IN LISTS targets)
    get_target_property(dest ${t} SP_INSTALL_DESTINATION)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE" OR dest STREQUAL SP_INSTALL_BINDIR OR dest STREQUAL SP_INSTALL_LIBDIR
       OR dest STREQUAL SP_INSTALL_PLUGINDIR)
      continue()
    endif()
    string(APPEND lines "${dest}/$<TARGET_FILE_NAME:${t}>\t$<TARGET_FILE:${t}>\n")
  endforeach()
  get_property(scripts GLOBAL PROPERTY SP_PLACED_SCRIPTS)
  foreach(s IN LISTS scripts)
    string(APPEND lines "${s}\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${lines}")
endfunction()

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
  _sp_install_folder()
  if(kind STREQUAL "SHARED")
    # All shared libraries of the build in one folder, as in the installed
    # layout: a program's run path is that one folder, so the loader finds
    # each library at its first look instead of searching every library's
    # own build folder.
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  endif()
  if(NOT _sp_test_folder)
    if(kind STREQUAL "SHARED")
      sp_install(${name} DESTINATION ${SP_INSTALL_LIBDIR})
    elseif(kind STREQUAL "MODULE" AND _sp_folder MATCHES "^sp/hap/[a-z]+$")
      # The HAP plug-ins, where the engine configuration names them.
      sp_install(${name} DESTINATION ${SP_INSTALL_PLUGINDIR})
    endif()
  endif()
  target_include_directories(${name} PUBLIC ${SP_INCLUDE_ROOTS})
  target_compile_options(${name} PRIVATE ${SP_WARNINGS})
  if(A_LIBS)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
  endif()
  if(A_PUBLIC_LIBS)
    target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS})
  endif()
  _sp_conventions(${name} lib)
endfunction()

# sp_program(<name> SOURCES ... [LIBS ...])
function(sp_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _sp_install_folder()
  if(NOT _sp_test_folder)
    sp_install(${name} DESTINATION ${SP_INSTALL_BINDIR})
  endif()
  target_include_directories(${name} PRIVATE ${SP_INCLUDE_ROOTS})
  target_compile_options(${name} PRIVATE ${SP_WARNINGS})
  if(A_LIBS)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
  endif()
  _sp_conventions(${name} prog)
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
  # Tests that look processes up by name in /proc need a PID namespace of
  # their own; without one they run one at a time.
  if(NOT DEFINED SP_TEST_PIDNS)
    execute_process(COMMAND ${SP_TEST_LAUNCHER} --probe-pid
      RESULT_VARIABLE _probe OUTPUT_QUIET ERROR_QUIET)
    if(_probe EQUAL 0)
      set(SP_TEST_PIDNS ON CACHE BOOL "Tests run in private PID namespaces")
    else()
      set(SP_TEST_PIDNS OFF CACHE BOOL "Tests run in private PID namespaces")
    endif()
  endif()
  if(SP_PCH)
    add_executable(sp_pch_test ${PROJECT_BINARY_DIR}/sp_pch/main.cpp ${PROJECT_BINARY_DIR}/sp_pch/pch_c.c)
    target_compile_options(sp_pch_test PRIVATE ${SP_WARNINGS})
    target_compile_options(sp_pch_test PRIVATE ${SP_TEST_COMPILE_OPTIONS})
    target_link_libraries(sp_pch_test PRIVATE GTest::gmock GTest::gtest)
    target_precompile_headers(sp_pch_test PRIVATE ${_pch_cxx} ${_pch_gtest} ${_pch_c})
  endif()
endif()

# sp_gtest(<name> SOURCES ... [LIBS ...] [TIMEOUT s] [SERIAL] [PROCESSES] [TSAN])
# One GoogleTest program per library; run by CTest through the launcher.
# PROCESSES: the tests look processes up by name (serial without a PID
# namespace of their own).
# TSAN: the program also runs under ThreadSanitizer (CTest label tsan): the
# tests of code that runs threads or shares memory between processes. The
# thread sanitizer build makes these programs and what they start or load
# (target sp_tsan_tests, sp_tsan_targets) and runs them by the label. A case
# the sanitizer cannot model skips itself under __SANITIZE_THREAD__ with the
# reason beside it.
function(sp_gtest name)
  cmake_parse_arguments(A "SERIAL;PROCESSES;TSAN" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT SP_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  # Not a program a person runs (sp_program_list).
  set_property(TARGET ${name} PROPERTY SP_NOT_A_TOOL TRUE)
  target_include_directories(${name} PRIVATE ${SP_INCLUDE_ROOTS})
  target_compile_options(${name} PRIVATE ${SP_WARNINGS} ${SP_TEST_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} sp_testsupport GTest::gmock GTest::gtest GTest::gtest_main)
  _sp_conventions(${name} test)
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
  # Until CTest has timings of its own (a fresh clone), the time-out stands
  # for the cost: the long programs start first instead of last.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} COST ${timeout} ENVIRONMENT "${env}")
  if(A_SERIAL OR NOT SP_TEST_ISOLATED OR (A_PROCESSES AND NOT SP_TEST_PIDNS))
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  # The end-to-end programs (tests/) run as a stage of their own in CI.
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(_rel MATCHES "^tests(/|$)")
    set_property(TEST ${name} APPEND PROPERTY LABELS e2e)
  endif()
  if(A_TSAN)
    set_property(TEST ${name} APPEND PROPERTY LABELS tsan)
    set_property(GLOBAL APPEND PROPERTY SP_TSAN_TESTS ${name})
  endif()
endfunction()

# sp_tsan_targets(): the target sp_tsan_tests, every program of label tsan
# (with what each depends on: the programs it starts and the plug-ins it
# loads are its dependencies); after every folder is read.
function(sp_tsan_targets)
  if(NOT SP_BUILD_TESTS)
    return()
  endif()
  get_property(tests GLOBAL PROPERTY SP_TSAN_TESTS)
  add_custom_target(sp_tsan_tests)
  if(tests)
    add_dependencies(sp_tsan_tests ${tests})
  endif()
endfunction()

# sp_test_support(<name> SOURCES ... [LIBS ...]): sources several test
# programs share (fixtures, loopback servers, data installers), compiled
# once per build as an object library that each of them links, instead of
# once per program. They are compiled as the test programs' own sources
# are: the same options and the same precompiled header, which means as
# code of a position-independent program, not of a library (the compilers
# refuse a header made for the other kind). LIBS: libraries whose headers
# the sources use; every program that links the support links these too.
function(sp_test_support name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT SP_BUILD_TESTS)
    return()
  endif()
  add_library(${name} OBJECT ${A_SOURCES})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:C>:${CMAKE_C_COMPILE_OPTIONS_PIE}>
    $<$<COMPILE_LANGUAGE:CXX>:${CMAKE_CXX_COMPILE_OPTIONS_PIE}>)
  target_include_directories(${name} PRIVATE ${SP_INCLUDE_ROOTS})
  target_compile_options(${name} PRIVATE ${SP_WARNINGS} ${SP_TEST_COMPILE_OPTIONS})
  target_link_libraries(${name} PUBLIC ${A_LIBS} sp_testsupport GTest::gmock GTest::gtest)
  _sp_conventions(${name} test)
endfunction()

# sp_tree_paths(<target> <NAME> <path> [<NAME> <path>]...): macros NAME
# that name a file or folder of the build tree ($<TARGET_FILE:...>,
# $<TARGET_FILE_DIR:...> or a path under PROJECT_BINARY_DIR) or of the
# source tree, as a const char* expression. The value compiled in is the path
# relative to its tree, resolved when the program runs (sp::test::buildPath,
# sourcePath): the objects do not depend on the folder the tree was checked
# out in, so a compiler cache serves every clone of it.
function(sp_tree_paths target)
  set(args ${ARGN})
  set(defs)
  while(args)
    list(POP_FRONT args name path)
    if(path MATCHES "^\\$<TARGET_FILE(_DIR)?:([^>]+)>$")
      set(call "sp::test::buildPath(\"$<PATH:RELATIVE_PATH,${path},${PROJECT_BINARY_DIR}>\")")
      # A target the program names is built with it (a build of the
      # program alone, as the thread sanitizer's, has what it runs).
      add_dependencies(${target} ${CMAKE_MATCH_2})
    else()
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" NORMALIZE in_build)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE in_source)
      if(in_build)
        file(RELATIVE_PATH rel ${PROJECT_BINARY_DIR} ${path})
        set(call "sp::test::buildPath(\"${rel}\")")
      elseif(in_source)
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
        set(call "sp::test::sourcePath(\"${rel}\")")
      else()
        message(FATAL_ERROR "sp_tree_paths: ${name} (${path}) is in neither tree")
      endif()
    endif()
    list(APPEND defs "${name}=${call}")
  endwhile()
  target_compile_definitions(${target} PRIVATE ${defs})
  target_link_libraries(${target} PRIVATE sp_testsupport)
endfunction()

# sp_bench(<name> SOURCES ... [LIBS ...])
function(sp_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  set_property(TARGET ${name} PROPERTY SP_NOT_A_TOOL TRUE)
  target_include_directories(${name} PRIVATE ${SP_INCLUDE_ROOTS})
  target_compile_options(${name} PRIVATE ${SP_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
  _sp_conventions(${name} prog)
endfunction()

# sp_fuzz(<name> SOURCES ... [LIBS ...]) - libFuzzer target (clang).
function(sp_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_property(TARGET ${name} PROPERTY SP_NOT_A_TOOL TRUE)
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
