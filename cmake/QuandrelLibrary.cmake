# quandrel_library(NAME <name> [SUBDIRS ...] [DEPS ...] [PUBLIC_DEPS ...] [TEST_DEPS ...]
#                  [PCH <set>])
#
# One folder is one library. Every *.cpp in the folder that is not a test is a
# source; *_test.cpp files form one test executable "<name>_tests", and
# *_integration_test.cpp files form "<name>_integration_tests" (labelled
# "integration" so scripts/test can run them under Xvfb or a private bus).
# SUBDIRS names sub-folders whose files belong to the same library.
#
# The unit tests of every library except the platform backends (platform/*
# other than platform/fake, which talk to the system's own services and
# libraries) join the target "sanitizer_tests": the set scripts/test runs under
# AddressSanitizer and UndefinedBehaviorSanitizer. The backends' integration
# tests and the tests of the Qt libraries (platform/qt, platform/linux/qt)
# join "sanitizer_programs", which scripts/test runs there too, with the
# Qt views' tests and the program's whole-program tests.
# PCH names the precompiled-header set the library and its tests compile with
# (default: "base"; see cmake/PrecompiledHeaders.cmake). Its files compile in
# groups (see QUANDREL_UNITY below).

set(QUANDREL_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

# UndefinedBehaviorSanitizer's null and alignment checks and its pointer
# overflow check are left out: AddressSanitizer already stops at every access
# through a null or out-of-bounds pointer, and x86-64 has no alignment faults.
# Those three checks made up nine tenths of the sanitizer data in every object
# (several hundred MB of relocated data per test program, most of each
# program's start-up time, and a fifth of its compile time).
set(QUANDREL_SANITIZERS -fsanitize=address,undefined -fno-sanitize=null,alignment,pointer-overflow)

function(quandrel_sanitize target)
  if(QUANDREL_SANITIZE)
    target_compile_options(${target} PRIVATE ${QUANDREL_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    # Position-dependent programs: the dynamic loader then has no relocations
    # to apply at start-up, which otherwise took a second per test process.
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -no-pie)
    endif()
  endif()
endfunction()

# Warnings, the project include root and the sanitizers when enabled.
function(quandrel_compile_defaults target)
  target_compile_options(${target} PRIVATE ${QUANDREL_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  quandrel_sanitize(${target})
endfunction()

# Optimized builds compile the test programs' own code (every program that
# links GoogleTest, and the precompiled headers they use) at this level
# instead of the build type's: the libraries and programs under test keep
# theirs, so the tests still exercise what users run, while a test program
# compiles in about half the time (-Og against -O3, measured on the largest
# ones). Debug builds keep -O0. At -Og GCC 12 warns of values "maybe used
# uninitialized" inside std::optional that are not: the test code leaves that
# warning to the optimized libraries, whose builds keep it.
set(QUANDREL_TEST_OPTIMIZATION -Og CACHE STRING
  "Optimization of the test programs' own code in optimized builds (empty: the build type's)")
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR NOT CMAKE_BUILD_TYPE OR NOT QUANDREL_TEST_OPTIMIZATION)
  set(quandrel_test_optimization "")
else()
  set(quandrel_test_optimization ${QUANDREL_TEST_OPTIMIZATION} -Wno-maybe-uninitialized)
endif()

# Whether <target> is a test program: it links GoogleTest (by now).
function(quandrel_is_test_program out target)
  get_target_property(links ${target} LINK_LIBRARIES)
  if(links MATCHES "GTest::")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Called at the end of the folder of each target of quandrel_target_defaults.
function(quandrel_use_test_optimization target)
  quandrel_is_test_program(test ${target})
  if(test AND quandrel_test_optimization)
    target_compile_options(${target} PRIVATE ${quandrel_test_optimization})
  endif()
endfunction()

# quandrel_target_defaults(<target> [PCH <set>])
# The compile defaults, and with QUANDREL_PCH the precompiled headers of <set>
# (default "base"; see cmake/PrecompiledHeaders.cmake). Which flavour of the set
# a target uses, and whether it compiles as test code, is decided at the end of
# the calling folder from what the target links by then, so it may be called
# before target_link_libraries.
function(quandrel_target_defaults target)
  cmake_parse_arguments(ARG "" "PCH" "" ${ARGN})
  quandrel_compile_defaults(${target})
  cmake_language(EVAL CODE "cmake_language(DEFER CALL quandrel_use_test_optimization [[${target}]])")
  if(NOT QUANDREL_PCH)
    return()
  endif()
  if(NOT ARG_PCH)
    set(ARG_PCH base)
  endif()
  # At the end of this folder, where the targets it imported are visible. A
  # deferred call reads its arguments when it runs: pass them as text.
  cmake_language(EVAL CODE
    "cmake_language(DEFER CALL quandrel_use_precompiled_headers [[${target}]] [[${ARG_PCH}]])")
endfunction()

if(QUANDREL_TESTS)
  add_custom_target(sanitizer_tests)
  add_custom_target(sanitizer_programs)
endif()

# The test programs of "sanitizer_tests" and "sanitizer_programs" run whole in
# a sanitizer build. An unsanitized build of the same sources may leave them
# out (QUANDREL_SKIP_SANITIZED_TESTS: built only on request, no tests listed),
# as scripts/test's optimized build does after its sanitizer build has run
# them: each of those tests then runs once, under the sanitizers, and the
# optimized build runs the rest (the whole-program tests, the engines'
# integration tests and the tests that never run sanitized).
option(QUANDREL_SKIP_SANITIZED_TESTS
  "Leave out the test programs that a sanitizer build of the same sources runs whole" OFF)
set(quandrel_skip_sanitized_tests FALSE)
if(QUANDREL_SKIP_SANITIZED_TESTS AND NOT QUANDREL_SANITIZE)
  set(quandrel_skip_sanitized_tests TRUE)
endif()

# Unity builds (QUANDREL_UNITY): the files of a target are compiled in groups
# of at most QUANDREL_UNITY_BATCH, as few groups as that allows and of even
# size, each group one translation unit, so the headers the
# files share are read and their templates instantiated once per group instead
# of once per file. Files of one target must therefore not define the same
# name at namespace scope, anonymous namespaces included; a batch as large as
# the target (QUANDREL_UNITY_BATCH=1000) checks that for every grouping.
#
# The group files include their members by paths relative to the project root
# and are rewritten only when their list changes, so the compiler cache finds
# them again in a checkout in another folder.
option(QUANDREL_UNITY "Compile the files of each library and test program in groups" ON)
# Up to 48 files per group: nearly every library and test program is one
# unit (the Qt program's library two of 34). Measured with the cache off, a test
# program's files compiled as one group cost a third to a half of what groups
# of 8 cost, and under 2 GB of memory; a group of a few files left over beside
# a full one cost 3 to 14 CPU-seconds in a sanitizer build, mostly the headers
# it reads again.
set(QUANDREL_UNITY_BATCH 48 CACHE STRING "Most files per group of a unity build")

# A Qt target with AUTOMOC lists its headers beside the group files: moc looks
# for the Qt objects of the files the target names, and no longer sees the
# sources' own headers through them.
#
# quandrel_unity_sources(<out> <name> <file>...)
# Sets <out> to the group files of <file>... (absolute paths under the project
# root), written under the current binary folder as <name>_unity_<n>.cpp; to
# <file>... itself without QUANDREL_UNITY or for a single file.
function(quandrel_unity_sources out name)
  set(files ${ARGN})
  list(LENGTH files count)
  if(NOT QUANDREL_UNITY OR count LESS 2)
    set(${out} ${files} PARENT_SCOPE)
    return()
  endif()
  list(SORT files)
  # As few groups as the batch allows, the files spread evenly over them.
  math(EXPR group_count "(${count} + ${QUANDREL_UNITY_BATCH} - 1) / ${QUANDREL_UNITY_BATCH}")
  math(EXPR group_size "(${count} + ${group_count} - 1) / ${group_count}")
  set(groups)
  set(index 0)
  while(files)
    set(text "// Generated by the build: these files compiled as one.\n")
    foreach(member RANGE 1 ${group_size})
      if(NOT files)
        break()
      endif()
      list(POP_FRONT files file)
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${file})
      string(APPEND text "#include \"${relative}\"\n")
    endforeach()
    set(group ${CMAKE_CURRENT_BINARY_DIR}/${name}_unity_${index}.cpp)
    file(WRITE ${group}.new "${text}")
    file(COPY_FILE ${group}.new ${group} ONLY_IF_DIFFERENT)
    file(REMOVE ${group}.new)
    list(APPEND groups ${group})
    math(EXPR index "${index} + 1")
  endwhile()
  set(${out} ${groups} PARENT_SCOPE)
endfunction()

# quandrel_add_tests(<program> <prefix> <label> [ENVIRONMENT <NAME=value>...])
# The tests of a GoogleTest program for CTest, labelled <label>, run with the
# given environment: one CTest test per test case, named
# "<prefix>.<Suite>.<Case>"; in a sanitizer build one CTest test for the whole
# program, "<prefix>.<label>", as a sanitized process takes far longer to
# start than most of its cases take to run.
function(quandrel_add_tests program prefix label)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT" ${ARGN})
  if(QUANDREL_SANITIZE)
    add_test(NAME ${prefix}.${label} COMMAND ${program})
    set_tests_properties(${prefix}.${label} PROPERTIES LABELS ${label})
    if(ARG_ENVIRONMENT)
      set_tests_properties(${prefix}.${label} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
  elseif(ARG_ENVIRONMENT)
    gtest_discover_tests(${program} TEST_PREFIX "${prefix}." DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${label} ENVIRONMENT "${ARG_ENVIRONMENT}")
  else()
    gtest_discover_tests(${program} TEST_PREFIX "${prefix}." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label})
  endif()
endfunction()

# quandrel_sanitizer_program(<program> <prefix> <label> [ENVIRONMENT ...])
# A test program of "sanitizer_programs" (see above), registered with
# quandrel_add_tests; in a sanitizer build labelled "program" instead, the
# label scripts/test runs there beside the unit tests.
function(quandrel_sanitizer_program program prefix label)
  add_dependencies(sanitizer_programs ${program})
  if(quandrel_skip_sanitized_tests)
    set_target_properties(${program} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  quandrel_add_tests(${program} ${prefix} ${label} ${ARGN})
  if(QUANDREL_SANITIZE)
    set_tests_properties(${prefix}.${label} PROPERTIES LABELS program)
  endif()
endfunction()

function(quandrel_library)
  cmake_parse_arguments(ARG "" "NAME;PCH" "SUBDIRS;DEPS;PUBLIC_DEPS;TEST_DEPS" ${ARGN})
  set(folders ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(sub IN LISTS ARG_SUBDIRS)
    list(APPEND folders ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
  endforeach()
  set(sources)
  set(unit_tests)
  set(integration_tests)
  foreach(folder IN LISTS folders)
    file(GLOB found CONFIGURE_DEPENDS ${folder}/*.cpp)
    list(APPEND sources ${found})
    file(GLOB found CONFIGURE_DEPENDS ${folder}/*_test.cpp)
    list(APPEND unit_tests ${found})
    file(GLOB found CONFIGURE_DEPENDS ${folder}/*_integration_test.cpp)
    list(APPEND integration_tests ${found})
  endforeach()
  if(unit_tests)
    list(REMOVE_ITEM sources ${unit_tests})
  endif()
  if(integration_tests)
    list(REMOVE_ITEM unit_tests ${integration_tests})
  endif()

  set(lib quandrel_${ARG_NAME})
  if(NOT sources)
    # A folder whose code is all in headers still makes a library to link.
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_empty.cpp)
    if(NOT EXISTS ${sources})
      file(WRITE ${sources} "")
    endif()
  endif()
  quandrel_unity_sources(sources ${lib} ${sources})
  add_library(${lib} STATIC ${sources})
  quandrel_target_defaults(${lib} PCH ${ARG_PCH})
  target_link_libraries(${lib} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})

  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(sanitizer_pass ON)
  set(sanitizer_program_kinds integration)
  if(folder MATCHES "^platform/" AND NOT folder STREQUAL "platform/fake")
    set(sanitizer_pass OFF)
    if(folder MATCHES "(^|/)qt$")
      list(APPEND sanitizer_program_kinds unit)
    endif()
  else()
    set(sanitizer_program_kinds)
  endif()
  foreach(kind IN ITEMS unit integration)
    if(NOT QUANDREL_TESTS OR NOT ${kind}_tests)
      continue()
    endif()
    set(program ${ARG_NAME}_tests)
    if(kind STREQUAL "integration")
      set(program ${ARG_NAME}_integration_tests)
    endif()
    quandrel_unity_sources(files ${program} ${${kind}_tests})
    add_executable(${program} ${files})
    quandrel_target_defaults(${program} PCH ${ARG_PCH})
    target_link_libraries(${program} PRIVATE ${lib} ${ARG_DEPS} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    if(kind STREQUAL "unit" AND sanitizer_pass)
      add_dependencies(sanitizer_tests ${program})
      if(quandrel_skip_sanitized_tests)
        set_target_properties(${program} PROPERTIES EXCLUDE_FROM_ALL ON)
        continue()
      endif()
    endif()
    # A sanitizer build builds only "sanitizer_tests" and "sanitizer_programs":
    # it lists no other tests.
    if(kind IN_LIST sanitizer_program_kinds)
      quandrel_sanitizer_program(${program} ${ARG_NAME} ${kind})
    elseif(NOT QUANDREL_SANITIZE OR (kind STREQUAL "unit" AND sanitizer_pass))
      quandrel_add_tests(${program} ${ARG_NAME} ${kind})
    endif()
    if(QUANDREL_SANITIZE AND TEST ${ARG_NAME}.${kind})
      # Without timings of an earlier run CTest starts the costliest first.
      list(LENGTH ${kind}_tests cost)
      set_tests_properties(${ARG_NAME}.${kind} PROPERTIES COST ${cost})
    endif()
  endforeach()
endfunction()
