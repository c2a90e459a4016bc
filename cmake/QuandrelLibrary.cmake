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
# AddressSanitizer and UndefinedBehaviorSanitizer.
# PCH names the precompiled-header set the library and its tests compile with
# (default: "base"; see quandrel_precompiled_headers below).

set(QUANDREL_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

function(quandrel_sanitize target)
  if(QUANDREL_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# Warnings, the project include root and the sanitizers when enabled.
function(quandrel_compile_defaults target)
  target_compile_options(${target} PRIVATE ${QUANDREL_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  quandrel_sanitize(${target})
endfunction()

# quandrel_precompiled_headers(NAME <set> HEADERS <header>... [LINK <target>...])
#
# Declares a set of precompiled headers. The set is compiled once per build
# tree for libraries and programs (host target quandrel_pch_<set>: HEADERS)
# and once for test programs (quandrel_test_pch_<set>: HEADERS plus
# GoogleTest and GoogleMock), and the targets of the set reuse it: one
# precompiled header weighs ~100 MB and takes seconds to build, so one per
# target would cost more than it saves. LINK names the targets whose include
# folders and definitions the headers need.
#
# GCC uses a precompiled header only where the macros it tests are defined as
# when it was built. A library whose dependencies add definitions or options
# of their own (pkg-config's -D_REENTRANT, say) therefore compiles the set's
# headers into a precompiled header of its own; any other mismatch is a
# warning ("not used because ...") and the file reads the headers as text.
#
# The headers are force-included into every file of the set, so a file missing
# one of their #includes still compiles here: a QUANDREL_PCH=OFF build shows it.
function(quandrel_precompiled_headers)
  cmake_parse_arguments(ARG "" "NAME" "HEADERS;LINK" ${ARGN})
  set(empty ${CMAKE_CURRENT_BINARY_DIR}/quandrel_pch_empty.cpp)
  if(NOT EXISTS ${empty})
    file(WRITE ${empty} "")
  endif()
  set(test_headers ${ARG_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
  set(test_link ${ARG_LINK} GTest::gtest GTest::gmock)
  set_property(GLOBAL PROPERTY QUANDREL_PCH_${ARG_NAME}_HEADERS ${ARG_HEADERS})
  set_property(GLOBAL PROPERTY QUANDREL_PCH_${ARG_NAME}_TEST_HEADERS ${test_headers})
  set_property(GLOBAL PROPERTY QUANDREL_PCH_${ARG_NAME}_TEST_LINK ${test_link})
  foreach(host IN ITEMS quandrel_pch_${ARG_NAME} quandrel_test_pch_${ARG_NAME})
    add_library(${host} OBJECT EXCLUDE_FROM_ALL ${empty})
    quandrel_compile_defaults(${host})
  endforeach()
  target_link_libraries(quandrel_pch_${ARG_NAME} PRIVATE ${ARG_LINK})
  target_precompile_headers(quandrel_pch_${ARG_NAME} PRIVATE ${ARG_HEADERS})
  target_link_libraries(quandrel_test_pch_${ARG_NAME} PRIVATE ${test_link})
  target_precompile_headers(quandrel_test_pch_${ARG_NAME} PRIVATE ${test_headers})
endfunction()

# Sets <out> to TRUE when one of the targets after <set>, or a target they
# pass on to their users, adds compile definitions or options that the test
# flavour of <set> was not built with.
function(quandrel_adds_compile_flags out set)
  get_property(known GLOBAL PROPERTY QUANDREL_PCH_${set}_TEST_LINK)
  set(pending ${ARGN})
  set(seen)
  set(adds FALSE)
  while(pending)
    list(POP_FRONT pending dep)
    if(NOT TARGET ${dep} OR dep IN_LIST known OR dep IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dep})
    get_target_property(definitions ${dep} INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(options ${dep} INTERFACE_COMPILE_OPTIONS)
    if(definitions OR options)
      set(adds TRUE)
      break()
    endif()
    get_target_property(links ${dep} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(FILTER links EXCLUDE REGEX "^\\$<LINK_ONLY:")
      list(APPEND pending ${links})
    endif()
  endwhile()
  set(${out} ${adds} PARENT_SCOPE)
endfunction()

# quandrel_target_defaults(<target> [TEST] [PCH <set>] [LINKS <target>...])
# The compile defaults, and the precompiled headers of <set> (default "base"),
# in their test flavour for a TEST program. LINKS are the targets <target>
# links, whose compile flags decide whether it can share the set's header.
function(quandrel_target_defaults target)
  cmake_parse_arguments(ARG "TEST" "PCH" "LINKS" ${ARGN})
  if(NOT ARG_PCH)
    set(ARG_PCH base)
  endif()
  quandrel_compile_defaults(${target})
  if(NOT QUANDREL_PCH)
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wno-error=invalid-pch)
  set(host quandrel_pch_${ARG_PCH})
  set(headers QUANDREL_PCH_${ARG_PCH}_HEADERS)
  if(ARG_TEST)
    set(host quandrel_test_pch_${ARG_PCH})
    set(headers QUANDREL_PCH_${ARG_PCH}_TEST_HEADERS)
  endif()
  quandrel_adds_compile_flags(own ${ARG_PCH} ${ARG_LINKS})
  if(own)
    get_property(headers GLOBAL PROPERTY ${headers})
    target_precompile_headers(${target} PRIVATE ${headers})
  else()
    target_precompile_headers(${target} REUSE_FROM ${host})
  endif()
endfunction()

if(QUANDREL_TESTS)
  add_custom_target(sanitizer_tests)
endif()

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
  add_library(${lib} STATIC ${sources})
  quandrel_target_defaults(${lib} PCH ${ARG_PCH} LINKS ${ARG_PUBLIC_DEPS} ${ARG_DEPS})
  target_link_libraries(${lib} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})

  foreach(kind IN ITEMS unit integration)
    if(NOT QUANDREL_TESTS OR NOT ${kind}_tests)
      continue()
    endif()
    set(program ${ARG_NAME}_tests)
    if(kind STREQUAL "integration")
      set(program ${ARG_NAME}_integration_tests)
    endif()
    add_executable(${program} ${${kind}_tests})
    quandrel_target_defaults(${program} TEST PCH ${ARG_PCH} LINKS ${lib} ${ARG_DEPS} ${ARG_TEST_DEPS})
    target_link_libraries(${program} PRIVATE ${lib} ${ARG_DEPS} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${program} TEST_PREFIX "${ARG_NAME}." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${kind})
  endforeach()

  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(TARGET ${ARG_NAME}_tests AND NOT (folder MATCHES "^platform/" AND NOT folder STREQUAL "platform/fake"))
    add_dependencies(sanitizer_tests ${ARG_NAME}_tests)
  endif()
endfunction()
