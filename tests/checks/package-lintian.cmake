# Debian's package checker finds no error and no warning in the Debian package. Its pool goes into
# a plain_scratch() directory, as lintian cannot read one under a path beyond ASCII.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)
built_package(deb "\\.deb$")
plain_scratch(pool grade-lintian)
message(STATUS "running: TMPDIR=${pool} ${TOOL_lintian} --fail-on error,warning ${deb}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${pool} ${TOOL_lintian}
  --fail-on error,warning ${deb} RESULT_VARIABLE status)
remove_scratch(${pool})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lintian --fail-on error,warning ${deb} failed (${status})")
endif()
