# One helper per kind of test. Every test gets its own private HOME and XDG
# folders, and every test process TZ=UTC and the non-interactive mode, from
# the shared test main.
find_package(GTest REQUIRED)
include(GoogleTest)

# How many tests of one suite a GoogleTest process runs, one after the other
# (KeldraTestChunks.cmake): a process start costs more than most tests, the
# sanitizer build's most of all. 1 runs each test in a process of its own,
# which ctest then names after it.
set(KELDRA_TEST_CHUNK 4 CACHE STRING "Tests of one suite that a GoogleTest process runs")

# keldra_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
function(keldra_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} keldra_test_support GTest::gtest GTest::gmock keldra_options)
  keldra_use_pch(${name} gtest)
  if(KELDRA_TEST_CHUNK GREATER 1)
    keldra_add_test_chunks(${name} unit)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  endif()
endfunction()

# keldra_add_test_chunks(<program> <labels>): the program's tests as ctest
# runs of KELDRA_TEST_CHUNK tests each, listed once the program is built.
function(keldra_add_test_chunks name labels)
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_chunks.cmake)
  add_custom_command(
    TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${name}> -D CTEST_FILE=${ctest_file}
            -D CHUNK=${KELDRA_TEST_CHUNK} -D LABELS=${labels} -P ${PROJECT_SOURCE_DIR}/cmake/KeldraTestChunks.cmake
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
       "if(EXISTS [==[${ctest_file}]==])\n  include([==[${ctest_file}]==])\nelse()\n"
       "  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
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
