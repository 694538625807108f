# Shared by the scripts in tests/checks: the build's settings, and the few steps they all take.
# A failed expectation is reported with message(SEND_ERROR), which lets the script go on to report
# the others and still makes it exit non-zero; a failed step stops it.

include(${GRADE_SETTINGS})

# run(COMMAND...): runs it, stops the check with its output if it fails, and leaves its standard
# output in run_output.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${status}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# run_shown(COMMAND...): runs it with its output shown as it comes, for the long steps.
function(run_shown)
  list(JOIN ARGN " " command)
  message(STATUS "running: ${command}")
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${command} failed (${status})")
  endif()
endfunction()

# expect_equal(WHAT ACTUAL EXPECTED)
function(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "${what} is\n  '${actual}'\nnot\n  '${expected}'")
  endif()
endfunction()

# fresh_directory(DIR): DIR, empty, whatever a failed earlier run left there, read-only or not.
function(fresh_directory dir)
  if(EXISTS ${dir})
    run(chmod -R u+w ${dir})
    file(REMOVE_RECURSE ${dir})
  endif()
  file(MAKE_DIRECTORY ${dir})
endfunction()

# built_package(VAR REGEX): the one package the last package run wrote whose name matches REGEX,
# as a path.
function(built_package var regex)
  if(NOT EXISTS ${CPACK_GRADE_BUILT_LIST})
    message(FATAL_ERROR "no list of built packages, ${CPACK_GRADE_BUILT_LIST}")
  endif()
  file(STRINGS ${CPACK_GRADE_BUILT_LIST} names REGEX "${regex}")
  list(LENGTH names count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${CPACK_GRADE_BUILT_LIST} names ${count} packages matching ${regex}")
  endif()
  get_filename_component(dir ${CPACK_GRADE_BUILT_LIST} DIRECTORY)
  set(${var} ${dir}/${names} PARENT_SCOPE)
endfunction()

# archive_epoch(VAR): the time every member of the packages and the release carries.
function(archive_epoch var)
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(${var} $ENV{SOURCE_DATE_EPOCH} PARENT_SCOPE)
  else()
    include(${PROJECT_SOURCE_DIR}/cmake/changelog.cmake)
    grade_changelog_date(epoch %s)
    set(${var} ${epoch} PARENT_SCOPE)
  endif()
endfunction()

# linkage(VAR PROGRAM): musl, static (the system C library) or dynamic, in the words of the build's
# choice, as grade_linkage reads it from the program's ELF headers.
function(linkage var program)
  run(${GRADE_LINKAGE_TOOL} ${program})
  string(STRIP "${run_output}" linked)
  set(words_static-musl musl)
  set(words_static-glibc static)
  set(words_dynamic dynamic)
  set(${var} "${words_${linked}}" PARENT_SCOPE)
endfunction()
