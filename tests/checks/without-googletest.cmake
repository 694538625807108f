# A build as if GoogleTest were not installed: grade must still build, and the test run must fail
# naming the package to install, rather than pass having run nothing.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)
set(build ${GRADE_CHECK_DIR})
fresh_directory(${build})
configure_like_this_build(${PROJECT_SOURCE_DIR} ${build} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
run_shown(${CMAKE_COMMAND} --build ${build})
if(NOT EXISTS ${build}/grade)
  message(FATAL_ERROR "grade did not build without GoogleTest")
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${build} --output-on-failure -L behaviour
  RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(status EQUAL 0)
  message(FATAL_ERROR "the test run passed although GoogleTest was missing:\n${log}")
endif()
if(NOT log MATCHES "Debian: libgtest-dev")
  message(FATAL_ERROR "the failed test run does not name the package to install:\n${log}")
endif()
message(STATUS "without GoogleTest, grade builds and the test run fails naming libgtest-dev")
