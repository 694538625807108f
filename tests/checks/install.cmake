# cmake -D CTEST=ctest -D SOURCE=DIR -D BUILD=DIR -D GENERATOR=NAME -D OPTIONS=LIST -P install.cmake
# Builds the project in BUILD, whose install record is its own, then checks that an install puts
# down exactly the program and its plain page, and that uninstall removes what the last install put
# down, under its DESTDIR and nowhere else.
file(REMOVE_RECURSE ${BUILD})
set(real ${BUILD}/real)
set(stage ${BUILD}/stage)

# run(COMMAND...): runs it with DESTDIR as it is in this script's environment; fails on failure.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} (DESTDIR='$ENV{DESTDIR}') failed:\n${log}")
  endif()
  set(log "${log}" PARENT_SCOPE)
endfunction()

run(${CTEST} --build-and-test ${SOURCE} ${BUILD} --build-generator ${GENERATOR} --build-noclean
  --build-target grade --build-options ${OPTIONS} -DBUILD_TESTING=OFF)

# The real install, then a staged one: the last install is the staged one.
unset(ENV{DESTDIR})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${real})
set(ENV{DESTDIR} ${stage})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${real})

file(GLOB_RECURSE installed RELATIVE ${stage}${real} ${stage}${real}/*)
list(SORT installed)
if(NOT installed STREQUAL "bin/grade;share/man/man1/grade.1")
  message(FATAL_ERROR "the install put down '${installed}', not only bin/grade and "
    "share/man/man1/grade.1")
endif()
file(STRINGS ${stage}${real}/share/man/man1/grade.1 head LIMIT_COUNT 1)
if(NOT head MATCHES "^\\.TH ")
  message(FATAL_ERROR "the installed page is not a plain page: it begins '${head}'")
endif()
execute_process(COMMAND ${stage}${real}/bin/grade OUTPUT_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT out STREQUAL "Bad Data\n")
  message(FATAL_ERROR "the installed grade wrote '${out}' and ended with ${status}")
endif()

# An uninstall without the last install's DESTDIR would remove some other install's files.
unset(ENV{DESTDIR})
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target uninstall
  RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(status EQUAL 0 OR NOT log MATCHES "DESTDIR=${stage}")
  message(FATAL_ERROR "uninstall without the last install's DESTDIR did not refuse naming it:\n"
    "${log}")
endif()
if(NOT EXISTS ${real}/bin/grade OR NOT EXISTS ${stage}${real}/bin/grade)
  message(FATAL_ERROR "a refused uninstall removed files")
endif()

set(ENV{DESTDIR} ${stage})
run(${CMAKE_COMMAND} --build ${BUILD} --target uninstall)
file(GLOB_RECURSE left ${stage}/*)
if(left)
  message(FATAL_ERROR "the staged uninstall left ${left} behind")
endif()
if(NOT EXISTS ${real}/bin/grade OR NOT EXISTS ${real}/share/man/man1/grade.1)
  message(FATAL_ERROR "the staged uninstall removed the real install")
endif()
run(${CMAKE_COMMAND} --build ${BUILD} --target uninstall)
if(NOT log MATCHES "Already gone: ${stage}${real}/bin/grade")
  message(FATAL_ERROR "a second uninstall does not report the files already gone:\n${log}")
endif()
message(STATUS "install puts down bin/grade and share/man/man1/grade.1; uninstall removes them")
