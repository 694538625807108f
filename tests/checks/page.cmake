# cmake -D PAGE=FILE -P page.cmake: fails, quoting groff, when groff has any warning about the
# manual page: an unknown macro, a bad escape or argument, a line it cannot fill.
find_program(groff groff)
if(NOT groff)
  message(FATAL_ERROR "groff is needed to check the manual page (apt-get install groff-base)")
endif()
execute_process(COMMAND ${groff} -man -ww -z -Tutf8 ${PAGE}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT "${out}${warnings}" STREQUAL "")
  message(FATAL_ERROR "groff (status ${status}) warns about ${PAGE}:\n${out}${warnings}")
endif()
message(STATUS "groff has no warning about ${PAGE}")
