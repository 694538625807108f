# The manual page has no groff warning: no unknown macro, bad escape or argument, or line groff
# cannot fill.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)
set(page ${PROJECT_BINARY_DIR}/grade.1)
execute_process(COMMAND ${TOOL_groff} -man -ww -z -Tutf8 ${page}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT "${out}${warnings}" STREQUAL "")
  message(FATAL_ERROR "groff (status ${status}) warns about ${page}:\n${out}${warnings}")
endif()
message(STATUS "groff has no warning about ${page}")
