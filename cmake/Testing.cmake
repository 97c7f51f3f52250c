# GoogleTest, and the two kinds of program every test folder adds: the
# system's GoogleTest on the host; built from Debian's source package for
# Windows, so the same tests cross-build and run under Wine.
if(NOT BUILD_TESTING)
  return()
endif()

if(CMAKE_CROSSCOMPILING)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Test programs are console programs that must run without the toolchain's DLLs.
  foreach(target gtest gtest_main gmock gmock_main)
    target_link_options(${target} INTERFACE -static)
  endforeach()
  # The win32 thread model's libstdc++ has no std::mutex: GoogleTest gets its
  # one use of it, Notification, from gtest_notification.h instead.
  target_compile_definitions(gtest PUBLIC GTEST_HAS_NOTIFICATION_=1)
  target_compile_options(gtest PUBLIC
    "SHELL:-include \"${CMAKE_CURRENT_LIST_DIR}/gtest_notification.h\"")
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Every test program and helper lands in one folder, as in the test bundle's
# tests\ folder: a test finds the helpers it starts beside itself.
set(PERONTA_TEST_PROGRAMS_DIR ${CMAKE_BINARY_DIR}/test-programs)

# A unit test program: <name> built from SOURCES with GoogleTest's main and
# LIBRARIES, each of its tests a ctest test named as GoogleTest names it (with
# the build's prefix). AS_ONE_TEST makes the whole program one test of its own
# name instead: one Wine process, where each start costs more than the tests.
# The test bundle takes every such program (tests/bundle/).
#   peronta_add_gtest_program(<name> [AS_ONE_TEST] SOURCES ... [LIBRARIES ...])
function(peronta_add_gtest_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "AS_ONE_TEST" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PERONTA_TEST_PROGRAMS_DIR})
  if(arg_AS_ONE_TEST)
    add_test(NAME ${PERONTA_TEST_PREFIX}${name} COMMAND ${name})
  else()
    # A fresh Wine prefix takes far longer than the default to start the first time.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         TEST_PREFIX "${PERONTA_TEST_PREFIX}")
  endif()
endfunction()

# A Windows program that a test starts or that starts what is tested (the
# recorder, the probe, a stand-in): static, so it runs on a bare system
# without the toolchain's DLLs, stripped, with a wide-character entry point
# (wmain or wWinMain) and the project's root on its include path. WIN32 makes
# it a window program; OPTIONS are further link options.
#   peronta_add_test_helper(<name> [WIN32] SOURCES ... [LIBRARIES ...] [OPTIONS ...])
function(peronta_add_test_helper name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WIN32" "" "SOURCES;LIBRARIES;OPTIONS")
  set(kind)
  if(arg_WIN32)
    set(kind WIN32)
  endif()
  add_executable(${name} ${kind} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  target_link_options(${name} PRIVATE -static -s -municode ${arg_OPTIONS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PERONTA_TEST_PROGRAMS_DIR})
endfunction()

# A test that drives windows: it runs on a desktop of its own, an X display
# with a Wine prefix and wineserver of its own, which ctest hands out as the
# resource "desktop" of scripts/with-display.sh (its resource spec file, in
# the windows test presets) and scripts/on-desktop.sh sets up for the test.
# Labelled desktop.
#   peronta_add_desktop_test(<name> COMMAND ...)
function(peronta_add_desktop_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMMAND")
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/on-desktop.sh ${arg_COMMAND})
  set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS desktop:1 LABELS desktop)
endfunction()
