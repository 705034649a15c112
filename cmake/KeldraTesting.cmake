# One helper per kind of test. Every test process gets its own private HOME,
# XDG folders, TZ=UTC and the non-interactive mode from the shared test main.
find_package(GTest REQUIRED)
include(GoogleTest)

# keldra_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
function(keldra_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} keldra_test_support GTest::gtest GTest::gmock keldra_options)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endfunction()
