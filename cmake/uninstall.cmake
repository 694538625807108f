# The uninstall target: removes what the last install from this build directory put down, under
# the DESTDIR it used, and nothing else. Included, this file defines the record and the target;
# run with cmake -D RECORD=FILE -P, as the target runs it, it does the removal.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  # The record is written by an install rule of its own, which must come after every other, so that
  # it sees all they installed. A package build's install into CPack's staging directory is not
  # recorded, so that it cannot take the place of the real install's record.
  set(GRADE_INSTALL_RECORD ${PROJECT_BINARY_DIR}/install_record.txt)
  install(CODE "
    string(FIND \"\${CMAKE_INSTALL_PREFIX}/\" [[${PROJECT_BINARY_DIR}/_CPack_Packages/]] staged)
    if(NOT staged EQUAL 0)
      list(JOIN CMAKE_INSTALL_MANIFEST_FILES \"\\n\" installed)
      file(WRITE [[${GRADE_INSTALL_RECORD}]] \"DESTDIR=\$ENV{DESTDIR}\\n\${installed}\\n\")
    endif()")
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -D RECORD=${GRADE_INSTALL_RECORD} -P ${CMAKE_CURRENT_LIST_FILE}
    VERBATIM)
  return()
endif()

# DESTDIR is read from the environment, as install reads it; one that differs from the install's
# would remove files of some other install, so it is refused.
if(NOT EXISTS "${RECORD}")
  message(FATAL_ERROR "nothing to uninstall: no install from this build directory is recorded")
endif()
# Read whole and split at newlines: file(STRINGS) would keep only the ASCII runs of each line, and
# a path with any other letter would be cut short.
file(READ "${RECORD}" record)
string(REGEX MATCHALL "[^\n]+" lines "${record}")
list(POP_FRONT lines first)
string(REGEX REPLACE "^DESTDIR=" "" installed_destdir "${first}")
if(NOT "$ENV{DESTDIR}" STREQUAL "${installed_destdir}")
  if(installed_destdir STREQUAL "")
    set(was "with no DESTDIR")
  else()
    set(was "with DESTDIR=${installed_destdir}")
  endif()
  message(FATAL_ERROR "the last install was made ${was}; uninstall it the same way")
endif()
foreach(file IN LISTS lines)
  set(path "$ENV{DESTDIR}${file}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  else()
    message(STATUS "Already gone: ${path}")
  endif()
endforeach()
