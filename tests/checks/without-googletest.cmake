# cmake -D CTEST=ctest -D SOURCE=DIR -D BUILD=DIR -D GENERATOR=NAME -D OPTIONS=LIST
#   -P without-googletest.cmake
# Builds the project in BUILD as if GoogleTest were not installed: grade must still build, and the
# test run must fail naming the package to install, rather than pass having run nothing.
file(REMOVE_RECURSE ${BUILD})
execute_process(
  COMMAND ${CTEST} --build-and-test ${SOURCE} ${BUILD} --build-generator ${GENERATOR}
    --build-noclean --build-options ${OPTIONS} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
    --test-command ${CTEST} --output-on-failure -L behaviour
  RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT EXISTS ${BUILD}/grade)
  message(FATAL_ERROR "grade did not build without GoogleTest:\n${log}")
endif()
if(status EQUAL 0)
  message(FATAL_ERROR "the test run passed although GoogleTest was missing:\n${log}")
endif()
if(NOT log MATCHES "apt-get install libgtest-dev")
  message(FATAL_ERROR "the failed test run does not name the package to install:\n${log}")
endif()
message(STATUS "without GoogleTest, grade builds and the test run fails naming libgtest-dev")
