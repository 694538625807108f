# The manual page has no groff warning: no unknown macro, bad escape or argument, or line groff
# cannot fill.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)
set(page ${PROJECT_BINARY_DIR}/grade.1)
# groff was found when the build was configured; removed since, it cannot be run at all, which
# execute_process reports as a status made of words.
if(NOT EXISTS "${TOOL_groff}")
  message(FATAL_ERROR "groff is no longer installed: configure found it as ${TOOL_groff}, "
    "which is gone. Install it again (Debian: groff-base).")
endif()
execute_process(COMMAND ${TOOL_groff} -man -ww -z -Tutf8 ${page}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE warnings)
if(NOT status MATCHES "^[0-9]+$")
  message(FATAL_ERROR "groff, as ${TOOL_groff}, could not be run: ${status}")
elseif(NOT status EQUAL 0 OR NOT "${out}${warnings}" STREQUAL "")
  message(FATAL_ERROR "groff (status ${status}) warns about ${page}:\n${out}${warnings}")
endif()
message(STATUS "groff has no warning about ${page}")
