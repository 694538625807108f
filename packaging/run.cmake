# run(COMMAND...): runs it and leaves its standard output in run_output; if it fails, the script
# stops with the command, its status and all it wrote. Shared by every script run with cmake -P:
# those that make the archives here, and the checks in tests/checks.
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
