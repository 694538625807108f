# cmake -D TOOL=grade_linkage -D PROGRAM=FILE -D EXPECTED=KIND -P linkage.cmake: fails unless the
# program under test (GRADE_TEST_PROGRAM if it is set, else PROGRAM) is linked as EXPECTED, one of
# static-musl, static-glibc and dynamic, as its ELF headers tell.
if(NOT "$ENV{GRADE_TEST_PROGRAM}" STREQUAL "")
  set(PROGRAM "$ENV{GRADE_TEST_PROGRAM}")
endif()
execute_process(COMMAND ${TOOL} ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE linkage
  ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot tell how ${PROGRAM} is linked: ${error}")
endif()
if(NOT linkage STREQUAL EXPECTED)
  message(FATAL_ERROR "${PROGRAM} is ${linkage}, where this build directory chose ${EXPECTED}")
endif()
message(STATUS "${PROGRAM} is ${linkage}")
