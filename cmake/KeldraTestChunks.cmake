# Run as a script (cmake -P) after a GoogleTest program is built: lists its
# tests and writes CTEST_FILE, which adds them to ctest in runs of at most
# CHUNK tests of one suite each, every run one process, as a process start
# costs more than most tests (loading, and in the sanitizer build its shadow
# memory and the leak check at its end). Each test still gets a private home
# of its own from the shared test main.
#   -D TEST_EXECUTABLE=<program> -D CTEST_FILE=<file> -D CHUNK=<n> -D LABELS=<labels>
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed: ${result}\n${listing}")
endif()

set(script "")
set(suite "")
set(names "")
set(count 0)
set(part 0)

# Adds the tests gathered in names as one run: a run of one test is named
# after it, a longer one after its suite.
macro(flush_chunk)
  if(count GREATER 0)
    math(EXPR part "${part} + 1")
    string(REPLACE ";" ":" filter "${names}")
    if(count EQUAL 1)
      set(name "${names}")
    else()
      set(name "${suite}#${part}")
    endif()
    string(APPEND script
           "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
           "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${LABELS}]==])\n")
    set(names "")
    set(count 0)
  endif()
endmacro()

string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    flush_chunk()
    set(suite "${CMAKE_MATCH_1}")
    set(part 0)
  elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
    set(test "${CMAKE_MATCH_1}")
    if(test MATCHES "^DISABLED_" OR suite MATCHES "(^|/)DISABLED_")
      continue()
    endif()
    list(APPEND names "${suite}.${test}")
    math(EXPR count "${count} + 1")
    if(count EQUAL CHUNK)
      flush_chunk()
    endif()
  endif()
endforeach()
flush_chunk()
file(WRITE "${CTEST_FILE}" "${script}")
