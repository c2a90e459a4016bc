# Precompiled headers (QUANDREL_PCH), applied by quandrel_target_defaults.
#
# A set is compiled once per build tree in two flavours: for libraries and
# programs (host target quandrel_pch_<set>) and for test programs
# (quandrel_test_pch_<set>: the set plus GoogleTest and GoogleMock), and every
# target of the set reuses its flavour: one precompiled header weighs ~100 MB
# and takes half a minute to build, so one per target would cost more than it
# saves. A target that links GoogleTest uses the test flavour.
#
# GCC uses a precompiled header only where the macros it tests are defined as
# when it was built. A target whose dependencies add definitions or options the
# set's host was not built with (pkg-config's -D_REENTRANT, say) therefore
# compiles without one: a header of its own would cost more than its few files
# save. Any other mismatch is a warning ("not used because ...") and the file
# reads the headers as text.

# The headers are force-included into every file, so a file missing one of
# their #includes still compiles with them: a QUANDREL_PCH=OFF build shows it.

# quandrel_precompiled_headers(NAME <set> HEADERS <header>... [LINK <target>...])
# Declares a set. LINK names the targets whose include folders and definitions
# the headers need. A file compiles with one precompiled header, so a set for
# a heavy toolkit (declared beside its targets) repeats the base headers.
function(quandrel_precompiled_headers)
  cmake_parse_arguments(ARG "" "NAME" "HEADERS;LINK" ${ARGN})
  set(empty ${CMAKE_CURRENT_BINARY_DIR}/quandrel_pch_empty.cpp)
  if(NOT EXISTS ${empty})
    file(WRITE ${empty} "")
  endif()
  set(test_headers ${ARG_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
  set(test_link ${ARG_LINK} GTest::gtest GTest::gmock)
  set_property(GLOBAL PROPERTY QUANDREL_PCH_${ARG_NAME}_TEST_LINK ${test_link})
  set_property(GLOBAL PROPERTY QUANDREL_PCH_${ARG_NAME}_LINK ${ARG_LINK})
  foreach(host IN ITEMS quandrel_pch_${ARG_NAME} quandrel_test_pch_${ARG_NAME})
    add_library(${host} OBJECT EXCLUDE_FROM_ALL ${empty})
    quandrel_compile_defaults(${host})
  endforeach()
  target_link_libraries(quandrel_pch_${ARG_NAME} PRIVATE ${ARG_LINK})
  target_precompile_headers(quandrel_pch_${ARG_NAME} PRIVATE ${ARG_HEADERS})
  target_link_libraries(quandrel_test_pch_${ARG_NAME} PRIVATE ${test_link})
  target_precompile_headers(quandrel_test_pch_${ARG_NAME} PRIVATE ${test_headers})
  # Compiled as the test programs that use it are (cmake/QuandrelLibrary.cmake).
  if(quandrel_test_optimization)
    target_compile_options(quandrel_test_pch_${ARG_NAME} PRIVATE ${quandrel_test_optimization})
  endif()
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

# Called at the end of the folder of each target of quandrel_target_defaults.
function(quandrel_use_precompiled_headers target set)
  get_target_property(links ${target} LINK_LIBRARIES)
  if(NOT links)
    set(links)
  endif()
  quandrel_adds_compile_flags(adds ${set} ${links})
  if(adds)
    return()
  endif()
  set(host quandrel_pch_${set})
  quandrel_is_test_program(test ${target})
  if(test)
    set(host quandrel_test_pch_${set})
  endif()
  # The set's headers are read with the definitions of the targets they
  # need (asio's ASIO_NO_DEPRECATED, say): a target that uses the headers only
  # through the set, linking none of those, is given them too, so the header
  # is used there as well instead of being refused with a warning.
  get_property(set_links GLOBAL PROPERTY QUANDREL_PCH_${set}_LINK)
  foreach(dep IN LISTS set_links)
    if(TARGET ${dep})
      target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${dep},INTERFACE_COMPILE_DEFINITIONS>)
    endif()
  endforeach()
  target_compile_options(${target} PRIVATE -Wno-error=invalid-pch)
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# "base" serves every target but the Qt ones (viewer/ui declares "qt"): the
# standard library, asio and JSON, which nearly every file reaches through
# runtime/ and which otherwise take most of each compile.
set(QUANDREL_BASE_PCH_HEADERS
  <algorithm> <array> <atomic> <cassert> <cerrno> <charconv> <chrono> <cmath>
  <compare> <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <deque> <exception> <expected> <filesystem> <fstream> <functional>
  <future> <iterator> <limits> <map> <memory> <mutex> <optional> <random>
  <set> <span> <stdexcept> <string> <string_view> <system_error> <thread>
  <type_traits> <unordered_map> <unordered_set> <utility> <variant> <vector>
  <asio/connect.hpp> <asio/error.hpp> <asio/executor_work_guard.hpp>
  <asio/io_context.hpp> <asio/ip/tcp.hpp> <asio/ip/udp.hpp> <asio/post.hpp>
  <asio/read.hpp> <asio/steady_timer.hpp> <asio/write.hpp>
  <nlohmann/json.hpp>)
set(QUANDREL_BASE_PCH_LINK asio nlohmann_json::nlohmann_json Threads::Threads)

if(QUANDREL_PCH)
  quandrel_precompiled_headers(NAME base HEADERS ${QUANDREL_BASE_PCH_HEADERS} LINK ${QUANDREL_BASE_PCH_LINK})
endif()
