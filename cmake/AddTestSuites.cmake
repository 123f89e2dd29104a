# Read by ctest (through a test folder's TEST_INCLUDE_FILES) each time it starts: lists
# the cases of one GoogleTest program and registers one ctest test per test suite, and
# for suites that run on both database backends one per suite and backend. A process
# then starts the program, the offscreen application and, for the desktop tests, the web
# engine once for all the cases of its group, while groups still run in parallel.
#
# A group's name is its GoogleTest filter: "LoginLine.*", "Db/TagsGridTest.*/SQLite".

# ctest reads this file without a project's policy settings: the policies it needs are
# set in a scope of their own (the function keeps them), so nothing leaks into the
# including file and ctest warns of nothing (CMP0011).
cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)

function(qorv_add_test_suites executable label working_dir timeout)
  if(NOT EXISTS "${executable}")
    add_test("${label}_NOT_BUILT" "${label}_NOT_BUILT")
    return()
  endif()
  execute_process(COMMAND "${executable}" --gtest_list_tests
                  WORKING_DIRECTORY "${working_dir}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result
                  TIMEOUT 120)
  if(NOT result EQUAL 0)
    message(WARNING "${executable} --gtest_list_tests failed (${result}): ${errors}")
    add_test("${label}_LIST_FAILED" "${executable}" --gtest_list_tests)
    return()
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(groups "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ #]+)" AND NOT suite STREQUAL "")
      set(test_case "${CMAKE_MATCH_1}")
      if(test_case MATCHES "/(SQLite|PostgreSQL)$")
        set(group "${suite}.*/${CMAKE_MATCH_1}")
      else()
        set(group "${suite}.*")
      endif()
      if(NOT group IN_LIST groups)
        list(APPEND groups "${group}")
      endif()
    endif()
  endforeach()
  foreach(group IN LISTS groups)
    add_test("${group}" "${executable}" "--gtest_filter=${group}")
    set_tests_properties("${group}" PROPERTIES LABELS "${label}" TIMEOUT "${timeout}"
                         WORKING_DIRECTORY "${working_dir}")
  endforeach()
endfunction()
cmake_policy(POP)
