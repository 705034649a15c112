# One helper per kind of test. Every test process gets its own private HOME,
# XDG folders, TZ=UTC and the non-interactive mode from the shared test main.
find_package(GTest REQUIRED)
include(GoogleTest)

# keldra_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
function(keldra_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} keldra_test_support GTest::gtest GTest::gmock keldra_options)
  keldra_use_pch(${name} gtest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endfunction()

# The window tests (Qt Test programs) drive the shared dialogs and the
# programs' windows. Where KELDRA_WINDOW_TESTS is off (the sanitizer build:
# the default build runs them) their programs and what only they link are
# left out of the build, and their runs are disabled tests labelled
# "widget", which the sanitizer test preset leaves out; the CMake code that
# names them stays valid.

# keldra_window_test_only(<target>...): targets that only window tests use.
function(keldra_window_test_only)
  if(NOT KELDRA_WINDOW_TESTS)
    set_target_properties(${ARGN} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# keldra_window_test_runs(<test>...): tests of this folder that run a window
# test program.
function(keldra_window_test_runs)
  set_tests_properties(${ARGN} PROPERTIES LABELS widget)
  if(NOT KELDRA_WINDOW_TESTS)
    set_tests_properties(${ARGN} PROPERTIES DISABLED ON)
  endif()
endfunction()

# keldra_add_qttest(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>]):
# a Qt Test program (QTEST_MAIN) run under the offscreen platform in a
# private home, with the variables of ENV added.
function(keldra_add_qttest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  add_executable(${name} ${ARG_SOURCES})
  keldra_window_test_only(${name})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test keldra_options)
  keldra_qttest_defines(${name})
  keldra_use_pch(${name} qttest)
  keldra_add_qttest_run(${name} TARGET ${name} ENV ${ARG_ENV})
endfunction()

# keldra_add_qttest_run(<test> TARGET <program> [ENV <VAR=value...>] [ARGS <arguments...>]):
# one more run of a Qt Test program as a test of its own, in a private home of
# its own, with the variables of ENV added to the usual ones (a variable
# named again takes the value given here).
function(keldra_add_qttest_run test)
  cmake_parse_arguments(ARG "" "TARGET" "ENV;ARGS" ${ARGN})
  set(home ${CMAKE_CURRENT_BINARY_DIR}/${test}-home)
  file(MAKE_DIRECTORY ${home}/config ${home}/data ${home}/runtime)
  file(CHMOD ${home}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  add_test(NAME ${test} COMMAND ${ARG_TARGET} ${ARG_ARGS})
  set(environment QT_QPA_PLATFORM=offscreen KELDRA_NONINTERACTIVE=1 TZ=UTC HOME=${home}
      XDG_CONFIG_HOME=${home}/config XDG_DATA_HOME=${home}/data XDG_RUNTIME_DIR=${home}/runtime
      KELDRA_POWER_BACKEND=record:${home}/power.log ${ARG_ENV})
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}")
  keldra_window_test_runs(${test})
endfunction()

# keldra_add_shots(<name> SOURCES <files...> LIBS <targets...>): a program that
# takes pictures of windows for people to look at, run by a screenshots.sh
# under a virtual display. Built only when asked for by name, never by ctest.
function(keldra_add_shots name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} keldra_options)
  keldra_use_pch(${name} widgets)
endfunction()
