# grade_changelog_date(VAR FORMAT): the date of packaging/changelog.in's newest entry, written by
# date(1) in FORMAT (as after its +), into VAR. The release's date lives in the changelog alone;
# the manual page, the packages and the source release all take theirs from here.
function(grade_changelog_date var format)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../packaging/changelog.in trailers REGEX "^ -- ")
  list(GET trailers 0 newest)
  if(NOT newest MATCHES "  ([A-Z][a-z][a-z], .*)$")
    message(FATAL_ERROR "the newest entry of packaging/changelog.in has no date: ${newest}")
  endif()
  execute_process(COMMAND date -u -d "${CMAKE_MATCH_1}" "+${format}"
    OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR date STREQUAL "")
    message(FATAL_ERROR "date(1) cannot read the changelog's date '${CMAKE_MATCH_1}'")
  endif()
  set(${var} "${date}" PARENT_SCOPE)
endfunction()
