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
# (default: "base"; see cmake/PrecompiledHeaders.cmake).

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

# quandrel_target_defaults(<target> [PCH <set>])
# The compile defaults, and with QUANDREL_PCH the precompiled headers of <set>
# (default "base"; see cmake/PrecompiledHeaders.cmake). Which flavour of the set
# a target uses is decided at the end of the calling folder, from what the
# target links by then, so it may be called before target_link_libraries.
function(quandrel_target_defaults target)
  cmake_parse_arguments(ARG "" "PCH" "" ${ARGN})
  quandrel_compile_defaults(${target})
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
  quandrel_target_defaults(${lib} PCH ${ARG_PCH})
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
    quandrel_target_defaults(${program} PCH ${ARG_PCH})
    target_link_libraries(${program} PRIVATE ${lib} ${ARG_DEPS} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${program} TEST_PREFIX "${ARG_NAME}." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${kind})
  endforeach()

  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(TARGET ${ARG_NAME}_tests AND NOT (folder MATCHES "^platform/" AND NOT folder STREQUAL "platform/fake"))
    add_dependencies(sanitizer_tests ${ARG_NAME}_tests)
  endif()
endfunction()
