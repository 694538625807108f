# Builds the project in a build directory of this check's own, whose install record is its own, and
# checks that an install puts down exactly the program and its plain page, readable by all whatever
# the installer's umask, and that uninstall removes what the last install put down, under its
# DESTDIR and nowhere else. The build directory, the prefix and the DESTDIR each hold a space, a
# letter beyond ASCII and characters that mean something in a regular expression, as any path may.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)
set(build "${GRADE_CHECK_DIR}/build c++ Größe")
set(real "${GRADE_CHECK_DIR}/real (c++) präfix")
set(stage "${GRADE_CHECK_DIR}/stage c++ x päth")
fresh_directory(${GRADE_CHECK_DIR})
configure_like_this_build(${PROJECT_SOURCE_DIR} ${build} -DBUILD_TESTING=OFF)
run_shown(${CMAKE_COMMAND} --build ${build} --target grade)

# Installed under a umask that keeps everything from group and others, as a careful root's may:
# what it puts down must still be usable by every user. sh sets the umask, which no CMake command
# can.
set(umask_077 sh -c "umask 077 && exec \"$@\"" sh)

# expect_installed_modes(WHAT TOP): TOP and every directory below it, all made by the install, are
# 0755, and so is the program; every other file is 0644.
function(expect_installed_modes what top)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${top}/*)
  list(SORT entries)
  run(stat -c %a ${top} ${entries})
  string(REGEX MATCHALL "[0-7]+" modes "${run_output}")
  foreach(entry IN LISTS top entries)
    list(POP_FRONT modes mode)
    if(IS_DIRECTORY ${entry} OR entry MATCHES "/bin/grade$")
      set(expected 755)
    else()
      set(expected 644)
    endif()
    expect_equal("the mode of ${entry}, ${what}" "${mode}" "${expected}")
  endforeach()
endfunction()

# The real install, then a staged one: the last install is the staged one. Neither the prefix nor
# the staging directory exists before, so that the install makes every directory on the way.
unset(ENV{DESTDIR})
run(${umask_077} ${CMAKE_COMMAND} --install ${build} --prefix ${real})
expect_installed_modes("installed under umask 077" ${real})
set(ENV{DESTDIR} ${stage})
run(${umask_077} ${CMAKE_COMMAND} --install ${build} --prefix ${real})
expect_installed_modes("installed under umask 077 with DESTDIR" ${stage})

file(GLOB_RECURSE installed RELATIVE ${stage}${real} ${stage}${real}/*)
list(SORT installed)
expect_equal("what the install put down" "${installed}" "bin/grade;share/man/man1/grade.1")
file(READ ${stage}${real}/share/man/man1/grade.1 page)
expect_page("the installed page" "${page}")
expect_report("the installed grade" ${stage}${real}/bin/grade)

# An uninstall without the last install's DESTDIR would remove some other install's files.
unset(ENV{DESTDIR})
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target uninstall
  RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
# CMake folds a long message at its spaces, so both sides are compared with their spaces folded.
string(REGEX REPLACE "[ \n]+" " " folded_log "${log}")
string(REGEX REPLACE "[ \n]+" " " folded_refusal "DESTDIR=${stage};")
string(FIND "${folded_log}" "${folded_refusal}" named)
if(status EQUAL 0 OR named EQUAL -1)
  message(FATAL_ERROR "uninstall without the last install's DESTDIR did not refuse naming it:\n"
    "${log}")
endif()
if(NOT EXISTS ${real}/bin/grade OR NOT EXISTS ${stage}${real}/bin/grade)
  message(FATAL_ERROR "a refused uninstall removed files")
endif()

set(ENV{DESTDIR} ${stage})
run(${CMAKE_COMMAND} --build ${build} --target uninstall)
file(GLOB_RECURSE left ${stage}/*)
if(left)
  message(FATAL_ERROR "the staged uninstall left ${left} behind")
endif()
if(NOT EXISTS ${real}/bin/grade OR NOT EXISTS ${real}/share/man/man1/grade.1)
  message(FATAL_ERROR "the staged uninstall removed the real install")
endif()
run(${CMAKE_COMMAND} --build ${build} --target uninstall)
string(FIND "${run_output}" "Already gone: ${stage}${real}/bin/grade\n" reported)
if(reported EQUAL -1)
  message(FATAL_ERROR "a second uninstall does not report the files already gone:\n${run_output}")
endif()
message(STATUS "install puts down bin/grade and share/man/man1/grade.1; uninstall removes them")
