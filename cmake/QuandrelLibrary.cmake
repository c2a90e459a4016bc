# quandrel_library(NAME <name> [DEPS ...] [PUBLIC_DEPS ...] [TEST_DEPS ...])
#
# One folder is one library. Every *.cpp in the folder that is not a test is a
# source; *_test.cpp files form one test executable "<name>_tests", and
# *_integration_test.cpp files form "<name>_integration_tests" (labelled
# "integration" so scripts/test can run them under Xvfb or a private bus).

set(QUANDREL_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

function(quandrel_sanitize target)
  if(QUANDREL_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

function(quandrel_target_defaults target)
  target_compile_options(${target} PRIVATE ${QUANDREL_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  quandrel_sanitize(${target})
endfunction()

function(quandrel_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;PUBLIC_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB unit_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB integration_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_integration_test.cpp)
  list(REMOVE_ITEM sources ${unit_tests})
  list(REMOVE_ITEM unit_tests ${integration_tests})

  set(lib quandrel_${ARG_NAME})
  if(NOT sources)
    # A folder whose code is all in headers still makes a library to link.
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_empty.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(${lib} STATIC ${sources})
  quandrel_target_defaults(${lib})
  target_link_libraries(${lib} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})

  if(QUANDREL_TESTS AND unit_tests)
    add_executable(${ARG_NAME}_tests ${unit_tests})
    quandrel_target_defaults(${ARG_NAME}_tests)
    target_link_libraries(${ARG_NAME}_tests PRIVATE ${lib} ${ARG_DEPS} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${ARG_NAME}_tests TEST_PREFIX "${ARG_NAME}." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  endif()
  if(QUANDREL_TESTS AND integration_tests)
    add_executable(${ARG_NAME}_integration_tests ${integration_tests})
    quandrel_target_defaults(${ARG_NAME}_integration_tests)
    target_link_libraries(${ARG_NAME}_integration_tests PRIVATE ${lib} ${ARG_DEPS} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${ARG_NAME}_integration_tests TEST_PREFIX "${ARG_NAME}." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS integration)
  endif()
endfunction()
