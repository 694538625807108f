# What the project's CMake code shares, whether it runs at configure time or as a `cmake -P`
# script: the archive scripts in packaging/ and the checks in tests/ include it from here, and
# nothing here includes from them.

# run(COMMAND...): runs it and leaves its standard output in run_output; if it fails, the script
# stops with the command, its status and all it wrote.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    if(NOT "$ENV{DESTDIR}" STREQUAL "")
      string(APPEND command " (DESTDIR=$ENV{DESTDIR})")
    endif()
    message(FATAL_ERROR "${command} failed (${status}):\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# grade_changelog_date(VAR FORMAT): the date of packaging/changelog.in's newest entry, written by
# date(1) in FORMAT (as after its +), into VAR. The release's date lives in the changelog alone;
# the manual page, the packages and the source release all take theirs from here. Names of days
# and months are C's, English, whatever the caller's locale: they go into the release's bytes.
function(grade_changelog_date var format)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../packaging/changelog.in trailers REGEX "^ -- ")
  list(GET trailers 0 newest)
  if(NOT newest MATCHES "  ([A-Z][a-z][a-z], .*)$")
    message(FATAL_ERROR "the newest entry of packaging/changelog.in has no date: ${newest}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -d "${CMAKE_MATCH_1}"
    "+${format}" OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR date STREQUAL "")
    message(FATAL_ERROR "date(1) cannot read the changelog's date '${CMAKE_MATCH_1}'")
  endif()
  set(${var} "${date}" PARENT_SCOPE)
endfunction()

# grade_archive_epoch(VAR): the time of every member of the packages and the release,
# SOURCE_DATE_EPOCH where it is set, and otherwise the newest changelog entry's date: part of the
# source, so that an unpacked source release with no history still makes the same bytes.
function(grade_archive_epoch var)
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    if(NOT epoch MATCHES "^[0-9]+$")
      message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}', not a number of seconds")
    endif()
  else()
    grade_changelog_date(epoch %s)
  endif()
  set(${var} ${epoch} PARENT_SCOPE)
endfunction()
