# Helpers shared by the subsystem folders.

set(QORV_WARNINGS -Wall -Wextra -Wno-unused-parameter -Werror=return-type)

# One static library per subsystem folder, built from every source file in it and
# in the sub-folders given with SUBDIRS.
#   qorv_add_subsystem(<target> [SUBDIRS dir...] [LINKS lib...])
function(qorv_add_subsystem target)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;LINKS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(dir IN LISTS ARG_SUBDIRS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${QORV_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
endfunction()

# One test program per test folder, its test suites registered with CTest.
#   qorv_add_test_folder(<name> LINKS lib...)
function(qorv_add_test_folder name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(target ${name}_tests)
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${QORV_WARNINGS})
  # Test code is mostly expanded assertion macros: optimising it harder costs build
  # time and gains nothing (the code under test keeps the build type's level).
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" OR CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${target} PRIVATE -O1)
  endif()
  target_link_libraries(${target} PRIVATE qorv_test_support ${ARG_LINKS})
  # Readable failure messages for Qt types in every test file.
  target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/qt_printing.h)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # One ctest test per test suite (and database backend), found when ctest starts.
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${suites_file} CONTENT
       "include([==[${PROJECT_SOURCE_DIR}/cmake/AddTestSuites.cmake]==])
qorv_add_test_suites([==[$<TARGET_FILE:${target}>]==] ${name} [==[${CMAKE_CURRENT_BINARY_DIR}]==] 900)
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${suites_file})
endfunction()
